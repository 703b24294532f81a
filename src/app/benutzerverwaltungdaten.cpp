/*
 * Reads and writes the user and group tables and stores the switch that turns user management on.
 * Most statements are fetched by number through SQLDecrypt, then run on shared query components,
 * and rows are copied into plain structs or strings before returning. ADOQuery1 is reopened by
 * most methods, so a result left in it does not survive a call to another one; the group lookup by
 * id uses ADOQuery2 and the list of running instances ADOQuery8. Names are written in lower case,
 * while lookups first search for the spelling already stored. Passwords pass through the shared
 * field TempInhalt, which the cipher routines read and overwrite in place.
 */
#include "app/benutzerverwaltungdaten.h"

#include "app/stmt.h"
#include "platform/settingsstore.h"

namespace {

// Group ids are numbers; a user row may carry anything in `gruppe`. Binding a non-number against the
// numeric id column fails on PostgreSQL, so such a value names no group.
bool asId(const QString &text, int *id)
{
    // Surrounding blanks are tolerated: " 12 " gives 12 and true, while "abc" or an empty text
    // gives false and sets the id to 0.
    bool ok = false;
    *id = text.trimmed().toInt(&ok);
    return ok;
}

} // namespace

namespace {

// Finds the spelling under which a name is stored, so that an exact comparison in SQL can hit it.
// An all-lower-case row wins at once; otherwise the first row that differs only in case is taken.
// With rows "Admin" and "admin", the input "ADMIN" yields "admin"; with "Admin" alone it yields
// "Admin". Without a match the lower-case input comes back, the form in which new names are
// written.
QString storedForm(Query &q, const QString &column, const QString &name)
{
    const QString wanted = name.toLower();
    QString match;
    for (q.first(); !q.eof(); q.next()) {
        const QString stored = q.field(column);
        if (stored == wanted)
            return stored;
        // Only remembered, not returned, because a later row may still be the exact lower-case
        // form.
        if (match.isEmpty() && stored.toLower() == wanted)
            match = stored;
    }
    return match.isEmpty() ? wanted : match;
}

} // namespace

QString BenutzerverwaltungDaten::gespeicherterBenutzername(const QString &name)
{
    data.ADO1Open(m_de.SQLDecrypt(stmt::Benutzer));
    return storedForm(data.ADOQuery1, QStringLiteral("benutzername"), name);
}

QString BenutzerverwaltungDaten::gespeicherterGruppenname(const QString &name)
{
    data.ADO1Open(m_de.SQLDecrypt(stmt::Gruppen));
    return storedForm(data.ADOQuery1, QStringLiteral("gruppenname"), name);
}

// Reads through ADOQuery8, so this list leaves results held in ADOQuery1 and ADOQuery2 alone.
QList<AktuelleBenutzerTreeData> BenutzerverwaltungDaten::angemeldeteBenutzer()
{
    QList<AktuelleBenutzerTreeData> out;
    Query &q = data.ADOQuery8;
    data.ADO8Open(m_de.SQLDecrypt(stmt::AktuelleBenutzer));
    for (q.first(); !q.eof(); q.next()) {
        AktuelleBenutzerTreeData r;
        r.FID = q.field(QStringLiteral("id"));
        r.FBenutzername = q.field(QStringLiteral("benutzername"));
        r.FComputername = q.field(QStringLiteral("rechnername"));
        // The login time is joined only when both parts are present; otherwise FAnmeldung stays
        // empty instead of showing half a timestamp.
        if (!q.isNull(QStringLiteral("startdatum")) && !q.isNull(QStringLiteral("startzeit")))
            r.FAnmeldung =
                q.field(QStringLiteral("startdatum")) + QLatin1Char(' ') + q.field(QStringLiteral("startzeit"));
        out << r;
    }
    return out;
}

// The statement number selects the query, and thus filter or order, but its result must carry the
// seven columns read here. The values fill the struct by position, so their order must match its
// fields.
QList<BenutzerGruppenTreeData> BenutzerverwaltungDaten::gruppen(int statement)
{
    QList<BenutzerGruppenTreeData> out;
    Query &q = data.ADOQuery1;
    data.ADO1Open(m_de.SQLDecrypt(statement));
    for (q.first(); !q.eof(); q.next())
        out << BenutzerGruppenTreeData{q.field(QStringLiteral("id")),       q.field(QStringLiteral("gruppenname")),
                                       q.field(QStringLiteral("adressen")), q.field(QStringLiteral("icdops")),
                                       q.field(QStringLiteral("service")),  q.field(QStringLiteral("ktr")),
                                       q.field(QStringLiteral("ecat"))};
    return out;
}

// Yields an empty name for a group value that is not a number, without querying the database.
QString BenutzerverwaltungDaten::gruppenname(const QString &gruppenId)
{
    int id = 0;
    if (!asId(gruppenId, &id))
        return QString();
    data.ADO2Open(m_de.SQLDecrypt(stmt::GruppeNachId), {id});
    return data.ADOQuery2.field(QStringLiteral("gruppenname"));
}

// FGruppe first holds the raw group value of the user row and is replaced by the group's name in
// the second loop.
QList<BenutzerTreeData> BenutzerverwaltungDaten::benutzer(int statement)
{
    QList<BenutzerTreeData> out;
    Query &q = data.ADOQuery1;
    data.ADO1Open(m_de.SQLDecrypt(statement));
    for (q.first(); !q.eof(); q.next())
        out << BenutzerTreeData{q.field(QStringLiteral("id")), q.field(QStringLiteral("benutzername")),
                                q.field(QStringLiteral("gruppe")), q.field(QStringLiteral("aktiviert")),
                                q.field(QStringLiteral("letzterlogin"))};
    // The group names come from the second component once the first has been read.
    for (BenutzerTreeData &b : out)
        b.FGruppe = gruppenname(b.FGruppe);
    return out;
}

QStringList BenutzerverwaltungDaten::gruppennamen()
{
    QStringList out;
    for (const BenutzerGruppenTreeData &g : gruppen(stmt::Gruppen))
        out << g.FGruppenname;
    return out;
}

bool BenutzerverwaltungDaten::gibtEsGruppen()
{
    data.ADO1Open(m_de.SQLDecrypt(stmt::GruppenIds));
    return !data.ADOQuery1.isEmpty();
}

bool BenutzerverwaltungDaten::gruppeExistiert(const QString &name)
{
    return !gruppenId(name).isEmpty();
}

// The stored spelling is looked up while the arguments are built, so its use of ADOQuery1 is over
// before the same component is opened for the id.
QString BenutzerverwaltungDaten::gruppenId(const QString &name)
{
    data.ADO1Open(m_de.SQLDecrypt(stmt::GruppeNachName), {gespeicherterGruppenname(name)});
    return data.ADOQuery1.field(QStringLiteral("id"));
}

void BenutzerverwaltungDaten::gruppeAnlegen(const QString &name, const GruppenRechte &r)
{
    data.ADO1ExecSQL(m_de.SQLDecrypt(stmt::GruppeEinfuegen),
                     {lower(name), r.adressen, r.icdops, r.service, r.ktr, r.ecat});
}

void BenutzerverwaltungDaten::gruppeAendern(const QString &id, const QString &name, const GruppenRechte &r)
{
    data.ADO1ExecSQL(m_de.SQLDecrypt(stmt::GruppeAendern),
                     {lower(name), r.adressen, r.icdops, r.service, r.ktr, r.ecat, id.toInt()});
}

// The id is bound as text here, unlike the numeric id column elsewhere, since a user's `gruppe`
// can hold non-numbers.
bool BenutzerverwaltungDaten::gruppeHatBenutzer(const QString &id)
{
    data.ADO1Open(m_de.SQLDecrypt(stmt::BenutzerDerGruppe), {id.trimmed()});
    return !data.ADOQuery1.isEmpty();
}

// Deletes the group row alone and does not look at its users; gruppeHatBenutzer has to be asked
// beforehand.
void BenutzerverwaltungDaten::gruppeLoeschen(const QString &id)
{
    data.ADO1ExecSQL(QStringLiteral("DELETE FROM v5_gruppenverwaltung WHERE id = ?"), {id.toInt()});
}

bool BenutzerverwaltungDaten::benutzerExistiert(const QString &name)
{
    data.ADO1Open(m_de.SQLDecrypt(stmt::BenutzerNachName), {gespeicherterBenutzername(name)});
    return !data.ADOQuery1.isEmpty();
}

// SettingsEncrypt takes no argument and works on TempInhalt, so the plain text must be placed
// there first and the result fetched straight after.
QString BenutzerverwaltungDaten::encipher(const QString &plain)
{
    m_main.TempInhalt = plain;
    m_de.SettingsEncrypt();
    return m_main.TempInhalt;
}

void BenutzerverwaltungDaten::benutzerAnlegen(const QString &name, const QString &passwort, const QString &gruppenId,
                                              const QString &aktiviert)
{
    const QString cipherText = encipher(passwort);
    data.ADO1ExecSQL(m_de.SQLDecrypt(stmt::BenutzerEinfuegen), {lower(name), cipherText, gruppenId, aktiviert});
}

// The password is enciphered and written on each change, so callers must pass the plain text even
// if it is unchanged; passing the stored form would encipher it twice. Status and group stand in
// the opposite order to benutzerAnlegen, and as both are strings, the compiler won't notice a
// swap.
void BenutzerverwaltungDaten::benutzerAendern(const QString &id, const QString &name, const QString &passwort,
                                              const QString &aktiviert, const QString &gruppenId)
{
    const QString cipherText = encipher(passwort);
    data.ADO1ExecSQL(m_de.SQLDecrypt(stmt::BenutzerAendern),
                     {lower(name), cipherText, aktiviert, gruppenId, id.toInt()});
}

void BenutzerverwaltungDaten::benutzerLoeschen(const QString &id)
{
    data.ADO1ExecSQL(QStringLiteral("DELETE FROM v5_benutzerverwaltung WHERE id = ?"), {id.toInt()});
}

QString BenutzerverwaltungDaten::passwort(const QString &id)
{
    data.ADO1Open(QStringLiteral("SELECT passwort FROM v5_benutzerverwaltung WHERE id = ?"), {id.toInt()});
    m_main.TempInhalt = data.ADOQuery1.field(QStringLiteral("passwort"));
    m_de.SettingsDecrypt();
    const QString plain = m_main.TempInhalt;
    // The plain text is copied out before the shared field is cleared, so it doesn't linger there.
    m_main.TempInhalt.clear();
    return plain;
}

// Returns the message for the first obstacle found, or an empty string if user management may be
// switched on. The checks narrow step by step: any account, an active account, an active account
// in a group with service rights.
QString BenutzerverwaltungDaten::aktivierungsHindernis()
{
    data.ADO1Open(QStringLiteral("SELECT id FROM v5_benutzerverwaltung"));
    if (data.ADOQuery1.isEmpty())
        return QStringLiteral(
            "Die Benutzerverwaltung konnte nicht aktiviert werden, da kein Benutzeraccount existiert.");
    data.ADO1Open(QStringLiteral("SELECT id FROM v5_benutzerverwaltung WHERE aktiviert = ?"), {QStringLiteral("j")});
    if (data.ADOQuery1.isEmpty())
        return QStringLiteral(
            "Die Benutzerverwaltung konnte nicht aktiviert werden, da kein Benutzeraccount aktiv ist.");
    // Someone must be able to log in and reach the service page to switch it off again: a deactivated
    // account of a service group does not count.
    data.ADO2Open(QStringLiteral("SELECT id FROM v5_gruppenverwaltung WHERE service = ?"), {QStringLiteral("j")});
    bool serviceUser = false;
    // ADOQuery2 walks the groups while ADOQuery1 is reopened for each one, so the two must stay
    // separate components. If groups 3 and 5 have service rights and only 5 has an active user,
    // the first pass leaves serviceUser false and the second ends the loop.
    for (data.ADOQuery2.first(); !data.ADOQuery2.eof() && !serviceUser; data.ADOQuery2.next()) {
        data.ADO1Open(QStringLiteral("SELECT id FROM v5_benutzerverwaltung WHERE gruppe = ? AND aktiviert = ?"),
                      {data.ADOQuery2.field(QStringLiteral("id")), QStringLiteral("j")});
        serviceUser = !data.ADOQuery1.isEmpty();
    }
    if (!serviceUser)
        return QStringLiteral("Die Benutzerverwaltung konnte nicht aktiviert werden, da Ihnen ein Benutzeraccount "
                              "fehlt, der Zugriff auf den Servicebereich zugewiesen bekommen hat.");
    return QString();
}

// Stores "1" or "0", not the "j" and "n" of the tables, and makes no checks itself;
// aktivierungsHindernis must be consulted before switching on.
void BenutzerverwaltungDaten::setzeAktiv(bool aktiv)
{
    SettingsStore(conn::Main).upsert(QStringLiteral("BV:Aktiv"), aktiv ? QStringLiteral("1") : QStringLiteral("0"));
}
