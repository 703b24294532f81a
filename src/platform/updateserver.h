#pragma once
// Where the update server lives. Both programs read it from quendal.ini in the program folder:
//   [Pfade]
//   Updateserver=http://updates.example.org
// (scheme optional, a port may follow the host). No value means no server: every request to it fails, and the
// checks report the server as unreachable.
#include "platform/http.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace updateserver {

// The configured base address without a trailing "/", or "" when none is configured.
QString base(const QString &programFolder);
// A normalised base address from a setting value ("host:port" gets "http://").
QString normalise(const QString &value);
// base + path with the query keys in order; values are URL-encoded. An empty base gives an invalid URL.
QUrl url(const QString &base, const QString &path, const QList<QPair<QString, QString>> &query = {});

// What the user is told when a request to the update server failed, by what happened: the server answered with an
// error status, or with an answer that cannot be used, or its certificate was not accepted (https), or it did not
// answer at all. Only the last may be the doing of a firewall or a proxy, and only it says so.
QString failureText(const HttpResult &result);
QString noConnectionText();
// No server in quendal.ini: nothing was asked.
QString notConfiguredText();

} // namespace updateserver
