#include "audit/hl7import.h"

#include "audit/auditdb.h"
#include "audit/falltransaktion.h"
#include "audit/hl7planung.h"
#include "audit/hl7reader.h"
#include "audit/p21datensatz.h"
#include "platform/ansi.h"
#include "platform/bulkrows.h"
#include "platform/database.h"
#include "platform/dbtext.h"
#include "platform/shell.h"
#include "platform/text.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>
#include <limits>
#include <optional>

namespace audit {

namespace {

const QString kBenutzer = QStringLiteral("hl7update");

// Values taken into the tables lose leading and trailing blanks and control characters; the keys too, so a case
// inserted from a message is found again by the next one.
QString rein(const QString &s)
{
    return text::stripped(s);
}

// A date-time as the wall clock's text, the form the tables keep: made without the workstation's zone, whose every
// use asks the system for its zone file again.
QString wandText(QDate d, QTime t)
{
    char b[24];
    std::snprintf(b, sizeof b, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", d.year(), d.month(), d.day(), t.hour(), t.minute(),
                  t.second(), t.msec());
    return QString::fromLatin1(b, 23);
}

const QString kKeinDatum = QStringLiteral("1900-01-01T00:00:00.000");

// Bound as written: a time the workstation's zone skips is kept too.
QVariant zeit(const QString &text)
{
    QDate d;
    QTime t;
    return hl7::zeitTeile(text, d, t) ? wandText(d, t) : kKeinDatum;
}

int zahl(const QString &text)
{
    return rein(text).toInt();
}

const QString kFallHistorie =
    QStringLiteral("pruefung, fallnummer, aufnahmenummer, nachname, vorname, geburtsdatum, geschlecht, verweildauer, "
                   "alterinjahren, alterintagen, aufnahmedatum, aufnahmeanlass, aufnahmegrund, aufnahmegewicht, "
                   "entlassungsdatum, entlassungsgrund, beurlaubungstage, beatmungsstunden, drgausdateientgelte, "
                   "fab301, fehlernummer, statusnummer, drg_kh, drg_aud, cm_kh, cm_aud, letzteaenderung, geprueft, "
                   "krankenhausid, ik, entlassenderstandort, ikderkrankenkasse, geburtsjahr, geburtsmonat, plz, "
                   "interkurrentedialysen, patientennummer, behandlungsbeginnvorstationaer, "
                   "behandlungstagevorstationaer, behandlungsendenachstationaer, behandlungstagenachstationaer, "
                   "ikdesverlegendenkh, belegungstageausserhalb, aud_aufnahmedatum, aud_entlassungsdatum, "
                   "aud_aufnahmegewicht, aud_aufnahmeanlass, aud_entlassungsgrund, aud_beatmungsstunden, "
                   "aud_bemerkung, quelle");
const QString kDiagnoseHistorie =
    QStringLiteral("pruefung, laufendenummer, fallnummer, art, version, kh_kode, kh_bezeichnung, aud_kode, "
                   "aud_bezeichnung, aud_bemerkung, ik, entlassenderstandort, lokalisation, sekundaerkode, "
                   "sekundaerkodelokalisation, quelle");
const QString kProzedurHistorie =
    QStringLiteral("pruefung, laufendenummer, fallnummer, version, kh_kode, kh_bezeichnung, aud_kode, "
                   "aud_bezeichnung, aud_bemerkung, ik, entlassenderstandort, lokalisation, opsdatum, "
                   "beleganaesthesist, beleghebamme, quelle");

// The statements of one message, all on the run's connection inside the message's transaction.
class Anwendung {
public:
    Anwendung(const QString &c, QHash<QString, QSqlQuery> &befehle, const QDateTime &jetzt, QStringList &hinweise)
        : m_c(c), m_befehle(befehle), m_jetzt(wandText(jetzt.date(), jetzt.time())), m_hinweise(hinweise)
    {
    }

    void anwenden(const QString &ereignis, const Hl7Nachricht &n, const QString &datei);

private:
    // The run's statements are prepared once and kept for every message.
    QSqlQuery &befehl(const QString &sql, const QVariantList &werte)
    {
        auto it = m_befehle.find(sql);
        if (it == m_befehle.end()) {
            QSqlQuery q(QSqlDatabase::database(m_c, false));
            q.setForwardOnly(true);
            if (!q.prepare(sql))
                throw db::failure(q.lastError(), q.driver(), sql);
            it = m_befehle.insert(sql, q);
        }
        db::runPrepared(*it, sql, werte);
        return *it;
    }
    void schreiben(const QString &sql, const QVariantList &werte) { befehl(sql, werte).finish(); }
    // The rows a statement changed.
    int zeilen(const QString &sql, const QVariantList &werte)
    {
        QSqlQuery &q = befehl(sql, werte);
        const int n = q.numRowsAffected();
        q.finish();
        return n;
    }
    bool gibt(const QString &sql, const QVariantList &werte)
    {
        QSqlQuery &q = befehl(sql, werte);
        const bool da = q.next();
        if (!da)
            db::rowsEnded(q, sql);
        q.finish();
        return da;
    }
    // Whether the case was there to be copied.
    bool fallHistorie(const QString &fall, const QString &grund)
    {
        return 0 <
               zeilen(QStringLiteral("INSERT INTO v5_ecatfallhistory (%1, datum_aenderung, benutzer_aenderung, grund) "
                                     "SELECT %1, ?, ?, ? FROM v5_ecatfall WHERE fallnummer = ?")
                          .arg(kFallHistorie),
                      {m_jetzt, kBenutzer, grund, fall});
    }
    void fallAendern(const QString &fall, const Hl7Nachricht &n);
    // With neuerFall, only when no case of the number is stored; false when one is.
    bool fallEinfuegen(const QString &fall, const Hl7Nachricht &n, bool neuerFall = false);
    // The codes a case has in a code table and its highest running number, read once per message instead of two
    // lookups per code; kept up to date by the message's own changes.
    struct Kodes {
        QHash<QString, int> anzahl; // rows per code
        // The running number of a code's only row, so that a change finds it by the case's index instead of looking
        // through all the case's rows (a message of thousands of codes would take their square); none when the
        // code has several rows or one without a number.
        QHash<QString, int> nummer;
        int hoechste = 0;
        void zeile(const QSqlQuery &q, int kode, int laufendenummer);
    };
    Kodes &kodesVon(const QString &tabelle, const QString &fall);
    // Reads the codes of both tables in one statement.
    void kodesLesen(const QString &fall);
    // The new code rows of a message, written together: one statement for the rows of each table.
    QList<QVariantList> m_neu[2]; // diagnoses, procedures
    void neueSchreiben();
    QHash<QString, Kodes> m_kodes;
    // A code of the case: history copy and deletion (deleting), or history copy and update, else a new row.
    void kode(bool diagnose, const QString &fall, const QString &kode, const QString &beschreibung,
              const QString &version, const QString &zeitpunkt, bool loeschen);

    QString m_c;
    QHash<QString, QSqlQuery> &m_befehle;
    QString m_jetzt;
    QStringList &m_hinweise;
};

void Anwendung::fallAendern(const QString &fall, const Hl7Nachricht &n)
{
    // Only what the message sends: an update or transfer leaves out what has not changed (the insurer of a
    // transfer, a birth date not known to the sending ward), and the stored value stays.
    const Hl7Nachricht::Gesendet &g = n.gesendet;
    QStringList spalten;
    QVariantList werte;
    const auto setzen = [&](bool gesendet, const char *spalte, const QVariant &wert) {
        if (!gesendet)
            return;
        spalten << QLatin1String(spalte) + QStringLiteral(" = ?");
        werte << wert;
    };
    setzen(g.geschlecht, "geschlecht", rein(n.Geschlecht));
    setzen(g.geburt, "alterinjahren", zahl(n.AlterInJahren));
    setzen(g.aufnahme, "aufnahmedatum", zeit(n.Aufnahmedatum));
    setzen(g.grund, "entlassungsgrund", rein(n.Entlassungsgrund));
    setzen(g.entlassung, "entlassungsdatum", zeit(n.Entlassungsdatum));
    setzen(g.ik, "ikderkrankenkasse", rein(n.IKderKrankenkasse));
    setzen(g.geburt, "geburtsjahr", zahl(n.Geburtsjahr));
    setzen(g.geburt, "geburtsmonat", zahl(n.Geburtsmonat));
    setzen(g.plz, "plz", rein(n.PLZ));
    setzen(g.geburt, "geburtsdatum", zeit(n.Geburtstag));
    if (spalten.isEmpty())
        return;
    werte << fall;
    schreiben(QStringLiteral("UPDATE v5_ecatfall SET %1 WHERE fallnummer = ?").arg(spalten.join(QStringLiteral(", "))),
              werte);
}

bool Anwendung::fallEinfuegen(const QString &fall, const Hl7Nachricht &n, bool neuerFall)
{
    const QHash<QString, QVariant> werte = {
        {QStringLiteral("pruefung"), QStringLiteral("ok")},
        {QStringLiteral("fallnummer"), fall},
        {QStringLiteral("fachbereich"), rein(n.Fachbereich)},
        {QStringLiteral("nachname"), rein(n.Nachname)},
        {QStringLiteral("vorname"), rein(n.Vorname)},
        {QStringLiteral("geburtsdatum"), zeit(n.Geburtstag)},
        {QStringLiteral("geschlecht"), rein(n.Geschlecht)},
        {QStringLiteral("alterinjahren"), zahl(n.AlterInJahren)},
        {QStringLiteral("aufnahmedatum"), zeit(n.Aufnahmedatum)},
        {QStringLiteral("aud_aufnahmedatum"), zeit(n.Aufnahmedatum)},
        {QStringLiteral("entlassungsdatum"), zeit(n.Entlassungsdatum)},
        {QStringLiteral("aud_entlassungsdatum"), zeit(n.Entlassungsdatum)},
        {QStringLiteral("entlassungsgrund"), rein(n.Entlassungsgrund).left(3)},
        {QStringLiteral("letzteaenderung"), kKeinDatum},
        {QStringLiteral("geprueft"), QStringLiteral("n")},
        {QStringLiteral("ikderkrankenkasse"), rein(n.IKderKrankenkasse)},
        {QStringLiteral("geburtsjahr"), zahl(n.Geburtsjahr)},
        {QStringLiteral("geburtsmonat"), zahl(n.Geburtsmonat)},
        {QStringLiteral("plz"), rein(n.PLZ)},
        {QStringLiteral("patientennummer"), rein(n.PID)},
        {QStringLiteral("quelle"), QStringLiteral("hl7")},
        {QStringLiteral("groupingdatum"), kKeinDatum},
    };
    static const QList<ColumnSpec> spalten = [] {
        QList<ColumnSpec> out;
        for (const TableSpec &t : schema::tables())
            if (t.name == QLatin1String("v5_ecatfall"))
                for (const ColumnSpec &c : t.columns)
                    if (!c.name.startsWith(QLatin1String("status_"))) // the areas start open by their default
                        out << c;
        return out;
    }();
    QStringList namen, platz;
    QVariantList liste;
    for (const ColumnSpec &c : spalten) {
        namen << c.name;
        platz << QStringLiteral("?");
        if (werte.contains(c.name))
            liste << werte.value(c.name);
        else if (c.type == QLatin1String("integer"))
            liste << 0;
        else if (c.type == QLatin1String("datetime"))
            liste << kKeinDatum;
        else
            liste << QString(QLatin1String(""));
    }
    if (!neuerFall) {
        schreiben(QStringLiteral("INSERT INTO v5_ecatfall (%1) VALUES (%2)")
                      .arg(namen.join(QStringLiteral(", ")), platz.join(QStringLiteral(", "))),
                  liste);
        return true;
    }
    // One statement where a lookup and an insert were two: the lock keeps the case from coming meanwhile.
    liste << fall;
    return 0 < zeilen(QStringLiteral("INSERT INTO v5_ecatfall (%1) SELECT %2 WHERE NOT EXISTS (SELECT 1 FROM "
                                     "v5_ecatfall WHERE fallnummer = ?)")
                          .arg(namen.join(QStringLiteral(", ")), platz.join(QStringLiteral(", "))),
                      liste);
}

void Anwendung::kode(bool diagnose, const QString &fall, const QString &kode, const QString &beschreibung,
                     const QString &version, const QString &zeitpunkt, bool loeschen)
{
    const QString tabelle = diagnose ? QStringLiteral("v5_ecatdiagnosen") : QStringLiteral("v5_ecatprozeduren");
    const QString spalten = diagnose ? kDiagnoseHistorie : kProzedurHistorie;
    Kodes &kodes = kodesVon(tabelle, fall);
    const bool da = kodes.anzahl.value(kode) > 0;
    // A row of this message that is still to be written must be there before a statement looks for it.
    if (loeschen || da)
        neueSchreiben();
    // The code's rows: its only row by its running number, else all rows of the code.
    const auto nr = kodes.nummer.constFind(kode);
    const bool einzeln = nr != kodes.nummer.cend();
    const QString wo = einzeln ? QStringLiteral("fallnummer = ? AND laufendenummer = ? AND kh_kode = ?")
                               : QStringLiteral("fallnummer = ? AND kh_kode = ?");
    const QVariantList schluessel = einzeln ? QVariantList{fall, *nr, kode} : QVariantList{fall, kode};
    if (loeschen) {
        if (!da)
            return;
        kodes.anzahl.remove(kode);
        kodes.nummer.remove(kode);
        schreiben(QStringLiteral("INSERT INTO %1history (%2, datum_aenderung, benutzer_aenderung, grund) SELECT %2, ?, "
                                 "?, 'd' FROM %1 WHERE %3")
                      .arg(tabelle, spalten, wo),
                  QVariantList{m_jetzt, kBenutzer} + schluessel);
        schreiben(QStringLiteral("DELETE FROM %1 WHERE %2").arg(tabelle, wo), schluessel);
        return;
    }
    if (da) {
        // The copy keeps the row's own change date and user: the import's update does not touch them.
        schreiben(QStringLiteral("INSERT INTO %1history (%2, datum_aenderung, benutzer_aenderung, grund) SELECT %2, "
                                 "datum_aenderung, benutzer_aenderung, 'e' FROM %1 WHERE %3")
                      .arg(tabelle, spalten, wo),
                  schluessel);
        if (diagnose)
            schreiben(QStringLiteral("UPDATE v5_ecatdiagnosen SET kh_kode = ?, kh_bezeichnung = ?, quelle = 'hl7', "
                                     "benutzer_aenderung = ? WHERE %1")
                          .arg(wo),
                      QVariantList{kode, rein(beschreibung), kBenutzer} + schluessel);
        else
            schreiben(QStringLiteral("UPDATE v5_ecatprozeduren SET kh_kode = ?, kh_bezeichnung = ?, opsdatum = ?, "
                                     "quelle = 'hl7', benutzer_aenderung = ? WHERE %1")
                          .arg(wo),
                      QVariantList{kode, rein(beschreibung), zeit(zeitpunkt), kBenutzer} + schluessel);
        return;
    }
    const int naechste = ++kodes.hoechste;
    kodes.anzahl[kode] += 1;
    kodes.nummer.insert(kode, naechste);
    const QString leer = QStringLiteral("");
    if (diagnose)
        m_neu[0] << QVariantList{leer,
                                 naechste,
                                 fall,
                                 leer,
                                 rein(version.mid(6, 4)),
                                 kode,
                                 rein(beschreibung),
                                 leer,
                                 leer,
                                 leer,
                                 leer,
                                 0,
                                 leer,
                                 leer,
                                 leer,
                                 QStringLiteral("hl7"),
                                 kKeinDatum,
                                 leer};
    else
        m_neu[1] << QVariantList{leer,
                                 naechste,
                                 fall,
                                 rein(version.mid(7, 4)),
                                 kode,
                                 rein(beschreibung),
                                 leer,
                                 leer,
                                 leer,
                                 leer,
                                 0,
                                 leer,
                                 zeit(zeitpunkt).toString(),
                                 leer,
                                 leer,
                                 QStringLiteral("hl7"),
                                 kKeinDatum,
                                 leer};
}

void Anwendung::neueSchreiben()
{
    static const QStringList spalten[2] = {
        {QStringLiteral("pruefung"), QStringLiteral("laufendenummer"), QStringLiteral("fallnummer"),
         QStringLiteral("art"), QStringLiteral("version"), QStringLiteral("kh_kode"), QStringLiteral("kh_bezeichnung"),
         QStringLiteral("aud_kode"), QStringLiteral("aud_bezeichnung"), QStringLiteral("aud_bemerkung"),
         QStringLiteral("ik"), QStringLiteral("entlassenderstandort"), QStringLiteral("lokalisation"),
         QStringLiteral("sekundaerkode"), QStringLiteral("sekundaerkodelokalisation"), QStringLiteral("quelle"),
         QStringLiteral("datum_aenderung"), QStringLiteral("benutzer_aenderung")},
        {QStringLiteral("pruefung"), QStringLiteral("laufendenummer"), QStringLiteral("fallnummer"),
         QStringLiteral("version"), QStringLiteral("kh_kode"), QStringLiteral("kh_bezeichnung"),
         QStringLiteral("aud_kode"), QStringLiteral("aud_bezeichnung"), QStringLiteral("aud_bemerkung"),
         QStringLiteral("ik"), QStringLiteral("entlassenderstandort"), QStringLiteral("lokalisation"),
         QStringLiteral("opsdatum"), QStringLiteral("beleganaesthesist"), QStringLiteral("beleghebamme"),
         QStringLiteral("quelle"), QStringLiteral("datum_aenderung"), QStringLiteral("benutzer_aenderung")}};
    // The few codes of a usual message in one prepared statement (one round trip); more through the engine's bulk
    // path (COPY on the server), for a statement of all rows grows with their square and, past some thousand codes,
    // is refused.
    constexpr qsizetype kWenige = 32;
    for (int t = 0; t < 2; ++t) {
        if (m_neu[t].isEmpty())
            continue;
        const QString tabelle = t == 0 ? QStringLiteral("v5_ecatdiagnosen") : QStringLiteral("v5_ecatprozeduren");
        if (m_neu[t].size() <= kWenige) {
            const QString zeile = QStringLiteral("(%1?)").arg(QStringLiteral("?, ").repeated(spalten[t].size() - 1));
            QStringList zeilen;
            QVariantList werte;
            for (const QVariantList &z : std::as_const(m_neu[t])) {
                zeilen << zeile;
                werte << z;
            }
            m_neu[t].clear();
            schreiben(QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
                          .arg(tabelle, spalten[t].join(QStringLiteral(", ")), zeilen.join(QStringLiteral(", "))),
                      werte);
            continue;
        }
        db::BulkRows zeilen(m_c, tabelle, spalten[t]);
        for (const QVariantList &z : std::as_const(m_neu[t])) {
            for (const QVariant &v : z) {
                if (v.typeId() == QMetaType::Int)
                    zeilen.integer(v.toInt());
                else
                    zeilen.text(v.toString());
            }
            zeilen.endRow();
        }
        m_neu[t].clear();
        zeilen.finish();
    }
}

void Anwendung::Kodes::zeile(const QSqlQuery &q, int kode, int laufendenummer)
{
    const bool mitNummer = !q.isNull(laufendenummer);
    const int n = q.value(laufendenummer).toInt();
    if (mitNummer)
        hoechste = qMax(hoechste, n);
    // A row without a code is found by no code (NULL = ? is never true).
    if (q.isNull(kode))
        return;
    const QString k = q.value(kode).toString();
    if (++anzahl[k] == 1 && mitNummer)
        nummer.insert(k, n);
    else
        nummer.remove(k);
}

void Anwendung::kodesLesen(const QString &fall)
{
    const QString d = QStringLiteral("v5_ecatdiagnosen\n") + fall, p = QStringLiteral("v5_ecatprozeduren\n") + fall;
    if (m_kodes.contains(d) || m_kodes.contains(p))
        return;
    Kodes &diagnosen = m_kodes[d], &prozeduren = m_kodes[p];
    const QString sql = QStringLiteral("SELECT 1, kh_kode, laufendenummer FROM v5_ecatdiagnosen WHERE fallnummer = ? "
                                       "UNION ALL SELECT 2, kh_kode, laufendenummer FROM v5_ecatprozeduren WHERE "
                                       "fallnummer = ?");
    QSqlQuery &q = befehl(sql, {fall, fall});
    while (q.next())
        (q.value(0).toInt() == 1 ? diagnosen : prozeduren).zeile(q, 1, 2);
    db::rowsEnded(q, sql);
    q.finish();
}

Anwendung::Kodes &Anwendung::kodesVon(const QString &tabelle, const QString &fall)
{
    const QString schluessel = tabelle + QLatin1Char('\n') + fall;
    const auto it = m_kodes.find(schluessel);
    if (it != m_kodes.end())
        return *it;
    Kodes k;
    const QString sql = QStringLiteral("SELECT kh_kode, laufendenummer FROM %1 WHERE fallnummer = ?").arg(tabelle);
    QSqlQuery &q = befehl(sql, {fall});
    while (q.next())
        k.zeile(q, 0, 1);
    db::rowsEnded(q, sql);
    q.finish();
    return *m_kodes.insert(schluessel, k);
}

void Anwendung::anwenden(const QString &ereignis, const Hl7Nachricht &n, const QString &datei)
{
    if (ereignis == QLatin1String("A04"))
        return;
    const QString fall = rein(n.Fallnummer);
    if (fall.isEmpty()) {
        m_hinweise << QStringLiteral("%1: Die Nachricht nennt keine Fallnummer und wurde nicht übernommen.").arg(datei);
        return;
    }
    // The cases the message changes are locked as the audit pages lock them, before they are read: a code
    // numbered at another workstation meanwhile would otherwise take the same running number here. Two cases in
    // one order, so that two imports merging them wait for each other instead of locking each other out.
    QStringList faelle{fall};
    if (ereignis == QLatin1String("A34") && !rein(n.AlteFallnummer).isEmpty() && rein(n.AlteFallnummer) != fall)
        faelle << rein(n.AlteFallnummer);
    faelle.sort();
    // As the audit pages lock a case; the import's connections always have a lock time-out of their own.
    for (const QString &f : std::as_const(faelle))
        FallTransaktion::sperren(m_c, f, true);
    if (ereignis == QLatin1String("A34")) {
        // The merge renames the old case (MRG-2, patient MRG-1) to the new number (PID-4, patient PID-3). A new
        // number that another case already carries would give two rows of one case: the cases stay apart.
        const QString alt = rein(n.AlteFallnummer), altePid = rein(n.AltePID), pid = rein(n.PID);
        if (alt.isEmpty()) {
            m_hinweise << QStringLiteral("%1: Die Zusammenführung nennt keinen alten Fall (MRG-2); der Fall %2 wurde "
                                         "nicht zusammengeführt.")
                              .arg(datei, fall);
            return;
        }
        if (!gibt(QStringLiteral("SELECT fallnummer FROM v5_ecatfall WHERE fallnummer = ? AND patientennummer = ?"),
                  {alt, altePid})) {
            // A merge that finds nothing is said, as every other message archived without a change.
            const bool da = gibt(QStringLiteral("SELECT fallnummer FROM v5_ecatfall WHERE fallnummer = ?"), {alt});
            m_hinweise << (da ? QStringLiteral("%1: Der alte Fall %2 ist nicht unter der Patientennummer %3 (MRG-1) "
                                               "gespeichert; er wurde nicht mit %4 zusammengeführt.")
                                    .arg(datei, alt, altePid, fall)
                              : QStringLiteral("%1: Der alte Fall %2 ist nicht gespeichert; er wurde nicht mit %3 "
                                               "zusammengeführt.")
                                    .arg(datei, alt, fall));
            return;
        }
        if (fall != alt && gibt(QStringLiteral("SELECT fallnummer FROM v5_ecatfall WHERE fallnummer = ?"), {fall})) {
            m_hinweise << QStringLiteral("%1: Der Fall %2 wurde nicht mit %3 zusammengeführt, da die Fallnummer %3 "
                                         "bereits vergeben ist.")
                              .arg(datei, alt, fall);
            return;
        }
        schreiben(QStringLiteral("INSERT INTO v5_ecatfallhistory (%1, datum_aenderung, benutzer_aenderung, grund) "
                                 "SELECT %1, ?, ?, 'e' FROM v5_ecatfall WHERE fallnummer = ? AND patientennummer = ?")
                      .arg(kFallHistorie),
                  {m_jetzt, kBenutzer, alt, altePid});
        schreiben(QStringLiteral("UPDATE v5_ecatfall SET patientennummer = ?, fallnummer = ? WHERE fallnummer = ? AND "
                                 "patientennummer = ?"),
                  {pid, fall, alt, altePid});
        if (fall == alt)
            return;
        // The case's codes follow it under the new number, each first kept in its history.
        for (const auto &[tabelle, spalten] : {std::pair{QStringLiteral("v5_ecatdiagnosen"), kDiagnoseHistorie},
                                               std::pair{QStringLiteral("v5_ecatprozeduren"), kProzedurHistorie}}) {
            schreiben(QStringLiteral("INSERT INTO %1history (%2, datum_aenderung, benutzer_aenderung, grund) SELECT "
                                     "%2, ?, ?, 'e' FROM %1 WHERE fallnummer = ?")
                          .arg(tabelle, spalten),
                      {m_jetzt, kBenutzer, alt});
            schreiben(QStringLiteral("UPDATE %1 SET fallnummer = ? WHERE fallnummer = ?").arg(tabelle), {fall, alt});
        }
        return;
    }
    if (ereignis == QLatin1String("A11")) {
        fallHistorie(fall, QStringLiteral("d"));
        for (const char *t : {"v5_ecatfall", "v5_ecatprozeduren", "v5_ecatdiagnosen"})
            schreiben(QStringLiteral("DELETE FROM %1 WHERE fallnummer = ?").arg(QLatin1String(t)), {fall});
        return;
    }
    if (ereignis == QLatin1String("A12") || ereignis == QLatin1String("A13")) {
        const bool loeschen = ereignis == QLatin1String("A12");
        if (!n.HL7DG1.isEmpty() && !n.HL7PR1.isEmpty())
            kodesLesen(fall);
        for (const Hl7Diagnose &d : n.HL7DG1)
            kode(true, fall, rein(d.Kode), d.Beschreibung, d.Version, d.Zeitpunkt, loeschen);
        for (const Hl7Prozedur &p : n.HL7PR1)
            kode(false, fall, rein(p.Kode), p.Beschreibung, p.Version, p.Zeitpunkt, loeschen);
        neueSchreiben();
        if (!loeschen)
            fallAendern(fall, n);
        return;
    }
    // A01, A02, A03, A08: the case updated when it is stored (its history copy first), else inserted. An admission
    // is mostly of a case not stored yet: it is inserted by one statement when none of the number is there (the lock
    // keeps one from coming meanwhile); the other events are mostly of a stored case.
    if (ereignis == QLatin1String("A01") && fallEinfuegen(fall, n, true))
        return;
    if (fallHistorie(fall, QStringLiteral("e"))) {
        fallAendern(fall, n);
    } else {
        fallEinfuegen(fall, n);
    }
}

QDateTime sekundengenau(const QDateTime &t)
{
    return t.addMSecs(-t.time().msec());
}

// A message waiting in its event folder.
struct Wartend {
    QString ereignis;                                 // the event code
    int ereignisNr = 0;                               // its place in the fixed order of the events
    QString ordner;                                   // the event folder
    QString sem;                                      // the ready file X.sem
    bool belegt = false;                              // taken out as X.sem.import by a run that ended before its commit
    QString hl7;                                      // the message file as listed; empty when missing
    bool heraus = false;                              // hl7 is the message file taken out (X.HL7.import)
    qint64 zeit = std::numeric_limits<qint64>::min(); // MSH-7; none: the oldest
};

// The suffix of a message's files taken out of the list of waiting ones, under names the interface engine never
// writes: a new message of the same name cannot be taken for this one, nor written into its file.
const QString kHeraus = QStringLiteral(".import");

// A message applied whose files are still to be archived and removed; hl7 is its message file taken out, empty when
// it is gone (archived and removed by a run that ended).
struct Offen {
    QString ereignis, ordner, sem, archivHl7, archivSem, hl7;
};

// MSH-7, the time the message was sent: the wall clock's date and time, and the offset from UTC where the stamp
// gives one.
struct Sendezeit {
    bool gueltig = false;
    QDate tag;
    QTime zeit;
    std::optional<int> versatz; // seconds east of UTC
};

Sendezeit sendezeit(const QString &hl7Pfad)
{
    QFile f(hl7Pfad);
    if (hl7Pfad.isEmpty() || !f.open(QIODevice::ReadOnly))
        return {};
    const QString anfang = ansi::decode(f.read(hl7::kMaxSegment));
    const qsizetype msh = anfang.indexOf(QLatin1String("MSH|"));
    if (msh < 0)
        return {};
    static const QRegularExpression zeilenende(QStringLiteral("[\\r\\n]"));
    qsizetype ende = anfang.indexOf(zeilenende, msh);
    const QStringList felder = anfang.mid(msh, ende < 0 ? -1 : ende - msh).split(QLatin1Char('|'));
    static const QRegularExpression stempel(QStringLiteral(
        "^(\\d{4})(\\d\\d)?(\\d\\d)?(\\d\\d)?(\\d\\d)?(\\d\\d)?(?:\\.(\\d{1,4}))?(?:([+-])(\\d\\d)(\\d\\d))?$"));
    const QRegularExpressionMatch m = stempel.match(felder.value(6).section(QLatin1Char('^'), 0, 0).trimmed());
    if (!m.hasMatch())
        return {};
    const auto teil = [&m](int i, int leer) { return m.captured(i).isEmpty() ? leer : m.captured(i).toInt(); };
    Sendezeit z;
    z.tag = QDate(teil(1, 1), teil(2, 1), teil(3, 1));
    // The fraction to the millisecond, cut: .9995 rounded would be the 1000th millisecond, which no time has.
    z.zeit = QTime(teil(4, 0), teil(5, 0), teil(6, 0), m.captured(7).leftJustified(3, QLatin1Char('0'), true).toInt());
    z.gueltig = z.tag.isValid() && z.zeit.isValid();
    if (!m.captured(8).isEmpty())
        z.versatz = (teil(9, 0) * 60 + teil(10, 0)) * 60 * (m.captured(8) == QLatin1String("-") ? -1 : 1);
    return z;
}

// Names compared with their numbers as numbers: msg9 before msg10.
int natuerlich(const QString &a, const QString &b)
{
    qsizetype i = 0, j = 0;
    const auto ziffer = [](QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; };
    while (i < a.size() && j < b.size()) {
        if (ziffer(a.at(i)) && ziffer(b.at(j))) {
            qsizetype ie = i, je = j;
            while (ie < a.size() && ziffer(a.at(ie)))
                ++ie;
            while (je < b.size() && ziffer(b.at(je)))
                ++je;
            QStringView x = QStringView(a).mid(i, ie - i), y = QStringView(b).mid(j, je - j);
            while (x.size() > 1 && x.front() == QLatin1Char('0'))
                x = x.mid(1);
            while (y.size() > 1 && y.front() == QLatin1Char('0'))
                y = y.mid(1);
            if (x.size() != y.size())
                return x.size() < y.size() ? -1 : 1;
            if (const int c = x.compare(y); c != 0)
                return c;
            i = ie;
            j = je;
            continue;
        }
        const QChar x = a.at(i).toLower(), y = b.at(j).toLower();
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    return (a.size() - i) < (b.size() - j) ? -1 : (a.size() - i) > (b.size() - j) ? 1 : 0;
}

// A name in folder that no file has yet, as the archive has always named a second file of one name.
QString freierName(const QString &ordner, const QString &name)
{
    return QFileInfo(shell::FreeName(QDir(ordner).filePath(name))).fileName();
}

// What an event's actions cannot do without. A message that lacks it was cut at a segment end, or was never whole:
// applied, an admission without PV1 would set the case's admission to "no date". Empty when nothing is missing.
QString fehlendesSegment(const QString &ereignis, const Hl7Nachricht &n)
{
    if (ereignis == QLatin1String("A04"))
        return QString();
    if (!n.hatPID)
        return QStringLiteral("Die Nachricht enthält kein PID-Segment (Patient); sie ist unvollständig.");
    if (!n.hatPV1 && ereignis != QLatin1String("A11") && ereignis != QLatin1String("A12") &&
        ereignis != QLatin1String("A34"))
        return QStringLiteral("Die Nachricht enthält kein PV1-Segment (Aufenthalt) und damit kein Aufnahmedatum; sie "
                              "ist unvollständig.");
    if (!n.hatMRG && ereignis == QLatin1String("A34"))
        return QStringLiteral("Die Zusammenführung enthält kein MRG-Segment (alter Fall); sie ist unvollständig.");
    return QString();
}

} // namespace

Hl7Import::Hl7Import(const QString &connection, const QString &pfad, bool eigeneVerbindung)
    : m_connection(connection), m_pfad(pfad), m_eigeneVerbindung(eigeneVerbindung)
{
}

const QStringList &Hl7Import::ereignisse()
{
    static const QStringList e = {QStringLiteral("A01"), QStringLiteral("A02"), QStringLiteral("A03"),
                                  QStringLiteral("A04"), QStringLiteral("A08"), QStringLiteral("A11"),
                                  QStringLiteral("A12"), QStringLiteral("A13"), QStringLiteral("A34")};
    return e;
}

QString Hl7Import::eintrag(const QString &ordner, const QString &name, bool ordnerGesucht)
{
    if (ordner.isEmpty())
        return QString();
    const QDir dir(ordner);
    const QFileInfo direkt(dir.filePath(name));
    if (ordnerGesucht ? direkt.isDir() : direkt.isFile())
        return direkt.filePath();
    const QFileInfoList liste = dir.entryInfoList(ordnerGesucht ? QDir::Dirs | QDir::NoDotAndDotDot : QDir::Files);
    for (const QFileInfo &fi : liste)
        if (fi.fileName().compare(name, Qt::CaseInsensitive) == 0)
            return fi.filePath();
    return QString();
}

namespace {

// A run cannot go on: the database or the folders fail, not a message.
struct Halt {
    QString text;
};

// The folder below the HL7 path for an event: history\<event> (the archive) or fehler\<event> (messages refused).
QString unterordner(const QString &pfad, const QString &oben, const QString &ereignis)
{
    QString o = Hl7Import::eintrag(pfad, oben, true);
    if (o.isEmpty())
        o = QDir(pfad).filePath(oben);
    QString ziel = Hl7Import::eintrag(o, ereignis, true);
    if (ziel.isEmpty())
        ziel = QDir(o).filePath(ereignis);
    return ziel;
}

} // namespace

job::End Hl7Import::run(job::Context &ctx)
{
    fehler.clear();
    hinweise.clear();
    abgewiesen.clear();
    ungelesen.clear();
    angewandt = 0;
    const auto uhr = [this] { return sekundengenau(jetzt ? jetzt() : QDateTime::currentDateTime()); };
    const auto halt = [this](const QString &punkt) {
        if (haltepunkt)
            haltepunkt(punkt);
    };
    const auto weg = [this](const QString &p) { return entfernen ? entfernen(p) : shell::DeleteFileEx(p); };

    const QString pfad = QDir::fromNativeSeparators(m_pfad);
    // Without its folder the automatic import would find nothing at every run and never say why.
    if (pfad.trimmed().isEmpty() || !QFileInfo(pfad).isDir()) {
        fehler = QStringLiteral("Das HL7-Importverzeichnis „%1“ gibt es nicht. Bitte wählen Sie das Verzeichnis "
                                "der HL7-Nachrichten aus.")
                     .arg(QDir::toNativeSeparators(m_pfad));
        ctx.error(fehler);
        return job::End::Return;
    }
    std::optional<db::ThreadConnection> eigene;
    if (m_eigeneVerbindung) {
        eigene.emplace(m_connection);
        verbindungEinrichten(eigene->name());
    }
    const QString c = eigene ? eigene->name() : m_connection;
    QHash<QString, QSqlQuery> befehle; // after the connection: its statements end before it
    QElapsedTimer erneuert;
    erneuert.start();
    // What the run says at its end, also when a later message ends it: the messages refused and moved aside, and
    // the ones archived without a change; neither is met again.
    const auto melden = [&] {
        if (!abgewiesen.isEmpty())
            ctx.warning(QStringLiteral("Einige HL7-Nachrichten wurden nicht übernommen und mit ihrer .sem-Datei in das "
                                       "Verzeichnis %1 verschoben:\n\n")
                            .arg(QDir::toNativeSeparators(QDir(pfad).filePath(QStringLiteral("fehler")))) +
                        abgewiesen.join(QLatin1Char('\n')));
        if (!hinweise.isEmpty())
            ctx.warning(QStringLiteral("Einige HL7-Nachrichten wurden archiviert, ohne die Falldaten zu ändern:\n\n") +
                        hinweise.join(QLatin1Char('\n')));
        if (!ungelesen.isEmpty())
            ctx.warning(QStringLiteral("Im HL7-Importverzeichnis %1 liegen Nachrichten von Ereignissen, die der Import "
                                       "nicht übernimmt; sie bleiben dort liegen:\n\n")
                            .arg(QDir::toNativeSeparators(pfad)) +
                        ungelesen.join(QLatin1Char('\n')));
    };

    // The waiting messages of all events, listed event by event.
    ctx.setOverallPosition(0);
    ctx.setOverallMaximum(int(ereignisse().size()));
    QList<Wartend> warten;
    QList<Wartend> belegte; // X.sem.import: taken out by a run that ended
    for (int i = 0; i < ereignisse().size(); ++i) {
        const QString &ereignis = ereignisse().at(i);
        ctx.setOverallPosition(i + 1);
        ctx.setOverallText(QStringLiteral("Schritt %1/%2").arg(i + 1).arg(ereignisse().size()));
        const QString ordner = eintrag(pfad, ereignis, true);
        if (ordner.isEmpty())
            continue;
        const QFileInfoList liste = QDir(ordner).entryInfoList(QDir::Files, QDir::Name);
        // The message files by their names, found from the listing instead of a look at the folder each.
        QHash<QString, QString> namen, klein;
        for (const QFileInfo &fi : liste) {
            namen.insert(fi.fileName(), fi.filePath());
            klein.insert(fi.fileName().toLower(), fi.filePath());
        }
        const auto datei = [&](const QString &name) { return namen.value(name, klein.value(name.toLower())); };
        for (const QFileInfo &fi : liste) {
            Wartend w;
            w.ereignis = ereignis;
            w.ereignisNr = i;
            w.ordner = ordner;
            w.belegt = fi.fileName().endsWith(QLatin1String(".sem") + kHeraus, Qt::CaseInsensitive);
            if (!w.belegt && !fi.fileName().endsWith(QLatin1String(".sem"), Qt::CaseInsensitive))
                continue;
            w.sem = w.belegt ? fi.fileName().chopped(kHeraus.size()) : fi.fileName();
            const QString x = w.sem.section(QLatin1Char('.'), 0, 0) + QStringLiteral(".HL7");
            // A message file taken out belongs to the ready file taken out with it while that is there; a run that
            // ended between the two left the ready file as it was, and no message file beside it (the engine writes
            // none while the ready file is there).
            const QString heraus =
                w.belegt || (!namen.contains(w.sem + kHeraus) && datei(x).isEmpty()) ? datei(x + kHeraus) : QString();
            w.heraus = !heraus.isEmpty();
            w.hl7 = w.heraus ? heraus : datei(x);
            (w.belegt ? belegte : warten) << w;
        }
    }

    // Folders of events the import does not read (A05, A31 ...): their messages stay there for ever. Each folder is
    // told once while this program runs: a site that gets such messages all day would otherwise meet the box at
    // every tick of the automatic import.
    {
        static QMutex gemeldetSperre;
        static QSet<QString> gemeldet;
        const QMutexLocker l(&gemeldetSperre);
        for (const QFileInfo &fi : QDir(pfad).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            const QString name = fi.fileName();
            bool gelesen = name.compare(QLatin1String("history"), Qt::CaseInsensitive) == 0 ||
                           name.compare(QLatin1String("fehler"), Qt::CaseInsensitive) == 0;
            for (const QString &e : ereignisse())
                gelesen = gelesen || name.compare(e, Qt::CaseInsensitive) == 0;
            if (gelesen || gemeldet.contains(fi.absoluteFilePath()))
                continue;
            int sems = 0;
            for (const QString &f : QDir(fi.filePath()).entryList(QDir::Files))
                sems += f.endsWith(QLatin1String(".sem"), Qt::CaseInsensitive) ? 1 : 0;
            if (sems == 0)
                continue;
            gemeldet.insert(fi.absoluteFilePath());
            ungelesen << QStringLiteral("Verzeichnis %1 wird nicht gelesen: %2")
                             .arg(name, sems == 1 ? QStringLiteral("1 Nachricht")
                                                  : QStringLiteral("%1 Nachrichten").arg(sems));
        }
    }

    // The records of messages whose files are all archived and removed: dropped together at the end of the run,
    // not each in a commit of its own. One left by a run that ended is found without its file by the next run.
    QList<QPair<QString, QString>> erledigt;
    QSet<QPair<QString, QString>> erledigtSchluessel; // the same, to look up
    const auto erledigteLoeschen = [&] {
        for (qsizetype von = 0; von < erledigt.size(); von += 100) {
            QStringList bedingung;
            QVariantList werte;
            for (qsizetype i = von; i < erledigt.size() && i < von + 100; ++i) {
                bedingung << QStringLiteral("(ereignis = ? AND datei = ?)");
                werte << erledigt.at(i).first << erledigt.at(i).second;
            }
            db::exec(c, QStringLiteral("DELETE FROM v5_ecathl7import WHERE ") + bedingung.join(QStringLiteral(" OR ")),
                     werte);
        }
        erledigt.clear();
        erledigtSchluessel.clear();
    };
    const auto zumSchluss = [&] {
        try {
            if (!erledigt.isEmpty()) {
                db::Transaction tx(c);
                erledigteLoeschen();
                tx.commit();
            }
        } catch (const DbError &) {
            // The next run finds them without their files and removes them.
        }
    };
    // A statement of the run, prepared once (on PostgreSQL one round trip a message instead of three).
    const auto vorbereitet = [&](const QString &sql, const QVariantList &werte) {
        auto it = befehle.find(sql);
        if (it == befehle.end()) {
            QSqlQuery q(QSqlDatabase::database(c, false));
            if (!q.prepare(sql))
                throw db::failure(q.lastError(), q.driver(), sql);
            it = befehle.insert(sql, q);
        }
        db::runPrepared(*it, sql, werte);
        it->finish();
    };

    // The folders below the path and whether they were made, looked up once per run.
    QHash<QString, QString> unterordnerVon;
    QSet<QString> angelegt;
    const auto ordnerFuer = [&](const QString &oben, const QString &ereignis) {
        const QString schluessel = oben + QLatin1Char('/') + ereignis;
        auto it = unterordnerVon.find(schluessel);
        if (it == unterordnerVon.end())
            it = unterordnerVon.insert(schluessel, unterordner(pfad, oben, ereignis));
        return *it;
    };
    const auto anlegen = [&](const QString &ordner) {
        if (angelegt.contains(ordner))
            return true;
        if (!QDir().mkpath(ordner))
            return false;
        angelegt.insert(ordner);
        return true;
    };

    // The files of one message, all of them archived and removed; then its record is done with. frisch: right after
    // its commit in this run, whose transaction chose the archive names free. Only the files taken out are touched:
    // a message file X.HL7 in the folder is a newer message's (names repeat), whatever it holds.
    const auto abschliessen = [&](const Offen &o, bool frisch) {
        const QString ziel = ordnerFuer(QStringLiteral("history"), o.ereignis);
        const QString belegt = QDir(o.ordner).filePath(o.sem + kHeraus);
        // The names were chosen in the transaction of the message: a name there is this message's file, archived
        // by a run that ended (as a second name of the file taken out, which no one writes into, or a whole copy).
        const QString a = QDir(ziel).filePath(o.archivHl7), b = QDir(ziel).filePath(o.archivSem);
        if (!anlegen(ziel) || (!o.hl7.isEmpty() && (frisch || !QFileInfo::exists(a)) && !shell::LinkOrCopy(o.hl7, a)))
            throw Halt{QStringLiteral("Die Nachricht %1 wurde übernommen, ließ sich aber nicht nach %2 archivieren; "
                                      "sie wird beim nächsten Lauf archiviert und nicht noch einmal übernommen.")
                           .arg(o.sem, QDir::toNativeSeparators(ziel))};
        halt(QStringLiteral("archiviert"));
        if ((frisch || !QFileInfo::exists(b)) && !shell::LinkOrCopy(belegt, b))
            throw Halt{QStringLiteral("Die Nachricht %1 wurde übernommen, ließ sich aber nicht nach %2 archivieren; "
                                      "sie wird beim nächsten Lauf archiviert und nicht noch einmal übernommen.")
                           .arg(o.sem, QDir::toNativeSeparators(ziel))};
        for (const QString &p : {o.hl7, belegt}) {
            if (p.isEmpty())
                continue;
            // A file gone already (removed by a run that ended) is no failure.
            if (!weg(p) && QFileInfo::exists(p))
                throw Halt{QStringLiteral("Die Nachricht %1 wurde übernommen und archiviert, aber die Datei %2 ließ "
                                          "sich nicht aus %3 löschen. Sie wird nicht noch einmal übernommen; bitte "
                                          "löschen Sie die Datei.")
                               .arg(o.sem, QFileInfo(p).fileName(), QDir::toNativeSeparators(o.ordner))};
            halt(QStringLiteral("geloescht"));
        }
        erledigt << qMakePair(o.ereignis, o.sem);
        erledigtSchluessel.insert(qMakePair(o.ereignis, o.sem));
    };

    // A message refused: its pair goes to fehler\<event>\ beside the archive under the names it came with, so that it
    // stops no later message. hl7: the message file where it lies (taken out or not), name: the name it came with.
    const auto abweisen = [&](const Wartend &w, const QString &hl7, const QString &name, bool semHeraus,
                              const QString &grund) {
        const QString ziel = ordnerFuer(QStringLiteral("fehler"), w.ereignis);
        const QString sem = QDir(w.ordner).filePath(w.sem + (semHeraus ? kHeraus : QString()));
        bool verschoben = QDir().mkpath(ziel);
        for (const auto &[von, als] : {std::pair{hl7, name}, std::pair{sem, w.sem}}) {
            if (von.isEmpty() || !verschoben)
                continue;
            const QString nach = QDir(ziel).filePath(freierName(ziel, als));
            verschoben = QFile::rename(von, nach) ||
                         (shell::LinkOrCopy(von, nach) && (weg(von) || (QFile::remove(nach), false)));
        }
        abgewiesen << QStringLiteral("%1/%2: %3").arg(w.ereignis, w.sem, grund) +
                          (verschoben ? QString()
                                      : QStringLiteral(" (Die Nachricht ließ sich nicht verschieben und bleibt in %1.)")
                                            .arg(QDir::toNativeSeparators(w.ordner)));
    };

    try {
        // A run that ended between a message's commit and its last file: finished now, never applied again. A
        // record without its file is one whose files were all removed.
        QList<Offen> offen;
        {
            QSqlQuery q(QSqlDatabase::database(c, false));
            const QString sql = QStringLiteral("SELECT ereignis, datei, archiv_hl7, archiv_sem FROM v5_ecathl7import");
            db::run(q, sql, {});
            while (q.next())
                offen << Offen{q.value(0).toString(), QString(), q.value(1).toString(), q.value(2).toString(),
                               q.value(3).toString(), QString()};
            db::rowsEnded(q, sql);
        }
        QList<Offen> zuEnde;
        for (Offen &o : offen) {
            qsizetype k = 0;
            while (k < belegte.size() && (belegte.at(k).ereignis != o.ereignis || belegte.at(k).sem != o.sem))
                ++k;
            if (k == belegte.size()) {
                erledigt << qMakePair(o.ereignis, o.sem);
                continue;
            }
            o.ordner = belegte.at(k).ordner;
            o.hl7 = belegte.at(k).heraus ? belegte.at(k).hl7 : QString();
            belegte.removeAt(k);
            zuEnde << o;
        }
        // A record whose files are all gone goes before anything else is done: a new message of the same name
        // (names repeat) would otherwise be taken for the one recorded, by a later run that ends before its commit,
        // and be removed unapplied.
        if (!erledigt.isEmpty()) {
            db::Transaction tx(c);
            erledigteLoeschen();
            tx.commit();
        }
        for (const Offen &o : std::as_const(zuEnde))
            abschliessen(o, false);
    } catch (const Halt &e) {
        fehler = e.text;
    } catch (const DbError &e) {
        fehler = dbtext::satz(e.text());
    }
    if (!fehler.isEmpty()) {
        zumSchluss();
        melden();
        ctx.error(fehler);
        return job::End::Return;
    }
    // The rest that was taken out had not been applied: it waits as every other message.
    warten << belegte;

    // In the order the messages were sent (MSH-7), whatever their events: a discharge sent after an update is
    // applied after it. Messages of one time in the order of their names, numbers as numbers.
    // Times without a zone are the workstation's wall clock; they are turned into UTC through its zone only when
    // some message gives a zone to compare them with (each turn asks the system for its zone file again).
    QList<Sendezeit> zeiten;
    bool mitZone = false;
    for (const Wartend &w : std::as_const(warten)) {
        zeiten << sendezeit(w.hl7);
        mitZone = mitZone || (zeiten.last().gueltig && zeiten.last().versatz);
    }
    for (qsizetype i = 0; i < warten.size(); ++i) {
        const Sendezeit &z = zeiten.at(i);
        if (!z.gueltig)
            continue;
        warten[i].zeit = z.versatz ? QDateTime(z.tag, z.zeit, Qt::OffsetFromUTC, *z.versatz).toMSecsSinceEpoch()
                         : mitZone ? wandzeit(z.tag, z.zeit).toMSecsSinceEpoch()
                                   : QDateTime(z.tag, z.zeit, Qt::UTC).toMSecsSinceEpoch();
    }
    // A message a run that ended had taken out goes first, as it would have in that run: every message sent before it
    // was applied then, and the rest came later (a new message of its name among them, which would otherwise find
    // its name taken).
    std::stable_sort(warten.begin(), warten.end(), [](const Wartend &a, const Wartend &b) {
        if (a.belegt != b.belegt)
            return a.belegt;
        if (a.zeit != b.zeit)
            return a.zeit < b.zeit;
        if (const int n = natuerlich(a.sem, b.sem); n != 0)
            return n < 0;
        return a.ereignisNr < b.ereignisNr;
    });

    ctx.setStepMaximum(int(warten.size()));
    ctx.setStepPosition(0);
    int position = 0;
    for (const Wartend &w : std::as_const(warten)) {
        const QString x = w.sem.section(QLatin1Char('.'), 0, 0);
        const QString semPfad = QDir(w.ordner).filePath(w.sem);
        // A message is taken out of the list by new names before it is read and applied, its message file first:
        // once the ready file is gone, the interface engine may write a new message of the same name, and it must
        // find neither name taken. A run that ends before the commit leaves them so, and the next run applies the
        // message again; the bytes applied are the bytes archived.
        const QString belegt = semPfad + kHeraus;
        QString hl7Pfad = w.hl7.isEmpty() ? eintrag(w.ordner, x + QStringLiteral(".HL7"), false) : w.hl7;
        const QString hl7Name = QFileInfo(hl7Pfad).fileName().chopped(w.heraus ? kHeraus.size() : 0);
        const QString hl7Ort = QDir(w.ordner).filePath(hl7Name); // where it lay before it was taken out
        bool hl7Genommen = false, semGenommen = false, festschreiben = false;
        // What this run took out goes back where it was when the message stays unapplied: the ready file first,
        // so that no new message file can come between.
        const auto zuruecklegen = [&] {
            if (festschreiben)
                return; // a commit that failed may have taken effect: the next run knows from the record
            if (semGenommen)
                QFile::rename(belegt, semPfad);
            if (hl7Genommen)
                QFile::rename(hl7Pfad, hl7Ort);
            semGenommen = hl7Genommen = false;
        };
        bool uebernommen = false;
        // Gone since the folder was listed (another ready file of the same message file took it): missing.
        if (!hl7Pfad.isEmpty() && !QFileInfo::exists(hl7Pfad))
            hl7Pfad.clear();
        try {
            if (!hl7Pfad.isEmpty() && !w.heraus) {
                const QString heraus = hl7Pfad + kHeraus;
                if (!QFile::rename(hl7Pfad, heraus))
                    throw Halt{QStringLiteral("Die Datei %1 lässt sich im Verzeichnis weder umbenennen noch löschen; "
                                              "die Nachricht wurde nicht übernommen.")
                                   .arg(hl7Name)};
                hl7Pfad = heraus;
                hl7Genommen = true;
                halt(QStringLiteral("herausgenommen"));
            }
            const QDateTime moment = uhr();
            QString grund;
            Hl7Nachricht n;
            QFile f(hl7Pfad);
            if (hl7Pfad.isEmpty()) {
                grund = QStringLiteral("Die Nachrichtendatei %1.HL7 fehlt.").arg(x);
            } else if (const qint64 groesse = f.open(QIODevice::ReadOnly) ? f.size() : 0;
                       groesse > hl7::kMaxNachricht) {
                // Told before the file is read: a file of a hundred megabytes is no message.
                grund = QStringLiteral("Die Nachricht %1 ist %2 KB groß; eine Nachricht hat höchstens %3 KB.")
                            .arg(hl7Name)
                            .arg(groesse / 1024)
                            .arg(hl7::kMaxNachricht / 1024);
            } else {
                QByteArray bytes;
                if (f.isOpen())
                    bytes = f.read(hl7::kMaxNachricht + 1);
                Utf8Erkennung utf8;
                utf8.weiter(bytes.constData(), bytes.size());
                const QString text = ansi::decode(bytes);
                if (!f.isOpen() || f.error() != QFileDevice::NoError)
                    grund =
                        QStringLiteral("Die Nachricht %1 lässt sich nicht lesen (%2).").arg(hl7Name, f.errorString());
                else if (bytes.size() > hl7::kMaxNachricht)
                    grund = QStringLiteral("Die Nachricht %1 ist größer als %2 KB.")
                                .arg(hl7Name)
                                .arg(hl7::kMaxNachricht / 1024);
                else if (utf8.istUtf8())
                    grund = utf8.meldung(QStringLiteral("Die Nachricht ") + hl7Name);
                else if (n = hl7::lesen(text, moment); !n.fehler.isEmpty())
                    grund = n.fehler;
                else
                    grund = fehlendesSegment(w.ereignis, n);
            }
            f.close();
            if (!grund.isEmpty()) {
                abweisen(w, hl7Pfad, hl7Name, w.belegt, grund);
            } else {
                // The archive is made ready first: a folder that cannot be made stops the run with nothing
                // changed.
                const QString ziel = ordnerFuer(QStringLiteral("history"), w.ereignis);
                if (!anlegen(ziel))
                    throw Halt{QStringLiteral("Die Nachricht ließ sich nicht nach %1 archivieren.")
                                   .arg(QDir::toNativeSeparators(ziel))};
                // A message of this name applied before in this run (or finished for a run that ended): its
                // record goes, committed, before this one is taken out, for a run that ends with this one taken
                // out must not find the record and take this message for that one.
                if (erledigtSchluessel.contains(qMakePair(w.ereignis, w.sem))) {
                    db::Transaction tx(c);
                    erledigteLoeschen();
                    tx.commit();
                }
                if (!w.belegt) {
                    if (!QFile::rename(semPfad, belegt))
                        throw Halt{QStringLiteral("Die Datei %1 lässt sich im Verzeichnis weder umbenennen noch "
                                                  "löschen; die Nachricht wurde nicht übernommen.")
                                       .arg(w.sem)};
                    semGenommen = true;
                }
                halt(QStringLiteral("umbenannt"));
                Offen o{w.ereignis, w.ordner, w.sem, QString(), QString(), hl7Pfad};
                QStringList notiert;
                bool abgelehnt = false;
                try {
                    // A message reads its case before it writes: the write lock first, so that another
                    // workstation writing is waited for instead of ending the import.
                    db::Transaction tx(c, db::Transaction::Lock::Write);
                    Anwendung(c, befehle, moment, notiert)
                        .anwenden(w.ereignis, n, w.ereignis + QLatin1Char('/') + w.sem);
                    // The message is recorded with its changes, and with the names its files will have in the
                    // archive: whichever way the run ends, the next one knows it was applied.
                    o.archivHl7 = freierName(ziel, hl7Name);
                    o.archivSem = freierName(ziel, w.sem);
                    vorbereitet(QStringLiteral("INSERT INTO v5_ecathl7import (ereignis, datei, archiv_hl7, "
                                               "archiv_sem, zeitpunkt) VALUES (?, ?, ?, ?, ?)"),
                                {o.ereignis, o.sem, o.archivHl7, o.archivSem, wandText(moment.date(), moment.time())});
                    halt(QStringLiteral("angewandt"));
                    festschreiben = true;
                    tx.commit();
                } catch (const DbError &e) {
                    // What the database refuses of this message (a value, a rule, its size) stops no later one:
                    // it goes to fehler\<event>\ with nothing changed. A database that fails itself (its
                    // connection, its disk, a lock held elsewhere) stops the run; the message waits.
                    if (festschreiben || e.kind() != DbError::Kind::Other || dbtext::ausfall(e.text(), c))
                        throw;
                    abweisen(w, hl7Pfad, hl7Name, true,
                             QStringLiteral("Die Datenbank hat die Nachricht nicht übernommen: %1")
                                 .arg(dbtext::satz(e.text())));
                    abgelehnt = true;
                } catch (...) {
                    zuruecklegen();
                    throw;
                }
                if (!abgelehnt) {
                    uebernommen = true;
                    ++angewandt;
                    hinweise << notiert;
                    halt(QStringLiteral("festgeschrieben"));
                    abschliessen(o, true);
                }
            }
        } catch (const Halt &e) {
            if (!uebernommen)
                zuruecklegen();
            fehler = e.text;
        } catch (const DbError &e) {
            if (!uebernommen)
                zuruecklegen();
            fehler = dbtext::satz(e.text());
        }
        if (!fehler.isEmpty()) {
            if (!uebernommen)
                fehler = QStringLiteral("Der HL7-Import wurde bei der Nachricht %1 beendet; sie bleibt in %2.\n\n%3")
                             .arg(w.sem, QDir::toNativeSeparators(w.ordner), fehler);
            zumSchluss();
            melden();
            ctx.error(fehler);
            return job::End::Return;
        }
        if (!sperrBenutzer.isEmpty() && erneuert.elapsed() > 60000) {
            Hl7Einstellungen(c).sperreErneuern(sperrBenutzer, uhr());
            erneuert.restart();
        }
        ++position;
        ctx.setStepPosition(position);
        ctx.setStepText(QStringLiteral("%1 / %2").arg(position).arg(warten.size()));
    }
    zumSchluss();
    melden();
    return job::End::Return;
}

} // namespace audit
