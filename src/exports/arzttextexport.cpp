#include "exports/arzttextexport.h"

#include "exports/ansisavefile.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/rowreader.h"

#include <QVector>

namespace arzttext {

const QList<Datei> &dateien()
{
    static const QList<Datei> list{
        {QStringLiteral("Arzt.txt"),
         QStringLiteral("v5_arzt"),
         {"enr", "fachbereich", "landkreis", "nachname", "vorname", "titel", "strasse", "plz", "anr", "ort", "lanr",
          "bsnr", "nbsnr1", "nbsnr2", "nbsnr3", "nbsnr4", "nbsnr5"},
         QStringLiteral("Exportiere Ärztestamm")},
        {QStringLiteral("Arztfachgebiete.txt"),
         QStringLiteral("v5_arztfachgebiete"),
         {"anr", "abkuerzung", "schwerpunkt"},
         QStringLiteral("Exportiere Fachgebiete")},
        {QStringLiteral("Arztleistungen.txt"),
         QStringLiteral("v5_arztleistungen"),
         {"anr", "bezeichnung"},
         QStringLiteral("Exportiere Leistungen")},
        {QStringLiteral("Arztöffnungszeiten.txt"),
         QStringLiteral("v5_arztoeffnungszeiten"),
         {"anr", "tag", "von", "bis"},
         QStringLiteral("Exportiere Öffnungszeiten")},
        {QStringLiteral("Arzttexte.txt"),
         QStringLiteral("v5_arzttexte"),
         {"enr", "bezeichnung"},
         QStringLiteral("Exportiere spezielle Texte")},
    };
    return list;
}

job::End exportieren(const QString &connection, const QString &ordner, job::Context &ctx)
{
    ctx.setCaption(QStringLiteral("Export der Arztstammdaten"));
    ansisavefile::require(ordner);
    const Dialect d(connection);
    bool erste = true;
    int gesamt = 0;
    // The files are read together (opening hours, fields and services point at Arzt.txt by anr): they take their
    // places all at once at the end, and a run that fails or is cancelled leaves the five of the run before.
    ExportFileSet satz;
    // All five are read from one state of the register: an import that another workstation commits between two
    // files would otherwise pair the old Arzt.txt with the new opening hours.
    db::Transaction lesen(connection, db::Transaction::Lock::Snapshot);
    for (const Datei &datei : dateien()) {
        ctx.setStepText(datei.schritt);
        AnsiSaveFile &file = satz.file(ansisavefile::filePath(ordner, datei.name));
        const QString alle = QStringLiteral("SELECT * FROM ") + datei.tabelle;
        const int anzahl = d.countRows(alle);
        // Rows in the order they were loaded, where the table numbers them.
        RowReader rows(connection, d.columnExists(datei.tabelle, QStringLiteral("id"))
                                       ? alle + QStringLiteral(" ORDER BY id")
                                       : alle);
        if (erste) {
            // Six steps for five files, as the window always showed it.
            ctx.setOverallPosition(0);
            ctx.setOverallMaximum(6);
            ctx.setOverallText(QString());
            erste = false;
        }
        ctx.setStepPosition(0);
        ctx.setStepMaximum(anzahl);
        ctx.setOverallPosition(++gesamt);
        QVector<int> spalten;
        for (const QString &s : datei.spalten)
            spalten << rows.column(s);
        int schritt = 0;
        while (rows.next()) {
            if (ctx.cancelRequested())
                return job::End::Cancelled;
            QString line;
            for (int i = 0; i < spalten.size(); ++i) {
                if (i)
                    line += QLatin1Char('\t');
                line += rows.text(spalten[i]);
            }
            file.writeLine(line);
            ctx.setStepPosition(++schritt);
        }
        file.finish();
    }
    lesen.commit();
    satz.commit();
    ctx.info(QStringLiteral("Der Export der Arztstammdaten ist erfolgreich abgeschlossen."));
    return job::End::Return;
}

} // namespace arzttext
