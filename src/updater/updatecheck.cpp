/*
 * Builds the addresses the updater asks for and turns the server's answers into lists, decisions
 * and link targets. parseUpdateList is the centre: it cuts the answer into records, and each
 * record yields an entry for UpdateApplier and a tree node for display, in the same order. The
 * address tests build on isWebAddress, which UpdateApplier also asks before a download. Nothing
 * here sends a request; the one state kept is the base address in UpdateServer.
 */
#include "updater/updatecheck.h"

#include "platform/text.h"
#include "platform/updateserver.h"
#include "updater/package.h"

namespace upd {

QString versionFromVers(const QString &vers)
{
    return vers.mid(0, 1) + QLatin1Char('.') + vers.mid(1, 2) + QLatin1Char('.') + vers.mid(3, 2);
}

// Integer division drops the remainder: 2047 bytes give "1 kb", and anything from 0 to 1023 gives
// "0 kb".
QString sizeText(qint64 bytes)
{
    return QString::number(bytes / 1024) + QStringLiteral(" kb");
}

UpdateList parseUpdateList(const QString &answer)
{
    UpdateList list;
    QString a = answer;
    // Reads the value after a tag up to the next ";" or the end of the record. The search starts
    // at "from" and only moves forward, so the tags must come in the order of the calls below; a
    // missing tag sets "from" to the end, and the later tags of that record come back empty too.
    auto tag = [](const QString &record, const QString &name, int &from) {
        const int at = record.indexOf(name, from);
        if (at < 0) {
            from = int(record.size());
            return QString();
        }
        const int start = at + int(name.size());
        int end = record.indexOf(QLatin1Char(';'), start);
        if (end < 0)
            end = int(record.size());
        from = start;
        return record.mid(start, end - start);
    };
    while (a.contains(QLatin1String("NEW;"))) {
        const int end = a.indexOf(QLatin1String("END;"));
        if (end >= 0 && end < a.indexOf(QLatin1String("NEW;"))) {
            a = a.mid(end + 4); // an "END;" outside a record
            continue;
        }
        if (end < 0)
            throw UpdateError(QStringLiteral("EConvertError"),
                              QStringLiteral("Die Updateliste des Servers ist unvollständig (ein Eintrag ohne END;)."));
        const QString record = a.left(end);
        a = a.mid(end + 4);
        int from = 0;
        const QString titl = tag(record, QStringLiteral("TITL:"), from);
        const QString vers = tag(record, QStringLiteral("VERS:"), from);
        const QString size = tag(record, QStringLiteral("SIZE:"), from);
        const QString path = tag(record, QStringLiteral("PATH:"), from);
        const QString file = tag(record, QStringLiteral("FILE:"), from);
        if (!text::isinteger(size))
            throw UpdateError(
                QStringLiteral("EConvertError"),
                QStringLiteral("Die Updateliste des Servers nennt keine gültige Größe für \"%1\".").arg(titl));
        list.nodes << UpdatelisteTreeData{titl, vers, sizeText(size.toLongLong())};
        const bool database = titl == QLatin1String("Datenbankupdate");
        // The entry keeps SIZE as the byte count in text form, because applyEntry compares the
        // download with it exactly; only the node above gets the rounded form.
        list.entries << arr_Updateliste{titl, path, file, size, database ? QStringLiteral("DU") : QStringLiteral("PU")};
        if (database)
            list.datenbankversion = versionFromVers(vers);
    }
    return list;
}

// Only a lone "0" blocks; an empty or different answer lets the update through.
bool releaseAllows(const QByteArray &body, bool shiftDown)
{
    return !(body.trimmed() == "0" && !shiftDown);
}

QString UpdateServer::queryPassword()
{
    return QStringLiteral("Tq8vKe2W");
}

QUrl UpdateServer::releaseUrl() const
{
    return updateserver::url(m_base, QStringLiteral("/v50/script_updateerlaubt.php"),
                             {{QStringLiteral("passwort"), queryPassword()}});
}

QUrl UpdateServer::listUrl(const QString &pv, const QString &dv, const QString &ik) const
{
    return updateserver::url(m_base, QStringLiteral("/v50/script_onlineupdate_Liste2.php"),
                             {{QStringLiteral("passwort"), queryPassword()},
                              {QStringLiteral("pv"), pv},
                              {QStringLiteral("dv"), dv},
                              {QStringLiteral("ik"), ik}});
}

QUrl UpdateServer::newsUrl() const
{
    return updateserver::url(m_base, QStringLiteral("/v50/news2.htm"));
}

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// A missing port counts as the scheme's default, so https without a port equals https with 443.
// Only the first address needs the full test, as the second must match its scheme and host.
bool sameServer(const QUrl &a, const QUrl &b)
{
    const QString scheme = a.scheme().toLower();
    const int port = scheme == QLatin1String("https") ? 443 : 80;
    return isWebAddress(a) && scheme == b.scheme().toLower() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(port) == b.port(port);
}

// On a page under /v50/ the link "neu.htm" leads to /v50/neu.htm on the same host. Without a
// usable page address a relative link has no host and gives an empty URL.
QUrl newsLinkTarget(const QUrl &newsPage, const QUrl &link)
{
    const QUrl target = newsPage.isValid() && !newsPage.isEmpty() ? newsPage.resolved(link) : link;
    return isWebAddress(target) ? target : QUrl();
}

} // namespace upd
