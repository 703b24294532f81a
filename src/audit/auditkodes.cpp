#include "audit/auditkodes.h"

#include "audit/auditdb.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/query.h"

#include <QDateTime>
#include <QSqlQuery>

namespace audit {

namespace {

QString p21Tabelle(KodeArt art)
{
    return art == KodeArt::ICD ? QStringLiteral("v5_auditicd") : QStringLiteral("v5_auditops");
}

QString fallTabelle(KodeArt art)
{
    return art == KodeArt::ICD ? QStringLiteral("v5_ecatdiagnosen") : QStringLiteral("v5_ecatprozeduren");
}

QString historie(KodeArt art)
{
    return fallTabelle(art) + QStringLiteral("history");
}

// The columns a row keeps on its way into the history and back.
QString gemeinsameSpalten(KodeArt art)
{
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
    return art == KodeArt::OPS ? QStringLiteral(", art, belegoperateur") : QString();
}

// Runs a change and returns the rows it touched. Not through Query::exec: asking PostgreSQL for the last inserted
// id aborts the transaction when no sequence was used.
int ausfuehren(const QString &connection, const QString &sql, const QVariantList &values)
{
    QSqlQuery q(QSqlDatabase::database(connection, false));
    db::run(q, sql, values);
    return q.numRowsAffected();
}

QDateTime jetzt()
{
    const QDateTime t = QDateTime::currentDateTime();
    return t.addMSecs(-t.time().msec());
}

} // namespace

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
        r.FAUD_Kode = c.field(QStringLiteral("aud_diagnoseschluessel")) + QLatin1Char(' ');
        r.FAUD_bezeichnung = c.field(QStringLiteral("aud_diagnosebezeichnung"));
        r.FBemerkung = c.field(QStringLiteral("aud_bemerkung")) + QLatin1Char(' ');
        out << r;
        if (auswahl)
            *auswahl << eCatFallauswahlICDTreeData{r.FArt, r.FKH_Kode, r.FSekundaererKode, QString()};
    }
    return out;
}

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

int kodeSchreiben(const QString &connection, KodeArt art, const QString &key, int laufendenummer, const KodeWerte &w)
{
    if (art == KodeArt::ICD)
        return ausfuehren(connection,
                          QStringLiteral("UPDATE v5_auditicd SET diagnoseart = ?, aud_diagnoseschluessel = ?, "
                                         "aud_diagnosebezeichnung = ?, aud_bemerkung = ?, pruefung = ? "
                                         "WHERE khinterneskennzeichen = ? AND laufendenummer = ?"),
                          {w.haupt ? QStringLiteral("HD") : QStringLiteral("ND"), w.kode, w.bezeichnung, w.bemerkung,
                           w.pruefung, key, laufendenummer});
    return ausfuehren(connection,
                      QStringLiteral("UPDATE v5_auditops SET prozedurenart = ?, aud_prozedurenschluessel = ?, "
                                     "aud_prozedurenbezeichnung = ?, aud_bemerkung = ?, pruefung = ? "
                                     "WHERE khinterneskennzeichen = ? AND laufendenummer = ?"),
                      {w.haupt ? QStringLiteral("HP") : QStringLiteral("NP"), w.kode, w.bezeichnung, w.bemerkung,
                       w.pruefung, key, laufendenummer});
}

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
    db::Transaction tx(connection, db::Transaction::Lock::Write);
    Query q(connection);
    q.open(QStringLiteral("SELECT ik FROM v5_auditfall WHERE khinterneskennzeichen = ?"), {key});
    const QString ik = q.isEmpty() || q.field(0).isEmpty() ? ikFallsKeiner : q.field(0);
    const int nummer = naechsteNummer(connection, art, key);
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

int kodeEntfernen(const QString &connection, KodeArt art, const QString &key, int laufendenummer)
{
    return ausfuehren(
        connection,
        QStringLiteral("DELETE FROM %1 WHERE khinterneskennzeichen = ? AND laufendenummer = ?").arg(p21Tabelle(art)),
        {key, laufendenummer});
}

bool fallZeileVorhanden(const QString &connection, KodeArt art, const QString &key, int laufendenummer)
{
    Query q(connection);
    q.open(QStringLiteral("SELECT laufendenummer FROM %1 WHERE fallnummer = ? AND laufendenummer = ?")
               .arg(fallTabelle(art)),
           {key, laufendenummer});
    return !q.isEmpty();
}

bool inHistorie(const QString &connection, KodeArt art, const QString &key, int laufendenummer, const QString &benutzer)
{
    db::Transaction tx(connection, db::Transaction::Lock::Write);
    const QString spalten = gemeinsameSpalten(art);
    const QString zusatz = zusatzSpalten(art);
    const int n =
        ausfuehren(connection,
                   QStringLiteral("INSERT INTO %1 (%2, datum_aenderung, benutzer_aenderung, grund%3) "
                                  "SELECT %2, ?, ?, 'd'%3 FROM %4 WHERE fallnummer = ? AND laufendenummer = ?")
                       .arg(historie(art), spalten, zusatz, fallTabelle(art)),
                   {jetzt(), benutzer, key, laufendenummer});
    if (n == 0)
        return false;
    ausfuehren(connection,
               QStringLiteral("DELETE FROM %1 WHERE fallnummer = ? AND laufendenummer = ?").arg(fallTabelle(art)),
               {key, laufendenummer});
    tx.commit();
    return true;
}

std::optional<int> wiederherstellen(const QString &connection, KodeArt art, const QString &key, const QString &khKode,
                                    const QString &benutzer)
{
    db::Transaction tx(connection, db::Transaction::Lock::Write);
    Query q(connection);
    q.open(QStringLiteral("SELECT id FROM %1 WHERE fallnummer = ? AND kh_kode = ? ORDER BY id").arg(historie(art)),
           {key, khKode});
    if (q.isEmpty())
        return std::nullopt;
    const QVariant id = q.value(0);
    q.open(QStringLiteral("SELECT MAX(laufendenummer) FROM %1 WHERE fallnummer = ?").arg(fallTabelle(art)), {key});
    const int nummer = (q.isEmpty() ? 0 : q.field(0).toInt()) + 1;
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

QString schluessel(KodeArt art)
{
    return art == KodeArt::ICD ? QStringLiteral("schluesselnummerohne3") : QStringLiteral("schluesselnummer");
}

} // namespace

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
