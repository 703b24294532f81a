/*
 * Talks to the update server in two jobs and keeps the proxy and automatic-check settings those
 * requests depend on. Requests go through one GET routine, which takes the proxy from the shared
 * state and remembers a time-out or cancellation until the next job begins. The release check
 * reports through flags in that same state, so each job clears the flags first and reads them
 * afterwards. A job that ends in HandOver has passed both the server's answer and the release
 * check. On the settings side, fields are checked, stored, read back and converted into a client
 * proxy by separate functions.
 */
#include "jobs/onlineupdate.h"

#include "platform/cipher.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/query.h"
#include "platform/settingsstore.h"
#include "platform/shell.h"
#include "platform/updateserver.h"

namespace onlineupdate {

namespace {

// Blanks and control characters go at both ends, as the server's answers may carry line ends and padding.
QString trimmedAnswer(const QByteArray &body)
{
    // Latin-1 maps each byte to one character, so positions match the bytes received and no byte
    // is rejected. An answer of " 0\r\n" comes out as "0".
    QString s = QString::fromLatin1(body);
    qsizetype start = 0, end = s.size();
    while (start < end && s.at(start).unicode() <= 0x20)
        ++start;
    // Stopping at start matters for an answer made up of blanks alone: start has already reached
    // the end, and the result is empty.
    while (end > start && s.at(end - 1).unicode() <= 0x20)
        --end;
    return s.mid(start, end - start);
}

} // namespace

QString keineVerbindungText()
{
    return updateserver::noConnectionText();
}

QString keineFreigabeText()
{
    return QStringLiteral("Das Onlineupdate wurde kurzzeitig aufgrund von Servicearbeiten deaktiviert. Bitte "
                          "versuchen Sie es zu einem späteren Zeitpunkt nochmal.");
}

QString neuesUpdateText()
{
    return QStringLiteral(
        "Es ist ein neues Update im Internet verfügbar. Sie sollten Ihre Datenbestände aktualisieren.");
}

QString uploadDate(const QString &stored)
{
    // Cuts by position without checking: "31.12.1999" gives "1999-12-31", while an empty text
    // gives "--".
    return stored.mid(6, 4) + QLatin1Char('-') + stored.mid(3, 2) + QLatin1Char('-') + stored.mid(0, 2);
}

HttpResult Client::get(const QString &script, const QList<QPair<QString, QString>> &keys)
{
    // Both jobs clear this memory at their start; without that, one time-out would block later
    // jobs of the same client as well. Other failures, such as an error answer from the server,
    // are not remembered, so the next request is tried normally.
    if (m_unanswered.timedOut || m_unanswered.cancelled)
        return m_unanswered;
    // The password goes first and the caller's keys follow in the order given.
    QList<QPair<QString, QString>> query{{QStringLiteral("passwort"), Passwort}};
    query += keys;
    const QUrl url = updateserver::url(server, QStringLiteral("/v50/") + script, query);
    if (!url.isValid()) {
        HttpResult none;
        none.error = updateserver::notConfiguredText();
        return none;
    }
    HttpClient client;
    client.setTimeout(timeoutMs);
    client.setProxy(state->proxy);
    if (cancelled)
        client.setCancel(cancelled);
    HttpResult r = client.get(url);
    if (r.timedOut || r.cancelled)
        m_unanswered = r;
    return r;
}

// Sets KeineFreigabe or FehlerInOU but clears neither, so the caller must reset both beforehand. A
// cancelled request sets FehlerInOU too; callers therefore have to test for the cancellation
// before they look at the flags.
void Client::PruefenUpdatefreigegeben(job::Context &ctx)
{
    const HttpResult r = get(QStringLiteral("script_updateerlaubt.php"));
    if (!r.ok) {
        // The user who cancelled the wait knows why nothing happens.
        if (!r.cancelled)
            ctx.error(fehlerText(r));
        state->FehlerInOU = true;
        return;
    }
    // Read once the answer is in, so the key counts if it is down at that moment, not when the job
    // started.
    state->Shiftgedrueckt = shiftHeld ? shiftHeld() : shell::KeyPressed(shell::VK_LSHIFT);
    // Only an exact "0" after trimming is a refusal. Any other successful answer, an empty one
    // included, lets the update go on.
    if (trimmedAnswer(r.body) == QLatin1String("0") && !state->Shiftgedrueckt) {
        if (fields->Updateart != QLatin1String("AutomatischePruefung"))
            ctx.warning(keineFreigabeText());
        state->KeineFreigabe = true;
    }
}

void Client::BHFBTRUebertragung(job::Context &ctx)
{
    ctx.setStepText(QStringLiteral("Entferne Einträge"));
    qint64 last = 0;
    try {
        Query q(connection);
        // The ascending order is what makes the deletion below correct: it removes everything up
        // to the last id sent, so no unsent row may have a smaller id.
        q.open(QStringLiteral("SELECT * FROM v5_benutzerhistory ORDER BY id") + Dialect(connection).limit(100));
        ctx.setStepPosition(0);
        ctx.setStepMaximum(q.recordCount());
        int sent = 0;
        for (q.first(); !q.eof(); q.next()) {
            const HttpResult r = get(QStringLiteral("script_onlineupdate_log.php"),
                                     {{QStringLiteral("a"), q.field(QStringLiteral("rechnerguid"))},
                                      {QStringLiteral("b"), q.field(QStringLiteral("rechnername"))},
                                      {QStringLiteral("c"), fields->LokalIK},
                                      {QStringLiteral("d"), q.field(QStringLiteral("authentifikation"))},
                                      {QStringLiteral("e"), QString()},
                                      {QStringLiteral("f"), uploadDate(q.field(QStringLiteral("startdatum")))},
                                      {QStringLiteral("g"), q.field(QStringLiteral("startzeit"))},
                                      {QStringLiteral("h"), uploadDate(q.field(QStringLiteral("endedatum")))},
                                      {QStringLiteral("i"), q.field(QStringLiteral("endezeit"))},
                                      {QStringLiteral("j"), QString()}});
            if (!r.ok)
                break;
            // Advanced only after a successful request. With ids 4, 7 and 9 and a failure at 9,
            // last stays 7: rows 4 and 7 are deleted and 9 waits for the next upload. If the first
            // request fails, last stays 0.
            last = q.value(QStringLiteral("id")).toLongLong();
            ctx.setStepPosition(++sent);
        }
    } catch (const DbError &) {
        // The upload is a side task of the online update: what was sent so far still goes below.
    }
    try {
        // If this fails, the rows stay and are sent again next time; the job itself carries on.
        db::exec(connection, QStringLiteral("DELETE FROM v5_benutzerhistory WHERE id <= ?"), {last});
    } catch (const DbError &) {
    }
}

job::End Client::automatischePruefung(job::Context &ctx)
{
    m_unanswered = {};
    // The user's proxy counts for the check at start as well, not only once the service page applied it.
    if (!state->proxyApplied && storedProxy)
        state->proxy = storedProxy();
    ctx.setCaption(QStringLiteral("Prüfen auf neue Updates..."));
    const HttpResult r = get(QStringLiteral("script_updatecheck.php"),
                             {{QStringLiteral("pv"), fields->LokalPV}, {QStringLiteral("dv"), fields->LokalDV}});
    // Tested before the general failure, because a cancelled request would otherwise be shown to
    // the user as an error.
    if (r.cancelled)
        return job::End::Cancelled;
    if (!r.ok) {
        ctx.error(fehlerText(r));
        return job::End::Return;
    }
    // An empty answer means there is nothing to offer, and the job ends without a message.
    if (trimmedAnswer(r.body).isEmpty())
        return job::End::Return;
    // The state outlives the job, so a refusal or failure from an earlier run would otherwise stop
    // this one.
    state->KeineFreigabe = false;
    state->FehlerInOU = false;
    PruefenUpdatefreigegeben(ctx);
    if (m_unanswered.cancelled)
        return job::End::Cancelled;
    if (state->KeineFreigabe || state->FehlerInOU)
        return job::End::Return;
    ctx.warning(neuesUpdateText());
    return job::End::HandOver;
}

QString Client::fehlerText(const HttpResult &r) const
{
    return server.isEmpty() ? updateserver::notConfiguredText() : updateserver::failureText(r);
}

job::End Client::serverauthentifizierung(job::Context &ctx)
{
    m_unanswered = {};
    state->FehlerInOU = false;
    // Without a server nobody is asked, and the finished runs stay for an upload that can reach one.
    if (server.isEmpty()) {
        ctx.error(updateserver::notConfiguredText());
        state->FehlerInOU = true;
        return job::End::Return;
    }
    ctx.setCaption(QStringLiteral("aktuelle Updater-Version wird gesucht..."));
    ctx.setStepText(QStringLiteral("Updatevorbereitung"));
    ctx.setOverallMaximum(10);
    ctx.setOverallPosition(1);
    ctx.setOverallText(QString());
    // Runs before the release check, so finished runs are uploaded even when updates are refused.
    // A time-out or cancellation in here is remembered, and the release check then fails at once
    // without a request of its own.
    BHFBTRUebertragung(ctx);
    state->KeineFreigabe = false;
    PruefenUpdatefreigegeben(ctx);
    if (m_unanswered.cancelled)
        return job::End::Cancelled;
    // No message here: the release check has already told the user why it stopped.
    if (state->KeineFreigabe || state->FehlerInOU)
        return job::End::Return;
    ctx.setStepPosition(0);
    ctx.setOverallPosition(5);
    ctx.setOverallText(QString());
    ctx.setStepText(QStringLiteral("Prüfe Berechtigungen"));
    return job::End::HandOver;
}

QString proxyUnvollstaendigText()
{
    return QStringLiteral("Es fehlen die Angaben für den Server und/oder des Portes für den Proxyserver. Die "
                          "Proxyanmeldung wird deaktiviert.");
}

QString proxyFehler(const ProxyFields &f)
{
    if (!f.aktiv)
        return {};
    bool ok = false;
    // The whole trimmed text must be a number: " 8080 " passes, "80a" fails the conversion, and
    // "0" converts but falls below the range. With the proxy off the port is not looked at, so
    // unfinished entries can still be stored.
    const int port = f.port.trimmed().toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        return QStringLiteral("Der Port des Proxyservers muss eine ganze Zahl zwischen 1 und 65535 sein.");
    return {};
}

void storeProxy(const QString &connection, const ProxyFields &f)
{
    const SettingsStore s(connection);
    // One write transaction keeps the settings together, so a new server is not saved beside an
    // old port when a later write fails.
    db::Transaction tx(connection, db::Transaction::Lock::Write);
    s.upsert(QStringLiteral("OU:PServer"), f.server);
    s.upsert(QStringLiteral("OU:PPort"), f.port);
    s.upsert(QStringLiteral("OU:PUser"), f.user);
    s.upsert(QStringLiteral("OU:PPass"), cipher::encrypt(f.password));
    s.upsert(QStringLiteral("OU:PAktiv"), f.aktiv ? QStringLiteral("Ja") : QStringLiteral("Nein"));
    s.insertIfMissing(QStringLiteral("OU:PCrypt"), QStringLiteral("1"));
    tx.commit();
}

ProxyFields readProxy(const QString &connection)
{
    const SettingsStore s(connection);
    ProxyFields f;
    f.aktiv = s.value(QStringLiteral("OU:PAktiv")) == QLatin1String("Ja");
    f.server = s.value(QStringLiteral("OU:PServer"));
    f.port = s.value(QStringLiteral("OU:PPort"));
    f.user = s.value(QStringLiteral("OU:PUser"));
    const QString stored = s.value(QStringLiteral("OU:PPass"));
    // An empty entry is not handed to the decipher routine; it simply means no password.
    f.password = stored.isEmpty() ? QString() : cipher::decrypt(stored);
    return f;
}

HttpProxy httpProxy(const ProxyFields &f)
{
    HttpProxy p;
    // Fields come here from the database as well as from the tab, so the port is checked again;
    // after that the conversion below cannot fail.
    if (!f.aktiv || f.server.trimmed().isEmpty() || !proxyFehler(f).isEmpty())
        return p;
    p.active = true;
    p.host = f.server.trimmed();
    p.port = f.port.trimmed().toInt();
    p.user = f.user;
    p.password = f.password;
    return p;
}

void storeAutomatic(const QString &connection, bool on)
{
    SettingsStore(connection).upsert(QStringLiteral("OU:AUTO"), on ? QStringLiteral("1") : QStringLiteral("0"));
}

void storeInterval(const QString &connection, bool on, int index)
{
    db::Transaction tx(connection, db::Transaction::Lock::Write);
    // Joins the transaction opened above, so the switch and the interval change together.
    storeAutomatic(connection, on);
    SettingsStore(connection).upsert(QStringLiteral("OU:INTER"), QString::number(index));
    tx.commit();
}

} // namespace onlineupdate
