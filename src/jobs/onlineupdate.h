#pragma once
// What quendal asks the update server: whether a newer update is offered (the start-up check), whether online
// updates may run at present (the release check), and the upload of its finished runs (the usage upload). It
// downloads nothing itself: when an update is to be installed, its jobs end in the hand-over to the updater.
//
// Also the proxy and automatic-check settings of the service page's tab "Update/Import": stored by key in
// v5_einstellungen, read back for the start-up check, and turned into the HTTP client's proxy.
#include "app/mainfields.h"
#include "platform/http.h"
#include "platform/jobcontext.h"

#include <QPair>
#include <QString>

#include <functional>
#include <optional>

namespace onlineupdate {

// The query password every request of both programs carries.
inline const QString Passwort = QStringLiteral("Tq8vKe2W");

QString keineVerbindungText();
QString keineFreigabeText();
QString neuesUpdateText();

// The results of the release check and the proxy the client uses; they last from job to job for the whole run.
struct State {
    bool KeineFreigabe = false;  // the server refuses online updates at present
    bool FehlerInOU = false;     // the release request failed
    bool Shiftgedrueckt = false; // the left Shift key overrode a refusal
    HttpProxy proxy;             // set by the service page's button (or read from the settings for the start-up)
    bool proxyApplied = false;   // the service page has given the client its proxy in this run
};

// "DD.MM.YYYY" as the upload sends it: "YYYY-MM-DD" (characters 7-10, 4-5, 1-2).
QString uploadDate(const QString &stored);

struct Client {
    QString server;     // base address of the update server ("" = none configured: every request fails)
    QString connection; // the main database
    State *state = nullptr;
    const MainFields *fields = nullptr; // LokalIK, LokalPV, LokalDV, Updateart
    // The left Shift key is held down.
    std::function<bool()> shiftHeld;
    int timeoutMs = 20000;
    // The job window's "Abbrechen" was pressed: a request waiting for the server ends at once, and the job with it.
    std::function<bool()> cancelled;
    // The proxy of the start-up check when the service page has given none in this run.
    std::function<HttpProxy()> storedProxy;

    // One GET of a script below /v50/ with the password and the keys in order; a time-out is a failure. Once a
    // request of this client got no answer in time, or was cancelled, the later ones fail at once without asking:
    // a silent server costs the user one time-out, not one per request.
    HttpResult get(const QString &script, const QList<QPair<QString, QString>> &keys = {});

    // The release check; silent about a refusal when the running job is the start-up check.
    void PruefenUpdatefreigegeben(job::Context &ctx);
    // Sends the 100 oldest finished runs and deletes those sent before the first failure. Never throws.
    void BHFBTRUebertragung(job::Context &ctx);

    // Job "AutomatischePruefung".
    job::End automatischePruefung(job::Context &ctx);
    // Job "Serverauthentifizierung".
    job::End serverauthentifizierung(job::Context &ctx);

private:
    // What the user is told about a failed request.
    QString fehlerText(const HttpResult &r) const;

    HttpResult m_unanswered; // the request that timed out or was cancelled, when one did
};

// The settings of the tab "Update/Import" as its fields hold them.
struct ProxyFields {
    bool aktiv = false;
    QString server, port, user, password;
};

// Checks the proxy fields before anything is stored: with the proxy on, the port must be a whole number from 1 to
// 65535. Returns the message to show, or "" when the fields can be used.
QString proxyFehler(const ProxyFields &f);
QString proxyUnvollstaendigText();
// Stores "OU:PServer", "OU:PPort", "OU:PUser", "OU:PPass" (enciphered), "OU:PAktiv" and, once, "OU:PCrypt".
void storeProxy(const QString &connection, const ProxyFields &f);
// The stored proxy settings, the password deciphered (nothing stored: proxy off).
ProxyFields readProxy(const QString &connection);
// The client's proxy from the fields: off unless switched on with a server and a valid port.
HttpProxy httpProxy(const ProxyFields &f);
// "OU:AUTO" ("1"/"0"), and with the interval also "OU:INTER" (the entry's index).
void storeAutomatic(const QString &connection, bool on);
void storeInterval(const QString &connection, bool on, int index);

} // namespace onlineupdate
