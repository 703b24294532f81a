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

} // namespace updateserver
