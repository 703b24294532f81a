#pragma once
// The AMIG export: the cost bearers of one sub-project with their data-acceptance offices into the three
// head-office files zentrale_phys.csv, zentrale_log.csv and zentrale_hkt.csv, their branch offices into
// filiale.csv, for an outside program. The head offices pass through the work table v5_amig, where the partner of
// each is resolved to the short name it got in this run.
#include "directory/ownsite.h"
#include "platform/jobcontext.h"

#include <QList>
#include <QString>
#include <QStringList>

class ExportFileSet;

namespace amig {

// What the export tab's AMIG panel says.
struct Einstellungen {
    QString ordner;
    QString teilprojekt = QStringLiteral("6"); // "4" (§301), "5" (§302), "6" (§105)
    // The association values ("aok", "bkk", ...) whose box is not checked, in the order of the boxes.
    QStringList ohneVerbaende;
    bool auchLogischeUndPhysische = true;
    OwnSite site;
};

// The nine association boxes: value and caption, in the order the filter names them.
struct Verband {
    const char *wert;
    const char *text;
};
const QList<Verband> &verbaende();

// Association number from the association, the kind of insurer from that number.
QString kkGruppe(const QString &verband);
QString kassenart(const QString &kkGruppe);
// "P301", "P302" or "P105".
QString prefix(const QString &teilprojekt);
// P301AOK_00001: prefix, association, "_0" and the counter's last four digits.
QString kurzbezeichnung(const QString &teilprojekt, const QString &verband, int zaehler);
// "Hauptstr. 12 a" gives "Hauptstr. 12" and "a"; a street without a blank has no house number.
void strasseTeilen(const QString &eingabe, QString &strasse, QString &hausnummer);
// "0221/12345" and "0221 12345" give "0221" and "12345"; "0221-12345" stays whole in the number.
void telefonTeilen(const QString &telefon, QString &vorwahl, QString &durchwahl);
// "and not ((verband = ? or verband = ?) or ...)" for the associations left out; "" when none is.
QString verbandFilter(const QStringList &ohne, QVariantList &values);

// Creates v5_amig when the database has none yet.
void ensureTable(const QString &connection);

class AmigExport {
public:
    AmigExport(QString connection, Einstellungen einstellungen);

    // The whole job: head offices, then branch offices; the four files are put in place together at its end.
    job::End run(job::Context &ctx);
    void AmigExportZentrale(job::Context &ctx, ExportFileSet &dateien);
    void AmigExportFiliale(job::Context &ctx, ExportFileSet &dateien);

    struct Zentrale {
        QString IK, Verband, Teilprojekt, Kurzbezeichnung;
    };
    QList<Zentrale> AmigZentralen;
    int AmigZaehler = 1;

private:
    struct Zeile; // the values of one head office or branch
    QString telefon(const QString &ik, const QString &teilprojekt) const;
    QString vknr(const QString &ik) const;
    QString verknuepfung(const QString &ik, const QString &vkgart, const QString &teilprojekt,
                         const QString &verband) const;
    bool inInstitutionen(const QString &ik, const QString &teilprojekt, const QString &verband) const;
    QString zentraleKurz(const QString &ik, const QString &teilprojekt, const QString &verband) const;
    QString partnerAufloesen(const QString &ik, const QString &teilprojekt, const QString &verband) const;
    QString partnerZentrale(const QString &vkgart, const QString &ik, const QString &teilprojekt,
                            const QString &verband) const;
    void partnerSchreiben(const QString &id, const QString &teilprojekt, const QString &partner);
    void zentraleDatei(job::Context &ctx, ExportFileSet &dateien, const QString &name, const QString &bedingung);
    void weiter(job::Context &ctx);

    QString m_connection;
    Einstellungen m_e;
};

// One line of the files: 24 fields, each followed by ";".
QString zeile(const QStringList &felder);

} // namespace amig
