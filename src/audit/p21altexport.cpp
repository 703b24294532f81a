/*
 * Writes the audit cases and the hospital's own data as ten semicolon-separated files into one
 * directory. A fixed list describes each file: its header, its columns with the form each value
 * takes, and for seven of them the table to read. The run walks the cases by number and puts each
 * case, its diagnoses and its procedures into fall.csv, icd.csv and ops.csv; the seven others
 * follow, selected by the ik of the last case. Rows gather in memory and reach the disk only at
 * the end or at a cancel, so an error while reading leaves the directory's files untouched.
 */
#include "audit/p21altexport.h"

#include "audit/auditdb.h"
#include "audit/p21datensatz.h"
#include "platform/ansi.h"
#include "platform/database.h"
#include "platform/dialect.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSqlQuery>
#include <QSqlRecord>

#include <memory>

namespace audit {

namespace {

using Aus = P21Datensatz::Aus;
using Ausgabe = P21Datensatz::Ausgabe;

// "spalte" text; "spalte=platzhalter" empty when it is the placeholder; "spalte@" a date-time; "spalte@@" a
// date-time, empty when it is the empty date; "spalte#" a date, empty when it is the empty date.
QList<Ausgabe> felder(const char *liste)
{
    QList<Ausgabe> out;
    for (const QString &f : QString::fromLatin1(liste).split(QLatin1Char(','))) {
        Ausgabe a;
        // Has to be tested before the single "@", which a name ending in "@@" would match too:
        // "aud_aufnahmedatum@@" would then keep one "@" in its column name and be put out as a
        // plain date-time.
        if (f.endsWith(QLatin1String("@@"))) {
            a.spalte = f.chopped(2);
            a.art = Aus::AudDatum;
        } else if (f.endsWith(QLatin1Char('@'))) {
            a.spalte = f.chopped(1);
            a.art = Aus::Datum;
        } else if (f.endsWith(QLatin1Char('#'))) {
            a.spalte = f.chopped(1);
            a.art = Aus::Tag;
        } else if (f.contains(QLatin1Char('='))) {
            // "geburtsjahr=0000" gives the column geburtsjahr and the placeholder 0000. The second
            // section runs to the end of the text, so a placeholder may itself contain "=".
            a.spalte = f.section(QLatin1Char('='), 0, 0);
            a.art = Aus::TextLeer;
            a.platzhalter = f.section(QLatin1Char('='), 1);
        } else {
            a.spalte = f;
        }
        out << a;
    }
    return out;
}

// Describes one output file. Header and field list are kept apart and nothing compares them: a
// column added to one needs its counterpart at the same position in the other, also in the
// extended pair.
struct AltDatei {
    QString name;
    QString kopf;
    QString kopfErweitert; // appended in the extended format
    QList<Ausgabe> felder;
    QList<Ausgabe> erweitert;
    // Empty for fall.csv, icd.csv and ops.csv, which the case loop of run() fills; run() skips
    // them when it comes to the hospital's files.
    QString tabelle; // the hospital's files: read by ik
    // Also turns the sort order round in run(), so that the one row taken is the last stored.
    bool nurErsteZeile = false;
};

// Built once, at the first call, and unchanged after that: the output files keep references to its
// entries. Its order is also the order in which the hospital's files are read and all files are
// written.
const QList<AltDatei> &dateien()
{
    static const QList<AltDatei> l = [] {
        // Begins with ";" because it is joined directly to the basic header. Its five names match
        // the five columns of codeFelder; icd.csv and ops.csv share both.
        const QString codeKopf =
            QStringLiteral(";aud_kode;aud_bezeichnung;aud_bemerkung;datum_aenderung;benutzer_aenderung");
        const char *codeFelder = "aud_kode,aud_bezeichnung,aud_bemerkung,datum_aenderung@,benutzer_aenderung";
        QList<AltDatei> d;
        // The result of P21Datensatz::datei() is dereferenced at once, so a name used here must be
        // known there.
        d << AltDatei{QStringLiteral("abrechnung.csv"),
                      P21Datensatz::datei(QStringLiteral("abrechnung.csv"))->kopfzeile(),
                      QString(),
                      felder("ik,faellevereinbart,faelleabgerechnet,bewertungsrelationvereinbart,"
                             "bewertungsrelationabgerechnet,erloesausgleichp3abs6,erloesausgleichp4abs9"),
                      {},
                      QStringLiteral("v5_ecatabrechnung"),
                      true};
        d << AltDatei{QStringLiteral("ausbildung.csv"),
                      P21Datensatz::datei(QStringLiteral("ausbildung.csv"))->kopfzeile(),
                      QString(),
                      felder("ik,staette,typ,plaetzeinsgesamt,plaetzekh,plaetzeanderekh,ausbildende,auszubildende,"
                             "azubisj1,azubisj2,azubisj3,auszubildendeanderekh,gesamtkosten,personalkosten,"
                             "ausbildungsverguetung,personalkostenjevk"),
                      {},
                      QStringLiteral("v5_ecatausbildung"),
                      false};
        // The header is spelled out here instead of coming from P21Datensatz, so a change of the
        // header there does not reach this file. Its seven names stand over the seven columns
        // below.
        d << AltDatei{QStringLiteral("entgelte.csv"),
                      QStringLiteral("IK;Entlassender-Standort;KH-internes-Kennzeichen;IK-Krankenkasse;Entgeltart;"
                                     "Entgeltbetrag;Entgeltanzahl"),
                      QString(),
                      felder("ik,entlassenderstandort,fallnummer,ikderkrankenkasse,art,betrag,anzahl"),
                      {},
                      QStringLiteral("v5_ecatentgelte"),
                      false};
        d << AltDatei{QStringLiteral("fab.csv"),
                      P21Datensatz::datei(QStringLiteral("fab.csv"))->kopfzeile(),
                      QString(),
                      felder("ik,entlassenderstandort,fallnummer,fab,aufnahmedatum@,entlassungsdatum@"),
                      {},
                      QStringLiteral("v5_ecatfab"),
                      false};
        d << AltDatei{QStringLiteral("fall.csv"),
                      P21Datensatz::datei(QStringLiteral("fall.csv"))->kopfzeile(),
                      QStringLiteral(";aud_aufnahmedatum;aud_entlassungsdatum;aud_aufnahmegewicht;aud_aufnahmeanlass;"
                                     "aud_entlassungsgrund;aud_beatmungsstunden;aud_bemerkung;drg_kh;drg_aud;cm_kh;"
                                     "cm_aud;letzteaenderung;geprueft;status_fall;status_icd;status_ops;"
                                     "status_grouper;status_medregel"),
                      felder("ik,entlassenderstandort,fallnummer,ikderkrankenkasse=000000000,geburtsjahr=0000,"
                             "geburtsmonat=00,geschlecht=0,plz=00000,aufnahmedatum@,aufnahmeanlass,aufnahmegrund=0000,"
                             "aufnahmegewicht,entlassungsdatum@,entlassungsgrund=000,alterintagen=0,alterinjahren=0,"
                             "beurlaubungstage=0,patientennummer,interkurrentedialysen,beatmungsstunden=0,"
                             "behandlungsbeginnvorstationaer#,behandlungstagevorstationaer=0,"
                             "behandlungsendenachstationaer#,behandlungstagenachstationaer=0,"
                             "ikdesverlegendenkh=000000000,belegungstageausserhalb=0"),
                      felder("aud_aufnahmedatum@@,aud_entlassungsdatum@@,aud_aufnahmegewicht,aud_aufnahmeanlass,"
                             "aud_entlassungsgrund,aud_beatmungsstunden,aud_bemerkung,drg_kh,drg_aud,cm_kh,cm_aud,"
                             "letzteaenderung@,geprueft,status_fall,status_icd,status_ops,status_grouper,"
                             "status_medregel"),
                      QString(),
                      false};
        d << AltDatei{QStringLiteral("icd.csv"),
                      P21Datensatz::datei(QStringLiteral("icd.csv"))->kopfzeile(),
                      codeKopf,
                      felder("ik,entlassenderstandort,fallnummer,art,version,kh_kode,lokalisation,sekundaerkode,"
                             "sekundaerkodelokalisation"),
                      felder(codeFelder),
                      QString(),
                      false};
        d << AltDatei{QStringLiteral("kosten.csv"),
                      P21Datensatz::datei(QStringLiteral("kosten.csv"))->kopfzeile(),
                      QString(),
                      felder("ik,entlassenderstandort,fallnummer,stellengruppe,artengruppe,wert"),
                      {},
                      QStringLiteral("v5_ecatkosten"),
                      false};
        d << AltDatei{QStringLiteral("kostenmodul.csv"),
                      P21Datensatz::datei(QStringLiteral("kostenmodul.csv"))->kopfzeile(),
                      QString(),
                      felder("ik,stellengruppe,artengruppe,kalkulationsverfahren,leistungsart"),
                      {},
                      QStringLiteral("v5_ecatkostenmodul"),
                      false};
        d << AltDatei{QStringLiteral("krankenhaus.csv"),
                      P21Datensatz::datei(QStringLiteral("krankenhaus.csv"))->kopfzeile(),
                      QString(),
                      felder("ik,krankenhausname,art,traeger,betten,merkmalzuabschlaege"),
                      {},
                      QStringLiteral("v5_ecatkrankenhaus"),
                      true};
        d << AltDatei{QStringLiteral("ops.csv"),
                      P21Datensatz::datei(QStringLiteral("ops.csv"))->kopfzeile(),
                      codeKopf,
                      felder("ik,entlassenderstandort,fallnummer,version,kh_kode,lokalisation,opsdatum@,"
                             "belegoperateur,beleganaesthesist,beleghebamme"),
                      felder(codeFelder),
                      QString(),
                      false};
        return d;
    }();
    return l;
}

// Returns a reference into the fixed list. An unknown name ends the program through qFatal, so
// callers may pass only names from that list.
const AltDatei &datei(const QString &name)
{
    for (const AltDatei &d : dateien())
        if (d.name == name)
            return d;
    qFatal("unknown file");
}

// Thrown for a value that does not fit the format and for a failed write; run() turns it into the
// job's error text.
struct Fehler {
    QString text;
};

// One output file, kept in memory and written whole when done (or cut at a cancel).
class Ausgabedatei {
public:
    // The header goes into the buffer at once, so a file that gets no rows still comes out with
    // its header line. Nothing is opened on disk yet.
    Ausgabedatei(const QDir &dir, const AltDatei &d, bool erweitert)
        : m_datei(d), m_erweitert(erweitert), m_file(dir.filePath(d.name))
    {
        zeile(kopfzeileVon(d, erweitert));
    }
    // Static, so that P21AltExport::kopfzeile() can ask for a header without setting up an output
    // file.
    static QString kopfzeileVon(const AltDatei &d, bool erweitert)
    {
        return erweitert ? d.kopf + d.kopfErweitert : d.kopf;
    }
    // The fields of a row; fallnummer, when given, stands for the column of that name.
    void schreiben(const QSqlQuery &q, const QString &fallnummer = QString())
    {
        // Values are found by column name, so the order of columns in the SELECT does not matter;
        // the order in the file comes from the field list alone.
        const QSqlRecord rec = q.record();
        QStringList werte;
        QList<Ausgabe> alle = m_datei.felder;
        if (m_erweitert)
            alle += m_datei.erweitert;
        for (const Ausgabe &a : std::as_const(alle)) {
            QString w;
            // Tests for null, not for empty: the default argument keeps the row's own column,
            // while an empty but non-null number would replace it.
            if (a.spalte == QLatin1String("fallnummer") && !fallnummer.isNull())
                w = fallnummer;
            else
                w = P21Datensatz::ausgeben(a, q.value(rec.indexOf(a.spalte)));
            // The format has no quoting, so such a value cannot be written without moving the
            // columns after it. The throw ends the whole export, not just this row.
            if (w.contains(QLatin1Char(';')) || w.contains(QLatin1Char('\r')) || w.contains(QLatin1Char('\n')))
                throw Fehler{QStringLiteral("%1, Zeile %2, Spalte „%3“: der Wert enthält ein „;“ oder einen "
                                            "Zeilenumbruch und würde die Zeile verschieben.")
                                 .arg(m_datei.name)
                                 .arg(m_zeilen + 1)
                                 .arg(a.spalte)};
            werte << w;
        }
        zeile(werte.join(QLatin1Char(';')));
    }
    // Meant for one call per file. QSaveFile writes to a temporary file and replaces the target at
    // commit(); when opening fails or fewer bytes are written than the buffer holds, commit() is
    // not reached and an earlier file of that name stays.
    void schliessen()
    {
        if (!m_file.open(QIODevice::WriteOnly) || m_file.write(m_puffer) != m_puffer.size() || !m_file.commit())
            throw Fehler{
                QStringLiteral("%1 lässt sich nicht schreiben: %2").arg(m_file.fileName(), m_file.errorString())};
    }

private:
    // Every line of the file passes through here, the header too, so that encoding, line end and
    // count stay the same for all.
    void zeile(const QString &text)
    {
        m_puffer += ansi::encode(text);
        m_puffer += "\r\n";
        ++m_zeilen;
    }
    // A reference, not a copy: the entry must outlive this object, as those of dateien() do.
    const AltDatei &m_datei;
    bool m_erweitert;
    QSaveFile m_file;
    QByteArray m_puffer;
    int m_zeilen = 0;
};

} // namespace

// Only stores the values; the directory is checked when run() starts.
P21AltExport::P21AltExport(const QString &connection, const QString &ordner, bool erweitert)
    : m_connection(connection), m_ordner(ordner), m_erweitert(erweitert)
{
}

// The name must be one of the ten in the list, otherwise datei() ends the program. The text comes
// without a line end.
QString P21AltExport::kopfzeile(const QString &name, bool erweitert)
{
    return Ausgabedatei::kopfzeileVon(datei(name), erweitert);
}

// The values of the column quelle whose cases are exported; the extended format takes in the "aud"
// cases as well.
QStringList P21AltExport::quellen(bool erweitert)
{
    QStringList q{QStringLiteral("p21"), QStringLiteral("hl7")};
    if (erweitert)
        q << QStringLiteral("aud");
    return q;
}

job::End P21AltExport::run(job::Context &ctx)
{
    // Cleared first, so that a repeated run does not show the error of the one before.
    fehler.clear();
    // A failure also ends with End::Return, the same as success: the caller tells them apart by
    // fehler or by the error given to the context.
    const auto scheitern = [this, &ctx](const QString &text) {
        fehler = text;
        ctx.error(text);
        return job::End::Return;
    };
    // Tested before the directory itself, so that a blank entry brings the request to choose one
    // and not a message with an empty name.
    if (m_ordner.trimmed().isEmpty())
        return scheitern(QStringLiteral("Bitte wählen Sie zuerst das Exportverzeichnis aus."));
    if (!QFileInfo(m_ordner).isDir())
        return scheitern(QStringLiteral("Das Exportverzeichnis „%1“ gibt es nicht.").arg(m_ordner));
    const QDir dir(m_ordner);
    // The false keeps Qt from opening the connection here; the caller must have opened it.
    const QSqlDatabase database = QSqlDatabase::database(m_connection, false);
    try {
        // Each file in order; the ten stay open until the end, when each is written whole.
        QHash<QString, std::shared_ptr<Ausgabedatei>> aus;
        // All ten are set up before the first query, which is why every file appears even when no
        // case is found. They are held by shared_ptr because a QSaveFile cannot be copied.
        for (const AltDatei &d : dateien())
            aus.insert(d.name, std::make_shared<Ausgabedatei>(dir, d, m_erweitert));
        // Writes the files in list order and stops at the first that fails: if kosten.csv cannot
        // be written, abrechnung.csv to icd.csv are already replaced.
        const auto alleSchliessen = [&aus] {
            for (const AltDatei &d : dateien())
                aus.value(d.name)->schliessen();
        };

        const QStringList q = quellen(m_erweitert);
        QStringList marken;
        QVariantList werte;
        // One placeholder for each source: two give "IN (?, ?)", the extended format's three give
        // "IN (?, ?, ?)".
        for (const QString &s : q) {
            marken << QStringLiteral("?");
            werte << s;
        }
        QSqlQuery faelle(database);
        db::run(faelle,
                QStringLiteral("SELECT %1 FROM v5_ecatfall WHERE quelle IN (%2) ORDER BY fallnummer")
                    .arg(spaltenListe(m_connection, QStringLiteral("v5_ecatfall")), marken.join(QStringLiteral(", "))),
                werte);
        int anzahl = 0;
        QSqlQuery codes(database);
        QString ik;
        bool gibtFall = false;
        // Counts by walking the result, since QSqlQuery::size() gives -1 with drivers that cannot
        // report it. The result is read twice, so the query must not be made forward-only.
        while (faelle.next())
            ++anzahl;
        // next() returns false at the end and also when a fetch fails, so the end of the loop
        // alone does not prove that every row was seen.
        db::rowsEnded(faelle, faelle.lastQuery());
        ctx.setStepMaximum(anzahl);
        ctx.setStepPosition(0);
        // Without this step back the query would stay behind its last row and the export loop
        // below would find no case.
        faelle.seek(QSql::BeforeFirstRow);
        // The codes' statements are the same for every case: their column lists are built once.
        const auto codeSql = [this](const char *art) {
            return QStringLiteral("SELECT %1 FROM v5_ecat%2 WHERE fallnummer = ? ORDER BY laufendenummer")
                .arg(spaltenListe(m_connection, QStringLiteral("v5_ecat") + QLatin1String(art)), QLatin1String(art));
        };
        const QString diagnosenSql = codeSql("diagnosen");
        const QString prozedurenSql = codeSql("prozeduren");
        int position = 0;
        while (faelle.next()) {
            ctx.setStepText(QStringLiteral("Exportiere fall.csv"));
            // A cancel still writes all files, with the rows gathered so far. When it comes
            // between two codes, the case is already in fall.csv while its codes are incomplete.
            if (ctx.cancelRequested()) {
                alleSchliessen();
                return job::End::Cancelled;
            }
            aus.value(QStringLiteral("fall.csv"))->schreiben(faelle);
            const QString fall = faelle.value(QStringLiteral("fallnummer")).toString();
            // Overwritten by each case, so the case with the highest number in the sort order
            // decides which hospital the other files are read for.
            ik = faelle.value(QStringLiteral("ik")).toString();
            gibtFall = true;
            ctx.setStepText(QStringLiteral("Exportiere icd.csv"));
            // True reads the diagnoses into icd.csv, false the procedures into ops.csv. Both run
            // while the case query is still being read on the same connection.
            for (const bool icd : {true, false}) {
                db::run(codes, icd ? diagnosenSql : prozedurenSql, {fall});
                while (codes.next()) {
                    if (ctx.cancelRequested()) {
                        alleSchliessen();
                        return job::End::Cancelled;
                    }
                    aus.value(icd ? QStringLiteral("icd.csv") : QStringLiteral("ops.csv"))->schreiben(codes, fall);
                }
                db::rowsEnded(codes, codes.lastQuery());
            }
            ctx.setStepPosition(++position);
        }
        db::rowsEnded(faelle, faelle.lastQuery());

        // The hospital's own files, for the hospital of the last case; none without a case.
        int schritt = 0;
        for (const AltDatei &d : dateien()) {
            if (d.tabelle.isEmpty())
                continue;
            ctx.setStepText(QStringLiteral("Exportiere ") + d.name);
            // Advanced before the test for a case, so the overall progress runs from 1 to 7 even
            // when there is nothing to read.
            ctx.setOverallPosition(++schritt);
            if (!gibtFall)
                continue;
            // For a file with nurErsteZeile, DESC is appended to the stored order and the loop
            // stops after one row. It applies to the last sort term only, so storedOrder() has to
            // be a single term for this to give the newest row.
            QSqlQuery r(database);
            // The billing and the hospital file take the newest row, the others every row in the order stored.
            db::run(r,
                    QStringLiteral("SELECT %1 FROM %2 WHERE ik = ? ORDER BY %3%4")
                        .arg(spaltenListe(m_connection, d.tabelle), d.tabelle, Dialect(m_connection).storedOrder(),
                             d.nurErsteZeile ? QStringLiteral(" DESC") : QString()),
                    {ik});
            while (r.next()) {
                if (ctx.cancelRequested()) {
                    alleSchliessen();
                    return job::End::Cancelled;
                }
                aus.value(d.name)->schreiben(r);
                if (d.nurErsteZeile)
                    break;
            }
            db::rowsEnded(r, r.lastQuery());
        }
        alleSchliessen();
    } catch (const Fehler &e) {
        return scheitern(QStringLiteral("Der Export wurde abgebrochen.\n\n%1").arg(e.text));
    } catch (const DbError &e) {
        return scheitern(QStringLiteral("Der Export wurde abgebrochen.\n\n%1").arg(e.text()));
    }
    // Reached only after all ten files are written; a cancel returns earlier, without this message
    // and with fehler empty.
    ctx.info(QStringLiteral("Export erfolgreich!"));
    return job::End::Return;
}

} // namespace audit
