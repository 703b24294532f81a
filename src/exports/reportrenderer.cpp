/*
 * Turns the rows of a statement and a built-in XML template into an HTML text document, then draws
 * that on a paged device or into a PDF file. laden() parses the template into columns or fields,
 * lesen() fetches the rows as text, and dokument() joins the two, with einsetzen() filling the
 * placeholders of one expression from one row. drucken() cuts the document into pages with a
 * numbered foot; pdf() lets it draw into memory, amends the document information and saves the
 * result. Nothing is cached between calls, so a template is parsed anew wherever it is needed,
 * while rows, document and PDF bytes are each held whole in memory.
 */
#include "exports/reportrenderer.h"

#include "exports/ansisavefile.h"
#include "platform/query.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QDate>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextDocument>
#include <QTextFrame>
#include <QXmlStreamReader>

// Q_INIT_RESOURCE must be expanded outside any namespace, so this function has to stay above
// namespace report.
static void initReportResource()
{
    Q_INIT_RESOURCE(reports);
}

namespace report {
namespace {

// One column of a list or one field of a block. breite is a share relative to the other columns,
// not a length; ausdruck is the text with its "{spalte}" placeholders.
struct Spalte {
    QString titel;
    int breite = 10;
    QString ausdruck;
};

struct Vorlage {
    bool liste = true;
    QPageLayout::Orientation ausrichtung = QPageLayout::Portrait;
    QString ueberschrift;  // detail: the heading of each block
    QList<Spalte> spalten; // list columns or detail fields (title = label)
};

// Registers the resource before handing out a path into it, so no caller can look for a template
// too early. Repeated calls do no harm.
QString pfad(const QString &name)
{
    initReportResource();
    return QStringLiteral(":/reports/") + name + QStringLiteral(".xml");
}

// Pulls the XML element by element and ignores names it does not know. The columns keep the order
// of the file, which is the order they are printed in.
Vorlage laden(const QString &name)
{
    QFile f(pfad(name));
    if (name.isEmpty() || !f.open(QIODevice::ReadOnly))
        throw ExportError(QStringLiteral("Die Druckvorlage \"%1\" ist nicht vorhanden.").arg(name));
    Vorlage v;
    QXmlStreamReader xml(&f);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto a = xml.attributes();
        if (xml.name() == QLatin1String("report")) {
            v.ausrichtung = a.value(QLatin1String("orientation")) == QLatin1String("landscape") ? QPageLayout::Landscape
                                                                                                : QPageLayout::Portrait;
        } else if (xml.name() == QLatin1String("list")) {
            v.liste = true;
        } else if (xml.name() == QLatin1String("detail")) {
            v.liste = false;
            v.ueberschrift = a.value(QLatin1String("heading")).toString();
        } else if (xml.name() == QLatin1String("column") || xml.name() == QLatin1String("field")) {
            Spalte s;
            s.titel = (xml.name() == QLatin1String("column") ? a.value(QLatin1String("title"))
                                                             : a.value(QLatin1String("label")))
                          .toString();
            // toInt() gives 0 for a missing or unreadable width, which becomes 1 here; a template
            // without widths therefore gets columns of equal share.
            s.breite = qMax(1, a.value(QLatin1String("width")).toInt());
            // This moves the reader on to the end of the element, so name and attributes must be
            // used before it. A nested element inside the text is an error, caught after the loop.
            s.ausdruck = xml.readElementText();
            v.spalten << s;
        }
    }
    // atEnd() is also true after a parse error, so the loop ends quietly there; without this check
    // a half-read template would be printed.
    if (xml.hasError())
        throw ExportError(QStringLiteral("Die Druckvorlage \"%1\" ist nicht lesbar: %2").arg(name, xml.errorString()));
    return v;
}

// "{spalte}" replaced by the row's value. A piece whose values are all empty gives nothing, and separators left
// at its ends by empty values go, so an address without a street does not start with a comma.
QString einsetzen(const QString &ausdruck, const QHash<QString, int> &index, const QStringList &zeile)
{
    static const QRegularExpression platz(QStringLiteral("\\{([A-Za-z0-9_]+)\\}"));
    QString out;
    bool irgendwas = false;
    qsizetype pos = 0;
    for (auto it = platz.globalMatch(ausdruck); it.hasNext();) {
        const auto m = it.next();
        out += ausdruck.mid(pos, m.capturedStart() - pos);
        // Placeholders are looked up in lower case, as dokument() builds the index. A column the
        // statement does not return gives -1 and then counts as an empty value.
        const int i = index.value(m.captured(1).toLower(), -1);
        const QString wert = i >= 0 ? zeile.value(i).trimmed() : QString();
        irgendwas = irgendwas || !wert.isEmpty();
        out += wert;
        pos = m.capturedEnd();
    }
    out += ausdruck.mid(pos);
    // An expression without any placeholder is fixed text and stays; one whose placeholders all
    // came out empty is dropped with the text around them.
    if (!irgendwas && ausdruck.contains(QLatin1Char('{')))
        return QString();
    static const QRegularExpression rand(QStringLiteral("^[\\s,–-]+|[\\s,–-]+$"));
    // "{strasse}, {plz}, {ort}" with an empty plz gives "Weg 1, , Bonn" and, with the run of
    // commas made one, "Weg 1, Bonn". With an empty strasse the leading ", " is taken off by rand.
    static const QRegularExpression leer(QStringLiteral(",(\\s*,)+"));
    out.replace(leer, QStringLiteral(","));
    return out.remove(rand).simplified();
}

} // namespace

Daten lesen(const QString &connection, const druck::Auftrag &auftrag)
{
    Query q(connection);
    q.open(auftrag.sql, auftrag.values);
    Daten d;
    d.spalten = q.fieldNames();
    // Every row gets one text per entry of spalten, in the same order, so an index found from the
    // column names fits all rows.
    for (q.first(); !q.eof(); q.next()) {
        QStringList z;
        for (int i = 0; i < d.spalten.size(); ++i)
            z << q.field(i);
        d.zeilen << z;
    }
    return d;
}

// Looks only for the file and does not parse it: laden() can still throw for a template that is
// found here.
bool vorhanden(const QString &name)
{
    return !name.isEmpty() && QFile::exists(pfad(name));
}

// The 5 mm margins belong to the page; drucken() sets the text a further 10 mm in. Throws what
// laden() throws.
QPageLayout seite(const QString &name)
{
    return QPageLayout(QPageSize(QPageSize::A4), laden(name).ausrichtung, QMarginsF(5, 5, 5, 5),
                       QPageLayout::Millimeter);
}

std::unique_ptr<QTextDocument> dokument(const druck::Auftrag &auftrag, const Daten &daten)
{
    const Vorlage v = laden(auftrag.report);
    QHash<QString, int> index;
    // The first column of a name wins, as a statement over joined tables reads it.
    for (int i = 0; i < daten.spalten.size(); ++i) {
        // Only the part after the last dot counts: "kunde.Name" is found as "{name}".
        const QString n = daten.spalten[i].section(QLatin1Char('.'), -1).toLower();
        if (!index.contains(n))
            index.insert(n, i);
    }
    QString html = QStringLiteral("<html><body style=\"font-family: sans-serif; font-size: 9pt;\">");
    html += QStringLiteral("<h2 style=\"margin-bottom: 2px;\">%1</h2>").arg(auftrag.subject.toHtmlEscaped());
    // All four values go into one arg() call, so a "%2" inside the title is printed and not taken
    // for a place marker. Every text from outside is escaped, or a "<" in it would be read as
    // markup.
    html += QStringLiteral("<p style=\"color: #555555;\">%1 &middot; %2 &middot; %3 %4</p>")
                .arg(Creator, auftrag.title.toHtmlEscaped(),
                     QLocale(QLocale::German).toString(QDate::currentDate(), QStringLiteral("dd.MM.yyyy")),
                     daten.zeilen.size() == 1 ? QStringLiteral("1 Eintrag")
                                              : QStringLiteral("%1 Einträge").arg(daten.zeilen.size()));
    if (v.liste) {
        // The widths become percentages of their sum: 10, 30 and 20 give 16, 50 and 33, rounded
        // down.
        int summe = 0;
        for (const Spalte &s : v.spalten)
            summe += s.breite;
        // The thead marks the row of titles as a table header, which Qt's layout repeats on each
        // page the table runs on to.
        html += QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"3\" "
                               "style=\"border-collapse: collapse;\"><thead><tr>");
        for (const Spalte &s : v.spalten)
            html += QStringLiteral(
                        "<th align=\"left\" bgcolor=\"#dde3ea\" width=\"%1%\" style=\"white-space: nowrap;\">%2</th>")
                        .arg(s.breite * 100 / qMax(1, summe))
                        .arg(s.titel.toHtmlEscaped());
        html += QStringLiteral("</tr></thead>");
        for (int r = 0; r < daten.zeilen.size(); ++r) {
            html += r % 2 ? QStringLiteral("<tr bgcolor=\"#f4f6f8\">") : QStringLiteral("<tr>");
            for (const Spalte &s : v.spalten)
                // Keys, postcodes and dates stay on one line; names and streets wrap.
                html += (s.breite <= 10 ? QStringLiteral("<td style=\"white-space: nowrap;\">%1</td>")
                                        : QStringLiteral("<td>%1</td>"))
                            .arg(einsetzen(s.ausdruck, index, daten.zeilen[r]).toHtmlEscaped());
            html += QStringLiteral("</tr>");
        }
        html += QStringLiteral("</table>");
    } else {
        for (const QStringList &zeile : daten.zeilen) {
            html += QStringLiteral("<h3 style=\"margin-top: 14px; margin-bottom: 4px;\">%1</h3>")
                        .arg(einsetzen(v.ueberschrift, index, zeile).toHtmlEscaped());
            html += QStringLiteral("<table cellspacing=\"0\" cellpadding=\"2\">");
            for (const Spalte &s : v.spalten) {
                const QString wert = einsetzen(s.ausdruck, index, zeile);
                // A field without a value loses its whole line, label included, so blocks of one
                // print can differ in height.
                if (wert.isEmpty())
                    continue;
                html += QStringLiteral("<tr><td width=\"170\" style=\"color: #444444;\">%1:</td><td>%2</td></tr>")
                            .arg(s.titel.toHtmlEscaped(), wert.toHtmlEscaped());
            }
            html += QStringLiteral("</table><hr/>");
        }
    }
    if (daten.zeilen.isEmpty())
        html += QStringLiteral("<p>Keine Einträge.</p>");
    html += QStringLiteral("</body></html>");
    auto doc = std::make_unique<QTextDocument>();
    doc->setMetaInformation(QTextDocument::DocumentTitle, auftrag.title);
    doc->setHtml(html);
    return doc;
}

namespace {

// A PDF text string: UTF-16 with its byte-order mark, in hex.
QByteArray pdfText(const QString &text)
{
    // "Aä" becomes <FEFF004100E4>. In hex form, brackets and backslashes in the text need no
    // escaping, and each UTF-16 unit must have its four digits.
    QByteArray out = "<FEFF";
    for (QChar c : text)
        out += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return out + '>';
}

// Qt's PDF writer knows no subject: the document information is replaced by an appended update of the file (the
// way PDF lets a file be amended), holding title, creator and subject.
QByteArray mitDokumentinfo(const QByteArray &pdf, const druck::Auftrag &a)
{
    // The last occurrences are the ones in force in a PDF. If either keyword, or /Size or /Root
    // below, is not found, the bytes are returned unchanged.
    const qsizetype start = pdf.lastIndexOf("startxref");
    const qsizetype trailer = pdf.lastIndexOf("trailer");
    if (start < 0 || trailer < 0)
        return pdf;
    // Skips the nine letters of "startxref" to the offset of the existing cross-reference table,
    // which the new trailer names as /Prev; without it a reader would not find the older objects.
    const QByteArray prev = pdf.mid(start + 9).trimmed().split('\n').value(0).trimmed();
    const QByteArray t = pdf.mid(trailer, start - trailer);
    static const QRegularExpression size(QStringLiteral("/Size\\s+(\\d+)"));
    static const QRegularExpression root(QStringLiteral("/Root\\s+(\\d+\\s+\\d+\\s+R)"));
    const auto ms = size.match(QString::fromLatin1(t));
    const auto mr = root.match(QString::fromLatin1(t));
    if (!ms.hasMatch() || !mr.hasMatch())
        return pdf;
    // /Size is one more than the highest object number, so it is the first free one: with /Size 12
    // the new object is 12 and the new /Size 13.
    const int n = ms.captured(1).toInt();
    QByteArray out = pdf;
    if (!out.endsWith('\n'))
        out += '\n';
    // Offsets count from the start of the file, so this is taken after the line break is added and
    // before the object is.
    const qsizetype objekt = out.size();
    out += QByteArray::number(n) + " 0 obj\n<<\n/Title " + pdfText(a.title) + "\n/Creator " + pdfText(Creator) +
           "\n/Subject " + pdfText(a.subject) + "\n/Producer " + pdfText(Creator) + "\n>>\nendobj\n";
    const qsizetype xref = out.size();
    // A cross-reference entry must be exactly 20 bytes long, hence the zeros in front (8431
    // becomes 0000008431) and the space before the line break.
    out += "xref\n0 1\n0000000000 65535 f \n" + QByteArray::number(n) + " 1\n" +
           QByteArray::number(objekt).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<<\n/Size " + QByteArray::number(n + 1) + "\n/Root " + mr.captured(1).toLatin1() + "\n/Info " +
           QByteArray::number(n) + " 0 R\n/Prev " + prev + "\n>>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

} // namespace

// Works on a clone, so the caller's document keeps its own layout and can be drawn again on
// another device. `seite` hears each page number, from 1, before that page is drawn. Returns the
// number of pages.
int drucken(QTextDocument &doc, QPagedPaintDevice &device, const std::function<void(int)> &seite)
{
    std::unique_ptr<QTextDocument> d(doc.clone());
    // Must come before the page size is set and the pages are counted, since line breaks depend on
    // the device's font metrics.
    d->documentLayout()->setPaintDevice(&device);
    const qreal dpi = device.logicalDpiY();
    QTextFrameFormat rahmen = d->rootFrame()->frameFormat();
    // Lengths of the document are in pixels of 96 per inch, scaled to the device when drawn: 10 mm.
    rahmen.setMargin(10 * 96 / 25.4);
    d->rootFrame()->setFrameFormat(rahmen);
    const QRect flaeche = device.pageLayout().paintRectPixels(device.logicalDpiX());
    // 8 mm for the page number, about 94 pixels at 300 dpi, taken off the body height so that text
    // never runs into it.
    const qreal fuss = dpi * 8 / 25.4;
    const QSizeF koerper(flaeche.width(), flaeche.height() - fuss);
    d->setPageSize(koerper);
    const int seiten = d->pageCount();

    QPainter p(&device);
    if (!p.isActive())
        throw ExportError(QStringLiteral("Die Ausgabe kann nicht begonnen werden."));
    QFont klein = d->defaultFont();
    klein.setPointSizeF(7.5);
    for (int i = 0; i < seiten; ++i) {
        if (seite)
            seite(i + 1);
        // The painter has already begun the first page; a call for i = 0 would leave an empty
        // sheet in front.
        if (i > 0)
            device.newPage();
        p.save();
        // The document is one tall strip of pages. With a body height of 3000, the third page (i =
        // 2) is moved up by 6000 and clipped to 6000 to 9000.
        p.translate(0, -i * koerper.height());
        QAbstractTextDocumentLayout::PaintContext ctx;
        ctx.clip = QRectF(0, i * koerper.height(), koerper.width(), koerper.height());
        p.setClipRect(ctx.clip);
        d->documentLayout()->draw(&p, ctx);
        // Shift and clip must be gone before the foot is drawn: it lies below the body, where the
        // clip would hide it.
        p.restore();
        p.setFont(QFont(klein, &device));
        p.setPen(QColor(0x55, 0x55, 0x55));
        const qreal rand = dpi * 10 / 25.4;
        p.drawText(QRectF(rand, koerper.height(), koerper.width() - 2 * rand, fuss), Qt::AlignRight | Qt::AlignTop,
                   QStringLiteral("Seite %1 von %2").arg(i + 1).arg(seiten));
    }
    return seiten;
}

// Builds the PDF in memory first, because mitDokumentinfo() needs the finished bytes to search and
// append to. The inner block ends writer and buffer before the bytes are used.
void pdf(const druck::Auftrag &auftrag, QTextDocument &doc, const QString &path,
         const std::function<void(int)> &fortschritt)
{
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        // Title and creator set here are what remains when mitDokumentinfo() returns the bytes
        // unchanged.
        writer.setTitle(auftrag.title);
        writer.setCreator(Creator);
        // Page layout and resolution have to be set before drucken() starts its painter, as it
        // takes all its measures from them.
        writer.setPageLayout(seite(auftrag.report));
        writer.setResolution(300);
        drucken(doc, writer, fortschritt);
    }
    QSaveFile f(path);
    // QSaveFile writes beside the target and replaces it only in commit(); if a step fails, the
    // later ones are skipped and a file already at that path stays as it was.
    if (!f.open(QIODevice::WriteOnly) || f.write(mitDokumentinfo(bytes, auftrag)) < 0 || !f.commit())
        throw ExportError(
            QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden.\n%2").arg(path, f.errorString()));
}

} // namespace report
