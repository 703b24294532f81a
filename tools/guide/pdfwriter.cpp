/*
 * Turns the guide's blocks into one HTML text, has a QTextDocument lay it out on body-sized pages
 * and paints these one by one onto a QPdfWriter. Builder makes the document from the blocks, a
 * list of page numbers and a set of forced breaks, and its static functions measure where headings
 * and pictures came to lie. writePdf feeds these measurements into the next build until the
 * contents agree with the layout or the passes run out, and only then paints. Title page, running
 * head and foot are drawn straight onto the paper, outside the document.
 */
#include "pdfwriter.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextLayout>
#include <QUrl>

#include <memory>

namespace guide {
namespace {

// Everything is laid out in the writer's own units, so sizes in points and millimetres hold whatever the screen.
constexpr int kDpi = 300;
// The writer's resolution is set to kDpi as well, so a painter unit is 1/300 inch: mm(210) is 210
// * 300 / 25.4, about 2480 units.
constexpr double mm(double v)
{
    return v * kDpi / 25.4;
}
constexpr double kPageWidth = mm(210), kPageHeight = mm(297);
constexpr double kLeft = mm(22), kRight = mm(22), kTop = mm(24), kBottom = mm(22);
// The body is 166 mm by 251 mm, about 1961 by 2965 units. Layout, page measuring and painting
// share these two values and must go on doing so.
constexpr double kBodyWidth = kPageWidth - kLeft - kRight, kBodyHeight = kPageHeight - kTop - kBottom;
// A screenshot pixel on paper: about 115 pixels to the inch, narrower than the text only when it must be.
constexpr double kPicturePixel = 2.6;
// Lengths in the HTML of the document are pixels of a 96 dpi screen, which the layout scales to the device.
int px(double millimetres)
{
    // Rounds to the nearest whole pixel for lengths that are not negative: 3 mm is 11.34 and gives
    // 11, 0.4 mm is 1.51 and gives 2.
    return int(millimetres * 96 / 25.4 + 0.5);
}

const QString kFont = QStringLiteral("DejaVu Sans");
const QString kMono = QStringLiteral("DejaVu Sans Mono");
const QString kAccent = QStringLiteral("#0b2f57");

QString esc(const QString &s)
{
    // Text goes through here before it joins the HTML; otherwise a "<" or "&" in the guide would
    // be read as markup.
    return s.toHtmlEscaped();
}

QString inlineHtml(const QString &text, const Block &b)
{
    QString out;
    for (const Span &s : spans(text, b.file, b.line)) {
        switch (s.kind) {
        case Span::Plain:
            out += esc(s.text);
            break;
        case Span::Quote:
            out += QStringLiteral("\u201E") + esc(s.text) + QStringLiteral("\u201C");
            break;
        case Span::Code:
            // Both values go into one arg() call, which fills the places in a single pass, so a
            // "%1" or "%2" inside the code text stays as it is.
            out += QStringLiteral("<span style=\"font-family:'%1'; font-size:9pt;\">%2</span>").arg(kMono, esc(s.text));
            break;
        case Span::Emphasis:
            out += QStringLiteral("<i>") + esc(s.text) + QStringLiteral("</i>");
            break;
        case Span::Strong:
            out += QStringLiteral("<b>") + esc(s.text) + QStringLiteral("</b>");
            break;
        }
    }
    return out;
}

// Running text without its marks, for the contents and the running head.
QString plainText(const QString &text)
{
    // The result is not escaped: contents() escapes it for the HTML, while the running head hands
    // it to drawText as it is.
    QString out;
    for (const Span &s : spans(text))
        out += s.kind == Span::Quote ? QStringLiteral("\u201E") + s.text + QStringLiteral("\u201C") : s.text;
    return out;
}

// Subsections get no entry here, so they have neither a number nor a line in the contents.
struct Heading {
    int level; // 1 chapter, 2 section
    QString number;
    QString text;
};

// The numbers and titles of chapters and sections, in order.
QList<Heading> headings(const QList<Block> &blocks)
{
    QList<Heading> out;
    // The section count restarts with each chapter: chapter, section, section, chapter, section
    // gives 1, 1.1, 1.2, 2, 2.1. The list has one entry for each chapter and section block, and
    // html() and headingPages() rely on that order.
    int chapter = 0, section = 0;
    for (const Block &b : blocks) {
        if (b.kind == Block::Chapter) {
            ++chapter;
            section = 0;
            out.append({1, QString::number(chapter), plainText(b.text)});
        } else if (b.kind == Block::Section) {
            out.append({2, QStringLiteral("%1.%2").arg(chapter).arg(++section), plainText(b.text)});
        }
    }
    return out;
}

// Makes a fresh document for each call of build(); between calls it keeps the blocks, the headings
// and the last set of breaks.
class Builder {
public:
    Builder(const QList<Block> &blocks, const QString &pictures)
        : m_blocks(blocks), m_pictures(pictures), m_headings(headings(blocks))
    {
    }

    const QList<Heading> &headingList() const { return m_headings; }

    // The document with the given page numbers in its contents, laid out on pages of the body's size; the
    // headings and pictures numbered in `breaks` (in their order in the document) begin a new page.
    std::unique_ptr<QTextDocument> build(QPaintDevice *device, const QList<int> &pages, const QSet<int> &breaks)
    {
        auto doc = std::make_unique<QTextDocument>();
        // The device comes first, so that fonts and pixel lengths are scaled to the writer's 300
        // dpi and not to the screen.
        doc->documentLayout()->setPaintDevice(device);
        // The margins are added when the pages are painted; a margin of the document's own would
        // narrow the text below kBodyWidth.
        doc->setDocumentMargin(0);
        QFont font(kFont);
        font.setPointSizeF(10);
        doc->setDefaultFont(font);
        // A page size makes the layout paginate: page n, counted from 0, covers the heights from n
        // * kBodyHeight on, which pageOf and the painting in writePdf build on.
        doc->setPageSize(QSizeF(kBodyWidth, kBodyHeight));
        m_breaks = breaks;
        // html() reads m_breaks, so the set is stored before this call. It also gets the document
        // itself, because picture() registers the images there.
        doc->setHtml(html(*doc, pages));
        layOutAll(*doc);
        return doc;
    }

    // The layout works lazily, as far as it is asked; the whole document is laid out before anything is measured.
    static void layOutAll(QTextDocument &doc) { doc.documentLayout()->blockBoundingRect(doc.lastBlock()); }

    // Finds chapters and sections by the h1 and h2 that html() writes, so the result runs parallel
    // to headingList(). The title "Inhalt" is a plain paragraph and does not count.
    static QList<int> headingPages(QTextDocument &doc)
    {
        layOutAll(doc);
        QList<int> out;
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
            const int level = b.blockFormat().headingLevel();
            if (level == 1 || level == 2)
                out << pageOf(firstLineTop(b)) + 1;
        }
        return out;
    }

    // A heading or a picture should not end a page alone: the first one (by its number among them) whose next
    // block (text, caption) begins on a later page, or -1. One already at the top of its page stays.
    static int aloneAtPageEnd(QTextDocument &doc)
    {
        // Counts headings of every level and pictures together from 0, the same numbering that
        // breakBefore in html() uses. If the two counts drift apart, breaks land at the wrong
        // block.
        int k = -1;
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
            if (b.blockFormat().headingLevel() == 0 && !holdsPicture(b))
                continue;
            ++k;
            const QTextBlock next = b.next();
            if (!next.isValid())
                continue;
            const int page = pageOf(firstLineTop(b));
            // All is well when the block ends on the page it began on and the next one starts
            // there too. The 1 taken off the bottom cancels the 1 that pageOf adds.
            if (pageOf(lastLineBottom(b) - 1) == page && pageOf(firstLineTop(next)) == page)
                continue;
            // Within 5 mm of the page's start a break would gain nothing. A heading 240 mm down
            // the 251 mm body whose text starts overleaf is returned.
            if (firstLineTop(b) - page * kBodyHeight > mm(5))
                return k;
        }
        return -1;
    }

private:
    static double firstLineTop(const QTextBlock &b)
    {
        // Line positions are relative to their layout, so the layout's own position is added. A
        // block without lines counts as its position alone.
        const QTextLayout *l = b.layout();
        return l->lineCount() ? l->position().y() + l->lineAt(0).y() : l->position().y();
    }
    static double lastLineBottom(const QTextBlock &b)
    {
        const QTextLayout *l = b.layout();
        if (!l->lineCount())
            return l->position().y();
        const QTextLine last = l->lineAt(l->lineCount() - 1);
        return l->position().y() + last.y() + last.height();
    }
    // The layout places a page's first line at the page's start in its own fixed-point units, a hair off.
    static int pageOf(double y) { return int((y + 1) / kBodyHeight); }

    static bool holdsPicture(const QTextBlock &b)
    {
        // An image sits in the text as a fragment with an image format; one such fragment makes
        // the paragraph a picture.
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                return true;
        return false;
    }

    QString picture(QTextDocument &doc, const Block &b, const QString &style)
    {
        const QImage image(QDir(m_pictures).filePath(b.picture));
        // The check also keeps the divisions below from a width or height of zero.
        if (image.isNull())
            throw MarkupError(b.file, b.line, QStringLiteral("Bild fehlt oder ist nicht lesbar: %1").arg(b.picture));
        // The name under which the document finds the image; the src of the img tag must spell it
        // the same way.
        const QUrl url(QStringLiteral("bild:") + b.picture);
        doc.addResource(QTextDocument::ImageResource, url, image);
        double w = image.width() * kPicturePixel, h = image.height() * kPicturePixel;
        // One factor for both sides keeps the proportions, and the 1.0 means a picture is never
        // enlarged. An image of 1000 by 600 pixels wants 2600 by 1560 units; the width allows
        // 0.754, so it becomes about 1961 by 1176 units, written as 627 by 376 pixels of 96 dpi.
        // The height limit of 0.8 leaves room on the page for the caption.
        const double scale = std::min({1.0, kBodyWidth / w, kBodyHeight * 0.8 / h});
        w *= scale * 96 / kDpi;
        h *= scale * 96 / kDpi;
        return QStringLiteral("<p align=\"center\" style=\"%1margin-top:%2px; margin-bottom:%3px;\">"
                              "<img src=\"%4\" width=\"%5\" height=\"%6\"></p>")
            .arg(style)
            .arg(px(3))
            .arg(px(1.5))
            .arg(url.toString())
            .arg(int(w))
            .arg(int(h));
    }

    QString contents(const QList<int> &pages)
    {
        QString out = QStringLiteral("<p style=\"page-break-before:always; font-size:18pt; font-weight:bold; "
                                     "color:%1; margin-bottom:%2px;\">Inhalt</p>")
                          .arg(kAccent)
                          .arg(px(6));
        out += QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"%1\">").arg(px(0.4));
        for (int i = 0; i < m_headings.size(); ++i) {
            const Heading &h = m_headings[i];
            // The first pass has no page numbers yet; "00" holds the place, so that the contents
            // already take up about their final room.
            const QString page = i < pages.size() && pages[i] > 0 ? QString::number(pages[i]) : QStringLiteral("00");
            const QString weight = h.level == 1 ? QStringLiteral("font-weight:bold;") : QString();
            const QString top = h.level == 1 && i > 0 ? QStringLiteral("padding-top:%1px;").arg(px(1.0)) : QString();
            out += QStringLiteral("<tr><td width=\"%1\" style=\"%2%3\">%4</td><td style=\"%2%3\">%5</td>"
                                  "<td align=\"right\" style=\"%2%3\">%6</td></tr>")
                       .arg(px(14))
                       .arg(weight, top, h.level == 1 ? h.number : QStringLiteral("&nbsp;&nbsp;") + h.number,
                            esc(h.text), page);
        }
        return out + QStringLiteral("</table>");
    }

    QString html(QTextDocument &doc, const QList<int> &pages)
    {
        // The title page is drawn on its own (drawTitlePage); the document keeps its place.
        QString out = QStringLiteral("<html><body><p>&nbsp;</p>") + contents(pages);
        // `heading` runs over m_headings, `figure` numbers the captions through the whole guide,
        // and `kept` counts headings and pictures for m_breaks.
        int heading = 0, figure = 0, kept = 0;
        // Headings and pictures are counted as aloneAtPageEnd counts them.
        auto breakBefore = [&] {
            // Each call moves the count on, so it has to be called exactly once for each heading
            // and picture, in document order.
            return m_breaks.contains(kept++) ? QStringLiteral("page-break-before:always; ") : QString();
        };
        for (const Block &b : m_blocks) {
            switch (b.kind) {
            case Block::Title:
                break;
            case Block::Chapter:
            case Block::Section: {
                const Heading &h = m_headings[heading++];
                // Taken for chapters too, although an h1 begins a new page anyway: without the
                // call the count would fall behind for all that follows.
                const QString brk = breakBefore();
                out += h.level == 1 ? QStringLiteral("<h1 style=\"page-break-before:always; font-size:18pt; color:%1; "
                                                     "margin-top:0px; margin-bottom:%2px;\">")
                                          .arg(kAccent)
                                          .arg(px(5))
                                    : QStringLiteral("<h2 style=\"%1font-size:13pt; color:%2; margin-top:%3px; "
                                                     "margin-bottom:%4px;\">")
                                          .arg(brk, kAccent)
                                          .arg(px(6))
                                          .arg(px(2));
                out += esc(h.number) + QStringLiteral("&nbsp;&nbsp;") + inlineHtml(b.text, b) +
                       (h.level == 1 ? QStringLiteral("</h1>") : QStringLiteral("</h2>"));
                break;
            }
            case Block::Subsection:
                // The text is filled in last, here and in the cases below, so that a "%1" in it is
                // not taken for a place still to be filled.
                out += QStringLiteral("<h3 style=\"%1font-size:11pt; margin-top:%2px; margin-bottom:%3px;\">%4</h3>")
                           .arg(breakBefore())
                           .arg(px(4))
                           .arg(px(1.5))
                           .arg(inlineHtml(b.text, b));
                break;
            case Block::Paragraph:
                out +=
                    QStringLiteral("<p style=\"margin-bottom:%1px;\">%2</p>").arg(px(2.2)).arg(inlineHtml(b.text, b));
                break;
            case Block::Bullets:
            case Block::Numbered: {
                const QString tag = b.kind == Block::Bullets ? QStringLiteral("ul") : QStringLiteral("ol");
                out += QStringLiteral("<%1 style=\"margin-top:0px; margin-bottom:%2px;\">").arg(tag).arg(px(2.2));
                for (const QString &item : b.items)
                    out += QStringLiteral("<li style=\"margin-bottom:%1px;\">%2</li>")
                               .arg(px(0.8))
                               .arg(inlineHtml(item, b));
                out += QStringLiteral("</%1>").arg(tag);
                break;
            }
            case Block::Figure:
                // The picture is a paragraph of its own and the caption the next one;
                // aloneAtPageEnd checks that pair.
                out += picture(doc, b, breakBefore());
                out += QStringLiteral("<p align=\"center\" style=\"font-size:8.5pt; color:#444444; margin-bottom:%1px;"
                                      "\"><i>Abbildung %2: </i>%3</p>")
                           .arg(px(4))
                           .arg(++figure)
                           .arg(inlineHtml(b.text, b));
                break;
            case Block::Code:
                // Code is only escaped and not split into spans, so marks inside it are printed as
                // they stand.
                out += QStringLiteral("<pre style=\"font-family:'%1'; font-size:9pt; margin-left:%2px; "
                                      "margin-bottom:%3px;\">%4</pre>")
                           .arg(kMono)
                           .arg(px(6))
                           .arg(px(2.2))
                           .arg(esc(b.text));
                break;
            case Block::Note:
                out += QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"%1\" "
                                      "style=\"margin-bottom:%2px;\"><tr><td bgcolor=\"#eaf1f8\">%3</td></tr></table>")
                           .arg(px(2))
                           .arg(px(2.2))
                           .arg(inlineHtml(b.text, b));
                break;
            case Block::Table: {
                out += QStringLiteral("<table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"%1\" "
                                      "style=\"border-color:#9aa8b8; border-style:solid; margin-bottom:%2px;\">")
                           .arg(px(1.2))
                           .arg(px(2.5));
                // The first row is the head of the table, shaded and bold.
                for (int r = 0; r < b.rows.size(); ++r) {
                    out += QStringLiteral("<tr>");
                    for (const QString &c : b.rows[r])
                        out += r == 0 ? QStringLiteral("<td bgcolor=\"#dde6f0\"><b>%1</b></td>").arg(inlineHtml(c, b))
                                      : QStringLiteral("<td>%1</td>").arg(inlineHtml(c, b));
                    out += QStringLiteral("</tr>");
                }
                out += QStringLiteral("</table>");
                break;
            }
            }
        }
        return out + QStringLiteral("</body></html>");
    }

    // Only a reference: the caller's list has to outlive the builder.
    const QList<Block> &m_blocks;
    QString m_pictures;
    QSet<int> m_breaks;
    QList<Heading> m_headings;
};

void drawTitlePage(QPainter &p, const QStringList &lines, const QString &version)
{
    const QColor accent(kAccent);
    p.fillRect(QRectF(0, 0, kPageWidth, mm(12)), accent);
    // Each line moves y down by its height and a gap. The first covers 85 to 101 mm, the second
    // 104 to 116 mm; y then stands at 126 mm, and the rule is drawn 6 mm above that, at 120 mm.
    double y = mm(85);
    for (int i = 0; i < lines.size(); ++i) {
        QFont f(kFont);
        f.setPointSizeF(i == 0 ? 30 : i == 1 ? 20 : 12);
        f.setBold(i == 0);
        p.setFont(f);
        p.setPen(i < 2 ? accent : QColor(0x33, 0x33, 0x33));
        const double height = mm(i == 0 ? 16 : i == 1 ? 12 : 8);
        p.drawText(QRectF(kLeft, y, kBodyWidth, height), Qt::AlignHCenter | Qt::AlignVCenter, lines[i]);
        y += height + mm(i == 1 ? 10 : 3);
        if (i == 1) {
            p.setPen(QPen(accent, mm(0.5)));
            p.drawLine(QPointF(kPageWidth / 2 - mm(30), y - mm(6)), QPointF(kPageWidth / 2 + mm(30), y - mm(6)));
        }
    }
    if (!version.isEmpty()) {
        QFont f(kFont);
        f.setPointSizeF(11);
        p.setFont(f);
        p.setPen(QColor(0x33, 0x33, 0x33));
        p.drawText(QRectF(kLeft, kPageHeight - mm(60), kBodyWidth, mm(8)), Qt::AlignHCenter | Qt::AlignVCenter,
                   QStringLiteral("Programmversion %1").arg(version));
    }
}

// `page` counts from 1. The head ends at 19 mm, above the body's start at 24 mm, and the foot lies
// inside the bottom margin.
void drawFrame(QPainter &p, int page, int pages, const QString &title, const QString &chapter)
{
    QFont f(kFont);
    f.setPointSizeF(8);
    p.setFont(f);
    p.setPen(QColor(0x55, 0x55, 0x55));
    const QRectF head(kLeft, mm(12), kBodyWidth, mm(6));
    p.drawText(head, Qt::AlignLeft | Qt::AlignBottom, title);
    p.drawText(head, Qt::AlignRight | Qt::AlignBottom, chapter);
    p.setPen(QPen(QColor(0x9a, 0xa8, 0xb8), mm(0.2)));
    p.drawLine(QPointF(kLeft, mm(19)), QPointF(kLeft + kBodyWidth, mm(19)));
    // The rule changed the pen to its lighter colour, and text is drawn with the pen too.
    p.setPen(QColor(0x55, 0x55, 0x55));
    p.drawText(QRectF(kLeft, kPageHeight - mm(15), kBodyWidth, mm(6)), Qt::AlignHCenter | Qt::AlignTop,
               QStringLiteral("Seite %1 von %2").arg(page).arg(pages));
}

} // namespace

Layout writePdf(const QList<Block> &blocks, const QString &picturesFolder, const QString &version,
                const QString &pdfPath)
{
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so an
    // exception on the way leaves an existing PDF untouched.
    QSaveFile file(pdfPath);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(QStringLiteral("%1: %2").arg(pdfPath, file.errorString()).toStdString());
    QPdfWriter writer(&file);
    // Has to be set before the first build, because the builder lays out for this device.
    writer.setResolution(kDpi);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // Without margins the painter's origin is the corner of the paper, as the title page and the
    // frame expect.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QStringList titleLines;
    for (const Block &b : blocks)
        if (b.kind == Block::Title)
            titleLines << b.text;
    // The first two title lines serve as the document's title and the left side of the running
    // head; mid() also copes with fewer.
    const QString title = titleLines.mid(0, 2).join(QStringLiteral(" \u2013 "));
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("quendal-guide"));

    // The contents name pages that only the layout knows: lay out until the numbers stand still.
    Builder builder(blocks, picturesFolder);
    QList<int> pages;
    std::unique_ptr<QTextDocument> doc;
    // A heading or picture alone at the foot of a page moves to the next one. Each pass lays a new document out
    // from its text: Qt's layout, changed in place, does not always draw what it has laid out anew.
    QSet<int> breaks;
    // A pass either adds one break or compares page numbers. The first comparison is against an
    // empty list, so a guide with headings needs at least one more pass to print the numbers found
    // and confirm them. The limit ends the loop if they never settle.
    for (int pass = 0; pass < 200; ++pass) {
        doc = builder.build(&writer, pages, breaks);
        const int alone = Builder::aloneAtPageEnd(*doc);
        // A block that already has its break is not asked for again; the pass then goes on to the
        // page numbers.
        if (alone >= 0 && !breaks.contains(alone)) {
            breaks.insert(alone);
            continue;
        }
        const QList<int> found = Builder::headingPages(*doc);
        if (found == pages)
            break;
        pages = found;
    }

    Layout result;
    result.pages = doc->pageCount();
    result.headingPages = pages;
    QPainter p;
    if (!p.begin(&writer))
        throw std::runtime_error(QStringLiteral("%1: PDF kann nicht geschrieben werden").arg(pdfPath).toStdString());
    const QList<Heading> &heads = builder.headingList();
    for (int page = 0; page < result.pages; ++page) {
        // begin() has already opened the first page.
        if (page > 0)
            writer.newPage();
        p.save();
        // Shifts the document so that this page's slice starts at the top of the body; for page
        // index 2, height 5929 lands on kTop.
        p.translate(kLeft, kTop - page * kBodyHeight);
        // A hair inside the page: what begins on the next page must not leave a sliver at this one's foot.
        doc->drawContents(&p, QRectF(0, page * kBodyHeight + 1, kBodyWidth, kBodyHeight - 2));
        p.restore();
        if (page == 0) {
            drawTitlePage(p, titleLines, version);
            continue;
        }
        QString chapter;
        // The last chapter that starts on or before this page wins. With chapters on pages 3 and
        // 8, page 7 shows the first and page 8 the second; the contents before page 3 show none.
        for (int i = 0; i < heads.size() && i < pages.size(); ++i)
            if (heads[i].level == 1 && pages[i] <= page + 1)
                chapter = heads[i].number + QStringLiteral("  ") + heads[i].text;
        drawFrame(p, page + 1, result.pages, title, chapter);
    }
    // Ending the painter completes the PDF in the file, so it must come before commit().
    p.end();
    if (!file.commit())
        throw std::runtime_error(QStringLiteral("%1: %2").arg(pdfPath, file.errorString()).toStdString());
    return result;
}

} // namespace guide
