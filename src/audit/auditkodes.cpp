/*
 * Reads and changes the diagnosis and procedure rows of a case, with one set of functions for both
 * kinds: KodeArt picks the table and column names that go into the SQL text, while values are
 * bound. A P21 row is found by case key, running number and hospital code together, and the
 * writers check how many rows they touched. Changes open a FallTransaktion for the case first and
 * commit last, so a return or throw in between leaves the tables as they were. Case-table rows
 * move into a history table and back by copy and delete. Catalogue lookups use the main
 * connection.
 */
#include "audit/auditkodes.h"

#include "audit/auditdb.h"
#include "audit/auditfaelle.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/query.h"

#include <QDateTime>
#include <QSqlQuery>

namespace audit {

namespace {

// A table name cannot be a bound parameter, so it is put into the statement with arg(); it comes
// from this fixed pair and not from input.
QString p21Tabelle(KodeArt art)
{
    return art == KodeArt::ICD ? QStringLiteral("v5_auditicd") : QStringLiteral("v5_auditops");
}

// The case tables name the case in fallnummer, the P21 tables in khinterneskennzeichen; a
// condition written for one does not fit the other.
QString fallTabelle(KodeArt art)
{
    return art == KodeArt::ICD ? QStringLiteral("v5_ecatdiagnosen") : QStringLiteral("v5_ecatprozeduren");
}

// The history's name is derived, not listed: v5_ecatdiagnosen gives v5_ecatdiagnosenhistory. A
// case table renamed above needs its history renamed with it.
QString historie(KodeArt art)
{
    return fallTabelle(art) + QStringLiteral("history");
}

// The columns a row keeps on its way into the history and back.
QString gemeinsameSpalten(KodeArt art)
{
    // The same list names the target and the source columns of a copy, so both sides stay in one
    // order. wiederherstellen splits it at a comma and one blank: keep that separator, also where
    // one literal ends and the next begins, or "laufendenummer" is no longer found in it.
    return art == KodeArt::ICD ? QStringLiteral("pruefung, laufendenummer, fallnummer, art, version, kh_kode, "
                                                "kh_bezeichnung, aud_kode, aud_bezeichnung, aud_bemerkung, ik, "
                                                "entlassenderstandort, lokalisation, sekundaerkode, "
                                                "sekundaerkodelokalisation, quelle")
                               : QStringLiteral("pruefung, laufendenummer, fallnummer, version, kh_kode, "
                                                "kh_bezeichnung, aud_kode, aud_bezeichnung, aud_bemerkung, ik, "
                                                "entlassenderstandort, lokalisation, opsdatum, beleganaesthesist, "
                                                "beleghebamme, quelle");
}

// Columns of a procedure that its history keeps after the common ones: its kind ("HP"/"NP"), which grouping needs
// to find the main procedure, and its attending surgeon.
QString zusatzSpalten(KodeArt art)
{
    // The text starts with a comma so that it can be appended straight to a column list. It is
    // empty for diagnoses, whose art is among the common columns already.
    return art == KodeArt::OPS ? QStringLiteral(", art, belegoperateur") : QString();
}

// Runs a change and returns the rows it touched. Not through Query::exec: asking PostgreSQL for the last inserted
// id aborts the transaction when no sequence was used.
int ausfuehren(const QString &connection, const QString &sql, const QVariantList &values)
{
    // The false keeps Qt from opening the connection here: it must be open already, and the
    // statement joins the transaction the caller has begun on it.
    QSqlQuery q(QSqlDatabase::database(connection, false));
    db::run(q, sql, values);
    return q.numRowsAffected();
}

// The current time cut to whole seconds: 12:30:15.678 less its 678 ms gives 12:30:15.000.
QDateTime jetzt()
{
    const QDateTime t = QDateTime::currentDateTime();
    return t.addMSecs(-t.time().msec());
}

} // namespace

// Fills the case selection's list in the same pass, so both lists have the same rows in the same
// order. Rows are appended to auswahl, which the caller must hand over empty if it wants this case
// alone. The description in it stays empty, as it is not read here.
QList<eCatPruefungDiagnosenTreeData> diagnosen(const QString &connection, const QString &key,
                                               QList<eCatFallauswahlICDTreeData> *auswahl)
{
    QList<eCatPruefungDiagnosenTreeData> out;
    Query c(connection);
    c.open(QStringLiteral("SELECT %1 FROM v5_auditicd WHERE khinterneskennzeichen = ? ORDER BY laufendenummer")
               .arg(spaltenListe(connection, QStringLiteral("v5_auditicd"))),
           {key});
    for (c.first(); !c.eof(); c.next()) {
        eCatPruefungDiagnosenTreeData r;
        r.FPruefung = c.field(QStringLiteral("pruefung"));
        r.FLaufendeNummer = c.field(QStringLiteral("laufendenummer")).toInt();
        r.FArt = c.field(QStringLiteral("diagnoseart"));
        r.FVersion = c.field(QStringLiteral("icdversion"));
        r.FKH_Kode = c.field(QStringLiteral("diagnoseschluessel"));
        r.FSekundaererKode = c.field(QStringLiteral("sekundaerdiagnoseschluessel"));
        // The code and the remark get a trailing blank that the table does not hold: "I10" becomes
        // "I10 ". The values compared by kodeSchreiben must therefore come from kodeStand, since
        // these would differ from the stored ones.
        r.FAUD_Kode = c.field(QStringLiteral("aud_diagnoseschluessel")) + QLatin1Char(' ');
        r.FAUD_bezeichnung = c.field(QStringLiteral("aud_diagnosebezeichnung"));
        r.FBemerkung = c.field(QStringLiteral("aud_bemerkung")) + QLatin1Char(' ');
        out << r;
        if (auswahl)
            *auswahl << eCatFallauswahlICDTreeData{r.FArt, r.FKH_Kode, r.FSekundaererKode, QString()};
    }
    return out;
}

// Works like diagnosen, blanks included. The selection's record has no field for the kind of
// procedure; it takes the hospital's code, an empty description and the date.
QList<eCatPruefungProzedurenTreeData> prozeduren(const QString &connection, const QString &key,
                                                 QList<eCatFallauswahlOPSTreeData> *auswahl)
{
    QList<eCatPruefungProzedurenTreeData> out;
    Query c(connection);
    c.open(QStringLiteral("SELECT %1 FROM v5_auditops WHERE khinterneskennzeichen = ? ORDER BY laufendenummer")
               .arg(spaltenListe(connection, QStringLiteral("v5_auditops"))),
           {key});
    for (c.first(); !c.eof(); c.next()) {
        eCatPruefungProzedurenTreeData r;
        r.FPruefung = c.field(QStringLiteral("pruefung"));
        r.FLaufendeNummer = c.field(QStringLiteral("laufendenummer")).toInt();
        r.FArt = c.field(QStringLiteral("prozedurenart"));
        r.FVersion = c.field(QStringLiteral("opsversion"));
        r.FOPSDatum = datum(c.value(QStringLiteral("opsdatum")));
        r.FKH_Kode = c.field(QStringLiteral("prozedurenschluessel"));
        r.FAUD_Kode = c.field(QStringLiteral("aud_prozedurenschluessel")) + QLatin1Char(' ');
        r.FAUD_bezeichnung = c.field(QStringLiteral("aud_prozedurenbezeichnung"));
        r.FBemerkung = c.field(QStringLiteral("aud_bemerkung")) + QLatin1Char(' ');
        out << r;
        if (auswahl)
            *auswahl << eCatFallauswahlOPSTreeData{r.FKH_Kode, QString(), r.FOPSDatum};
    }
    return out;
}

// Collects the fields in the order of KodeFeld, which is also the order in which a message lists
// them. The comparison is exact, so a change of case or a blank counts; a null and an empty
// QString are equal.
QList<KodeFeld> unterschiede(const KodeStand &a, const KodeStand &b)
{
    QList<KodeFeld> out;
    if (a.art != b.art)
        out << KodeFeld::Art;
    if (a.kode != b.kode)
        out << KodeFeld::Kode;
    if (a.bezeichnung != b.bezeichnung)
        out << KodeFeld::Bezeichnung;
    if (a.bemerkung != b.bemerkung)
        out << KodeFeld::Bemerkung;
    if (a.pruefung != b.pruefung)
        out << KodeFeld::Pruefung;
    return out;
}

QString feldNamen(KodeArt art, const QList<KodeFeld> &felder)
{
    // The switch has no default: a field added to KodeFeld needs its wording here, or the message
    // leaves it out.
    QStringList n;
    for (KodeFeld f : felder) {
        switch (f) {
        case KodeFeld::Art:
            n << (art == KodeArt::ICD ? QStringLiteral("die Angabe „Hauptdiagnose“")
                                      : QStringLiteral("die Angabe „Hauptprozedur“"));
            break;
        case KodeFeld::Kode:
            n << QStringLiteral("den Kode");
            break;
        case KodeFeld::Bezeichnung:
            n << QStringLiteral("die Bezeichnung");
            break;
        case KodeFeld::Bemerkung:
            n << QStringLiteral("die Bemerkung");
            break;
        case KodeFeld::Pruefung:
            n << QStringLiteral("die Prüfung");
            break;
        }
    }
    return aufzaehlung(n);
}

namespace {

// The columns of the auditor's values, in the order of KodeFeld.
QStringList feldSpalten(KodeArt art)
{
    // The position in this list carries meaning twice: kodeSchreiben takes the column at int(f),
    // and kodeStand puts columns 0 to 4 into the members of KodeStand in turn. The list, the enum
    // and the struct must change together.
    if (art == KodeArt::ICD)
        return {QStringLiteral("diagnoseart"), QStringLiteral("aud_diagnoseschluessel"),
                QStringLiteral("aud_diagnosebezeichnung"), QStringLiteral("aud_bemerkung"), QStringLiteral("pruefung")};
    return {QStringLiteral("prozedurenart"), QStringLiteral("aud_prozedurenschluessel"),
            QStringLiteral("aud_prozedurenbezeichnung"), QStringLiteral("aud_bemerkung"), QStringLiteral("pruefung")};
}

// Gives the member of a KodeStand that belongs to a field, so that comparing and writing can loop
// over a list of fields.
QString feldWert(const KodeStand &s, KodeFeld f)
{
    switch (f) {
    case KodeFeld::Art:
        return s.art;
    case KodeFeld::Kode:
        return s.kode;
    case KodeFeld::Bezeichnung:
        return s.bezeichnung;
    case KodeFeld::Bemerkung:
        return s.bemerkung;
    case KodeFeld::Pruefung:
        return s.pruefung;
    }
    return QString();
}

// The condition that finds a P21 row, and its values.
QString zeileWo(KodeArt art)
{
    // COALESCE turns a NULL code into the empty text, because NULL = '' is not true in SQL and
    // such a row would not be found. The rows kodeHinzufuegen adds have an empty hospital code and
    // are found in the same way.
    return QStringLiteral("khinterneskennzeichen = ? AND laufendenummer = ? AND COALESCE(%1, '') = ?")
        .arg(art == KodeArt::ICD ? QStringLiteral("diagnoseschluessel") : QStringLiteral("prozedurenschluessel"));
}

// The order follows the three placeholders of zeileWo. In the update these values come after those
// of the SET part.
QVariantList zeileWerte(const KodeZeile &z)
{
    return {z.key, z.nummer, z.khKode};
}

// Builds the error and leaves the throwing to the caller. The text promises that nothing was
// changed, so in a writer it has to be thrown before the commit.
DbError mehrdeutig(KodeArt art, const KodeZeile &z)
{
    return DbError(QStringLiteral("Im Fall %1 tragen mehrere %2 die laufende Nummer %3 und den Kode „%4“: welche "
                                  "gemeint ist, lässt sich nicht sagen. Es wurde nichts geändert.")
                       .arg(z.key, art == KodeArt::ICD ? QStringLiteral("Diagnosen") : QStringLiteral("Prozeduren"))
                       .arg(z.nummer)
                       .arg(z.khKode));
}

} // namespace

std::optional<KodeStand> kodeStand(const QString &connection, KodeArt art, const KodeZeile &z)
{
    Query q(connection);
    q.open(QStringLiteral("SELECT %1 FROM %2 WHERE %3")
               .arg(feldSpalten(art).join(QStringLiteral(", ")), p21Tabelle(art), zeileWo(art)),
           zeileWerte(z));
    if (q.isEmpty())
        return std::nullopt;
    // Two rows numbered 3 with the code "I10" in one case cannot be told apart by any condition
    // used here, and an update would change both.
    if (q.recordCount() > 1)
        throw mehrdeutig(art, z);
    return KodeStand{q.field(0), q.field(1), q.field(2), q.field(3), q.field(4)};
}

// Only the fields in `felder` are compared and written. If the auditor changed the code from "I10"
// to "I11" while another workstation changed the remark, the code is stored and the other remark
// stays. If the other one set the code to "I15", the result names Kode and nothing is written.
KodeSchreibErgebnis kodeSchreiben(const QString &connection, KodeArt art, const KodeZeile &z, const KodeStand &gelesen,
                                  const KodeStand &neu, const QList<KodeFeld> &felder)
{
    KodeSchreibErgebnis out;
    FallTransaktion tx(connection, z.key);
    const std::optional<KodeStand> jetzt = kodeStand(connection, art, z);
    if (!jetzt) {
        out.stand = Schreibstand::Weg;
        return out;
    }
    for (KodeFeld f : felder)
        if (feldWert(gelesen, f) != feldWert(*jetzt, f))
            out.geaendert << f;
    if (!out.geaendert.isEmpty()) {
        out.stand = Schreibstand::Geaendert;
        return out;
    }
    // Without a field the SET part would be empty and the statement invalid. The result keeps its
    // default, Geschrieben, although no update ran.
    if (felder.isEmpty())
        return out;
    const QStringList spalten = feldSpalten(art);
    QStringList set;
    QVariantList values;
    // Columns and values grow in one loop so that they stay in step: Kode and Pruefung of a
    // diagnosis give "aud_diagnoseschluessel = ?, pruefung = ?" with those two values, and the
    // three of the condition follow.
    for (KodeFeld f : felder) {
        set << spalten.at(int(f)) + QStringLiteral(" = ?");
        values << feldWert(neu, f);
    }
    values << zeileWerte(z);
    // Read above under the case's lock, the row can still go by a change that does not take it (an import): then
    // nothing is written, and the editors must not show the values as stored.
    const int geschrieben = ausfuehren(
        connection,
        QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(p21Tabelle(art), set.join(QStringLiteral(", ")), zeileWo(art)),
        values);
    if (geschrieben == 0) {
        out.stand = Schreibstand::Weg;
        return out; // rolled back
    }
    if (geschrieben > 1)
        throw mehrdeutig(art, z); // rolled back
    tx.commit();
    return out;
}

// MAX over no rows yields one row with NULL, which reads as 0 and gives 1. Gaps are not filled: 1,
// 2 and 5 give 6. It takes no lock itself, so a caller that goes on to insert must hold the case's
// lock.
int naechsteNummer(const QString &connection, KodeArt art, const QString &key)
{
    Query q(connection);
    q.open(QStringLiteral("SELECT MAX(laufendenummer) FROM %1 WHERE khinterneskennzeichen = ?").arg(p21Tabelle(art)),
           {key});
    return (q.isEmpty() ? 0 : q.field(0).toInt()) + 1;
}

int kodeHinzufuegen(const QString &connection, KodeArt art, const QString &key, const KodeWerte &w,
                    const QString &ikFallsKeiner)
{
    // The highest number and the insert under the case's lock: another workstation adding to the case reads the
    // highest number only once this row is there.
    FallTransaktion tx(connection, key);
    // A P21 import at another workstation numbers the case's codes anew in a transaction of its own: its rows must
    // be there before the highest number is read.
    FallTransaktion::tabelleSperren(connection, p21Tabelle(art));
    Query q(connection);
    q.open(QStringLiteral("SELECT ik FROM v5_auditfall WHERE khinterneskennzeichen = ?"), {key});
    // An empty IK in the case's row counts as none, just like a missing row.
    const QString ik = q.isEmpty() || q.field(0).isEmpty() ? ikFallsKeiner : q.field(0);
    const int nummer = naechsteNummer(connection, art, key);
    // The hospital's columns stay empty, so the new row is later addressed by its number and an
    // empty khKode. w.pruefung is not used: a new row starts with '0'. The kind is the third value
    // of the diagnosis insert but the last of the procedure insert.
    if (art == KodeArt::ICD)
        ausfuehren(
            connection,
            QStringLiteral("INSERT INTO v5_auditicd (ik, entlassenderstandort, khinterneskennzeichen, diagnoseart, "
                           "icdversion, diagnoseschluessel, lokalisation, sekundaerdiagnoseschluessel, "
                           "sekundaerlokalisation, importversion, laufendenummer, pruefung, aud_diagnoseschluessel, "
                           "aud_diagnosebezeichnung, aud_bemerkung) "
                           "VALUES (?, 0, ?, ?, '2007', '', '', '', '', '', ?, '0', ?, ?, ?)"),
            {ik, key, w.haupt ? QStringLiteral("HD") : QStringLiteral("ND"), nummer, w.kode, w.bezeichnung,
             w.bemerkung});
    else
        ausfuehren(
            connection,
            QStringLiteral("INSERT INTO v5_auditops (ik, entlassenderstandort, khinterneskennzeichen, opsversion, "
                           "prozedurenschluessel, lokalisation, opsdatum, belegoperateur, beleganaesthesist, "
                           "beleghebamme, importversion, laufendenummer, pruefung, aud_prozedurenschluessel, "
                           "aud_prozedurenbezeichnung, aud_bemerkung, prozedurenart) "
                           "VALUES (?, 0, ?, '2007', '', '', NULL, '', '', '', '2007', ?, '0', ?, ?, ?, ?)"),
            {ik, key, nummer, w.kode, w.bezeichnung, w.bemerkung,
             w.haupt ? QStringLiteral("HP") : QStringLiteral("NP")});
    tx.commit();
    return nummer;
}

int kodeEntfernen(const QString &connection, KodeArt art, const KodeZeile &z)
{
    // Under the case's lock: an edit of the row at another workstation is either stored before the row goes or
    // finds it gone, never written into nothing.
    FallTransaktion tx(connection, z.key);
    // Deletes first and judges by the count: two or more rows throw and come back with the
    // rollback, while none is no error and returns 0.
    const int n = ausfuehren(connection, QStringLiteral("DELETE FROM %1 WHERE %2").arg(p21Tabelle(art), zeileWo(art)),
                             zeileWerte(z));
    if (n > 1)
        throw mehrdeutig(art, z); // rolled back
    tx.commit();
    return n;
}

std::optional<int> fallZeileMitKode(const QString &connection, KodeArt art, const QString &key, const QString &khKode,
                                    int nummer)
{
    // Rows the auditor added have no hospital code, so there is nothing to look for in the case
    // table.
    if (khKode.isEmpty())
        return std::nullopt;
    Query q(connection);
    // The CASE puts the wanted number in front of the others. If rows 2, 5 and 7 have the code,
    // nummer 5 gives 5, and nummer 4, which is not among them, gives 2.
    q.open(QStringLiteral("SELECT laufendenummer FROM %1 WHERE fallnummer = ? AND kh_kode = ? "
                          "ORDER BY CASE WHEN laufendenummer = ? THEN 0 ELSE 1 END, laufendenummer")
               .arg(fallTabelle(art)),
           {key, khKode, nummer});
    if (q.isEmpty())
        return std::nullopt;
    return q.value(0).toInt();
}

std::optional<int> inHistorie(const QString &connection, KodeArt art, const QString &key, const QString &khKode,
                              int nummer, const QString &benutzer)
{
    // Read and moved under the case's lock: two workstations deleting the row at once keep one history row.
    FallTransaktion tx(connection, key);
    const std::optional<int> zeile = fallZeileMitKode(connection, art, key, khKode, nummer);
    if (!zeile)
        return std::nullopt;
    const QString spalten = gemeinsameSpalten(art);
    const QString zusatz = zusatzSpalten(art);
    // The placeholders for columns appear once as target and once as source, so the two lists
    // match. For diagnoses %3 is empty and both lists end with grund and 'd'.
    ausfuehren(connection,
               QStringLiteral("INSERT INTO %1 (%2, datum_aenderung, benutzer_aenderung, grund%3) "
                              "SELECT %2, ?, ?, 'd'%3 FROM %4 WHERE fallnummer = ? AND laufendenummer = ? "
                              "AND kh_kode = ?")
                   .arg(historie(art), spalten, zusatz, fallTabelle(art)),
               {jetzt(), benutzer, key, *zeile, khKode});
    // The delete must follow the copy, which reads from this table, and repeats its condition so
    // that it removes the rows that were copied.
    ausfuehren(connection,
               QStringLiteral("DELETE FROM %1 WHERE fallnummer = ? AND laufendenummer = ? AND kh_kode = ?")
                   .arg(fallTabelle(art)),
               {key, *zeile, khKode});
    tx.commit();
    return zeile;
}

std::optional<int> wiederherstellen(const QString &connection, KodeArt art, const QString &key, const QString &khKode,
                                    const QString &benutzer)
{
    // The history row and the highest number read under the case's lock: a restore at another workstation neither
    // brings the same row back nor takes the same number.
    FallTransaktion tx(connection, key);
    Query q(connection);
    // Of several history rows with the code the one with the lowest id comes back; the others stay
    // for a later restore.
    q.open(QStringLiteral("SELECT id FROM %1 WHERE fallnummer = ? AND kh_kode = ? ORDER BY id").arg(historie(art)),
           {key, khKode});
    if (q.isEmpty())
        return std::nullopt;
    // The id is kept in a variable because the next open replaces the result it is read from.
    const QVariant id = q.value(0);
    q.open(QStringLiteral("SELECT MAX(laufendenummer) FROM %1 WHERE fallnummer = ?").arg(fallTabelle(art)), {key});
    const int nummer = (q.isEmpty() ? 0 : q.field(0).toInt()) + 1;
    // The source list gets a placeholder in place of the old number: "pruefung, ?, fallnummer,
    // ...". That placeholder stands first in the statement, so the new number is the first bound
    // value. A row that left as number 2 while 3 is the highest comes back as 4.
    QStringList ohneNummer;
    for (const QString &s : gemeinsameSpalten(art).split(QStringLiteral(", ")))
        ohneNummer << (s == QLatin1String("laufendenummer") ? QStringLiteral("?") : s);
    // The row comes back as it went, under its new number, with the time and user of the restore.
    ausfuehren(connection,
               QStringLiteral("INSERT INTO %1 (%2%5, datum_aenderung, benutzer_aenderung) SELECT %3%5, ?, ? FROM %4 "
                              "WHERE id = ?")
                   .arg(fallTabelle(art), gemeinsameSpalten(art), ohneNummer.join(QStringLiteral(", ")), historie(art),
                        zusatzSpalten(art)),
               {nummer, jetzt(), benutzer, id});
    ausfuehren(connection, QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(historie(art)), {id});
    tx.commit();
    return nummer;
}

namespace {

QString katalog(KodeArt art)
{
    return art == KodeArt::ICD ? QStringLiteral("v5_icdstamm2007") : QStringLiteral("v5_opsstamm2007");
}

// The two catalogues keep the code in columns of different names. The ICD column serves the 2006
// table as well.
QString schluessel(KodeArt art)
{
    return art == KodeArt::ICD ? QStringLiteral("schluesselnummerohne3") : QStringLiteral("schluesselnummer");
}

} // namespace

// A missing table is checked for beforehand, so it gives an empty list and not a database error.
QList<QPair<QString, QString>> katalogKodes(const QString &mainConnection, KodeArt art)
{
    if (!Dialect(mainConnection).tableExists(katalog(art)))
        return {};
    Query q(mainConnection);
    q.open(QStringLiteral("SELECT %1, klassentitel FROM %2 ORDER BY %1").arg(schluessel(art), katalog(art)));
    QList<QPair<QString, QString>> out;
    for (q.first(); !q.eof(); q.next())
        out << qMakePair(q.field(0), q.field(1));
    return out;
}

namespace {

// Nothing is returned both for a missing table and for an unknown code; the caller cannot tell the
// two apart. The code must match the stored spelling.
std::optional<QString> titelIn(const QString &mainConnection, const QString &tabelle, const QString &spalte,
                               const QString &kode)
{
    if (!Dialect(mainConnection).tableExists(tabelle))
        return std::nullopt;
    Query q(mainConnection);
    q.open(QStringLiteral("SELECT klassentitel FROM %1 WHERE %2 = ?").arg(tabelle, spalte), {kode});
    if (q.isEmpty())
        return std::nullopt;
    return q.field(0);
}

} // namespace

std::optional<QString> katalogTitel(const QString &mainConnection, KodeArt art, const QString &kode)
{
    return titelIn(mainConnection, katalog(art), schluessel(art), kode);
}

std::optional<QString> icd2006Titel(const QString &mainConnection, const QString &kode)
{
    return titelIn(mainConnection, QStringLiteral("v5_icdstamm2006"), schluessel(KodeArt::ICD), kode);
}

} // namespace audit
