#include "updater/newsbrowser.h"

#include "updater/updatecheck.h"

#include <QTextDocument>
#include <QTextFormat>

#include <map>
#include <vector>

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

namespace {

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char(':');
}

// One tag of a page: where it ends, its name in lower case, whether it closes an element.
struct Tag {
    qsizetype end = -1;       // after its ">", or -1 when it is no tag
    qsizetype attributes = 0; // where its attributes begin, after the name
    QString name;
    bool closing = false;
    bool selfClosing = false;
};

Tag tagAt(const QString &html, qsizetype at)
{
    Tag t;
    qsizetype i = at + 1;
    if (i < html.size() && html[i] == QLatin1Char('/')) {
        t.closing = true;
        ++i;
    }
    const qsizetype nameStart = i;
    while (i < html.size() && isNameChar(html[i]))
        ++i;
    if (i == nameStart || !html[nameStart].isLetter())
        return t;
    t.name = html.mid(nameStart, i - nameStart).toLower();
    t.attributes = i;
    // The attributes up to the ">", which a quoted value may hold.
    QChar quote;
    for (; i < html.size(); ++i) {
        const QChar c = html[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('>')) {
            t.selfClosing = i > at && html[i - 1] == QLatin1Char('/');
            t.end = i + 1;
            return t;
        }
    }
    t.end = html.size();
    return t;
}

// Where the content of a script or style element ends: at its closing tag.
qsizetype rawTextEnd(const QString &html, qsizetype from, const QString &name)
{
    const qsizetype close = html.indexOf(QStringLiteral("</") + name, from, Qt::CaseInsensitive);
    return close < 0 ? html.size() : close;
}

// The rows or columns a table cell spans, as its attribute "rowspan" or "colspan" says: 1 without one. A value
// that starts with digits counts with them, whatever follows (more, never less, than Qt takes it for).
qint64 spanOf(const QString &html, const Tag &tag, QLatin1String attribute)
{
    const QStringView inside = QStringView(html).mid(tag.attributes, qMax<qsizetype>(0, tag.end - tag.attributes));
    qsizetype at = 0;
    while ((at = inside.indexOf(attribute, at, Qt::CaseInsensitive)) >= 0) {
        const bool alone = at == 0 || !isNameChar(inside[at - 1]);
        at += attribute.size();
        if (!alone || (at < inside.size() && isNameChar(inside[at])))
            continue;
        const auto skipBlanks = [&] {
            while (at < inside.size() && inside[at].isSpace())
                ++at;
        };
        skipBlanks();
        if (at >= inside.size() || inside[at] != QLatin1Char('='))
            return 1;
        ++at;
        skipBlanks();
        if (at < inside.size() && (inside[at] == QLatin1Char('"') || inside[at] == QLatin1Char('\'')))
            ++at;
        skipBlanks();
        if (at < inside.size() && inside[at] == QLatin1Char('+'))
            ++at;
        qint64 n = 0;
        for (; at < inside.size() && inside[at].isDigit(); ++at)
            n = qMin<qint64>(n * 10 + inside[at].digitValue(), qint64(1) << 30);
        return qMax<qint64>(1, n);
    }
    return 1;
}

// Walks a page: text runs and tags in order, comments, script and style left out.
template <class Text, class Element> void walk(const QString &html, Text &&text, Element &&element)
{
    qsizetype i = 0;
    while (i < html.size()) {
        const qsizetype lt = html.indexOf(QLatin1Char('<'), i);
        if (lt < 0) {
            text(QStringView(html).mid(i));
            return;
        }
        if (lt > i)
            text(QStringView(html).mid(i, lt - i));
        if (QStringView(html).mid(lt, 4) == QLatin1String("<!--")) {
            const qsizetype end = html.indexOf(QStringLiteral("-->"), lt + 4);
            i = end < 0 ? html.size() : end + 3;
            continue;
        }
        const Tag tag = tagAt(html, lt);
        if (tag.end < 0) {
            // A "<" that begins no tag (a declaration, a stray sign) is text, up to its ">" at most.
            const qsizetype gt = html.indexOf(QLatin1Char('>'), lt);
            if (html.size() > lt + 1 && (html[lt + 1] == QLatin1Char('!') || html[lt + 1] == QLatin1Char('?')))
                i = gt < 0 ? html.size() : gt + 1;
            else {
                text(QStringView(html).mid(lt, 1));
                i = lt + 1;
            }
            continue;
        }
        element(tag);
        i = tag.end;
        if (!tag.closing && (tag.name == QLatin1String("script") || tag.name == QLatin1String("style")))
            i = rawTextEnd(html, i, tag.name);
    }
}

// The grid Qt makes of a table, as far as it has been read: a row for each "tr", and in each row the columns of its
// cells plus those that cells of the rows above hold with their "rowspan". Qt starts a row's first cell right of
// those columns, so rows of cells that span many rows and columns push each other ever further right: sixty such
// rows make a grid of millions of cells, all of which the layout goes through.
struct Grid {
    qint64 rows = 0;
    qint64 columns = 0; // of the widest row
    qint64 inRow = 0;   // columns of the current row
    bool rowOpen = false;
    qint64 heldAbove = 0;               // columns held by cells of rows above that reach into the current row
    std::map<qint64, qint64> heldUntil; // the row where cells stop holding their columns -> how many columns
    std::vector<std::pair<qint64, qint64>> reaching; // the current row's cells that reach further down

    void startRow()
    {
        endRow();
        rowOpen = true;
        ++rows;
        while (!heldUntil.empty() && heldUntil.begin()->first < rows) {
            heldAbove -= heldUntil.begin()->second;
            heldUntil.erase(heldUntil.begin());
        }
        inRow = heldAbove;
    }
    void cell(qint64 rowSpan, qint64 colSpan)
    {
        if (!rowOpen)
            startRow();
        inRow = qMin(inRow + colSpan, qint64(1) << 50);
        if (rowSpan > 1)
            reaching.emplace_back(qMin(rows + rowSpan - 1, qint64(1) << 50), colSpan);
    }
    void endRow()
    {
        if (!rowOpen)
            return;
        rowOpen = false;
        columns = qMax(columns, inRow);
        for (const auto &[until, span] : reaching) {
            heldUntil[until] += span;
            heldAbove = qMin(heldAbove + span, qint64(1) << 50);
        }
        reaching.clear();
    }
    // The cells of the grid, once the table has ended.
    qint64 cells()
    {
        endRow();
        if (rows == 0 || columns == 0)
            return 0;
        return columns > (qint64(1) << 50) / rows ? qint64(1) << 50 : rows * columns;
    }
};

} // namespace

qint64 NewsBrowser::layoutWeight(const QString &html)
{
    constexpr qint64 most = qint64(1) << 50;
    qint64 weight = 0;
    // The tables around, innermost last; past 40 the page is over any bound anyway, and their grids are not kept.
    std::vector<Grid> tables;
    qsizetype deeper = 0;
    // 2 to the power of the tables around.
    const auto unit = [&] { return qint64(1) << qMin<qsizetype>(qsizetype(tables.size()) + deeper, 40); };
    const auto add = [&](qint64 count) {
        const qint64 u = unit();
        weight = count >= (most - weight) / u ? most : weight + count * u;
    };
    // A table that ends counts its grid, laid out as often as its content is.
    const auto endTable = [&] {
        add(tables.back().cells());
        tables.pop_back();
    };
    walk(
        html,
        [&](QStringView text) {
            if (!text.trimmed().isEmpty())
                add(text.size() / 256 + 1);
        },
        [&](const Tag &tag) {
            if (tag.closing) {
                if (deeper > 0 && tag.name == QLatin1String("table"))
                    --deeper;
                else if (deeper > 0 || tables.empty())
                    return;
                else if (tag.name == QLatin1String("table"))
                    endTable();
                else if (tag.name == QLatin1String("tr"))
                    tables.back().endRow();
                return;
            }
            add(1);
            if (tag.name == QLatin1String("table") && !tag.selfClosing) {
                if (tables.size() < 40)
                    tables.emplace_back();
                else
                    ++deeper;
            } else if (deeper > 0 || tables.empty()) {
                return;
            }
            if (tag.name == QLatin1String("tr"))
                tables.back().startRow();
            else if (tag.name == QLatin1String("td") || tag.name == QLatin1String("th"))
                tables.back().cell(spanOf(html, tag, QLatin1String("rowspan")),
                                   spanOf(html, tag, QLatin1String("colspan")));
        });
    while (!tables.empty())
        endTable();
    return weight;
}

QString NewsBrowser::plainText(const QString &html)
{
    static const QStringList blocks = {QStringLiteral("p"),   QStringLiteral("br"),    QStringLiteral("div"),
                                       QStringLiteral("tr"),  QStringLiteral("li"),    QStringLiteral("table"),
                                       QStringLiteral("ul"),  QStringLiteral("ol"),    QStringLiteral("h1"),
                                       QStringLiteral("h2"),  QStringLiteral("h3"),    QStringLiteral("h4"),
                                       QStringLiteral("h5"),  QStringLiteral("h6"),    QStringLiteral("hr"),
                                       QStringLiteral("pre"), QStringLiteral("title"), QStringLiteral("blockquote")};
    QString out;
    QString line;
    const auto endLine = [&] {
        const QString l = line.simplified();
        if (!l.isEmpty())
            out += l + QLatin1Char('\n');
        line.clear();
    };
    walk(
        html,
        [&](QStringView text) {
            line += text;
            line += QLatin1Char(' ');
        },
        [&](const Tag &tag) {
            if (blocks.contains(tag.name))
                endLine();
            else if (tag.name == QLatin1String("td") || tag.name == QLatin1String("th"))
                line += QLatin1Char(' ');
        });
    endLine();
    // The entities a page writes most; others stay as written.
    static const QList<QPair<QString, QString>> entities = {
        {QStringLiteral("&nbsp;"), QStringLiteral(" ")},  {QStringLiteral("&lt;"), QStringLiteral("<")},
        {QStringLiteral("&gt;"), QStringLiteral(">")},    {QStringLiteral("&quot;"), QStringLiteral("\"")},
        {QStringLiteral("&#39;"), QStringLiteral("'")},   {QStringLiteral("&apos;"), QStringLiteral("'")},
        {QStringLiteral("&auml;"), QStringLiteral("ä")},  {QStringLiteral("&ouml;"), QStringLiteral("ö")},
        {QStringLiteral("&uuml;"), QStringLiteral("ü")},  {QStringLiteral("&Auml;"), QStringLiteral("Ä")},
        {QStringLiteral("&Ouml;"), QStringLiteral("Ö")},  {QStringLiteral("&Uuml;"), QStringLiteral("Ü")},
        {QStringLiteral("&szlig;"), QStringLiteral("ß")}, {QStringLiteral("&euro;"), QStringLiteral("€")}};
    for (const auto &e : entities)
        out.replace(e.first, e.second);
    // "&amp;" last, so that "&amp;lt;" stays "&lt;".
    out.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return out;
}

void NewsBrowser::showPage(const QString &html, const QUrl &address,
                           const std::function<QByteArray(const QUrl &)> &fetch)
{
    m_resources.clear();
    document()->setBaseUrl(address);
    // A page over the bound is never given to the layout: its text is shown, and nothing of it is fetched.
    if (layoutWeight(html) > kMaxLayoutWeight) {
        setPlainText(plainText(html));
        return;
    }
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
    setHtml(html);
}

QVariant NewsBrowser::loadResource(int, const QUrl &name)
{
    // Only what was fetched for the page: QTextBrowser and QTextDocument would read local files.
    const auto it = m_resources.constFind(document()->baseUrl().resolved(name));
    return it == m_resources.constEnd() ? QVariant() : QVariant(*it);
}

} // namespace upd
