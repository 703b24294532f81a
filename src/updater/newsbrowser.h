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
    // the page's own server are fetched; fetch must keep to it through redirects as well. A page whose layout would
    // cost more than the bound below is shown as its plain text, without pictures.
    void showPage(const QString &html, const QUrl &address, const std::function<QByteArray(const QUrl &)> &fetch);

    // What laying a page out costs grows with its elements and their text, and doubles with every table they stand
    // in: Qt lays out a table's content more than once to find its widths, so a small page of twenty nested tables
    // takes hours. It grows as well with the cells of each table's grid, which cells spanning many rows and columns
    // make large from a few bytes. The weight of a page counts each element, each 256 characters of text and each
    // cell of a table's grid (its rows times its columns, spans included), as 2 to the power of the tables around
    // it; read from the page's text before anything is laid out.
    static qint64 layoutWeight(const QString &html);
    // About a second of layout on a slow machine.
    static constexpr qint64 kMaxLayoutWeight = 40000;
    // The page's text without its markup: a line for each block (paragraph, row, item, heading), entities decoded,
    // script and style left out.
    static QString plainText(const QString &html);
    // The addresses the page refers to, resolved against its own address, in the order they occur.
    static QList<QUrl> referencedResources(const QString &html, const QUrl &address);

    QVariant loadResource(int type, const QUrl &name) override;

private:
    QHash<QUrl, QByteArray> m_resources;
};

} // namespace upd
