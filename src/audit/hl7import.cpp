#include "audit/hl7import.h"

#include "audit/auditdb.h"
#include "audit/hl7planung.h"
#include "audit/hl7reader.h"
#include "platform/ansi.h"
#include "platform/database.h"
#include "platform/shell.h"
#include "platform/text.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <optional>

namespace audit {

namespace {

const QString kBenutzer = QStringLiteral("hl7update");

struct Fehler {
    QString text;
};

// Values taken into the tables lose leading and trailing blanks and control characters; the keys too, so a case
// inserted from a message is found again by the next one.
QString rein(const QString &s)
{
    return text::stripped(s);
}

// Bound as written: a time the workstation's zone skips is kept too.
QVariant zeit(const QString &text)
{
    const QDateTime t = hl7::zeitpunkt(text);
    return wandzeitWert(t.isValid() ? t : leeresDatum());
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
        : m_c(c), m_befehle(befehle), m_jetzt(jetzt), m_hinweise(hinweise)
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
                throw DbError(db::errorText(q.lastError(), q.driver()) + QStringLiteral("\n") + sql);
            it = m_befehle.insert(sql, q);
        }
        db::runPrepared(*it, sql, werte);
        return *it;
    }
    void schreiben(const QString &sql, const QVariantList &werte) { befehl(sql, werte).finish(); }
    bool gibt(const QString &sql, const QVariantList &werte)
    {
        QSqlQuery &q = befehl(sql, werte);
        const bool da = q.next();
        if (!da)
            db::rowsEnded(q, sql);
        q.finish();
        return da;
    }
    void fallHistorie(const QString &fall, const QString &grund)
    {
        schreiben(QStringLiteral("INSERT INTO v5_ecatfallhistory (%1, datum_aenderung, benutzer_aenderung, grund) "
                                 "SELECT %1, ?, ?, ? FROM v5_ecatfall WHERE fallnummer = ?")
                      .arg(kFallHistorie),
                  {m_jetzt, kBenutzer, grund, fall});
    }
    void fallAendern(const QString &fall, const Hl7Nachricht &n);
    void fallEinfuegen(const QString &fall, const Hl7Nachricht &n);
    // The codes a case has in a code table and its highest running number, read once per message instead of two
    // lookups per code; kept up to date by the message's own changes.
    struct Kodes {
        QHash<QString, int> anzahl; // rows per code
        int hoechste = 0;
    };
    Kodes &kodesVon(const QString &tabelle, const QString &fall);
    QHash<QString, Kodes> m_kodes;
    // A code of the case: history copy and deletion (deleting), or history copy and update, else a new row.
    void kode(bool diagnose, const QString &fall, const QString &kode, const QString &beschreibung,
              const QString &version, const QString &zeitpunkt, bool loeschen);

    QString m_c;
    QHash<QString, QSqlQuery> &m_befehle;
    QDateTime m_jetzt;
    QStringList &m_hinweise;
};

void Anwendung::fallAendern(const QString &fall, const Hl7Nachricht &n)
{
    schreiben(QStringLiteral("UPDATE v5_ecatfall SET geschlecht = ?, alterinjahren = ?, aufnahmedatum = ?, "
                             "entlassungsgrund = ?, entlassungsdatum = ?, ikderkrankenkasse = ?, geburtsjahr = ?, "
                             "geburtsmonat = ?, plz = ?, geburtsdatum = ? WHERE fallnummer = ?"),
              {rein(n.Geschlecht), zahl(n.AlterInJahren), zeit(n.Aufnahmedatum), rein(n.Entlassungsgrund),
               zeit(n.Entlassungsdatum), rein(n.IKderKrankenkasse), zahl(n.Geburtsjahr), zahl(n.Geburtsmonat),
               rein(n.PLZ), zeit(n.Geburtstag), fall});
}

void Anwendung::fallEinfuegen(const QString &fall, const Hl7Nachricht &n)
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
        {QStringLiteral("letzteaenderung"), leeresDatum()},
        {QStringLiteral("geprueft"), QStringLiteral("n")},
        {QStringLiteral("ikderkrankenkasse"), rein(n.IKderKrankenkasse)},
        {QStringLiteral("geburtsjahr"), zahl(n.Geburtsjahr)},
        {QStringLiteral("geburtsmonat"), zahl(n.Geburtsmonat)},
        {QStringLiteral("plz"), rein(n.PLZ)},
        {QStringLiteral("patientennummer"), rein(n.PID)},
        {QStringLiteral("quelle"), QStringLiteral("hl7")},
        {QStringLiteral("groupingdatum"), leeresDatum()},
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
            liste << leeresDatum();
        else
            liste << QString(QLatin1String(""));
    }
    schreiben(QStringLiteral("INSERT INTO v5_ecatfall (%1) VALUES (%2)")
                  .arg(namen.join(QStringLiteral(", ")), platz.join(QStringLiteral(", "))),
              liste);
}

void Anwendung::kode(bool diagnose, const QString &fall, const QString &kode, const QString &beschreibung,
                     const QString &version, const QString &zeitpunkt, bool loeschen)
{
    const QString tabelle = diagnose ? QStringLiteral("v5_ecatdiagnosen") : QStringLiteral("v5_ecatprozeduren");
    const QString spalten = diagnose ? kDiagnoseHistorie : kProzedurHistorie;
    const QVariantList schluessel = {fall, kode};
    Kodes &kodes = kodesVon(tabelle, fall);
    const bool da = kodes.anzahl.value(kode) > 0;
    if (loeschen) {
        if (!da)
            return;
        kodes.anzahl.remove(kode);
        schreiben(QStringLiteral("INSERT INTO %1history (%2, datum_aenderung, benutzer_aenderung, grund) SELECT %2, ?, "
                                 "?, 'd' FROM %1 WHERE fallnummer = ? AND kh_kode = ?")
                      .arg(tabelle, spalten),
                  {m_jetzt, kBenutzer, fall, kode});
        schreiben(QStringLiteral("DELETE FROM %1 WHERE fallnummer = ? AND kh_kode = ?").arg(tabelle), schluessel);
        return;
    }
    if (da) {
        // The copy keeps the row's own change date and user: the import's update does not touch them.
        schreiben(
            QStringLiteral("INSERT INTO %1history (%2, datum_aenderung, benutzer_aenderung, grund) SELECT %2, "
                           "datum_aenderung, benutzer_aenderung, 'e' FROM %1 WHERE fallnummer = ? AND kh_kode = ?")
                .arg(tabelle, spalten),
            schluessel);
        if (diagnose)
            schreiben(QStringLiteral("UPDATE v5_ecatdiagnosen SET kh_kode = ?, kh_bezeichnung = ?, quelle = 'hl7', "
                                     "benutzer_aenderung = ? WHERE fallnummer = ? AND kh_kode = ?"),
                      {kode, rein(beschreibung), kBenutzer, fall, kode});
        else
            schreiben(QStringLiteral("UPDATE v5_ecatprozeduren SET kh_kode = ?, kh_bezeichnung = ?, opsdatum = ?, "
                                     "quelle = 'hl7', benutzer_aenderung = ? WHERE fallnummer = ? AND kh_kode = ?"),
                      {kode, rein(beschreibung), zeit(zeitpunkt), kBenutzer, fall, kode});
        return;
    }
    const int naechste = ++kodes.hoechste;
    kodes.anzahl[kode] += 1;
    const QString leer = QStringLiteral("");
    if (diagnose)
        schreiben(
            QStringLiteral("INSERT INTO v5_ecatdiagnosen (pruefung, laufendenummer, fallnummer, art, version, "
                           "kh_kode, kh_bezeichnung, aud_kode, aud_bezeichnung, aud_bemerkung, ik, "
                           "entlassenderstandort, lokalisation, sekundaerkode, sekundaerkodelokalisation, quelle, "
                           "datum_aenderung, benutzer_aenderung) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                           "?, 'hl7', ?, ?)"),
            {leer, naechste, fall, leer, rein(version.mid(6, 4)), kode, rein(beschreibung), leer, leer, leer, leer, 0,
             leer, leer, leer, leeresDatum(), leer});
    else
        schreiben(
            QStringLiteral("INSERT INTO v5_ecatprozeduren (pruefung, laufendenummer, fallnummer, version, "
                           "kh_kode, kh_bezeichnung, aud_kode, aud_bezeichnung, aud_bemerkung, ik, "
                           "entlassenderstandort, lokalisation, opsdatum, beleganaesthesist, beleghebamme, quelle, "
                           "datum_aenderung, benutzer_aenderung) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                           "?, 'hl7', ?, ?)"),
            {leer, naechste, fall, rein(version.mid(7, 4)), kode, rein(beschreibung), leer, leer, leer, leer, 0, leer,
             zeit(zeitpunkt), leer, leer, leeresDatum(), leer});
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
    while (q.next()) {
        // A row without a code is found by no code (NULL = ? is never true).
        if (!q.isNull(0))
            k.anzahl[q.value(0).toString()] += 1;
        if (!q.isNull(1))
            k.hoechste = qMax(k.hoechste, q.value(1).toInt());
    }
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
    if (ereignis == QLatin1String("A34")) {
        // The merge renames the old case (MRG-2, patient MRG-1) to the new number (PID-4, patient PID-3). A new
        // number that another case already carries would give two rows of one case: the cases stay apart.
        const QString alt = rein(n.AlteFallnummer), altePid = rein(n.AltePID), pid = rein(n.PID);
        if (alt.isEmpty() ||
            !gibt(QStringLiteral("SELECT fallnummer FROM v5_ecatfall WHERE fallnummer = ? AND patientennummer = ?"),
                  {alt, altePid}))
            return;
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
        for (const Hl7Diagnose &d : n.HL7DG1)
            kode(true, fall, rein(d.Kode), d.Beschreibung, d.Version, d.Zeitpunkt, loeschen);
        for (const Hl7Prozedur &p : n.HL7PR1)
            kode(false, fall, rein(p.Kode), p.Beschreibung, p.Version, p.Zeitpunkt, loeschen);
        if (!loeschen)
            fallAendern(fall, n);
        return;
    }
    // A01, A02, A03, A08
    if (gibt(QStringLiteral("SELECT fallnummer FROM v5_ecatfall WHERE fallnummer = ?"), {fall})) {
        fallHistorie(fall, QStringLiteral("e"));
        fallAendern(fall, n);
    } else {
        fallEinfuegen(fall, n);
    }
}

QDateTime sekundengenau(const QDateTime &t)
{
    return t.addMSecs(-t.time().msec());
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

job::End Hl7Import::run(job::Context &ctx)
{
    fehler.clear();
    hinweise.clear();
    angewandt = 0;
    const auto uhr = [this] { return sekundengenau(jetzt ? jetzt() : QDateTime::currentDateTime()); };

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
    // The messages archived without a change are named also when a later one ends the run: they are not met again.
    const auto hinweiseMelden = [&] {
        if (!hinweise.isEmpty())
            ctx.warning(QStringLiteral("Einige HL7-Nachrichten wurden archiviert, ohne die Falldaten zu ändern:\n\n") +
                        hinweise.join(QLatin1Char('\n')));
    };

    ctx.setOverallPosition(0);
    ctx.setOverallMaximum(int(ereignisse().size()));
    int schritt = 0;
    for (const QString &ereignis : ereignisse()) {
        ++schritt;
        ctx.setOverallPosition(schritt);
        ctx.setOverallText(QStringLiteral("Schritt %1/%2").arg(schritt).arg(ereignisse().size()));
        const QString ordner = eintrag(pfad, ereignis, true);
        QStringList sems;
        if (!ordner.isEmpty())
            for (const QFileInfo &fi : QDir(ordner).entryInfoList(QDir::Files, QDir::Name))
                if (fi.fileName().endsWith(QLatin1String(".sem"), Qt::CaseInsensitive))
                    sems << fi.fileName();
        QString ziel; // the archive folder of the event, found with the first message
        ctx.setStepMaximum(int(sems.size()));
        ctx.setStepPosition(0);
        int position = 0;
        for (const QString &sem : std::as_const(sems)) {
            const QString x = sem.section(QLatin1Char('.'), 0, 0);
            const QString semPfad = QDir(ordner).filePath(sem);
            // The ready file is taken out of the list by a new name before the message is applied: once applied,
            // no run meets it again, also when its files cannot be removed afterwards.
            const QString belegt = semPfad + QStringLiteral(".import");
            bool uebernommen = false;
            try {
                const QString hl7Pfad = eintrag(ordner, x + QStringLiteral(".HL7"), false);
                QString text;
                if (hl7Pfad.isEmpty() || !ansi::readTextFile(hl7Pfad, text))
                    throw Fehler{QStringLiteral("Die Nachricht %1.HL7 lässt sich nicht lesen.").arg(x)};
                const QDateTime moment = uhr();
                const Hl7Nachricht n = hl7::lesen(text, moment);
                if (!n.fehler.isEmpty())
                    throw Fehler{n.fehler};
                if (!QFile::rename(semPfad, belegt))
                    throw Fehler{QStringLiteral("Die Datei %1 lässt sich im Verzeichnis weder umbenennen noch löschen; "
                                                "die Nachricht wurde nicht übernommen.")
                                     .arg(sem)};
                try {
                    // A message reads its case before it writes: the write lock first, so that another
                    // workstation writing is waited for instead of ending the import.
                    db::Transaction tx(c, db::Transaction::Lock::Write);
                    Anwendung(c, befehle, moment, hinweise).anwenden(ereignis, n, ereignis + QLatin1Char('/') + sem);

                    // Archived before the transaction ends: a pair that cannot be kept stays unapplied where it is.
                    if (ziel.isEmpty()) {
                        QString archiv = eintrag(pfad, QStringLiteral("history"), true);
                        if (archiv.isEmpty())
                            archiv = QDir(pfad).filePath(QStringLiteral("history"));
                        ziel = eintrag(archiv, ereignis, true);
                        if (ziel.isEmpty())
                            ziel = QDir(archiv).filePath(ereignis);
                    }
                    QString kopie;
                    if (!shell::ArchiveFile(hl7Pfad, QDir(ziel).filePath(QFileInfo(hl7Pfad).fileName()), &kopie) ||
                        !shell::ArchiveFile(belegt, QDir(ziel).filePath(sem))) {
                        if (!kopie.isEmpty())
                            QFile::remove(kopie);
                        throw Fehler{QStringLiteral("Die Nachricht ließ sich nicht nach %1 archivieren.")
                                         .arg(QDir::toNativeSeparators(ziel))};
                    }
                    tx.commit();
                } catch (...) {
                    QFile::rename(belegt, semPfad);
                    throw;
                }
                uebernommen = true;
                ++angewandt;
                const auto weg = [this](const QString &p) { return entfernen ? entfernen(p) : shell::DeleteFileEx(p); };
                for (const QString &p : {belegt, hl7Pfad})
                    if (!weg(p))
                        throw Fehler{QStringLiteral("Die Nachricht %1 wurde übernommen und archiviert, aber die Datei "
                                                    "%2 ließ sich nicht aus %3 löschen. Sie wird nicht noch einmal "
                                                    "übernommen; bitte löschen Sie die Datei.")
                                         .arg(sem, QFileInfo(p).fileName(), QDir::toNativeSeparators(ordner))};
            } catch (const Fehler &e) {
                fehler = e.text;
            } catch (const DbError &e) {
                fehler = e.text();
            }
            if (!fehler.isEmpty()) {
                if (!uebernommen)
                    fehler =
                        QStringLiteral("Der HL7-Import wurde bei der Nachricht %1 beendet; sie bleibt in %2.\n\n%3")
                            .arg(sem, QDir::toNativeSeparators(ordner), fehler);
                hinweiseMelden();
                ctx.error(fehler);
                return job::End::Return;
            }
            if (!sperrBenutzer.isEmpty() && erneuert.elapsed() > 60000) {
                Hl7Einstellungen(c).sperreErneuern(sperrBenutzer, uhr());
                erneuert.restart();
            }
            ++position;
            ctx.setStepPosition(position);
            ctx.setStepText(QStringLiteral("%1 / %2").arg(position).arg(sems.size()));
        }
    }
    hinweiseMelden();
    return job::End::Return;
}

} // namespace audit
