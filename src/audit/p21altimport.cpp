/*
 * Reads a folder of older §21 files into the case tables. leser() describes each file as data: its
 * table, its fields with their reading rules, and its constant columns. P21AltImport::run picks
 * the files that are present and hands them one by one to a single Lauf, inside one write
 * transaction. Lauf::lesen cuts each line into fields, converts them with P21Datensatz and binds
 * them to a P21Writer. A case line first moves the stored case and its codes into the history
 * tables, so the case file has to be read before the code files. Faults travel as P21Zeilenfehler
 * or DbError up to run, which reports them and lets the transaction roll back.
 */
#include "audit/p21altimport.h"

#include "audit/auditdb.h"
#include "audit/p21datensatz.h"
#include "audit/p21import.h"
#include "audit/p21writer.h"
#include "platform/ansi.h"
#include "platform/database.h"
#include "platform/dialect.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlQuery>

namespace audit {

namespace {

using Ein = P21Datensatz::Ein;
using Typ = P21Writer::Typ;

// One field of a line and the column it goes to. A field may appear in two of these, as the case
// key in entgelte.csv does.
struct Zuordnung {
    int feld; // 0-based
    QString spalte;
    // Here only the reading rule and the width matter, because einlesen looks at nothing else; the
    // export parts of the Feld stay unset.
    P21Datensatz::Feld regel;
};

// The kinds of file that lesen treats differently: cases replace stored ones, codes get a
// catalogue text, a stored hospital is skipped, and everything else is simply appended.
enum class Art { Fall, Icd, Ops, Krankenhaus, Sonst };

// The description of one file. lesen derives both the column list and the binding order from it,
// so a change here needs no second change there.
struct AltReader {
    QString name;
    QString tabelle;
    // Each line is cut or filled up to this count before its fields are used, so the field numbers
    // in zuordnung must stay below it.
    int felder = 0;
    Art art = Art::Sonst;
    // Adds the column "laufendenummer", counted by the third field of the line.
    bool laufnummer = false;
    // When false, a cancel is not looked at while this file is read; it takes effect at the first
    // data line of the next file that allows it.
    bool abbrechbar = true;
    QList<Zuordnung> zuordnung;
    // Columns the file has no field for. They get the same value in each row and are bound after
    // the values read from the line.
    QList<QPair<QString, QVariant>> konstanten;
};

AltReader neu(const QString &name, const QString &tabelle, int felder, Art art = Art::Sonst, bool laufnummer = false)
{
    AltReader l;
    l.name = name;
    l.tabelle = tabelle;
    l.felder = felder;
    l.art = art;
    l.laufnummer = laufnummer;
    return l;
}

// "spalte" text, "spalte/0" 0 for empty, "spalte/p9" padded, "spalte/0p4" 0 then padded, "spalte/d" date (eight
// digits completed), "spalte/ld" empty date then date, "spalte/o" the OPS code's catalogue form, "spalte/z" a
// decimal ("," read as "."), "-" a field that is not stored.
QList<Zuordnung> zuordnung(const char *liste)
{
    QList<Zuordnung> out;
    int feld = 0;
    for (const QString &z : QString::fromLatin1(liste).split(QLatin1Char(','))) {
        // Counted for skipped fields too, so a "-" keeps the later fields at their right
        // positions.
        const int nr = feld++;
        if (z == QLatin1String("-"))
            continue;
        Zuordnung a;
        a.feld = nr;
        a.spalte = z.section(QLatin1Char('/'), 0, 0);
        a.regel.kopf = a.spalte;
        // The part after the slash is the rule: "geburtsjahr/0p4" gives the column "geburtsjahr"
        // and the rule "0p4", hence NullPad with width 4. Without a slash it is empty and the Feld
        // keeps its default.
        const QString r = z.section(QLatin1Char('/'), 1);
        if (r == QLatin1String("0"))
            a.regel.ein = Ein::Null;
        else if (r.startsWith(QLatin1String("0p"))) {
            a.regel.ein = Ein::NullPad;
            a.regel.breite = r.mid(2).toInt();
        } else if (r.startsWith(QLatin1Char('p'))) {
            a.regel.ein = Ein::Pad;
            a.regel.breite = r.mid(1).toInt();
        } else if (r == QLatin1String("d"))
            a.regel.ein = Ein::DatumErgaenzt;
        else if (r == QLatin1String("ld"))
            a.regel.ein = Ein::LeerDatum;
        else if (r == QLatin1String("o"))
            a.regel.ein = Ein::Ops;
        else if (r == QLatin1String("z"))
            a.regel.ein = Ein::NullDezimal;
        out << a;
    }
    return out;
}

const QList<AltReader> &leser()
{
    // Built once, on the first call, and constant from then on. run keeps pointers into this list.
    static const QList<AltReader> l = [] {
        const QVariant p21 = QStringLiteral("p21");
        const QVariant leer = QString(QLatin1String(""));
        const QVariant null = 0;
        // The order here is the order of reading. fall.csv must stay ahead of icd.csv and ops.csv:
        // fallErsetzen deletes the stored codes of each case it meets, and would take away codes
        // that the same run had just read.
        QList<AltReader> out;
        AltReader k = neu(QStringLiteral("krankenhaus.csv"), QStringLiteral("v5_ecatkrankenhaus"), 6, Art::Krankenhaus);
        k.zuordnung = zuordnung("ik,krankenhausname,art,traeger,betten,merkmalzuabschlaege");
        k.konstanten = {{QStringLiteral("baserate"), leer}};
        out << k;
        AltReader a = neu(QStringLiteral("abrechnung.csv"), QStringLiteral("v5_ecatabrechnung"), 7);
        a.zuordnung = zuordnung("ik,faellevereinbart,faelleabgerechnet,bewertungsrelationvereinbart,"
                                "bewertungsrelationabgerechnet,erloesausgleichp3abs6,erloesausgleichp4abs9");
        out << a;
        AltReader b = neu(QStringLiteral("ausbildung.csv"), QStringLiteral("v5_ecatausbildung"), 16);
        b.zuordnung = zuordnung("ik,staette/p3,typ,plaetzeinsgesamt,plaetzekh,plaetzeanderekh,ausbildende,"
                                "auszubildende,azubisj1,azubisj2,azubisj3,auszubildendeanderekh,gesamtkosten,"
                                "personalkosten,ausbildungsverguetung,personalkostenjevk");
        out << b;
        AltReader e = neu(QStringLiteral("entgelte.csv"), QStringLiteral("v5_ecatentgelte"), 9, Art::Sonst, true);
        e.zuordnung = zuordnung("ik,entlassenderstandort,fallnummer,ikderkrankenkasse,art/p8,betrag/z,anzahl,"
                                "zusammenfuehrung,grund");
        // Field 3 is the case key of both columns.
        e.zuordnung << Zuordnung{2, QStringLiteral("khinterneskennzeichen"), P21Datensatz::Feld()};
        out << e;
        AltReader f = neu(QStringLiteral("fab.csv"), QStringLiteral("v5_ecatfab"), 6, Art::Sonst, true);
        f.zuordnung = zuordnung("ik,entlassenderstandort,fallnummer,fab,aufnahmedatum/d,entlassungsdatum/d");
        out << f;
        // 26 fields of the plain layout followed by 18 of the auditor. lesen empties the latter
        // when the header does not name them, so their rules must turn an empty field into a
        // usable value, such as "ld" for the dates.
        AltReader fall = neu(QStringLiteral("fall.csv"), QStringLiteral("v5_ecatfall"), 44, Art::Fall);
        fall.zuordnung = zuordnung(
            "ik,entlassenderstandort,fallnummer,ikderkrankenkasse/p9,geburtsjahr/0p4,geburtsmonat/0p2,geschlecht/0,"
            "plz/0p5,aufnahmedatum/d,aufnahmeanlass,aufnahmegrund/p4,aufnahmegewicht/0,entlassungsdatum/d,"
            "entlassungsgrund/p3,alterintagen/0,alterinjahren/0,beurlaubungstage/0,patientennummer,"
            "interkurrentedialysen,beatmungsstunden/0,behandlungsbeginnvorstationaer/ld,"
            "behandlungstagevorstationaer/0,behandlungsendenachstationaer/ld,behandlungstagenachstationaer/0,"
            "ikdesverlegendenkh/p9,belegungstageausserhalb/0,aud_aufnahmedatum/ld,aud_entlassungsdatum/ld,"
            "aud_aufnahmegewicht/0,aud_aufnahmeanlass,aud_entlassungsgrund/p3,aud_beatmungsstunden/0,aud_bemerkung,"
            "drg_kh,drg_aud,cm_kh,cm_aud,letzteaenderung/ld,geprueft,status_fall/0,status_icd/0,status_ops/0,"
            "status_grouper/0,status_medregel/0");
        // Columns of the case table that the file does not carry are set explicitly, to an empty
        // text, the empty date or zero.
        fall.konstanten = {{QStringLiteral("pruefung"), QStringLiteral("ok")},
                           {QStringLiteral("fachbereich"), leer},
                           {QStringLiteral("aufnahmenummer"), leer},
                           {QStringLiteral("nachname"), leer},
                           {QStringLiteral("vorname"), leer},
                           {QStringLiteral("drgausdateientgelte"), leer},
                           {QStringLiteral("fab301"), leer},
                           {QStringLiteral("geburtsdatum"), leeresDatum()},
                           {QStringLiteral("groupingdatum"), leeresDatum()},
                           {QStringLiteral("verweildauer"), null},
                           {QStringLiteral("fehlernummer"), QStringLiteral("0")},
                           {QStringLiteral("statusnummer"), null},
                           {QStringLiteral("krankenhausid"), QStringLiteral("0")}};
        out << fall;
        AltReader icd = neu(QStringLiteral("icd.csv"), QStringLiteral("v5_ecatdiagnosen"), 14, Art::Icd, true);
        icd.zuordnung = zuordnung("ik,entlassenderstandort,fallnummer,art,version,kh_kode,lokalisation,sekundaerkode,"
                                  "sekundaerkodelokalisation,aud_kode,aud_bezeichnung,aud_bemerkung,datum_aenderung/ld,"
                                  "benutzer_aenderung");
        icd.konstanten = {{QStringLiteral("pruefung"), leer}};
        out << icd;
        AltReader ko = neu(QStringLiteral("kosten.csv"), QStringLiteral("v5_ecatkosten"), 6, Art::Sonst, true);
        ko.zuordnung = zuordnung("ik,entlassenderstandort,fallnummer,stellengruppe,artengruppe,wert/z");
        out << ko;
        AltReader km = neu(QStringLiteral("kostenmodul.csv"), QStringLiteral("v5_ecatkostenmodul"), 5);
        km.zuordnung = zuordnung("ik,stellengruppe,artengruppe,kalkulationsverfahren,leistungsart");
        km.abbrechbar = false;
        out << km;
        AltReader ops = neu(QStringLiteral("ops.csv"), QStringLiteral("v5_ecatprozeduren"), 15, Art::Ops, true);
        ops.zuordnung = zuordnung("ik,entlassenderstandort,fallnummer,version,kh_kode/o,lokalisation,opsdatum/ld,"
                                  "belegoperateur,beleganaesthesist,beleghebamme,aud_kode,aud_bezeichnung,"
                                  "aud_bemerkung,datum_aenderung/ld,benutzer_aenderung");
        ops.konstanten = {{QStringLiteral("pruefung"), leer}, {QStringLiteral("art"), leer}};
        out << ops;
        // Added last to each description, so that the rows of all these files carry the same
        // source mark.
        for (AltReader &r : out)
            r.konstanten << qMakePair(QStringLiteral("quelle"), p21);
        return out;
    }();
    return l;
}

// The columns of a table as the schema has them, without those named.
QStringList spaltenOhne(const QString &tabelle, const QStringList &ohne)
{
    // The history copies list their columns by name in both halves of the INSERT, so they do not
    // depend on the column order of the two tables. A table the schema does not know gives an
    // empty list.
    for (const TableSpec &t : schema::tables())
        if (t.name == tabelle) {
            QStringList out;
            for (const ColumnSpec &c : t.columns)
                if (!ohne.contains(c.name))
                    out << c.name;
            return out;
        }
    return {};
}

// The state of one run: the two connection names and what is already known about the catalogue
// tables. run uses one object for all files, so that knowledge carries over from icd.csv to
// ops.csv.
class Lauf {
public:
    Lauf(const QString &audit, const QString &katalog) : m_audit(audit), m_katalog(katalog) {}

    // The rows of one file; false when cancelled.
    bool lesen(const AltReader &l, const QString &pfad, job::Context &ctx);

private:
    QString katalogText(const QString &stamm, const QString &schluessel, const QString &version,
                        const QStringList &kodes);
    void fallErsetzen(const QString &fall, bool vorhanden);

    QString m_audit;
    QString m_katalog;
    // Whether a catalogue table exists, by its name. It is asked once for each table instead of
    // once for each code line.
    QHash<QString, bool> m_tabellen;
};

// Looks up the title of a code in the catalogue of its version. Several spellings may be given;
// they are joined with OR and the first row found supplies the text. No table or no row gives an
// empty text, and the code is stored without a title.
QString Lauf::katalogText(const QString &stamm, const QString &schluessel, const QString &version,
                          const QStringList &kodes)
{
    const QString tabelle = P21AltImport::katalogTabelle(stamm, version);
    // A catalogue the main database does not hold gives no text rather than stopping the import.
    auto it = m_tabellen.find(tabelle);
    // An empty catalogue connection counts as a missing table, and no database is asked.
    if (it == m_tabellen.end())
        it = m_tabellen.insert(tabelle, !m_katalog.isEmpty() && Dialect(m_katalog).tableExists(tabelle));
    // The table name comes partly from the version field of the line and cannot be bound as a
    // value, so it enters the statement only after the table was found to exist.
    if (!*it)
        return QString();
    QStringList bedingung;
    QVariantList werte;
    for (const QString &k : kodes) {
        bedingung << schluessel + QStringLiteral(" = ?");
        werte << k;
    }
    // The false keeps Qt from opening the connection itself; it has to be open already.
    QSqlQuery q(QSqlDatabase::database(m_katalog, false));
    db::run(q,
            QStringLiteral("SELECT klassentitel FROM %1 WHERE %2").arg(tabelle, bedingung.join(QStringLiteral(" OR "))),
            werte);
    return q.next() ? q.value(0).toString() : QString();
}

// Makes room for a case about to be read: its row and its codes are copied to the history tables
// and then deleted. It runs inside the transaction of run, so a later fault brings the deleted
// rows back.
void Lauf::fallErsetzen(const QString &fall, bool vorhanden)
{
    const QDateTime jetzt = QDateTime::currentDateTime().addMSecs(-QDateTime::currentDateTime().time().msec());
    // These three columns exist only in the history and are filled by the statements below, so
    // they must not be among the columns copied.
    const QStringList historie = {QStringLiteral("datum_aenderung"), QStringLiteral("benutzer_aenderung"),
                                  QStringLiteral("grund")};
    if (vorhanden) {
        // The list comes from the history table, and each name on it is also selected from the
        // case table. A column added to the history must therefore exist in the case table, or
        // join the exceptions above.
        const QStringList fallSpalten = spaltenOhne(QStringLiteral("v5_ecatfallhistory"), historie);
        const QString c = fallSpalten.join(QStringLiteral(", "));
        // Copy first, delete second: after the DELETE there would be nothing left to select.
        db::exec(m_audit,
                 QStringLiteral("INSERT INTO v5_ecatfallhistory (%1, datum_aenderung, benutzer_aenderung, grund) "
                                "SELECT %1, ?, 'p21', 'e' FROM v5_ecatfall WHERE fallnummer = ?")
                     .arg(c),
                 {jetzt, fall});
        db::exec(m_audit, QStringLiteral("DELETE FROM v5_ecatfall WHERE fallnummer = ?"), {fall});
    }
    // The case's codes go into their history before its new codes are read, also when only the codes were stored
    // (by the HL7 import, or an earlier run's code files): the new ones would come beside them.
    for (const char *t : {"diagnosen", "prozeduren"}) {
        const QString tabelle = QStringLiteral("v5_ecat") + QLatin1String(t);
        // "id" is left out as well, so a code's id is not carried into the history.
        const QStringList spalten =
            spaltenOhne(tabelle + QStringLiteral("history"), historie + QStringList{QStringLiteral("id")});
        const QString s = spalten.join(QStringLiteral(", "));
        db::exec(m_audit,
                 QStringLiteral("INSERT INTO %1history (%2, datum_aenderung, benutzer_aenderung, grund) SELECT %2, ?, "
                                "'hl7update', 'd' FROM %1 WHERE fallnummer = ?")
                     .arg(tabelle, s),
                 {jetzt, fall});
        db::exec(m_audit, QStringLiteral("DELETE FROM %1 WHERE fallnummer = ?").arg(tabelle), {fall});
    }
}

// Reads one file from its second line on. A faulty line throws and ends the whole import; blank
// lines, lines without any code and hospitals already stored are passed over.
bool Lauf::lesen(const AltReader &l, const QString &pfad, job::Context &ctx)
{
    ctx.setStepPosition(0);
    ctx.setStepText(QStringLiteral("Importiere ") + l.name);
    QString inhalt;
    if (!ansi::readTextFile(pfad, inhalt))
        throw P21Zeilenfehler{QStringLiteral("%1: die Datei lässt sich nicht lesen.").arg(l.name)};
    const QStringList zeilen = ansi::splitLines(inhalt);
    // The header is not counted. qMax keeps the maximum at 0 for a file without lines.
    ctx.setStepMaximum(qMax(0, int(zeilen.size()) - 1));
    // The case file carries the auditor's columns only when its header names them.
    int n = l.felder;
    // value(0) gives an empty string for a file without lines, where at(0) would not be allowed.
    if (l.art == Art::Fall && !(zeilen.value(0).contains(QLatin1String("aud_aufnahmedatum"))))
        n = 26;

    const QHash<QString, Typ> &typen = P21Writer::spaltenTypen(l.tabelle);
    // The order built here is the order of binding below: mapped fields, running number, code
    // title, constants. Both places must change together, or values land in the wrong columns.
    QStringList spalten;
    for (const Zuordnung &z : l.zuordnung)
        spalten << z.spalte;
    if (l.laufnummer)
        spalten << QStringLiteral("laufendenummer");
    if (l.art == Art::Icd || l.art == Art::Ops)
        spalten << QStringLiteral("kh_bezeichnung");
    for (const auto &k : l.konstanten)
        spalten << k.first;
    // The case and hospital files read the audit tables line by line; the others only write to them (the catalogue
    // texts come from the main database) and go in at a stretch.
    const bool amStueck = l.art != Art::Krankenhaus && l.art != Art::Fall && m_katalog != m_audit;
    const std::unique_ptr<P21Writer> insert = amStueck ? P21Writer::oeffnenAmStueck(m_audit, l.tabelle, spalten)
                                                       : P21Writer::oeffnen(m_audit, l.tabelle, spalten);

    // Made anew for each file, so the numbers of one file do not continue in the next.
    P21Laufnummer laufnummer;
    std::vector<int> gesendet; // the line of each row stored
    for (int i = 1; i < zeilen.size(); ++i) {
        // Leaving here drops the rows sent so far, because run returns without a commit.
        if (l.abbrechbar && ctx.cancelRequested())
            return false;
        const int zeilenNr = i + 1;
        if (P21Datensatz::trimmen(zeilen.at(i)).isEmpty())
            continue;
        // Cut to the full count even for the short case file, so that each field number of the
        // mapping exists.
        QStringList felder = P21Datensatz::zerlegen(zeilen.at(i), l.felder);
        // For a plain case file this empties fields 26 to 43, so whatever a line has beyond its 26
        // fields is dropped. The reading rules then supply the defaults: an empty
        // aud_aufnahmedatum becomes 01.01.1900 and an empty status 0.
        for (int f = n; f < l.felder; ++f)
            felder[f].clear();
        // Used only for the case file. In files without a case key the third field is something
        // else, but it exists, as the shortest layout has five fields.
        const QString fall = P21Datensatz::trimmen(felder.at(2));
        // Counted over the field as read, also for the lines not stored.
        const int nummer = l.laufnummer ? laufnummer.naechste(felder.at(2)) : 0;
        QString bezeichnung;
        if (l.art == Art::Icd) {
            const QString kode = P21Datensatz::trimmen(felder.at(5));
            // A line is kept if either the hospital's or the auditor's code is filled; a code
            // added by the auditor has no hospital code.
            if (kode.isEmpty() && P21Datensatz::trimmen(felder.at(9)).isEmpty())
                continue;
            bezeichnung = katalogText(QStringLiteral("v5_icdstamm"), QStringLiteral("schluesselnummerohne3"),
                                      P21Datensatz::trimmen(felder.at(4)), {kode});
        } else if (l.art == Art::Ops) {
            const QString kode = P21Datensatz::trimmen(felder.at(4));
            if (kode.isEmpty() && P21Datensatz::trimmen(felder.at(10)).isEmpty())
                continue;
            // Asked in both spellings, because the file may hold "547011" where the catalogue has
            // "5-470.11".
            bezeichnung = katalogText(QStringLiteral("v5_opsstamm"), QStringLiteral("schluesselnummer"),
                                      P21Datensatz::trimmen(felder.at(3)), {kode, P21Datensatz::opsKode(kode)});
        } else if (l.art == Art::Krankenhaus) {
            QSqlQuery q(QSqlDatabase::database(m_audit, false));
            db::run(q, QStringLiteral("SELECT ik FROM v5_ecatkrankenhaus WHERE ik = ?"),
                    {P21Datensatz::trimmen(felder.at(0))});
            // The stored row wins and the line from the file is dropped.
            if (q.next())
                continue;
        } else if (l.art == Art::Fall) {
            QSqlQuery q(QSqlDatabase::database(m_audit, false));
            db::run(q, QStringLiteral("SELECT fallnummer FROM v5_ecatfall WHERE fallnummer = ?"), {fall});
            const bool vorhanden = q.next();
            // Ends the SELECT before fallErsetzen changes the same table.
            q.finish();
            fallErsetzen(fall, vorhanden);
        }
        // The position of the next value; it runs on through all four groups of columns.
        int k = 0;
        for (const Zuordnung &z : l.zuordnung) {
            const Typ typ = typen.value(z.spalte, Typ::Text);
            QString wert = P21Datensatz::einlesen(z.regel, felder.at(z.feld));
            // An empty number stands for 0.
            if (wert.isEmpty() && (typ == Typ::Ganzzahl || typ == Typ::Dezimal))
                wert = QStringLiteral("0");
            // Decided by the type of the column, so a file whose mapping has no "z" rule, such as
            // abrechnung.csv, may also write "1234,5".
            if (typ == Typ::Dezimal)
                wert = P21Datensatz::dezimal(wert);
            const QString grund = insert->binden(k++, typ, wert);
            // An empty answer means the value was accepted; otherwise it says what is wrong, and
            // line and column are added for the user.
            if (!grund.isEmpty())
                throw P21Zeilenfehler{
                    QStringLiteral("%1, Zeile %2, Spalte „%3“: %4").arg(l.name).arg(zeilenNr).arg(z.spalte, grund)};
        }
        if (l.laufnummer)
            insert->ganzzahl(k++, nummer);
        if (l.art == Art::Icd || l.art == Art::Ops)
            insert->text(k++, bezeichnung);
        for (const auto &konst : l.konstanten)
            insert->konstante(k++, konst.second);
        // A database fault is rethrown with file name and line number, which the DbError itself
        // does not have.
        try {
            insert->ausfuehren();
        } catch (const DbError &e) {
            throw P21Zeilenfehler{QStringLiteral("%1, Zeile %2: %3").arg(l.name).arg(zeilenNr).arg(e.text())};
        }
        gesendet.push_back(zeilenNr);
        // Progress is reported at every 256th index only, to keep it cheap on long files.
        if ((i & 255) == 0)
            ctx.setStepPosition(i);
    }
    insert->beenden(l.name, gesendet);
    ctx.setStepPosition(qMax(0, int(zeilen.size()) - 1));
    return true;
}

} // namespace

P21AltImport::P21AltImport(const QString &audit, const QString &katalog, const QString &ordner)
    : m_audit(audit), m_katalog(katalog), m_ordner(ordner)
{
}

QString P21AltImport::katalogTabelle(const QString &stamm, const QString &version)
{
    // "2008" gives v5_icdstamm2008 for the stem v5_icdstamm, while "2004", "08" and an empty
    // version give v5_icdstamm2005. The four characters need not be digits; katalogText checks
    // that the table exists.
    if (version.size() == 4 && version != QLatin1String("2004"))
        return stamm + version;
    return stamm + QStringLiteral("2005");
}

// Returns Return after success and after a fault alike; a caller tells them apart by fehler, which
// is empty on success. A cancel returns Cancelled, also with fehler empty.
job::End P21AltImport::run(job::Context &ctx)
{
    fehler.clear();
    const auto scheitern = [this, &ctx](const QString &text) {
        fehler = text;
        ctx.error(text);
        return job::End::Return;
    };
    if (m_ordner.trimmed().isEmpty() || !QFileInfo(m_ordner).isDir())
        return scheitern(QStringLiteral("Das Importverzeichnis „%1“ gibt es nicht.").arg(m_ordner));
    // Pointers into the static list of leser(), which outlives the run. Files that are not there
    // are left out, so a folder with a single §21 file is enough.
    QList<QPair<const AltReader *, QString>> dateien;
    for (const AltReader &l : leser()) {
        const QString pfad = P21Import::dateiPfad(m_ordner, l.name);
        if (!pfad.isEmpty())
            dateien << qMakePair(&l, pfad);
    }
    if (dateien.isEmpty())
        return scheitern(QStringLiteral("Im Importverzeichnis „%1“ liegt keine der §21-Dateien.").arg(m_ordner));
    try {
        // The run reads the tables' columns before its first write: the write lock first, so that another
        // workstation writing is waited for.
        db::Transaction tx(m_audit, db::Transaction::Lock::Write);
        Lauf lauf(m_audit, m_katalog);
        int gesamt = 0;
        // The overall progress counts files, the step progress the lines within one.
        ctx.setOverallMaximum(int(dateien.size()));
        for (const auto &d : std::as_const(dateien)) {
            ctx.setOverallPosition(++gesamt);
            if (!lauf.lesen(*d.first, d.second, ctx))
                return job::End::Cancelled; // the transaction rolls back
        }
        // Reached only when all files were read; leaving the block earlier undoes the whole run.
        tx.commit();
    } catch (const P21Zeilenfehler &e) {
        return scheitern(
            QStringLiteral("Der Import wurde abgebrochen; die Falldaten bleiben unverändert.\n\n%1").arg(e.text));
    } catch (const DbError &e) {
        return scheitern(
            QStringLiteral("Der Import wurde abgebrochen; die Falldaten bleiben unverändert.\n\n%1").arg(e.text()));
    }
    ctx.info(QStringLiteral("Import der §21-Daten erfolgreich!"));
    return job::End::Return;
}

} // namespace audit
