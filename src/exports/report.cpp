#include "exports/report.h"

#include "catalogue/katalogdetails.h"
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
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QXmlStreamReader>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>

static void initReportResource()
{
    Q_INIT_RESOURCE(reports);
}

namespace report {
namespace {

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

QString pfad(const QString &name)
{
    initReportResource();
    return QStringLiteral(":/reports/") + name + QStringLiteral(".xml");
}

Vorlage laden(const QString &name)
{
    QFile f(pfad(name));
    if (name.isEmpty() || !f.open(QIODevice::ReadOnly))
        throw ExportError(QStringLiteral("Die Druckvorlage „%1“ ist nicht vorhanden.").arg(name));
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
            s.breite = qMax(1, a.value(QLatin1String("width")).toInt());
            s.ausdruck = xml.readElementText();
            v.spalten << s;
        }
    }
    if (xml.hasError())
        throw ExportError(QStringLiteral("Die Druckvorlage „%1“ ist nicht lesbar: %2").arg(name, xml.errorString()));
    return v;
}

// The formats a template may name after a column ("{SexCode:geschlecht}"): the codes shown as the page shows them.
QString formatiert(const QString &format, const QString &wert)
{
    if (format.isEmpty())
        return wert;
    if (format == QLatin1String("geschlecht"))
        return katalogdetails::geschlechtText(wert);
    if (format == QLatin1String("alter"))
        return katalogdetails::alterText(wert);
    if (format == QLatin1String("fehlerart"))
        return katalogdetails::fehlerartText(wert);
    throw ExportError(QStringLiteral("Die Druckvorlage nennt das unbekannte Format „%1“.").arg(format));
}

// The text between two values: its leading blanks and punctuation separate the values, the rest (a label such as
// "BLZ ") belongs to the value after it.
std::pair<QString, QString> trenner(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i].isSpace() || QStringView(u",;/|\u00B7\u2013-").contains(text[i])))
        ++i;
    return {text.left(i), text.mid(i)};
}

// "{spalte}" (or "{spalte:format}") replaced by the row's value. Values are printed as they are, apart from the
// blanks around them. A value that is empty takes with it the label before it, the text after it when it is the
// last one, and the separator that would have joined it: so an address without a street does not start with a
// comma. Nothing of the template stands alone: an expression whose values are all empty gives an empty text.
QString einsetzen(const QString &ausdruck, const QHash<QString, int> &index, const QStringList &zeile)
{
    static const QRegularExpression platz(QStringLiteral("\\{([A-Za-z0-9_]+)(?::([a-z]+))?\\}"));
    QStringList texte; // the template's texts: before the first value, between the values, after the last
    QStringList werte;
    qsizetype pos = 0;
    for (auto it = platz.globalMatch(ausdruck); it.hasNext();) {
        const auto m = it.next();
        texte << ausdruck.mid(pos, m.capturedStart() - pos);
        const int i = index.value(m.captured(1).toLower(), -1);
        werte << formatiert(m.captured(2), i >= 0 ? zeile.value(i).trimmed() : QString()).trimmed();
        pos = m.capturedEnd();
    }
    texte << ausdruck.mid(pos);
    if (werte.isEmpty())
        return ausdruck;
    // "{von} – {bis}" is a span: with one side empty it says which side is there, so that an end date does not
    // read as a start ("bis 31.12.2011", "ab 01.05.2000", "bis 42011" for a last quarter).
    if (werte.size() == 2 && texte[1].trimmed() == QStringView(u"\u2013") && werte[0].isEmpty() != werte[1].isEmpty())
        return texte[0] + (werte[0].isEmpty() ? QStringLiteral("bis ") + werte[1] : QStringLiteral("ab ") + werte[0]) +
               texte[2];
    QString out;
    QString naechsterTrenner; // the separator after the last value written
    bool geschrieben = false;
    for (qsizetype v = 0; v < werte.size(); ++v) {
        const QString beschriftung = v == 0 ? texte[0] : trenner(texte[v]).second;
        if (werte[v].isEmpty())
            continue;
        if (geschrieben)
            out += naechsterTrenner;
        out += beschriftung + werte[v];
        if (v + 1 == werte.size())
            out += texte[v + 1];
        else
            naechsterTrenner = trenner(texte[v + 1]).first;
        geschrieben = true;
    }
    return out;
}

} // namespace

Daten lesen(const QString &connection, const druck::Auftrag &auftrag)
{
    const druck::AuswahlTabelle auswahl(connection, auftrag);
    Query q(connection);
    q.open(auftrag.sql, auftrag.values);
    Daten d;
    d.spalten = q.fieldNames();
    for (q.first(); !q.eof(); q.next()) {
        QStringList z;
        for (int i = 0; i < d.spalten.size(); ++i)
            z << q.field(i);
        d.zeilen << z;
    }
    return d;
}

bool vorhanden(const QString &name)
{
    return !name.isEmpty() && QFile::exists(pfad(name));
}

QPageLayout seite(const QString &name)
{
    return QPageLayout(QPageSize(QPageSize::A4), laden(name).ausrichtung, QMarginsF(5, 5, 5, 5),
                       QPageLayout::Millimeter);
}

namespace {
constexpr qreal RandMm = 10;
constexpr qreal FussMm = 8;
qreal punkte(qreal mm)
{
    return mm * 72 / 25.4;
}
} // namespace

QRectF textbereich(const QPageLayout &seite)
{
    return seite.paintRect(QPageLayout::Point)
        .adjusted(punkte(RandMm), punkte(RandMm), -punkte(RandMm), -punkte(FussMm + RandMm));
}

std::unique_ptr<QTextDocument> dokument(const druck::Auftrag &auftrag, const Daten &daten)
{
    const Vorlage v = laden(auftrag.report);
    QHash<QString, int> index;
    // The first column of a name wins, as a statement over joined tables reads it.
    for (int i = 0; i < daten.spalten.size(); ++i) {
        const QString n = daten.spalten[i].section(QLatin1Char('.'), -1).toLower();
        if (!index.contains(n))
            index.insert(n, i);
    }
    QString html = QStringLiteral("<html><body style=\"font-family: sans-serif; font-size: 9pt;\">");
    html += QStringLiteral("<h2 style=\"margin-bottom: 2px;\">%1</h2>").arg(auftrag.subject.toHtmlEscaped());
    html += QStringLiteral("<p style=\"color: #555555;\">%1 &middot; %2 &middot; %3 &middot; %4</p>")
                .arg(Creator, auftrag.title.toHtmlEscaped(),
                     QLocale(QLocale::German).toString(QDate::currentDate(), QStringLiteral("dd.MM.yyyy")),
                     daten.zeilen.size() == 1 ? QStringLiteral("1 Eintrag")
                                              : QStringLiteral("%1 Einträge").arg(daten.zeilen.size()));
    if (v.liste) {
        int summe = 0;
        for (const Spalte &s : v.spalten)
            summe += s.breite;
        html += QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"3\" "
                               "style=\"border-collapse: collapse;\"><thead><tr>");
        // A head wraps between its words rather than run into the next one ("HKT Quendal" "LOG KIS"), and a white
        // rule parts each head from the one before.
        for (qsizetype c = 0; c < v.spalten.size(); ++c)
            html += QStringLiteral("<th align=\"left\" bgcolor=\"#dde3ea\" width=\"%1%\"%2>%3</th>")
                        .arg(QString::number(v.spalten[c].breite * 100.0 / qMax(1, summe), 'f', 2))
                        .arg(c > 0 ? QStringLiteral(" style=\"border-left: 2px solid #ffffff;\"") : QString())
                        .arg(v.spalten[c].titel.toHtmlEscaped());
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
                if (wert.isEmpty())
                    continue;
                html += QStringLiteral("<tr><td width=\"210\" style=\"color: #444444;\">%1:</td><td>%2</td></tr>")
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
    QByteArray out = "<FEFF";
    for (QChar c : text)
        out += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return out + '>';
}

// Qt's PDF writer knows no subject: the document information is replaced by an appended update of the file (the
// way PDF lets a file be amended), holding title, creator and subject.
QByteArray mitDokumentinfo(const QByteArray &pdf, const druck::Auftrag &a)
{
    const qsizetype start = pdf.lastIndexOf("startxref");
    const qsizetype trailer = pdf.lastIndexOf("trailer");
    if (start < 0 || trailer < 0)
        return pdf;
    const QByteArray prev = pdf.mid(start + 9).trimmed().split('\n').value(0).trimmed();
    const QByteArray t = pdf.mid(trailer, start - trailer);
    static const QRegularExpression size(QStringLiteral("/Size\\s+(\\d+)"));
    static const QRegularExpression root(QStringLiteral("/Root\\s+(\\d+\\s+\\d+\\s+R)"));
    const auto ms = size.match(QString::fromLatin1(t));
    const auto mr = root.match(QString::fromLatin1(t));
    if (!ms.hasMatch() || !mr.hasMatch())
        return pdf;
    const int n = ms.captured(1).toInt();
    QByteArray out = pdf;
    if (!out.endsWith('\n'))
        out += '\n';
    const qsizetype objekt = out.size();
    out += QByteArray::number(n) + " 0 obj\n<<\n/Title " + pdfText(a.title) + "\n/Creator " + pdfText(Creator) +
           "\n/Subject " + pdfText(a.subject) + "\n/Producer " + pdfText(Creator) + "\n>>\nendobj\n";
    const qsizetype xref = out.size();
    out += "xref\n0 1\n0000000000 65535 f \n" + QByteArray::number(n) + " 1\n" +
           QByteArray::number(objekt).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<<\n/Size " + QByteArray::number(n + 1) + "\n/Root " + mr.captured(1).toLatin1() + "\n/Info " +
           QByteArray::number(n) + " 0 R\n/Prev " + prev + "\n>>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

} // namespace

namespace {

// Where a page of the laid-out document may end (document coordinates). Good places keep a row of a list, a
// block of a detailed print and a heading with what it heads on one page; the others only serve a block taller
// than a page.
struct Schnitte {
    QList<qreal> gut;      // between the rows of a list, before a block that follows no heading
    QList<qreal> notfalls; // between the rows of a table without heads, between the lines of a paragraph
};

// The head rows of a list: drawn again at the top of every page the list goes on to.
struct Kopf {
    qreal oben = 0;
    qreal unten = 0; // where the first row under the heads starts
    qreal ende = 0;  // where the list ends
};

struct Seite {
    qreal von = 0;
    qreal bis = 0;
    int kopf = -1; // the heads drawn above it
};

// The top of a table row: the highest first line of its cells less the cells' padding.
qreal zeilenOben(const QTextDocument &d, QTextTable *table, int row, qreal padding)
{
    qreal y = std::numeric_limits<qreal>::max();
    for (int c = 0; c < table->columns(); ++c) {
        const QTextTableCell cell = table->cellAt(row, c);
        if (cell.row() != row)
            continue;
        y = std::min(y, d.documentLayout()->blockBoundingRect(d.findBlock(cell.firstPosition())).top());
    }
    return y - padding;
}

// A row of a table taller than a page, and where its cells' lines meet: at the top of a line, other than a
// cell's first, that no line of another cell of the row crosses. For each cell, where its text goes on at each of
// those places (counted from the cell's start).
struct HoheZeile {
    QTextTable *table = nullptr;
    int row = 0;
    QList<QList<int>> ab; // per column, per place
};

std::optional<HoheZeile> teilbar(const QTextDocument &d, QTextTable *table, int row)
{
    struct Linie {
        qreal oben, unten;
        int column, start; // the line's first character, from the cell's start
        bool erste;
    };
    QList<Linie> linien;
    for (int c = 0; c < table->columns(); ++c) {
        const QTextTableCell cell = table->cellAt(row, c);
        if (cell.row() != row || cell.column() != c)
            continue;
        bool erste = true;
        for (QTextBlock b = d.findBlock(cell.firstPosition()); b.isValid() && b.position() <= cell.lastPosition();
             b = b.next()) {
            const QTextLayout *l = b.layout();
            if (!l)
                continue;
            const qreal top = d.documentLayout()->blockBoundingRect(b).top();
            for (int i = 0; i < l->lineCount(); ++i) {
                const QTextLine line = l->lineAt(i);
                linien << Linie{top + line.y(), top + line.y() + line.height(), c,
                                b.position() + line.textStart() - cell.firstPosition(), erste};
                erste = false;
            }
        }
    }
    QList<qreal> orte;
    for (const Linie &a : std::as_const(linien)) {
        const bool frei = !a.erste && std::none_of(linien.cbegin(), linien.cend(), [&a](const Linie &b) {
            return b.oben < a.oben - 0.5 && b.unten > a.oben + 0.5;
        });
        if (frei)
            orte << a.oben;
    }
    std::sort(orte.begin(), orte.end());
    orte.erase(std::unique(orte.begin(), orte.end(), [](qreal a, qreal b) { return qAbs(a - b) < 0.5; }), orte.end());
    if (orte.isEmpty())
        return std::nullopt;
    HoheZeile z{table, row, QList<QList<int>>(table->columns())};
    for (int c = 0; c < table->columns(); ++c) {
        const QTextTableCell cell = table->cellAt(row, c);
        const int laenge = cell.lastPosition() - cell.firstPosition();
        for (qreal y : std::as_const(orte)) {
            int ab = laenge;
            for (const Linie &l : std::as_const(linien))
                if (l.column == c && l.oben >= y - 0.5)
                    ab = std::min(ab, l.start);
            z.ab[c] << ab;
        }
    }
    return z;
}

// Each row of a table taller than a page becomes a row per line where its cells' lines meet, so that a page ends
// between two of them as between any rows. A page that began inside a row would not do: the layout draws the line
// just above what it is asked to draw, and though the page's clip hides it, a PDF would hold its text twice.
void hoheZeilenTeilen(QTextDocument &d, qreal scale, qreal hoehe)
{
    QList<HoheZeile> teilen;
    for (auto it = d.rootFrame()->begin(); !it.atEnd(); ++it) {
        auto *table = qobject_cast<QTextTable *>(it.currentFrame());
        if (!table)
            continue;
        const qreal padding = table->format().cellPadding() * scale;
        const qreal ende = d.documentLayout()->frameBoundingRect(table).bottom();
        const int kopfzeilen = table->format().headerRowCount();
        if (kopfzeilen >= table->rows())
            continue;
        // On a page the list goes on to, its heads stand above the row.
        const qreal platz =
            std::max(hoehe - (zeilenOben(d, table, kopfzeilen, padding) - zeilenOben(d, table, 0, padding)), hoehe / 4);
        for (int row = kopfzeilen; row < table->rows(); ++row) {
            const qreal unten = row + 1 < table->rows() ? zeilenOben(d, table, row + 1, padding) : ende;
            if (unten - zeilenOben(d, table, row, padding) > platz)
                if (auto z = teilbar(d, table, row))
                    teilen << *z;
        }
    }
    if (teilen.isEmpty())
        return;
    // One edit: the document is laid out again once, at its end.
    QTextCursor cursor(&d);
    cursor.beginEditBlock();
    // From the last row up: a row split adds rows below it only.
    for (auto it = teilen.crbegin(); it != teilen.crend(); ++it) {
        QTextTable *table = it->table;
        const int m = int(it->ab.value(0).size());
        table->insertRows(it->row + 1, m);
        for (int c = 0; c < table->columns(); ++c) {
            const QTextTableCellFormat format = table->cellAt(it->row, c).format().toTableCellFormat();
            for (int k = m; k >= 1; --k) {
                table->cellAt(it->row + k, c).setFormat(format);
                const QTextTableCell quelle = table->cellAt(it->row, c);
                const int von = quelle.firstPosition() + it->ab[c][k - 1];
                const int bis = quelle.lastPosition();
                if (von >= bis)
                    continue;
                cursor.setPosition(von);
                cursor.setPosition(bis, QTextCursor::KeepAnchor);
                const QString text = cursor.selectedText();
                const QTextCharFormat zeichen = cursor.charFormat();
                cursor.removeSelectedText();
                // The blank where the line was wrapped now ends the row.
                while (cursor.position() > quelle.firstPosition() &&
                       d.characterAt(cursor.position() - 1) == QLatin1Char(' '))
                    cursor.deletePreviousChar();
                cursor.setPosition(table->cellAt(it->row + k, c).firstPosition());
                cursor.insertText(text, zeichen);
            }
        }
    }
    cursor.endEditBlock();
}

// The places to cut, the list heads and the end of what is printed.
qreal sammeln(const QTextDocument &d, qreal scale, Schnitte &s, QList<Kopf> &koepfe)
{
    QAbstractTextDocumentLayout *layout = d.documentLayout();
    qreal ende = 0;
    bool erstes = true;
    bool nachUeberschrift = false;
    for (auto it = d.rootFrame()->begin(); !it.atEnd(); ++it) {
        if (QTextFrame *frame = it.currentFrame()) {
            const QRectF r = layout->frameBoundingRect(frame);
            if (!erstes && !nachUeberschrift)
                s.gut << r.top();
            if (auto *table = qobject_cast<QTextTable *>(frame)) {
                const int kopfzeilen = table->format().headerRowCount();
                const qreal padding = table->format().cellPadding() * scale;
                for (int row = 1; row < table->rows(); ++row) {
                    const qreal y = zeilenOben(d, table, row, padding);
                    if (kopfzeilen == 0)
                        s.notfalls << y;
                    else if (row > kopfzeilen) // the heads never stand alone at the foot of a page
                        s.gut << y;
                }
                if (kopfzeilen > 0 && table->rows() > kopfzeilen)
                    koepfe << Kopf{zeilenOben(d, table, 0, padding), zeilenOben(d, table, kopfzeilen, padding),
                                   r.bottom()};
            }
            ende = std::max(ende, r.bottom());
            nachUeberschrift = false;
        } else {
            const QTextBlock block = it.currentBlock();
            const QRectF r = layout->blockBoundingRect(block);
            // A rule closes the block above it and stays with it.
            const bool linie = block.blockFormat().hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth);
            // The empty paragraph the document keeps after each table prints nothing, and where the layout puts
            // it lies inside the table above: no place to cut.
            const bool leer = block.text().isEmpty() && !linie;
            if (!erstes && !nachUeberschrift && !linie && !leer)
                s.gut << r.top();
            if (const QTextLayout *zeilen = block.layout())
                for (int i = 1; i < zeilen->lineCount(); ++i)
                    s.notfalls << r.top() + zeilen->lineAt(i).y();
            if (!leer)
                ende = std::max(ende, r.bottom());
            nachUeberschrift = block.blockFormat().headingLevel() > 0;
        }
        erstes = false;
    }
    std::sort(s.gut.begin(), s.gut.end());
    std::sort(s.notfalls.begin(), s.notfalls.end());
    return ende;
}

// The heads drawn above what starts at y: those of the list that y lies in below its heads.
int kopfAn(const QList<Kopf> &koepfe, qreal y)
{
    int kopf = -1;
    for (int k = 0; k < koepfe.size(); ++k)
        if (y >= koepfe[k].unten - 1 && y < koepfe[k].ende - 1)
            kopf = k;
    return kopf;
}

// The pages: each as long as fits, cut at the last good place that fits, else at the last other place, else
// where the page is full. What follows a good place and is taller than a whole page is cut in any case: it starts
// on this page, cut at the last other place inside it, rather than leave this page short.
QList<Seite> seitenteilung(const Schnitte &s, const QList<Kopf> &koepfe, qreal ende, qreal hoehe)
{
    auto kopfhoehe = [&koepfe](int k) { return k >= 0 ? koepfe[k].unten - koepfe[k].oben : 0; };
    // The last place of `orte` (sorted) in (von, bis]; -1 when there is none.
    auto letzte = [](const QList<qreal> &orte, qreal von, qreal bis) {
        auto it = std::upper_bound(orte.cbegin(), orte.cend(), bis);
        return it != orte.cbegin() && *(it - 1) > von ? *(it - 1) : qreal(-1);
    };
    QList<Seite> seiten;
    qreal y = 0;
    int kopf = -1;
    while (seiten.size() < 100000) {
        const qreal grenze = y + std::max(hoehe - kopfhoehe(kopf), hoehe / 4);
        if (grenze >= ende) {
            seiten << Seite{y, ende, kopf};
            break;
        }
        qreal schnitt = letzte(s.gut, y + 1, grenze);
        if (schnitt >= 0) {
            auto danach = std::upper_bound(s.gut.cbegin(), s.gut.cend(), schnitt + 1);
            const qreal teil = (danach != s.gut.cend() ? *danach : ende) - schnitt;
            if (teil > std::max(hoehe - kopfhoehe(kopfAn(koepfe, schnitt)), hoehe / 4))
                schnitt = std::max(schnitt, letzte(s.notfalls, schnitt + 1, grenze));
        } else {
            schnitt = letzte(s.notfalls, y + 1, grenze);
        }
        if (schnitt < 0)
            schnitt = grenze;
        seiten << Seite{y, schnitt, kopf};
        y = schnitt;
        kopf = kopfAn(koepfe, y);
    }
    return seiten;
}

// Draws the part [von, bis) of the document with its top at y of the page. What only touches the part is left
// out, so that no row shows on two pages.
void zeichnen(QPainter &p, QTextDocument &d, qreal von, qreal bis, qreal y)
{
    p.save();
    p.translate(0, y - von);
    const qreal breite = d.size().width();
    p.setClipRect(QRectF(0, von, breite, bis - von));
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.clip = QRectF(0, von + 1, breite, std::max<qreal>(0, bis - von - 2));
    d.documentLayout()->draw(&p, ctx);
    p.restore();
}

} // namespace

int drucken(QTextDocument &doc, QPagedPaintDevice &device, const std::function<void(int)> &seite)
{
    std::unique_ptr<QTextDocument> d(doc.clone());
    d->documentLayout()->setPaintDevice(&device);
    const qreal dpi = device.logicalDpiY();
    // Lengths of the document are in pixels of 96 per inch, scaled to the device when drawn: 10 mm at the sides.
    // The pages are cut here, not by the document, so its top and bottom margins are those of every page.
    QTextFrameFormat rahmen = d->rootFrame()->frameFormat();
    rahmen.setLeftMargin(RandMm * 96 / 25.4);
    rahmen.setRightMargin(RandMm * 96 / 25.4);
    rahmen.setTopMargin(0);
    rahmen.setBottomMargin(0);
    d->rootFrame()->setFrameFormat(rahmen);
    const QRect flaeche = device.pageLayout().paintRectPixels(device.logicalDpiX());
    const qreal fuss = dpi * FussMm / 25.4;
    const qreal rand = dpi * RandMm / 25.4;
    const QSizeF koerper(flaeche.width(), flaeche.height() - fuss);
    d->setTextWidth(koerper.width());
    hoheZeilenTeilen(*d, dpi / 96, koerper.height() - 2 * rand);

    Schnitte schnitte;
    QList<Kopf> koepfe;
    const qreal ende = sammeln(*d, dpi / 96, schnitte, koepfe);
    const QList<Seite> seiten = seitenteilung(schnitte, koepfe, ende, koerper.height() - 2 * rand);

    QPainter p(&device);
    if (!p.isActive())
        throw ExportError(QStringLiteral("Die Ausgabe kann nicht begonnen werden."));
    QFont klein = d->defaultFont();
    klein.setPointSizeF(7.5);
    for (int i = 0; i < seiten.size(); ++i) {
        if (seite)
            seite(i + 1);
        // A printer that cannot take a page more (its file on a full disk) says so only here.
        if (i > 0 && !device.newPage())
            throw ExportError(QStringLiteral("Die Seite %1 konnte nicht ausgegeben werden.").arg(i + 1));
        qreal y = rand;
        if (const int k = seiten[i].kopf; k >= 0) {
            zeichnen(p, *d, koepfe[k].oben, koepfe[k].unten, y);
            y += koepfe[k].unten - koepfe[k].oben;
        }
        zeichnen(p, *d, seiten[i].von, seiten[i].bis, y);
        p.setFont(QFont(klein, &device));
        p.setPen(QColor(0x55, 0x55, 0x55));
        p.drawText(QRectF(rand, koerper.height(), koerper.width() - 2 * rand, fuss), Qt::AlignRight | Qt::AlignTop,
                   QStringLiteral("Seite %1 von %2").arg(i + 1).arg(seiten.size()));
    }
    if (!p.end())
        throw ExportError(QStringLiteral("Die Ausgabe konnte nicht abgeschlossen werden."));
    return int(seiten.size());
}

int pdf(const druck::Auftrag &auftrag, QTextDocument &doc, const QString &path,
        const std::function<void(int)> &fortschritt, const QPageLayout &layout)
{
    int seiten = 0;
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setTitle(auftrag.title);
        writer.setCreator(Creator);
        writer.setPageLayout(layout.isValid() ? layout : seite(auftrag.report));
        writer.setResolution(300);
        seiten = drucken(doc, writer, fortschritt);
    }
    const QByteArray datei = mitDokumentinfo(bytes, auftrag);
    QSaveFile f(path);
    errno = 0;
    // A full disk shows as a write that takes only part of the bytes, without an error: only the whole count
    // may put the file in the place of the one before.
    if (!f.open(QIODevice::WriteOnly) || f.write(datei) != datei.size() || !f.commit()) {
        // Told while the part written still fills the disk.
        const QString text = ansisavefile::writeFailure(path, errno);
        f.cancelWriting();
        throw ExportError(text);
    }
    return seiten;
}

} // namespace report
