#pragma once
// The news page of the update server, shown without a web engine. What the page refers to (pictures, style sheets)
// is fetched from the update server before the page is shown; nothing comes from another host or a local file.
#include <QHash>
#include <QTextBrowser>
#include <QUrl>

#include <functional>

namespace upd {

class NewsBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit NewsBrowser(QWidget *parent = nullptr);

    // At most this many pictures and style sheets of one page are fetched, and of this many bytes together.
    static constexpr int kMaxResources = 50;
    static constexpr qint64 kMaxResourceBytes = 8 * 1024 * 1024;

    // Shows the page found at address; fetch returns the body found at an address (empty: none). Only addresses on
    // the page's own server are fetched; fetch must keep to it through redirects as well.
    void showPage(const QString &html, const QUrl &address, const std::function<QByteArray(const QUrl &)> &fetch);
    // The addresses the page refers to, resolved against its own address, in the order they occur.
    static QList<QUrl> referencedResources(const QString &html, const QUrl &address);

    QVariant loadResource(int type, const QUrl &name) override;

private:
    QHash<QUrl, QByteArray> m_resources;
};

} // namespace upd
