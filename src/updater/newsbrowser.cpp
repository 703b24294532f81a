#include "updater/newsbrowser.h"

#include "updater/updatecheck.h"

#include <QTextDocument>
#include <QTextFormat>

namespace upd {
namespace {

// Notes what a page asks for while it is read (its style sheets), without fetching anything.
class Recorder : public QTextDocument {
public:
    QList<QUrl> asked;

protected:
    QVariant loadResource(int, const QUrl &name) override
    {
        asked << name;
        return {};
    }
};

// The page's document: QTextDocument itself would read a local file that the page names.
class NewsDocument : public QTextDocument {
public:
    NewsDocument(NewsBrowser *browser) : QTextDocument(browser), m_browser(browser) {}

protected:
    QVariant loadResource(int type, const QUrl &name) override { return m_browser->loadResource(type, name); }

private:
    NewsBrowser *m_browser;
};

} // namespace

NewsBrowser::NewsBrowser(QWidget *parent) : QTextBrowser(parent)
{
    setDocument(new NewsDocument(this));
}

QList<QUrl> NewsBrowser::referencedResources(const QString &html, const QUrl &address)
{
    Recorder doc;
    doc.setBaseUrl(address);
    doc.setHtml(html);
    QList<QUrl> out;
    auto add = [&](const QUrl &url) {
        const QUrl resolved = address.resolved(url);
        if (!url.isEmpty() && !out.contains(resolved))
            out << resolved;
    };
    for (const QUrl &u : std::as_const(doc.asked))
        add(u);
    // Pictures are asked for only when the page is laid out or painted: their names stand in the formats.
    for (const QTextFormat &f : doc.allFormats()) {
        if (f.isImageFormat())
            add(QUrl(f.toImageFormat().name()));
        if (f.hasProperty(QTextFormat::BackgroundImageUrl))
            add(QUrl(f.stringProperty(QTextFormat::BackgroundImageUrl)));
    }
    return out;
}

void NewsBrowser::showPage(const QString &html, const QUrl &address,
                           const std::function<QByteArray(const QUrl &)> &fetch)
{
    m_resources.clear();
    int fetched = 0;
    qint64 bytes = 0;
    for (const QUrl &url : referencedResources(html, address)) {
        if (!sameServer(url, address) || fetched >= kMaxResources || bytes > kMaxResourceBytes)
            continue;
        ++fetched;
        const QByteArray body = fetch(url);
        bytes += body.size();
        if (!body.isEmpty() && bytes <= kMaxResourceBytes)
            m_resources.insert(url, body);
    }
    document()->setBaseUrl(address);
    setHtml(html);
}

QVariant NewsBrowser::loadResource(int, const QUrl &name)
{
    // Only what was fetched for the page: QTextBrowser and QTextDocument would read local files.
    const auto it = m_resources.constFind(document()->baseUrl().resolved(name));
    return it == m_resources.constEnd() ? QVariant() : QVariant(*it);
}

} // namespace upd
