/*
 * Decides where the audit database lies, opens it on first use and brings its tables up to date.
 * The main database's settings hold server, user and enciphered password; from them comes either a
 * server or the file audit.db. A new server address, typed on the command line for instance, is
 * tested on a connection of its own before it is stored. Opening sets the session's time zone and
 * then creates missing tables, columns and indexes. The date helpers at the end keep times as the
 * digits on the clock, which the time zone must not shift.
 */
#include "audit/auditdb.h"

#include "audit/p21datensatz.h"
#include "platform/cipher.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/dialogs.h"
#include "platform/settingsstore.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTextStream>
#include <QTimeZone>
#include <QUrl>

#include <termios.h>
#include <unistd.h>

namespace audit {

// An empty password row is taken as no password and is not handed to the cipher. write() keeps to
// the same rule, so an empty password goes out and comes back empty.
AuditSettings AuditSettings::read(const QString &mainConnection)
{
    const SettingsStore s(mainConnection);
    AuditSettings a;
    a.server = s.value(KeyServer).trimmed();
    a.user = s.value(KeyUser);
    const QString pass = s.value(KeyPass);
    a.password = pass.isEmpty() ? QString() : cipher::decrypt(pass);
    return a;
}

// Makes three separate upserts without a transaction of its own. A caller that needs server and
// login to change together has to wrap the call, as serverEinstellen does.
void AuditSettings::write(const QString &mainConnection) const
{
    const SettingsStore s(mainConnection);
    s.upsert(KeyServer, server);
    s.upsert(KeyUser, user);
    s.upsert(KeyPass, password.isEmpty() ? QString() : cipher::encrypt(password));
}

// Without a server setting the database is the file audit.db: beside the main database if that is
// a file, so /data/main.db gives /data/audit.db, otherwise in the folder Datenbank under the
// program folder. With a server setting the text decides between file and PostgreSQL.
DatabaseLocation location(const AuditSettings &settings, const DatabaseLocation &mainLocation,
                          const QString &programFolder)
{
    if (settings.server.isEmpty()) {
        DatabaseLocation loc;
        loc.kind = DatabaseLocation::SQLite;
        const QString folder = mainLocation.kind == DatabaseLocation::SQLite && !mainLocation.file.isEmpty()
                                   ? QFileInfo(mainLocation.file).absolutePath()
                                   : QDir::cleanPath(programFolder + QStringLiteral("/Datenbank"));
        loc.file = QDir(folder).filePath(QStringLiteral("audit.db"));
        return loc;
    }
    DatabaseLocation loc = DatabaseLocation::fromSetting(settings.server, programFolder);
    if (loc.kind == DatabaseLocation::PostgreSQL) {
        // The login of the settings, never one written into the address.
        loc.user = settings.user;
        loc.password = settings.password;
    }
    return loc;
}

namespace {

// The address of a server as "CAT:Server" keeps it: without the login, the host in brackets when it is an IPv6
// address, the database's name encoded. Refused unless it reads back as the same server.
QString serverAdresse(const DatabaseLocation &loc, const QString &programFolder)
{
    QUrl url;
    url.setScheme(QStringLiteral("postgresql"));
    url.setHost(loc.host);
    url.setPort(loc.port);
    url.setPath(QLatin1Char('/') + loc.database);
    // Without full encoding, a '#' in the database's name would be read back as the start of a
    // fragment and cut the name short.
    const QString adresse = url.toString(QUrl::FullyEncoded);
    // Reads the text with the same function that location() uses later, so the comparison below
    // covers what the next start will see.
    const DatabaseLocation zurueck = DatabaseLocation::fromSetting(adresse, programFolder);
    if (!url.isValid() || !zurueck.refused.isEmpty() || zurueck.kind != DatabaseLocation::PostgreSQL ||
        zurueck.host != loc.host || zurueck.port != loc.port || zurueck.database != loc.database)
        throw DbError(QStringLiteral("Die Adresse des Servers %1 lässt sich nicht so speichern, dass quendal sie "
                                     "wieder liest.")
                          .arg(loc.describe()));
    return adresse;
}

} // namespace

// Tests first and stores afterwards: a DbError on the way leaves the old settings in place. An
// empty address skips the test and stores three empty values, which sends location() back to the
// file audit.db. Returns the address as stored, empty in that case.
QString serverEinstellen(const QString &adresse, const QString &mainConnection, const QString &programFolder,
                         const QString &passwort)
{
    AuditSettings neu;
    const QString a = adresse.trimmed();
    if (!a.isEmpty()) {
        DatabaseLocation loc = DatabaseLocation::fromSetting(a, programFolder);
        // A password inside the address wins; the separate one only fills the gap.
        if (loc.kind == DatabaseLocation::PostgreSQL && loc.password.isEmpty())
            loc.password = passwort;
        // What is stored must name the server that was tested, else quendal would never open it.
        const QString gespeichert =
            loc.kind == DatabaseLocation::PostgreSQL && loc.refused.isEmpty() ? serverAdresse(loc, programFolder) : a;
        // The same test as at the first use of the audit database, on a connection of its own.
        const QString pruefung = QStringLiteral("audit_server_pruefung");
        // A failed attempt still has to give up its connection name, or the next test would meet a
        // leftover connection. The error goes on to the caller before the transaction below is
        // begun.
        try {
            db::open(loc, pruefung);
        } catch (const DbError &) {
            db::close(pruefung);
            throw;
        }
        db::close(pruefung);
        neu.server = gespeichert;
        if (loc.kind == DatabaseLocation::PostgreSQL) {
            // The login goes into its own rows, the password enciphered; the address keeps none of it.
            neu.user = loc.user;
            neu.password = loc.password;
        }
    }
    // Server, user and password are written in one transaction, so that no reader pairs the new
    // server with the old login.
    db::Transaction tx(mainConnection, db::Transaction::Lock::Write);
    neu.write(mainConnection);
    tx.commit();
    return neu.server;
}

namespace {

// The password typed on standard input, without echo when that is a terminal.
QString passwortLesen(QTextStream &eingabe, bool terminal, QTextStream &err, const DatabaseLocation &loc)
{
    // Flushed because the read below blocks: the prompt has to be visible before the program
    // waits.
    err << "Passwort für " << loc.describe() << ": " << Qt::flush;
    termios vorher{};
    // True only if the present terminal state could be read, since otherwise there would be
    // nothing to put back afterwards.
    const bool ohneEcho = terminal && tcgetattr(STDIN_FILENO, &vorher) == 0;
    if (ohneEcho) {
        termios still = vorher;
        still.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH also discards input typed before the echo went off, so early keystrokes do not
        // end up in the password.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &still);
    }
    const QString zeile = eingabe.readLine();
    if (ohneEcho) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &vorher);
        // The Enter key was not echoed either, so the line break is written here to keep later
        // messages off the prompt's line.
        err << '\n';
    }
    return zeile;
}

// Answers whether the prompt can be left out. That holds for a file, for an address that already
// carries a password, and for a refused address, where a password would not help.
bool hatPasswort(const QString &adresse)
{
    const QString a = adresse.trimmed();
    if (!a.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive))
        return true; // a file needs none
    // The folder may stay empty because only the refusal and the password are looked at, and the
    // text is known to be a server address by now.
    const DatabaseLocation loc = DatabaseLocation::fromSetting(a, QString());
    return !loc.refused.isEmpty() || !loc.password.isEmpty();
}

} // namespace

// Returns the exit code: 0 stored, 1 the audit database could not be reached or stored, 2 no
// address given, 4 the main database is missing or not one of quendal's. A stream passed in takes
// the place of standard input and is never treated as a terminal.
int serverAusKommandozeile(const QStringList &arguments, QTextStream *eingabe)
{
    QTextStream err(stderr);
    if (arguments.isEmpty()) {
        err << "Bitte geben Sie die Adresse der Audit-Datenbank an: quendal --audit-server "
               "postgresql://benutzer@rechner:port/datenbank (das Passwort wird dann abgefragt)\n";
        return 2;
    }
    const QString main = QStringLiteral("audit_server_main");
    const QString folder = paths::programFolder();
    // Only into the main database the workstations use: one that is not there is not made here, where nothing
    // else would fill it.
    DatabaseLocation mainLoc = DatabaseLocation::fromIni(folder);
    mainLoc.mayCreate = false;
    // The main database is checked before the password is asked for, so nobody types one that
    // could not be stored anyway.
    try {
        db::open(mainLoc, main);
        if (!Dialect(main).tableExists(QStringLiteral("v5_einstellungen")))
            throw DbError(QStringLiteral("Die Datenbank %1 ist keine Datenbank von quendal: ihr fehlt die Tabelle "
                                         "v5_einstellungen. Starten Sie quendal einmal mit dieser Datenbank.")
                              .arg(mainLoc.describe()));
    } catch (const DbError &e) {
        err << e.text() << "\nEs wurde nichts gespeichert.\n";
        db::close(main);
        return 4;
    }
    QString passwort;
    if (!hatPasswort(arguments.first())) {
        // Not on the command line, where the process list and the shell's history would keep it.
        QTextStream stdinStream(stdin);
        // isatty is asked only for the real standard input. With a pipe or a passed stream the
        // line is read as it comes, and no terminal setting is changed.
        passwort = passwortLesen(eingabe ? *eingabe : stdinStream, !eingabe && isatty(STDIN_FILENO), err,
                                 DatabaseLocation::fromSetting(arguments.first().trimmed(), folder));
    }
    int code = 0;
    try {
        const QString gespeichert = serverEinstellen(arguments.first(), main, folder, passwort);
        // An empty result means that the address was empty or blank, that is, the return to the
        // file.
        if (gespeichert.isEmpty())
            err << "Die Audit-Datenbank ist wieder die Datei audit.db neben der Datenbank";
        else
            err << "Die Audit-Datenbank ist jetzt " << gespeichert;
        err << " (gespeichert in " << mainLoc.describe() << "). quendal verbindet sich beim nächsten Start damit.\n";
    } catch (const DbError &e) {
        err << "Die Audit-Datenbank ist so nicht erreichbar; es wurde nichts gespeichert.\n" << e.text() << '\n';
        code = 1;
    }
    db::close(main);
    return code;
}

// Has to run on each newly opened connection, since the zone belongs to the session and is not
// stored in the database. For SQLite there is nothing to do.
void verbindungEinrichten(const QString &connection)
{
    if (!Dialect(connection).isPostgres())
        return;
    // The driver sends a date-time as UTC and reads a stored one as the workstation's local time: with the
    // session in the workstation's zone both ways meet, and the columns hold the wall-clock times of the cases.
    const QString set = QStringLiteral("SELECT set_config('TimeZone', ?, false)");
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    try {
        // Thrown only to reach the handler below, so that an unknown local zone takes the same way
        // out as one the server refuses.
        if (zone.isEmpty())
            throw DbError(QStringLiteral("no zone"));
        db::exec(connection, set, {QString::fromLatin1(zone)});
    } catch (const DbError &) {
        // A zone the server does not know: today's offset, in POSIX form (east of UTC is negative there).
        const int minutes = QDateTime::currentDateTime().offsetFromUtc() / 60;
        db::exec(connection, set,
                 {QStringLiteral("UTC%1%2:%3")
                      .arg(minutes > 0 ? QLatin1Char('-') : QLatin1Char('+'))
                      .arg(qAbs(minutes) / 60, 2, 10, QLatin1Char('0'))
                      .arg(qAbs(minutes) % 60, 2, 10, QLatin1Char('0'))});
    }
}

// Only remembers how to find the database. The locator is called when a connection is really
// opened, so it can take account of settings made since the construction.
AuditDatabase::AuditDatabase(Locator locate, const QString &connectionName)
    : m_locate(std::move(locate)), m_connection(connectionName)
{
}

AuditDatabase::~AuditDatabase()
{
    close();
}

// For callers at the user interface: a DbError becomes a message headed by the given text, and
// false tells the caller to stop. Code that handles the exception itself calls ensureOpen instead.
bool AuditDatabase::openOrReport(const QString &was)
{
    try {
        ensureOpen();
        return true;
    } catch (const DbError &e) {
        dlg::error(QStringLiteral("%1\n\n%2").arg(was, e.text()));
        return false;
    }
}

// Costs little when the connection stands, so it can precede each access. It also opens again when
// the flag is set but the driver's connection is no longer open.
void AuditDatabase::ensureOpen()
{
    // The false keeps Qt from opening the connection by itself during the question, which would
    // bypass the zone and schema steps below.
    if (m_open && QSqlDatabase::database(m_connection, false).isOpen())
        return;
    const DatabaseLocation loc = m_locate();
    db::open(loc, m_connection);
    try {
        // The zone comes first, so that everything after it on this connection already runs in the
        // workstation's zone.
        verbindungEinrichten(m_connection);
        schema::ensure(m_connection);
    } catch (const DbError &) {
        // A connection without zone or complete schema must not stay open, as later callers would
        // take it for ready. m_open is set only after both steps have succeeded.
        db::close(m_connection);
        throw;
    }
    m_open = true;
}

// Does nothing if this object has not opened the connection, so the destructor may follow an
// explicit close.
void AuditDatabase::close()
{
    if (m_open)
        db::close(m_connection);
    m_open = false;
}

namespace schema {
namespace {

// "name" is text, "name:i" integer, "name:d" date-time, "name:f" a number with decimals, "name:0" an integer that
// the program reads as 0 (see startsAtZero), "name:id" the key of a history row.
TableSpec spec(const char *name, const char *columns)
{
    TableSpec t;
    t.name = QLatin1String(name);
    for (const QString &c : QString::fromLatin1(columns).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList p = c.trimmed().split(QLatin1Char(':'));
        // A column without a colon gives an empty kind here and stays text; a misspelt kind ends
        // up as text too, without an error.
        const QString kind = p.value(1);
        QString type = QStringLiteral("text");
        // The kind "0" makes a plain integer and no more. The default 0 is added in createSql by
        // the column's name, so a new column marked ":0" must also be known to startsAtZero.
        if (kind == QLatin1String("i") || kind == QLatin1String("0"))
            type = QStringLiteral("integer");
        else if (kind == QLatin1String("d"))
            type = QStringLiteral("datetime");
        else if (kind == QLatin1String("f"))
            type = QStringLiteral("double");
        else if (kind == QLatin1String("id"))
            type = QStringLiteral("identity");
        t.columns << ColumnSpec{p.value(0), type, QString()};
    }
    return t;
}

const char *const kFall =
    "ik,entlassenderstandort:i,khinterneskennzeichen,ikderkrankenkasse,geburtsjahr:i,geburtsmonat:i,geschlecht,plz,"
    "aufnahmedatum:d,aufnahmeanlass,aufnahmegrund,aufnahmegewicht:i,entlassungsdatum:d,entlassungsgrund,"
    "alterintagen:i,alterinjahren:i,tagederbeurlaubung:i,patientennummer,anzahlinterkurrenterdialysen:i,"
    "beatmungsstunden,behandlungsbeginnvorstationaer:d,behandlungstagevorstationaer:i,"
    "behandlungsendenachstationaer:d,behandlungstagenachstationaer:i,ikdesverlegendenkrankenhauses,belegungstage:i,"
    "importversion,statusnummer:0,aud_aufnahmedatum:d,aud_entlassungsdatum:d,aud_aufnahmegewicht:0,"
    "aud_aufnahmeanlass,aud_entlassungsgrund,aud_beatmungsstunden,aud_bemerkung,status_fall:0,status_icd:0,"
    "status_ops:0,status_grouper:0,status_medregel:0,pruefung";

// Feeds the case table and, through fallHistory, its history table. A column added here appears in
// both for new databases; an existing database gets it only through kLateColumns, with an entry
// for each table.
const char *const kEcatFall =
    "pruefung,fallnummer,fachbereich,aufnahmenummer,nachname,vorname,geburtsdatum:d,geschlecht,verweildauer:i,"
    "alterinjahren:i,alterintagen:i,aufnahmedatum:d,aufnahmeanlass,aufnahmegrund,aufnahmegewicht:i,"
    "entlassungsdatum:d,entlassungsgrund,beurlaubungstage:i,beatmungsstunden,drgausdateientgelte,fab301,"
    "fehlernummer,statusnummer:0,drg_kh,drg_aud,cm_kh,cm_aud,letzteaenderung:d,geprueft,krankenhausid,ik,"
    "entlassenderstandort:i,ikderkrankenkasse,geburtsjahr:i,geburtsmonat:i,plz,interkurrentedialysen:i,"
    "patientennummer,behandlungsbeginnvorstationaer:d,behandlungstagevorstationaer:i,"
    "behandlungsendenachstationaer:d,behandlungstagenachstationaer:i,ikdesverlegendenkh,belegungstageausserhalb:i,"
    "aud_aufnahmedatum:d,aud_entlassungsdatum:d,aud_aufnahmegewicht:0,aud_aufnahmeanlass,aud_entlassungsgrund,"
    "aud_beatmungsstunden,aud_bemerkung,status_fall:0,status_icd:0,status_ops:0,status_grouper:0,"
    "status_medregel:0,quelle,groupingdatum:d";

// Used unchanged for the diagnoses and, with a key in front and a reason behind, for their
// history.
const char *const kDiagnosen =
    "pruefung,laufendenummer:i,fallnummer,art,version,kh_kode,kh_bezeichnung,aud_kode,aud_bezeichnung,aud_bemerkung,"
    "ik,entlassenderstandort:i,lokalisation,sekundaerkode,sekundaerkodelokalisation,quelle,datum_aenderung:d,"
    "benutzer_aenderung";

// The history of the procedures does not build on this list but is written out in tables(), with
// the same columns in another order. A change here has to be repeated there.
const char *const kProzeduren =
    "pruefung,laufendenummer:i,fallnummer,version,kh_kode,kh_bezeichnung,aud_kode,aud_bezeichnung,aud_bemerkung,ik,"
    "entlassenderstandort:i,lokalisation,opsdatum:d,beleganaesthesist,beleghebamme,quelle,art,belegoperateur,"
    "datum_aenderung:d,benutzer_aenderung";

QString fallHistory()
{
    // The case row without the department, the five area flags and the grouping date.
    QStringList keep;
    // The pieces are compared without trimming, so the list must not contain blanks around its
    // commas.
    for (const QString &c : QString::fromLatin1(kEcatFall).split(QLatin1Char(','))) {
        // Cuts off the type, so "status_fall:0" is compared as "status_fall". The underscore in
        // the prefix matters: "statusnummer" does not match and stays in the history.
        const QString name = c.section(QLatin1Char(':'), 0, 0);
        if (name == QLatin1String("fachbereich") || name.startsWith(QLatin1String("status_")) ||
            name == QLatin1String("groupingdatum"))
            continue;
        keep << c;
    }
    // Who changed the row, when and why are appended after the kept columns.
    keep << QStringLiteral("datum_aenderung:d") << QStringLiteral("benutzer_aenderung") << QStringLiteral("grund");
    return keep.join(QLatin1Char(','));
}

struct IndexSpec {
    const char *table;
    const char *name;
    const char *columns;
};

// An index is made only together with its table. An entry added for a table that already exists
// does not reach that database.
const IndexSpec kIndexes[] = {
    {"v5_auditfall", "ix_auditfall_khik", "khinterneskennzeichen"},
    {"v5_auditicd", "ix_auditicd_khik", "khinterneskennzeichen,laufendenummer"},
    {"v5_auditops", "ix_auditops_khik", "khinterneskennzeichen,laufendenummer"},
    {"v5_ecatfall", "ix_ecatfall_fallnummer", "fallnummer"},
    {"v5_ecatdiagnosen", "ix_ecatdiagnosen_fall", "fallnummer,laufendenummer"},
    {"v5_ecatprozeduren", "ix_ecatprozeduren_fall", "fallnummer,laufendenummer"},
};

// Names a column to be added to an existing table. Its type is taken from the table's entry in
// tables(), so the column has to be listed there as well; without that the entry has no effect.
struct LateColumn {
    const char *table;
    const char *column;
};

// When the workstation holding the HL7 import lock claimed it; the attending surgeon of a deleted procedure, so that
// a restore brings it back.
const LateColumn kLateColumns[] = {{"v5_ecateinstellungen", "hl7_importseit"},
                                   {"v5_ecatprozedurenhistory", "belegoperateur"}};

} // namespace

// The one description of the schema: ensure creates from it and spaltenListe reads its column
// names from it. New tables get their columns in the order given here.
QList<TableSpec> tables()
{
    // Built once, on the first call, because the function is called for each column list and the
    // text never changes.
    static const QByteArray fallHist = fallHistory().toLatin1();
    static const QByteArray diagHist = QByteArray("id:id,") + kDiagnosen + ",grund";
    return {
        spec("v5_auditfall", kFall),
        spec("v5_auditicd",
             "ik,laufendenummer:i,entlassenderstandort:i,khinterneskennzeichen,diagnoseart,icdversion,"
             "diagnoseschluessel,lokalisation,sekundaerdiagnoseschluessel,sekundaerlokalisation,importversion,pruefung,"
             "aud_diagnoseschluessel,aud_diagnosebezeichnung,aud_bemerkung"),
        spec("v5_auditops",
             "ik,laufendenummer:i,entlassenderstandort:i,khinterneskennzeichen,opsversion,prozedurenschluessel,"
             "lokalisation,opsdatum:d,belegoperateur,beleganaesthesist,beleghebamme,importversion,pruefung,"
             "aud_prozedurenschluessel,aud_prozedurenbezeichnung,aud_bemerkung,prozedurenart"),
        spec("v5_auditentgelte",
             "ik,entlassenderstandort:i,khinterneskennzeichen,laufendenummer:i,ikderkrankenkasse,entgeltart,"
             "entgeltbetrag:f,entgeltanzahl:i,importversion,fallzusammenfuehrung,fallzusammenfuehrungsgrund"),
        spec("v5_auditfab",
             "ik,entlassenderstandort:i,khinterneskennzeichen,laufendenummer:i,fachabteilung,aufnahmedatum:d,"
             "entlassungsdatum:d,importversion"),
        spec("v5_auditkosten",
             "ik,entlassenderstandort:i,laufendenummer:i,khinterneskennzeichen,kostenstellengruppe,kostenartengruppe,"
             "kostenwert:f,importversion"),
        spec("v5_auditabrechnung",
             "ik,drgvereinbart,drgabgerechnet,bewertungsrelationvereinbart,bewertungsrelationabgerechnet,"
             "erloesausgleichp3a6,erloesausgleichp4a9,importversion"),
        spec("v5_auditausbildung",
             "ik,ausbildungsstaette,ausbildungsstaettentyp,ausbildungsplaetzeinsgesamt,"
             "ausbildungsplaetzedeskrankenhauses,ausbildungsplaetzeandere,ausbildende,auszubildendedeskrankenhauses,"
             "auszubildendenimerstenjahr,auszubildendeimzweitenjahr,auszubildendeimdrittenjahr,auszubildendeandere,"
             "gesamtkosten,personalkosten,ausbildungsverguetungen,personalkostenjevollkraft,importversion"),
        spec("v5_auditkostenmodul",
             "ik,kostenstellengruppe,kostenartengruppe,kalkulationsverfahren,leistungsart,importversion"),
        spec("v5_auditkrankenhaus",
             "ik,krankenhausname,krankenhausart,traegerschaftart,anzahlderbetten,merkmalzuschlaege,importversion"),
        spec("v5_auditaufnahmeanlass", "abk,bezeichnung"),
        spec("v5_auditentlassungsgrund", "abk,bezeichnung"),
        spec("v5_ecatfachbereich", "abkuerzung"),
        spec("v5_auditeinstellungen", "id:i,importpfad,exportpfad"),
        spec("v5_ecateinstellungen",
             "id:i,hl7_importpfad,hl7_updateintervall:i,hl7_importstatus,hl7_importlaeuft,hl7_importbenutzer,"
             "hl7_importseit:d"),
        spec("v5_ecatfall", kEcatFall),
        spec("v5_ecatfallhistory", fallHist.constData()),
        spec("v5_ecatdiagnosen", kDiagnosen),
        spec("v5_ecatdiagnosenhistory", diagHist.constData()),
        spec("v5_ecatprozeduren", kProzeduren),
        spec("v5_ecatprozedurenhistory",
             "id:id,pruefung,laufendenummer:i,fallnummer,version,kh_kode,kh_bezeichnung,aud_kode,aud_bezeichnung,"
             "aud_bemerkung,ik,entlassenderstandort:i,lokalisation,opsdatum:d,beleganaesthesist,beleghebamme,quelle,"
             "datum_aenderung:d,benutzer_aenderung,grund,art,belegoperateur"),
        spec("v5_ecatentgelte",
             "ik,entlassenderstandort:i,khinterneskennzeichen,laufendenummer:i,fallnummer,ikderkrankenkasse,art,"
             "betrag:f,anzahl:i,quelle,zusammenfuehrung,grund"),
        spec("v5_ecatfab",
             "ik,entlassenderstandort:i,laufendenummer:i,fallnummer,fab,aufnahmedatum:d,entlassungsdatum:d,quelle"),
        spec("v5_ecatkosten",
             "ik,entlassenderstandort:i,laufendenummer:i,fallnummer,stellengruppe,artengruppe,wert:f,quelle"),
        spec("v5_ecatabrechnung",
             "ik,faellevereinbart,faelleabgerechnet,bewertungsrelationvereinbart,bewertungsrelationabgerechnet,"
             "erloesausgleichp3abs6,erloesausgleichp4abs9,quelle"),
        spec("v5_ecatausbildung",
             "ik,staette,typ,plaetzeinsgesamt,plaetzekh,plaetzeanderekh,ausbildende,auszubildende,azubisj1,azubisj2,"
             "azubisj3,auszubildendeanderekh,gesamtkosten,personalkosten,ausbildungsverguetung,personalkostenjevk,"
             "quelle"),
        spec("v5_ecatkostenmodul", "ik,stellengruppe,artengruppe,kalkulationsverfahren,leistungsart,quelle"),
        spec("v5_ecatkrankenhaus", "ik,krankenhausname,baserate,art,traeger,betten,merkmalzuabschlaege,quelle"),
        // The HL7 messages applied whose files are not yet archived and removed: a run that ended between the
        // commit and the last file is finished by the next one instead of applying the message again.
        spec("v5_ecathl7import", "ereignis,datei,archiv_hl7,archiv_sem,zeitpunkt:d"),
    };
}

namespace {

// Integer columns that an insert may leave out and that the program reads as 0 (the area flags, the review
// status, the auditor's weight).
bool startsAtZero(const QString &column)
{
    // Goes by the name alone, whatever the table. A new column whose name starts with "status_"
    // therefore gets the default 0 without further entry, so it should be an integer.
    return column.startsWith(QLatin1String("status_")) || column == QLatin1String("statusnummer") ||
           column == QLatin1String("aud_aufnahmegewicht");
}

// Writes the statement itself in order to add the defaults. An insert that leaves out status_fall,
// for example, then stores 0 where it would otherwise store NULL.
QString createSql(const Dialect &d, const TableSpec &t)
{
    QStringList cols;
    for (const ColumnSpec &c : t.columns) {
        QString col = c.name + QLatin1Char(' ') + d.sqlType(c);
        if (startsAtZero(c.name))
            col += QStringLiteral(" DEFAULT 0");
        cols << col;
    }
    // Checked by the dialect: the names above are ours, the check guards against a slip.
    d.createTableSql(t);
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(t.name, cols.join(QStringLiteral(", ")));
}

} // namespace

// May run at each opening: what is there stays, what is missing is added. Returns the names of the
// tables made in this call, so an empty list means that no table was missing; added columns are
// not reported.
QStringList ensure(const QString &connection)
{
    const Dialect d(connection);
    const QStringList present = d.tables();
    auto has = [&present](const QString &name) {
        // Compared without regard to case, so that a table stored as V5_EcatFall is found and not
        // created a second time.
        for (const QString &p : present)
            if (p.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    QStringList created;
    for (const TableSpec &t : tables()) {
        if (has(t.name)) {
            // Columns that came after the table: added to a database made before them.
            for (const LateColumn &late : kLateColumns)
                if (t.name == QLatin1String(late.table))
                    for (const ColumnSpec &c : t.columns)
                        if (c.name == QLatin1String(late.column) && !d.columnExists(t.name, c.name))
                            d.addColumn(t.name, c);
            continue;
        }
        // Table, indexes and first rows are committed as one. The table's presence is the only
        // thing tested next time, so a table committed without its indexes or rows would stay that
        // way.
        db::Transaction tx(connection);
        db::exec(connection, createSql(d, t));
        for (const IndexSpec &ix : kIndexes)
            if (t.name == QLatin1String(ix.table))
                d.createIndex(t.name, QLatin1String(ix.name), QString::fromLatin1(ix.columns).split(QLatin1Char(',')));
        const bool aufnahme = t.name == QLatin1String("v5_auditaufnahmeanlass");
        // The two code lists are filled only when their table is created. Rows changed later in
        // the database are not overwritten, and a text changed in the program does not reach
        // existing databases.
        if (aufnahme || t.name == QLatin1String("v5_auditentlassungsgrund")) {
            const auto rows = aufnahme ? aufnahmeanlaesse() : entlassungsgruende();
            for (const auto &r : rows)
                db::exec(connection, QStringLiteral("INSERT INTO %1 (abk, bezeichnung) VALUES (?, ?)").arg(t.name),
                         {r.first, r.second});
        }
        tx.commit();
        created << t.name;
    }
    if (d.isPostgres()) {
        // The insertion sequence of the §21 tables, which the export's order ends with.
        QSqlQuery q(QSqlDatabase::database(connection, false));
        db::run(q,
                QStringLiteral("SELECT table_name FROM information_schema.columns WHERE column_name = 'folge' AND "
                               "table_schema = current_schema()"),
                {});
        // All names are collected before the first ALTER TABLE, so no result is still being read
        // while the tables change.
        QStringList mitFolge;
        while (q.next())
            mitFolge << q.value(0).toString().toLower();
        // next() returns false at the end and on an error alike. A list cut short would make the
        // loop below add a column that exists.
        db::rowsEnded(q, q.lastQuery());
        for (const P21Datensatz::Datei &datei : P21Datensatz::importReihenfolge())
            if (!mitFolge.contains(datei.tabelle.toLower()))
                db::exec(connection, QStringLiteral("ALTER TABLE %1 ADD COLUMN folge BIGSERIAL").arg(datei.tabelle));
    }
    return created;
}

// The letter goes into the column abk, the text into bezeichnung; ensure stores the pairs when it
// creates v5_auditaufnahmeanlass.
QList<QPair<QString, QString>> aufnahmeanlaesse()
{
    return {
        {QStringLiteral("B"), QStringLiteral("Begleitperson oder mitaufgenommene Pflegekraft")},
        {QStringLiteral("E"), QStringLiteral("Einweisung durch einen Arzt")},
        {QStringLiteral("G"), QStringLiteral("Geburt")},
        {QStringLiteral("K"), QStringLiteral("Einweisung durch ein Krankenhaus")},
        {QStringLiteral("N"), QStringLiteral("Notfall")},
        {QStringLiteral("R"),
         QStringLiteral("Aufnahme nach vorausgehender Behandlung in einer Rehabilitationseinrichtung")},
        {QStringLiteral("V"),
         QStringLiteral("Verlegung mit Behandlungsdauer im verlegenden Krankenhaus länger als 24 Stunden")},
        {QStringLiteral("Z"), QStringLiteral("Einweisung durch einen Zahnarzt")},
    };
}

// Puts each three-digit code together with its text. "012" finds reason "01", "Behandlung regulär
// beendet", and the last digit 2 appends ", arbeitsunfähig entlassen"; "069" gets the bare text of
// "06".
QList<QPair<QString, QString>> entlassungsgruende()
{
    // Two digits of the reason, then the third: 1 fit for work, 2 unfit for work, 9 not stated.
    const QList<QPair<QString, QString>> reasons = {
        {QStringLiteral("01"), QStringLiteral("Behandlung regulär beendet")},
        {QStringLiteral("02"), QStringLiteral("Behandlung regulär beendet, nachstationäre Behandlung vorgesehen")},
        {QStringLiteral("03"), QStringLiteral("Behandlung aus sonstigen Gründen beendet")},
        {QStringLiteral("04"), QStringLiteral("Behandlung gegen ärztlichen Rat beendet")},
        {QStringLiteral("05"), QStringLiteral("Zuständigkeitswechsel des Kostenträgers")},
        {QStringLiteral("06"), QStringLiteral("Verlegung in ein anderes Krankenhaus")},
        {QStringLiteral("07"), QStringLiteral("Tod")},
        {QStringLiteral("08"), QStringLiteral("Verlegung in ein anderes Krankenhaus im Rahmen einer Zusammenarbeit")},
        {QStringLiteral("09"), QStringLiteral("Entlassung in eine Rehabilitationseinrichtung")},
        {QStringLiteral("10"), QStringLiteral("Entlassung in eine Pflegeeinrichtung")},
        {QStringLiteral("11"), QStringLiteral("Entlassung in ein Hospiz")},
        {QStringLiteral("12"), QStringLiteral("interne Verlegung")},
        {QStringLiteral("13"), QStringLiteral("externe Verlegung zur psychiatrischen Behandlung")},
        {QStringLiteral("14"),
         QStringLiteral("Behandlung aus sonstigen Gründen beendet, nachstationäre Behandlung vorgesehen")},
        {QStringLiteral("15"),
         QStringLiteral("Behandlung gegen ärztlichen Rat beendet, nachstationäre Behandlung vorgesehen")},
        {QStringLiteral("16"), QStringLiteral("externe Verlegung mit Rückverlegung oder Wechsel")},
        {QStringLiteral("17"), QStringLiteral("interne Verlegung mit Wechsel zwischen den Entgeltbereichen")},
        {QStringLiteral("18"), QStringLiteral("Rückverlegung")},
        {QStringLiteral("19"), QStringLiteral("Entlassung vor Wiederaufnahme mit Neueinstufung")},
        {QStringLiteral("20"), QStringLiteral("Entlassung vor Wiederaufnahme mit Neueinstufung wegen Komplikation")},
        {QStringLiteral("21"), QStringLiteral("Entlassung oder Verlegung mit nachfolgender Wiederaufnahme")},
    };
    // Written out and not generated, because the third digit is not free: 1 and 2 occur only with
    // the reasons 01 to 04, 14, 15 and 21, the others have only 9.
    const QStringList codes = {
        QStringLiteral("011"), QStringLiteral("012"), QStringLiteral("019"), QStringLiteral("021"),
        QStringLiteral("022"), QStringLiteral("029"), QStringLiteral("031"), QStringLiteral("032"),
        QStringLiteral("039"), QStringLiteral("041"), QStringLiteral("042"), QStringLiteral("049"),
        QStringLiteral("059"), QStringLiteral("069"), QStringLiteral("079"), QStringLiteral("089"),
        QStringLiteral("099"), QStringLiteral("109"), QStringLiteral("119"), QStringLiteral("129"),
        QStringLiteral("139"), QStringLiteral("141"), QStringLiteral("142"), QStringLiteral("149"),
        QStringLiteral("151"), QStringLiteral("152"), QStringLiteral("159"), QStringLiteral("169"),
        QStringLiteral("179"), QStringLiteral("189"), QStringLiteral("199"), QStringLiteral("209"),
        QStringLiteral("211"), QStringLiteral("212"), QStringLiteral("219")};
    QList<QPair<QString, QString>> out;
    for (const QString &code : codes) {
        QString text;
        // The first two digits of each code must occur among the reasons. One without a match
        // would raise no error but get an empty text, or only the ending about fitness for work.
        for (const auto &r : reasons)
            if (r.first == code.left(2))
                text = r.second;
        const QChar last = code.at(2);
        if (last == QLatin1Char('1'))
            text += QStringLiteral(", arbeitsfähig entlassen");
        else if (last == QLatin1Char('2'))
            text += QStringLiteral(", arbeitsunfähig entlassen");
        out << qMakePair(code, text);
    }
    return out;
}

} // namespace schema

// Midnight on the first day of 1900 is a valid date-time used as a marker. istLeeresDatum tests
// for exactly this value, so the two have to change together.
QDateTime leeresDatum()
{
    return QDateTime(QDate(1900, 1, 1), QTime(0, 0));
}

// Compares the date and time shown, not the instant, so a value in UTC is recognised as well. An
// invalid date-time gives false; callers that mean both have to ask for both.
bool istLeeresDatum(const QDateTime &t)
{
    return t.isValid() && t.date() == QDate(1900, 1, 1) && t.time() == QTime(0, 0);
}

// Keeps the given digits whatever the local zone does. On the night the clocks go forward, 02:30
// may not exist locally and Qt moves it or calls it invalid; the value is then made in UTC, where
// 02:30 stays 02:30. Callers should therefore use date and time and not rely on the instant. An
// invalid date or time gives an invalid result.
QDateTime wandzeit(QDate d, QTime t)
{
    if (!d.isValid() || !t.isValid())
        return {};
    const QDateTime lokal(d, t);
    if (lokal.isValid() && lokal.date() == d && lokal.time() == t)
        return lokal;
    return QDateTime(d, t, Qt::UTC);
}

// Hands the time over as text without a zone, so there is no offset by which it could be shifted
// on the way. datum() reads this form back, milliseconds included.
QVariant wandzeitWert(const QDateTime &t)
{
    // A null of type string, matching the text that a valid time would give.
    if (!t.isValid())
        return QVariant(QMetaType(QMetaType::QString));
    return t.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz"));
}

// Accepts what the columns may deliver: a date-time as it is, a plain date as midnight, or text in
// several forms. NULL, blank text and text that fits no form all give an invalid date-time, not an
// exception.
QDateTime datum(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return {};
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    if (v.typeId() == QMetaType::QDate)
        return QDateTime(v.toDate(), QTime(0, 0));
    const QString s = v.toString().trimmed();
    if (s.isEmpty())
        return {};
    // The ISO text without a zone that SQLite keeps: date and time read apart, so a time the local zone skips
    // stays as written.
    if (s.size() >= 19 && s.at(4) == QLatin1Char('-') &&
        (s.at(10) == QLatin1Char('T') || s.at(10) == QLatin1Char(' '))) {
        const QDate d = QDate::fromString(s.left(10), Qt::ISODate);
        const QTime z = QTime::fromString(s.mid(11), Qt::ISODateWithMs);
        if (d.isValid() && z.isValid())
            return wandzeit(d, z);
    }
    // Reached also when one half above could not be read. The forms are tried one after the other
    // until one fits, with the German notation last.
    QDateTime t = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(s, Qt::ISODate);
    if (!t.isValid())
        t = QDateTime::fromString(s, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (!t.isValid())
        t = datumAusText(s);
    return t;
}

// The column that tells the order of insertion: SQLite has rowid of its own accord, while
// PostgreSQL needs the column added by schema::ensure. There only the tables of the P21 import
// sequence have it.
QString einfuegeFolge(const QString &connection)
{
    return Dialect(connection).isPostgres() ? QStringLiteral("folge") : QStringLiteral("rowid");
}

// The columns for a SELECT in the order of the schema. A date-time column is wrapped in the
// dialect's expression and gets its own name back as alias, so the result can still be read by
// column name. The column folge is not part of the list.
QString spaltenListe(const QString &connection, const QString &table)
{
    const Dialect d(connection);
    QStringList out;
    for (const TableSpec &t : schema::tables())
        if (t.name == table)
            for (const ColumnSpec &c : t.columns)
                out << (c.type == QLatin1String("datetime")
                            ? d.dateTimeAsWritten(c.name) + QStringLiteral(" AS ") + c.name
                            : c.name);
    // A name that matches no table exactly ends here; otherwise an empty list would reach the
    // database as broken SQL.
    if (out.isEmpty())
        throw DbError(QStringLiteral("Unbekannte Tabelle %1").arg(table));
    return out.join(QStringLiteral(", "));
}

// A time of exactly midnight is left out, and datumAusText puts it back when it reads the date
// alone. Milliseconds are not shown, and an invalid time gives an empty text.
QString datumText(const QDateTime &t)
{
    if (!t.isValid())
        return QString();
    if (t.time() == QTime(0, 0))
        return t.toString(QStringLiteral("dd.MM.yyyy"));
    return t.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

// Reads the texts of datumText and also accepts days, months and hours with one digit, as in
// "5.3.2020 7:05:09". A time needs its seconds: with "7:05" the whole result is invalid and does
// not fall back to the date alone.
QDateTime datumAusText(const QString &text)
{
    const QString s = text.trimmed();
    // Date and time read apart, so a time the local zone skips stays as written.
    const qsizetype blank = s.indexOf(QLatin1Char(' '));
    const QString tag = blank < 0 ? s : s.left(blank);
    QDate d = QDate::fromString(tag, QStringLiteral("dd.MM.yyyy"));
    if (!d.isValid())
        d = QDate::fromString(tag, QStringLiteral("d.M.yyyy"));
    // A date alone stands for midnight. Empty text comes through here as well, and wandzeit turns
    // its invalid date into an invalid result.
    if (blank < 0)
        return wandzeit(d, QTime(0, 0));
    const QString zeit = s.mid(blank + 1);
    QTime t = QTime::fromString(zeit, QStringLiteral("hh:mm:ss"));
    if (!t.isValid())
        t = QTime::fromString(zeit, QStringLiteral("h:mm:ss"));
    return wandzeit(d, t);
}

} // namespace audit
