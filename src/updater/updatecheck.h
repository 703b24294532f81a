#pragma once
// The update server's answers: the release switch, the list of offered updates and the reachability test.
#include "platform/http.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <tuple>

namespace upd {

// One offered update.
struct arr_Updateliste {
    QString Bezeichnung;
    QString Pfad;
    QString Datei;
    QString Groesse;
    QString Art; // "DU" database update, "PU" program update
};

// Node data of tree_Updateliste.
struct UpdatelisteTreeData {
    QString FBezeichnung;
    QString FVersion;
    QString FGroesse;
    auto fields() const { return std::tie(FBezeichnung, FVersion, FGroesse); }
};

struct UpdateList {
    QList<arr_Updateliste> entries;
    QList<UpdatelisteTreeData> nodes;
    QString datenbankversion; // from the last "Datenbankupdate" record, else empty
};

// Parses the list script's answer; throws UpdateError on a record without "END;" or a SIZE that is no number.
UpdateList parseUpdateList(const QString &answer);
// VERS "60012" -> "6.00.12".
QString versionFromVers(const QString &vers);
// Whole kilobytes: "2048" -> "2 kb".
QString sizeText(qint64 bytes);
// False when the release switch answered "0" (blanks and line breaks around it ignored) and Shift is not held.
bool releaseAllows(const QByteArray &body, bool shiftDown);

// An http or https address with a host: the only kind of address taken from the update server.
bool isWebAddress(const QUrl &url);
// Whether two addresses are on the same server: scheme, host and port.
bool sameServer(const QUrl &a, const QUrl &b);

// Where a link of the news page leads: resolved against the page's own address, and only to a web page (http or
// https); an empty URL for anything else (a local file, "file:", "javascript:", a mail address).
QUrl newsLinkTarget(const QUrl &newsPage, const QUrl &link);

// The three addresses under /v50/ of the configured server.
class UpdateServer {
public:
    explicit UpdateServer(const QString &base) : m_base(base) {}
    bool configured() const { return !m_base.isEmpty(); }
    QString base() const { return m_base; }
    QUrl releaseUrl() const;
    QUrl listUrl(const QString &pv, const QString &dv, const QString &ik) const;
    QUrl newsUrl() const;

    static QString queryPassword();

private:
    QString m_base;
};

} // namespace upd
