#include "audit/p21export.h"

#include "audit/auditdb.h"
#include "audit/p21datensatz.h"
#include "exports/ansisavefile.h"
#include "platform/database.h"
#include "platform/dialect.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <optional>

namespace audit {

namespace {

using Datei = P21Datensatz::Datei;
using Feld = P21Datensatz::Feld;

struct Exportfehler {
    QString text;
};

int anzahl(const QString &connection, const QString &tabelle)
{
    QSqlQuery q(QSqlDatabase::database(connection, false));
    db::run(q, QStringLiteral("SELECT COUNT(*) FROM ") + tabelle, {});
    return q.next() ? q.value(0).toInt() : 0;
}

// The rows of a table as the export writes them: each case's lines together, in running-number order (codes added
// in review come after every other case), rows of one number in the order they were inserted (the physical place
// of a PostgreSQL row moves with every edit), the files without a case in the order they were stored. Date-times
// come as text, so that a time the workstation's zone skips (the spring change to summer time) reaches the file
// as written.
QString abfrage(const QString &connection, const QString &tabelle)
{
    const Dialect d(connection);
    QStringList spalten, ordnung;
    for (const TableSpec &t : schema::tables())
        if (t.name == tabelle)
            for (const ColumnSpec &c : t.columns) {
                spalten << (c.type == QLatin1String("datetime")
                                ? d.dateTimeText(c.name) + QStringLiteral(" AS ") + c.name
                                : c.name);
                if (c.name == QLatin1String("khinterneskennzeichen"))
                    ordnung.prepend(c.name + d.byteOrder());
                else if (c.name == QLatin1String("laufendenummer"))
                    ordnung << c.name;
            }
    ordnung << einfuegeFolge(connection);
    return QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
        .arg(spalten.join(QStringLiteral(", ")), tabelle, ordnung.join(QStringLiteral(", ")));
}

bool verschiebtZeile(const QString &wert)
{
    for (QChar ch : wert)
        if (ch == QLatin1Char(';') || ch == QLatin1Char('\r') || ch == QLatin1Char('\n'))
            return true;
    return false;
}

} // namespace

P21Export::P21Export(const QString &connection, const QString &ordner, bool auditWerte, bool eigeneVerbindung)
    : m_connection(connection), m_ordner(ordner), m_auditWerte(auditWerte), m_eigeneVerbindung(eigeneVerbindung)
{
}

job::End P21Export::run(job::Context &ctx)
{
    fehler.clear();
    const auto scheitern = [this, &ctx](const QString &text) {
        fehler = text;
        ctx.error(text);
        return job::End::Return;
    };
    ctx.setOverallText(QStringLiteral("Export: Audit-Daten"));
    ctx.setOverallPosition(0);
    ctx.setStepPosition(0);
    ctx.setOverallMaximum(8);

    // Without a chosen folder the files would land in the root of the drive.
    if (m_ordner.trimmed().isEmpty())
        return scheitern(QStringLiteral("Bitte wählen Sie zuerst das Exportverzeichnis aus."));
    if (!QFileInfo(m_ordner).isDir())
        return scheitern(QStringLiteral("Das Exportverzeichnis „%1“ gibt es nicht.").arg(m_ordner));

    std::optional<db::ThreadConnection> eigene;
    if (m_eigeneVerbindung) {
        eigene.emplace(m_connection);
        verbindungEinrichten(eigene->name());
    }
    const QString c = eigene ? eigene->name() : m_connection;
    int gesamt = 0;

    try {
        // The ten files are one data set: each is written beside its place and all of them take their names
        // together once the last is complete. A failure or a cancel leaves the files of the export before as
        // they were, never a new fall.csv beside an old ops.csv.
        ExportFileSet satz;
        // Every file is read from one state of the tables: an import that another workstation commits meanwhile
        // would otherwise pair the old cases with the new set's codes and fees. On SQLite that import's commit
        // waits for the export's reads to end.
        db::Transaction lesen(c, db::Transaction::Lock::Snapshot);
        for (const Datei &d : P21Datensatz::exportReihenfolge()) {
            ctx.setStepText(d.exportLabel);
            if (d.exportGesamtSchritt)
                ctx.setOverallPosition(++gesamt);
            const int zeilen = anzahl(c, d.tabelle);
            ctx.setStepMaximum(zeilen);
            ctx.setStepPosition(0);

            AnsiSaveFile &file = satz.file(ansisavefile::filePath(m_ordner, d.name));
            file.writeLine(d.kopfzeile());

            QSqlQuery q(QSqlDatabase::database(c, false));
            q.setForwardOnly(true);
            const QString sql = abfrage(c, d.tabelle);
            db::run(q, sql, {});
            const QSqlRecord rec = q.record();
            QList<P21Datensatz::Ausgabe> ausgaben;
            QList<int> spalten;
            for (const Feld &f : d.felder) {
                const P21Datensatz::Ausgabe &a = m_auditWerte ? f.aud : f.kh;
                ausgaben << a;
                spalten << (a.art == P21Datensatz::Aus::Leer ? -1 : rec.indexOf(a.spalte));
            }
            const int schluessel = rec.indexOf(QStringLiteral("khinterneskennzeichen"));
            int zeile = 1;
            QStringList werte;
            while (q.next()) {
                if (d.exportAbbrechbar && ctx.cancelRequested())
                    return job::End::Cancelled;
                ++zeile;
                werte.clear();
                for (int i = 0; i < ausgaben.size(); ++i) {
                    const QString w =
                        P21Datensatz::ausgeben(ausgaben.at(i), spalten.at(i) < 0 ? QVariant() : q.value(spalten.at(i)));
                    if (verschiebtZeile(w)) {
                        const QString fall = schluessel < 0
                                                 ? QString()
                                                 : QStringLiteral(" (Fall %1)").arg(q.value(schluessel).toString());
                        throw Exportfehler{QStringLiteral("%1, Zeile %2%3, Feld „%4“: der Wert enthält ein „;“ "
                                                          "oder einen Zeilenumbruch und würde die Zeile verschieben. "
                                                          "Es wurde keine Datei geschrieben.")
                                               .arg(d.name)
                                               .arg(zeile)
                                               .arg(fall, d.felder.at(i).kopf)};
                    }
                    werte << w;
                }
                file.writeLine(werte.join(QLatin1Char(';')));
                if ((zeile & 255) == 0)
                    ctx.setStepPosition(zeile - 1);
            }
            db::rowsEnded(q, sql);
            ctx.setStepPosition(zeile - 1);
        }
        lesen.commit(); // only read: lets a waiting import go on before the files take their names
        satz.commit();
    } catch (const Exportfehler &e) {
        return scheitern(QStringLiteral("Der Export wurde abgebrochen.\n\n%1").arg(e.text));
    } catch (const ExportError &e) {
        return scheitern(QStringLiteral("Der Export wurde abgebrochen; die Dateien des Exportverzeichnisses bleiben, "
                                        "wie sie waren.\n\n%1")
                             .arg(QString::fromStdString(e.what())));
    } catch (const DbError &e) {
        return scheitern(QStringLiteral("Der Export wurde abgebrochen.\n\n%1").arg(e.text()));
    }
    ctx.info(QStringLiteral("Export erfolgreich!"));
    return job::End::Return;
}

} // namespace audit
