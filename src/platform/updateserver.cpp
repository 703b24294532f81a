#include "platform/updateserver.h"

#include "platform/inifile.h"

#include <QUrlQuery>

namespace updateserver {

QString normalise(const QString &value)
{
    QString v = value.trimmed();
    if (v.isEmpty())
        return {};
    if (!v.contains(QLatin1String("://")))
        v = QStringLiteral("http://") + v;
    while (v.endsWith(QLatin1Char('/')))
        v.chop(1);
    return v;
}

QString base(const QString &programFolder)
{
    const IniFile ini = IniFile::load(programFolder + QStringLiteral("/quendal.ini"));
    return normalise(ini.value(QStringLiteral("Pfade"), QStringLiteral("Updateserver")));
}

QUrl url(const QString &base, const QString &path, const QList<QPair<QString, QString>> &query)
{
    if (base.isEmpty())
        return {};
    QUrl u(base + path);
    if (!query.isEmpty()) {
        // QUrlQuery leaves "&", "=", "+" and "#" in values alone; encode each value completely instead.
        QStringList parts;
        for (const auto &kv : query)
            parts << QString::fromLatin1(QUrl::toPercentEncoding(kv.first)) + QLatin1Char('=') +
                         QString::fromLatin1(QUrl::toPercentEncoding(kv.second));
        u.setQuery(parts.join(QLatin1Char('&')), QUrl::StrictMode);
    }
    return u;
}

QString noConnectionText()
{
    return QStringLiteral("Es konnte keine Verbindung zum Update-Server hergestellt werden. Möglicherweise wird die "
                          "Software durch Ihre Firewall oder Ihren Proxy-Server geblockt.");
}

QString notConfiguredText()
{
    return QStringLiteral("In der Datei quendal.ini ist kein Update-Server eingetragen ([Pfade] Updateserver). Das "
                          "Online-Update ist deshalb nicht möglich.");
}

QString failureText(const HttpResult &result)
{
    if (result.status >= 400)
        return QStringLiteral("Der Update-Server hat mit einem Fehler geantwortet (HTTP-Status %1). Bitte versuchen "
                              "Sie es später noch einmal oder wenden Sie sich an den Support.")
            .arg(result.status);
    // The server was reached, but the program did not trust it: no firewall or proxy is to blame (unless it stands
    // in for the server with a certificate of its own, which the certificate's check tells the administrator).
    if (!result.certificateProblem.isEmpty())
        return QStringLiteral("Das Zertifikat des Update-Servers wurde nicht anerkannt (%1). Es wurde deshalb keine "
                              "sichere Verbindung hergestellt. Bitte lassen Sie das Zertifikat des Servers und die "
                              "Adresse des Update-Servers in der quendal.ini prüfen.")
            .arg(result.certificateProblem);
    // An answer that came but cannot be taken: too long, redirected where it may not go, of an unexpected status.
    if (result.status > 0)
        return QStringLiteral("Die Antwort des Update-Servers ist nicht zu verwenden: %1").arg(result.error);
    return noConnectionText();
}

} // namespace updateserver
