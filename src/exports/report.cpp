#include "exports/report.h"

#include "catalogue/katalogdetails.h"
#include "exports/ansisavefile.h"
#include "platform/cursorreader.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/query.h"
#include "platform/text.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QTextLayout>
#include <QXmlStreamReader>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>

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

// The columns a template names, each once, in its order, without regard to case.
QStringList namen(const Vorlage &v)
{
    static const QRegularExpression platz(QStringLiteral("\\{([A-Za-z0-9_]+)(?::[a-z]+)?\\}"));
    QStringList out;
    auto sammeln = [&out](const QString &ausdruck) {
        for (auto it = platz.globalMatch(ausdruck); it.hasNext();) {
            const QString n = it.next().captured(1).toLower();
            if (!out.contains(n))
                out << n;
        }
    };
    sammeln(v.ueberschrift);
    for (const Spalte &s : v.spalten)
        sammeln(s.ausdruck);
    return out;
}

// The rows' file: every value as the length of its UTF-8 text in four bytes, little-endian, then the text.
class Schreiber {
public:
    explicit Schreiber(const QString &pfad) : m_file(pfad)
    {
        errno = 0;
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            throw ExportError(ansisavefile::writeFailure(pfad, errno));
    }
    void wert(const QString &text)
    {
        const QByteArray u = text.toUtf8();
        const quint32 n = quint32(u.size());
        const char laenge[4] = {char(n & 0xff), char((n >> 8) & 0xff), char((n >> 16) & 0xff), char(n >> 24)};
        m_puffer.append(laenge, 4);
        m_puffer += u;
        if (m_puffer.size() >= 256 * 1024)
            leeren();
    }
    void fertig()
    {
        leeren();
        m_file.close();
    }

private:
    void leeren()
    {
        errno = 0;
        if (m_file.write(m_puffer) != m_puffer.size())
            throw ExportError(ansisavefile::writeFailure(m_file.fileName(), errno));
        // Keeps its room, as the PDF's block does (Durchreiche).
        m_puffer.resize(0);
    }
    QFile m_file;
    QByteArray m_puffer;
};

class Leser {
public:
    Leser(const QString &pfad, int spalten) : m_file(pfad), m_spalten(spalten)
    {
        if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            throw ExportError(QStringLiteral("Die Zwischendatei des Drucks „%1“ ist nicht lesbar.").arg(pfad));
    }
    void gehe(qint64 position)
    {
        if (position == m_position)
            return;
        m_file.seek(position);
        m_puffer.clear();
        m_an = 0;
        m_position = position;
    }
    // Where the next row begins.
    qint64 position() const { return m_position; }
    // The next row; false after the last.
    bool zeile(QStringList &out)
    {
        out.clear();
        for (int c = 0; c < m_spalten; ++c) {
            if (!haben(4))
                return false;
            const auto *b = reinterpret_cast<const uchar *>(m_puffer.constData() + m_an);
            const qsizetype n = qsizetype(b[0]) | qsizetype(b[1]) << 8 | qsizetype(b[2]) << 16 | qsizetype(b[3]) << 24;
            if (!haben(4 + n))
                throw ExportError(
                    QStringLiteral("Die Zwischendatei des Drucks „%1“ ist unvollständig.").arg(m_file.fileName()));
            out << QString::fromUtf8(m_puffer.constData() + m_an + 4, n);
            m_an += 4 + n;
            m_position += 4 + n;
        }
        return true;
    }

private:
    bool haben(qsizetype n)
    {
        if (m_puffer.size() - m_an >= n)
            return true;
        m_puffer.remove(0, m_an);
        m_an = 0;
        while (m_puffer.size() < n) {
            const QByteArray mehr = m_file.read(std::max<qint64>(256 * 1024, n - m_puffer.size()));
            if (mehr.isEmpty())
                return false;
            m_puffer += mehr;
        }
        return true;
    }
    QFile m_file;
    int m_spalten;
    QByteArray m_puffer;
    qsizetype m_an = 0;
    qint64 m_position = 0;
};

QString zwischendatei()
{
    QTemporaryFile t(druckdateiVorlage());
    t.setAutoRemove(false);
    errno = 0;
    if (!t.open())
        throw ExportError(ansisavefile::writeFailure(QDir::temp().filePath(QStringLiteral("quendal-druck")), errno));
    return t.fileName();
}

// A PDF text string: UTF-16 with its byte-order mark, in hex.
QByteArray pdfText(const QString &text)
{
    QByteArray out = "<FEFF";
    for (QChar c : text)
        out += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return out + '>';
}

// Qt's PDF writer knows no subject: the document information is replaced by an update appended to the file (the
// way PDF lets a file be amended), holding title, creator and subject. `schluss` is the file's end as written,
// `groesse` its size; empty when the end is not one of a PDF.
QByteArray dokumentinfo(const QByteArray &schluss, qint64 groesse, const druck::Auftrag &a)
{
    const qsizetype start = schluss.lastIndexOf("startxref");
    const qsizetype trailer = schluss.lastIndexOf("trailer");
    if (start < 0 || trailer < 0 || trailer > start)
        return {};
    const QByteArray prev = schluss.mid(start + 9).trimmed().split('\n').value(0).trimmed();
    const QByteArray t = schluss.mid(trailer, start - trailer);
    static const QRegularExpression size(QStringLiteral("/Size\\s+(\\d+)"));
    static const QRegularExpression root(QStringLiteral("/Root\\s+(\\d+\\s+\\d+\\s+R)"));
    const auto ms = size.match(QString::fromLatin1(t));
    const auto mr = root.match(QString::fromLatin1(t));
    if (!ms.hasMatch() || !mr.hasMatch())
        return {};
    const int n = ms.captured(1).toInt();
    QByteArray out = schluss.endsWith('\n') ? QByteArray() : QByteArray("\n");
    const qint64 objekt = groesse + out.size();
    out += QByteArray::number(n) + " 0 obj\n<<\n/Title " + pdfText(a.title) + "\n/Creator " + pdfText(Creator) +
           "\n/Subject " + pdfText(a.subject) + "\n/Producer " + pdfText(Creator) + "\n>>\nendobj\n";
    const qint64 xref = groesse + out.size();
    out += "xref\n0 1\n0000000000 65535 f \n" + QByteArray::number(n) + " 1\n" +
           QByteArray::number(objekt).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<<\n/Size " + QByteArray::number(n + 1) + "\n/Root " + mr.captured(1).toLatin1() + "\n/Info " +
           QByteArray::number(n) + " 0 R\n/Prev " + prev + "\n>>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// Takes what the PDF writer writes and passes it on to the file in blocks; keeps the file's last bytes for the
// update at its end. After a write that failed it takes nothing more.
class Durchreiche : public QIODevice {
public:
    explicit Durchreiche(QSaveFile &ziel) : m_ziel(ziel) { open(QIODevice::WriteOnly); }
    qint64 geschrieben() const { return m_gesamt; }
    const QByteArray &schluss() const { return m_schluss; }
    bool gescheitert() const { return m_gescheitert; }
    int fehler() const { return m_fehler; }
    bool leeren()
    {
        if (m_gescheitert)
            return false;
        errno = 0;
        if (!m_puffer.isEmpty() && m_ziel.write(m_puffer) != m_puffer.size()) {
            m_gescheitert = true;
            m_fehler = errno;
            return false;
        }
        // The block keeps its room for the next one: given back and grown anew for every block, it had the heap
        // shrink and grow again each time, copying what it held, and a long print took half as long again.
        m_puffer.resize(0);
        return true;
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 n) override
    {
        if (m_gescheitert)
            return -1;
        m_puffer.append(data, n);
        m_gesamt += n;
        m_schluss.append(data, n);
        if (m_schluss.size() > 16 * 1024)
            m_schluss.remove(0, m_schluss.size() - 8 * 1024);
        if (m_puffer.size() >= 256 * 1024 && !leeren())
            return -1;
        return n;
    }

private:
    QSaveFile &m_ziel;
    QByteArray m_puffer;
    QByteArray m_schluss;
    qint64 m_gesamt = 0;
    bool m_gescheitert = false;
    int m_fehler = 0;
};

} // namespace

Daten lesen(const QString &connection, const druck::Auftrag &auftrag)
{
    const druck::AuswahlTabelle auswahl(connection, auftrag);
    Query q(connection);
    q.open(auftrag.sql + auftrag.ordnung, auftrag.values);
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

QString druckdateiVorlage(const QString &endung)
{
    const QDir temp = QDir::temp();
    static const QRegularExpression muster(QStringLiteral("^quendal-druck-(\\d{1,9})-[A-Za-z0-9]{6}(\\.pdf)?$"));
    for (const QString &name : temp.entryList({QStringLiteral("quendal-druck-*")}, QDir::Files | QDir::Hidden)) {
        const QRegularExpressionMatch m = muster.match(name);
        if (!m.hasMatch())
            continue;
        // Gone only when no process of that number runs (another user's that runs answers EPERM) and no program
        // holds the file: a process of another pid namespace that shares the folder holds its files.
        const pid_t pid = pid_t(m.captured(1).toInt());
        if (pid <= 0 || ::kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        const QString pfad = temp.filePath(name);
        if (!ansisavefile::inUse(pfad))
            QFile::remove(pfad);
    }
    return temp.filePath(
        QStringLiteral("quendal-druck-%1-XXXXXX%2").arg(QCoreApplication::applicationPid()).arg(endung));
}

std::shared_ptr<Zeilen> Zeilen::lesen(const QString &connection, const druck::Auftrag &auftrag,
                                      const std::function<bool(int, int)> &gelesen)
{
    std::shared_ptr<Zeilen> z(new Zeilen);
    z->m_spalten = namen(laden(auftrag.report));
    z->m_datei = zwischendatei();
    z->m_inUse = std::make_unique<ansisavefile::InUse>(z->m_datei);
    Schreiber schreiber(z->m_datei);
    const druck::AuswahlTabelle auswahl(connection, auftrag);
    // The count and every row from one state: an update committed meanwhile on another workstation is not seen,
    // neither as rows of another version among these nor as a count that the rows do not match.
    db::Transaction snapshot(connection, db::Transaction::Lock::Snapshot);
    const int von = Dialect(connection).countRows(auftrag.sql, auftrag.values);
    if (gelesen && !gelesen(0, von))
        return nullptr;
    {
        CursorReader rows(connection, auftrag.sql + auftrag.ordnung, auftrag.values);
        QList<int> spalten;
        for (const QString &n : std::as_const(z->m_spalten))
            spalten << rows.column(n);
        while (rows.next()) {
            for (const int c : std::as_const(spalten))
                schreiber.wert(rows.text(c));
            if (++z->m_anzahl % 500 == 0 && gelesen && !gelesen(z->m_anzahl, von))
                return nullptr;
        }
    }
    snapshot.commit();
    schreiber.fertig();
    if (gelesen)
        gelesen(z->m_anzahl, von);
    return z;
}

std::shared_ptr<Zeilen> Zeilen::aus(const druck::Auftrag &auftrag, const Daten &daten)
{
    std::shared_ptr<Zeilen> z(new Zeilen);
    z->m_spalten = namen(laden(auftrag.report));
    z->m_datei = zwischendatei();
    z->m_inUse = std::make_unique<ansisavefile::InUse>(z->m_datei);
    Schreiber schreiber(z->m_datei);
    // The first column of a name wins, as a statement over joined tables reads it.
    QList<int> spalten;
    for (const QString &n : std::as_const(z->m_spalten)) {
        int c = -1;
        for (int i = 0; i < daten.spalten.size() && c < 0; ++i)
            if (daten.spalten[i].section(QLatin1Char('.'), -1).compare(n, Qt::CaseInsensitive) == 0)
                c = i;
        spalten << c;
    }
    for (const QStringList &zeile : daten.zeilen)
        for (const int c : std::as_const(spalten))
            schreiber.wert(zeile.value(c));
    schreiber.fertig();
    z->m_anzahl = int(daten.zeilen.size());
    return z;
}

Zeilen::~Zeilen()
{
    if (!m_datei.isEmpty())
        QFile::remove(m_datei);
}

namespace {

// Lengths of a page in pixels of the device the pages are laid out for: the text area 10 mm inside the printable
// area, the page number in the 8 mm below it. Lengths of the layout are given in pixels of 96 per inch (px).
struct Masse {
    QPaintDevice *geraet = nullptr;
    qreal px = 1;
    qreal rand = 0, fuss = 0;
    QSizeF koerper;              // the printable area less the foot
    qreal breite = 0, hoehe = 0; // of the text area
    QFont text, fett, titel, ueberschrift, klein;

    explicit Masse(QPagedPaintDevice &g) : geraet(&g)
    {
        const qreal dpi = g.logicalDpiY();
        px = dpi / 96;
        const QRect flaeche = g.pageLayout().paintRectPixels(g.logicalDpiX());
        fuss = dpi * FussMm / 25.4;
        rand = dpi * RandMm / 25.4;
        koerper = QSizeF(flaeche.width(), flaeche.height() - fuss);
        breite = koerper.width() - 2 * rand;
        hoehe = koerper.height() - 2 * rand;
        auto schrift = [&g](qreal punkte, bool bold) {
            QFont f(QStringLiteral("sans-serif"));
            f.setPointSizeF(punkte);
            f.setBold(bold);
            return QFont(f, &g);
        };
        text = schrift(9, false);
        fett = schrift(9, true);
        titel = schrift(13.5, true);
        ueberschrift = schrift(10.8, true);
        klein = schrift(7.5, false);
    }
};

// A text laid out in lines at its place in a block.
struct Text {
    std::unique_ptr<QTextLayout> layout;
    QPointF pos;
    QColor farbe;
};
struct Flaeche {
    QRectF rect;
    QColor farbe;
};

// What a page holds one after the other: the header of the print, a row of a list (or its heads), a block of a
// detailed print. It stays whole on a page unless it is taller than a page; then it is cut at one of its places
// (between its lines).
struct Block {
    std::vector<Text> texte;
    QList<Flaeche> flaechen;
    qreal abstand = 0; // the space above it, left out at the top of a page
    qreal hoehe = 0;
    QList<qreal> schnitte; // from its top, ascending
};
using BlockPtr = std::shared_ptr<const Block>;

struct Linie {
    qreal oben, unten;
    int text;   // the text of the block it belongs to
    int nummer; // of the line in its text
};

// Lays the text out at pos of the block, in lines of the width (one line when it must not wrap), and returns its
// height. An empty text takes a line too, as an empty cell of a table does.
qreal setzen(Block &b, const Masse &m, const QString &text, const QFont &font, qreal breite, bool umbruch, QPointF pos,
             const QColor &farbe, QList<Linie> *linien = nullptr)
{
    auto layout = std::make_unique<QTextLayout>(text, font, m.geraet);
    QTextOption option;
    option.setWrapMode(umbruch ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    qreal y = 0;
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(std::max<qreal>(1, breite));
        line.setPosition(QPointF(0, y));
        if (linien)
            *linien << Linie{pos.y() + y, pos.y() + y + line.height(), int(b.texte.size()), line.lineNumber()};
        y += line.height();
    }
    layout->endLayout();
    b.texte.push_back(Text{std::move(layout), pos, farbe});
    return y;
}

// Where lines of several texts side by side may be cut: at the top of a line, other than the first of its text,
// that no line of another text crosses; `zeile` moves the place of a text's first line to the row's top.
void schnitteAus(Block &b, const QList<Linie> &linien, const QHash<int, qreal> &zeilenOben = {})
{
    for (const Linie &a : linien) {
        const qreal y = a.nummer == 0 ? zeilenOben.value(a.text, -1) : a.oben;
        if (y <= 0.5)
            continue;
        const bool frei = std::none_of(linien.cbegin(), linien.cend(),
                                       [y](const Linie &l) { return l.oben < y - 0.5 && l.unten > y + 0.5; });
        if (frei)
            b.schnitte << y;
    }
    std::sort(b.schnitte.begin(), b.schnitte.end());
    b.schnitte.erase(
        std::unique(b.schnitte.begin(), b.schnitte.end(), [](qreal x, qreal y) { return qAbs(x - y) < 0.5; }),
        b.schnitte.end());
}

const QColor Schwarz(0, 0, 0);

// A row of a list, or its heads: the cells of the columns, 3 px inside them; the heads in bold on their colour,
// parted by a white rule, every other row shaded. Keys, postcodes and dates stay on one line; names and streets
// wrap, and so do the heads, between their words.
BlockPtr zeileBlock(const Masse &m, const Vorlage &v, const QStringList &zellen, bool schattiert, bool kopf)
{
    auto b = std::make_shared<Block>();
    int summe = 0;
    for (const Spalte &s : v.spalten)
        summe += s.breite;
    const qreal pad = 3 * m.px;
    QList<Linie> linien;
    qreal x = 0, hoehe = 0;
    QList<qreal> kanten;
    for (qsizetype c = 0; c < v.spalten.size(); ++c) {
        const qreal w = m.breite * v.spalten[c].breite / qMax(1, summe);
        kanten << x;
        hoehe = std::max(hoehe, setzen(*b, m, zellen.value(c).simplified(), kopf ? m.fett : m.text, w - 2 * pad,
                                       kopf || v.spalten[c].breite > 10, QPointF(x + pad, pad), Schwarz, &linien));
        x += w;
    }
    b->hoehe = hoehe + 2 * pad;
    if (kopf || schattiert)
        b->flaechen << Flaeche{QRectF(0, 0, m.breite, b->hoehe),
                               kopf ? QColor(0xdd, 0xe3, 0xea) : QColor(0xf4, 0xf6, 0xf8)};
    if (kopf)
        for (qsizetype c = 1; c < kanten.size(); ++c)
            b->flaechen << Flaeche{QRectF(kanten[c], 0, 2 * m.px, b->hoehe), QColor(0xff, 0xff, 0xff)};
    schnitteAus(*b, linien);
    return b;
}

// A block of a detailed print: its heading, then its fields, each a label and a value, 2 px inside; a rule closes
// it. The heading stays with the first field. The rest of a block begun on the page before comes without heading,
// or with what is left of it.
BlockPtr detailBlock(const Masse &m, const QString &ueberschrift, bool mitUeberschrift,
                     const QList<QStringList> &felder)
{
    auto b = std::make_shared<Block>();
    QList<Linie> linien;
    QHash<int, qreal> zeilenOben;
    qreal y = 0;
    if (mitUeberschrift) {
        b->abstand = 14 * m.px;
        y = setzen(*b, m, ueberschrift.simplified(), m.ueberschrift, m.breite, true, QPointF(0, 0), Schwarz, &linien);
        y += 4 * m.px;
    }
    const qreal pad = 2 * m.px;
    const qreal label = 210 * m.px;
    bool erste = true;
    for (const QStringList &f : felder) {
        const int t = int(b->texte.size());
        // A field under the heading stays with it; the others may begin a page.
        if (!erste || !mitUeberschrift) {
            zeilenOben.insert(t, y);
            zeilenOben.insert(t + 1, y);
        }
        const qreal h1 = setzen(*b, m, f.value(0).simplified(), m.text, label - 2 * pad, true, QPointF(pad, y + pad),
                                QColor(0x44, 0x44, 0x44), &linien);
        const qreal h2 = setzen(*b, m, f.value(1).simplified(), m.text, m.breite - label - 2 * pad, true,
                                QPointF(label + pad, y + pad), Schwarz, &linien);
        y += std::max(h1, h2) + 2 * pad;
        erste = false;
    }
    // The rule, in the middle of a line's height below the fields.
    const qreal zeile = QFontMetricsF(m.text, m.geraet).height();
    b->flaechen << Flaeche{QRectF(0, y + zeile / 2, m.breite, std::max<qreal>(1, m.px)), QColor(0x9a, 0x9a, 0x9a)};
    b->hoehe = y + zeile;
    schnitteAus(*b, linien, zeilenOben);
    return b;
}

// The head of the print's first page: the subject, then creator, title, date and the number of entries.
BlockPtr kopfBlock(const Masse &m, const druck::Auftrag &auftrag, int anzahl)
{
    auto b = std::make_shared<Block>();
    qreal y = setzen(*b, m, auftrag.subject.simplified(), m.titel, m.breite, true, QPointF(0, 0), Schwarz);
    y += 12 * m.px;
    const QString info =
        QStringLiteral("%1 \u00B7 %2 \u00B7 %3 \u00B7 %4")
            .arg(Creator, auftrag.title.simplified(),
                 QLocale(QLocale::German).toString(QDate::currentDate(), QStringLiteral("dd.MM.yyyy")),
                 anzahl == 1 ? QStringLiteral("1 Eintrag") : QStringLiteral("%1 Einträge").arg(text::count(anzahl)));
    y += setzen(*b, m, info, m.text, m.breite, true, QPointF(0, y), QColor(0x55, 0x55, 0x55));
    b->hoehe = y + 6 * m.px;
    return b;
}

BlockPtr absatzBlock(const Masse &m, const QString &text)
{
    auto b = std::make_shared<Block>();
    b->abstand = 12 * m.px;
    b->hoehe = setzen(*b, m, text, m.text, m.breite, true, QPointF(0, 0), Schwarz);
    return b;
}

// What a page begins with: the row of the file (-1: the print's head) and where in it.
struct Marke {
    qint64 einheit = -1;
    qint64 position = 0;
    qreal von = 0;
};

struct Stueck {
    BlockPtr block;
    qreal von = 0, bis = 0; // the part of the block
    qreal y = 0;            // its place on the page, from the top of the text area
};
struct Seite {
    QList<Stueck> stuecke;
    Marke anfang;
};

// Fills the pages one after the other. A block goes whole on the page if it fits there, else on the next one;
// a block taller than a page starts where the page leaves off and is cut at the last of its places that fits,
// page after page. The rows of a list have its heads above them on every page. Each page that is full goes to
// `fertig`, which ends the work by returning false.
class Umbruch {
public:
    Umbruch(qreal hoehe, BlockPtr kopf, std::function<bool(Seite &)> fertig)
        : m_hoehe(hoehe), m_kopf(std::move(kopf)), m_fertig(std::move(fertig))
    {
    }

    bool gestoppt() const { return m_gestoppt; }

    void setzen(const BlockPtr &b, const Marke &marke, bool zeile)
    {
        if (m_gestoppt)
            return;
        if (!m_offen)
            neueSeite(marke);
        const qreal kopf = zeile && !m_kopfDa ? m_kopf->hoehe : 0;
        const qreal vorlauf = leer() ? 0 : b->abstand;
        if (m_y + kopf + vorlauf + b->hoehe <= m_hoehe + 0.01) {
            if (kopf > 0)
                kopfSetzen();
            stellen(b, 0, b->hoehe, vorlauf);
            return;
        }
        if (!leer() && b->hoehe <= m_hoehe - (zeile ? m_kopf->hoehe : 0) + 0.01) {
            seiteFertig();
            if (m_gestoppt)
                return;
            neueSeite(marke);
            if (zeile)
                kopfSetzen();
            stellen(b, 0, b->hoehe, 0);
            return;
        }
        teilen(b, 0, marke, zeile);
    }

    // A page that begins with the block from marke.von on (a page of the preview).
    void fortsetzen(const BlockPtr &b, const Marke &marke, bool zeile)
    {
        neueSeite(marke);
        if (marke.von > 0)
            teilen(b, marke.von, marke, zeile);
        else
            setzen(b, marke, zeile);
    }

    void schliessen()
    {
        if (m_offen && !m_gestoppt)
            seiteFertig();
    }

private:
    bool leer() const { return m_seite.stuecke.size() == (m_kopfDa ? 1 : 0); }
    void neueSeite(const Marke &marke)
    {
        m_seite = Seite{{}, marke};
        m_y = 0;
        m_kopfDa = false;
        m_offen = true;
    }
    void seiteFertig()
    {
        m_offen = false;
        if (m_fertig && !m_fertig(m_seite))
            m_gestoppt = true;
    }
    void stellen(const BlockPtr &b, qreal von, qreal bis, qreal vorlauf)
    {
        m_seite.stuecke << Stueck{b, von, bis, m_y + vorlauf};
        m_y += vorlauf + bis - von;
    }
    void kopfSetzen()
    {
        stellen(m_kopf, 0, m_kopf->hoehe, 0);
        m_kopfDa = true;
    }
    void teilen(const BlockPtr &b, qreal ab, const Marke &marke, bool zeile)
    {
        while (ab < b->hoehe - 0.01 && !m_gestoppt) {
            const qreal kopf = zeile && !m_kopfDa ? m_kopf->hoehe : 0;
            const qreal vorlauf = ab == 0 && !leer() ? b->abstand : 0;
            const qreal platz = m_hoehe - m_y - kopf - vorlauf;
            // The last place that fits, the block's end included.
            qreal schnitt = b->hoehe <= ab + platz + 0.01 ? b->hoehe : -1;
            for (auto it = b->schnitte.crbegin(); schnitt < 0 && it != b->schnitte.crend(); ++it)
                if (*it > ab + 0.5 && *it <= ab + platz + 0.01)
                    schnitt = *it;
            if (schnitt < 0) {
                if (!leer()) {
                    seiteFertig();
                    if (!m_gestoppt)
                        neueSeite(Marke{marke.einheit, marke.position, ab});
                    continue;
                }
                // A line taller than a page: cut where the page is full.
                schnitt = ab + std::max<qreal>(platz, 1);
            }
            if (kopf > 0)
                kopfSetzen();
            stellen(b, ab, std::min(schnitt, b->hoehe), vorlauf);
            ab = schnitt;
            if (ab < b->hoehe - 0.01) {
                seiteFertig();
                if (!m_gestoppt)
                    neueSeite(Marke{marke.einheit, marke.position, ab});
            }
        }
    }

    qreal m_hoehe;
    BlockPtr m_kopf;
    std::function<bool(Seite &)> m_fertig;
    Seite m_seite;
    qreal m_y = 0;
    bool m_kopfDa = false;
    bool m_offen = false;
    bool m_gestoppt = false;
};

// Lays out the pages of the print on the device, from its beginning or from the page that begins at `ab`, and
// hands them to `fertig` one by one.
void umbrechen(const Vorlage &v, const QHash<QString, int> &index, const druck::Auftrag &auftrag, const QString &datei,
               int spalten, int anzahl, const Masse &m, const Marke &ab, const std::function<bool(Seite &)> &fertig)
{
    Leser leser(datei, spalten);
    QStringList titel;
    for (const Spalte &s : v.spalten)
        titel << s.titel;
    const BlockPtr kopf = v.liste ? zeileBlock(m, v, titel, false, true) : nullptr;
    Umbruch u(m.hoehe, kopf, fertig);
    auto block = [&](qint64 e, const QStringList &zeile) {
        if (v.liste) {
            QStringList zellen;
            for (const Spalte &s : v.spalten)
                zellen << einsetzen(s.ausdruck, index, zeile);
            return zeileBlock(m, v, zellen, e % 2 == 1, false);
        }
        QList<QStringList> felder;
        for (const Spalte &s : v.spalten) {
            const QString wert = einsetzen(s.ausdruck, index, zeile);
            if (!wert.isEmpty())
                felder << QStringList{s.titel + QLatin1Char(':'), wert};
        }
        return detailBlock(m, einsetzen(v.ueberschrift, index, zeile), true, felder);
    };
    QStringList zeile;
    qint64 e = 0;
    if (ab.einheit < 0) {
        u.setzen(kopfBlock(m, auftrag, anzahl), Marke{}, false);
        if (anzahl == 0) {
            if (kopf)
                u.setzen(kopf, Marke{}, false);
            u.setzen(absatzBlock(m, QStringLiteral("Keine Einträge.")), Marke{}, false);
        }
    } else {
        leser.gehe(ab.position);
        if (!leser.zeile(zeile))
            throw ExportError(QStringLiteral("Die Zwischendatei des Drucks ist unvollständig."));
        u.fortsetzen(block(ab.einheit, zeile), ab, v.liste);
        e = ab.einheit + 1;
    }
    for (; e < anzahl && !u.gestoppt(); ++e) {
        const Marke marke{e, leser.position(), 0};
        if (!leser.zeile(zeile))
            throw ExportError(QStringLiteral("Die Zwischendatei des Drucks ist unvollständig."));
        u.setzen(block(e, zeile), marke, v.liste);
    }
    u.schliessen();
}

// Draws a page: its parts, each only with the lines that begin inside it (a line is never drawn on two pages,
// clipped or not), and "Seite n von m" at its foot.
void zeichnen(QPainter &p, const Masse &m, const Seite &s, int seite, int seiten)
{
    for (const Stueck &st : s.stuecke) {
        p.save();
        p.translate(m.rand, m.rand + st.y - st.von);
        for (const Flaeche &f : st.block->flaechen) {
            const QRectF r = f.rect.intersected(QRectF(f.rect.left(), st.von, f.rect.width(), st.bis - st.von));
            if (r.height() > 0)
                p.fillRect(r, f.farbe);
        }
        for (const Text &t : st.block->texte) {
            p.setPen(t.farbe);
            for (int i = 0; i < t.layout->lineCount(); ++i) {
                const QTextLine line = t.layout->lineAt(i);
                const qreal oben = t.pos.y() + line.y();
                if (oben >= st.von - 0.5 && oben < st.bis - 0.5)
                    line.draw(&p, t.pos);
            }
        }
        p.restore();
    }
    Block fuss;
    setzen(fuss, m, QStringLiteral("Seite %1 von %2").arg(text::count(seite), text::count(seiten)), m.klein, m.breite,
           false, QPointF(m.rand, m.koerper.height()), QColor(0x55, 0x55, 0x55));
    const Text &t = fuss.texte.front();
    const QTextLine line = t.layout->lineAt(0);
    p.setPen(t.farbe);
    line.draw(&p, t.pos + QPointF(m.breite - line.naturalTextWidth(), 0));
}

} // namespace

struct Druck::Innen {
    Vorlage vorlage;
    QHash<QString, int> index; // a column the template names: its place in a row of the file
    QList<Marke> anfaenge;     // what each page counted begins with
    bool gezaehlt = false;
    QPageLayout layout;
    int dpiX = 0, dpiY = 0;
    // The preview's: a device of the counted page and resolution to lay out on.
    QBuffer nirgends;
    std::unique_ptr<QPdfWriter> messgeraet;
};

Druck::Druck(const druck::Auftrag &auftrag, std::shared_ptr<const Zeilen> zeilen)
    : m_auftrag(auftrag), m_zeilen(std::move(zeilen)), d(std::make_unique<Innen>())
{
    d->vorlage = laden(auftrag.report);
    for (int i = 0; i < m_zeilen->spalten().size(); ++i)
        d->index.insert(m_zeilen->spalten()[i], i);
}

Druck::~Druck() = default;

int Druck::zeilen() const
{
    return m_zeilen->anzahl();
}

int Druck::zaehlen(QPagedPaintDevice &geraet, const Weiter &weiter)
{
    d->anfaenge.clear();
    d->gezaehlt = false;
    m_seiten = 0;
    const int anzahl = m_zeilen->anzahl();
    bool gestoppt = false;
    umbrechen(d->vorlage, d->index, m_auftrag, m_zeilen->m_datei, int(m_zeilen->spalten().size()), anzahl,
              Masse(geraet), Marke{}, [&](Seite &s) {
                  d->anfaenge << s.anfang;
                  const int n = int(d->anfaenge.size());
                  // As many pages as the rows laid out so far let expect.
                  const int schaetzung =
                      s.anfang.einheit > 0 ? int(std::llround(double(n - 1) * anzahl / double(s.anfang.einheit))) : 0;
                  if (weiter && !weiter(Fortschritt{n, std::max(n, schaetzung), false}))
                      gestoppt = true;
                  return !gestoppt;
              });
    if (gestoppt) {
        d->anfaenge.clear();
        return 0;
    }
    m_seiten = int(d->anfaenge.size());
    d->gezaehlt = true;
    d->layout = geraet.pageLayout();
    d->dpiX = geraet.logicalDpiX();
    d->dpiY = geraet.logicalDpiY();
    d->messgeraet.reset();
    return m_seiten;
}

bool Druck::gezaehltFuer(QPagedPaintDevice &geraet) const
{
    return d->gezaehlt && geraet.logicalDpiX() == d->dpiX && geraet.logicalDpiY() == d->dpiY &&
           geraet.pageLayout().fullRectPixels(d->dpiX) == d->layout.fullRectPixels(d->dpiX) &&
           geraet.pageLayout().paintRectPixels(d->dpiX) == d->layout.paintRectPixels(d->dpiX);
}

int Druck::drucken(QPagedPaintDevice &geraet, const Weiter &weiter)
{
    if (!gezaehltFuer(geraet) && zaehlen(geraet, weiter) == 0)
        return 0;
    const Masse m(geraet);
    QPainter p(&geraet);
    if (!p.isActive())
        throw ExportError(QStringLiteral("Die Ausgabe kann nicht begonnen werden."));
    int seite = 0;
    bool gestoppt = false;
    umbrechen(d->vorlage, d->index, m_auftrag, m_zeilen->m_datei, int(m_zeilen->spalten().size()), m_zeilen->anzahl(),
              m, Marke{}, [&](Seite &s) {
                  ++seite;
                  if (weiter && !weiter(Fortschritt{seite, m_seiten, true})) {
                      gestoppt = true;
                      return false;
                  }
                  // A printer that cannot take a page more (its file on a full disk) says so only here.
                  if (seite > 1 && !geraet.newPage())
                      throw ExportError(QStringLiteral("Die Seite %1 konnte nicht ausgegeben werden.").arg(seite));
                  zeichnen(p, m, s, seite, m_seiten);
                  return true;
              });
    if (gestoppt) {
        p.end();
        return 0;
    }
    // Laid out as when counted, or the numbers at the foot would not hold.
    if (seite != m_seiten)
        throw ExportError(QStringLiteral("Die Seiten des Drucks fielen beim Ausgeben anders aus als beim Zählen."));
    if (!p.end())
        throw ExportError(QStringLiteral("Die Ausgabe konnte nicht abgeschlossen werden."));
    return m_seiten;
}

QPageLayout Druck::seitenLayout() const
{
    return d->layout;
}

int Druck::aufloesung() const
{
    return d->dpiY;
}

void Druck::seiteZeichnen(int n, QPainter &p)
{
    if (!d->gezaehlt || n < 1 || n > m_seiten)
        return;
    if (!d->messgeraet) {
        d->messgeraet = std::make_unique<QPdfWriter>(&d->nirgends);
        d->messgeraet->setPageLayout(d->layout);
        d->messgeraet->setResolution(d->dpiY);
    }
    const Masse m(*d->messgeraet);
    umbrechen(d->vorlage, d->index, m_auftrag, m_zeilen->m_datei, int(m_zeilen->spalten().size()), m_zeilen->anzahl(),
              m, d->anfaenge[n - 1], [&](Seite &s) {
                  zeichnen(p, m, s, n, m_seiten);
                  return false;
              });
}

struct PdfDatei::Innen {
    druck::Auftrag auftrag;
    QSaveFile datei;
    std::unique_ptr<Durchreiche> durch;
    std::unique_ptr<QPdfWriter> writer;
    bool fertig = false;
};

PdfDatei::PdfDatei(const druck::Auftrag &auftrag, const QString &path, const QPageLayout &layout)
    : d(std::make_unique<Innen>())
{
    d->auftrag = auftrag;
    d->datei.setFileName(path);
    errno = 0;
    if (!d->datei.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw ExportError(ansisavefile::writeFailure(path, errno));
    d->durch = std::make_unique<Durchreiche>(d->datei);
    d->writer = std::make_unique<QPdfWriter>(d->durch.get());
    d->writer->setTitle(auftrag.title);
    d->writer->setCreator(Creator);
    d->writer->setPageLayout(layout.isValid() ? layout : seite(auftrag.report));
    d->writer->setResolution(300);
}

PdfDatei::~PdfDatei()
{
    if (d->fertig)
        return;
    d->writer.reset();
    d->datei.cancelWriting();
}

QPagedPaintDevice &PdfDatei::geraet()
{
    return *d->writer;
}

void PdfDatei::pruefen() const
{
    // Told while the part written still fills the disk.
    if (d->durch->gescheitert())
        throw ExportError(ansisavefile::writeFailure(d->datei.fileName(), d->durch->fehler()));
}

void PdfDatei::fertig()
{
    d->durch->write(dokumentinfo(d->durch->schluss(), d->durch->geschrieben(), d->auftrag));
    d->durch->leeren();
    pruefen();
    errno = 0;
    // A full disk shows as a write that takes only part of the bytes, without an error: only the whole count
    // may put the file in the place of the one before.
    if (!d->datei.commit())
        throw ExportError(ansisavefile::writeFailure(d->datei.fileName(), errno));
    d->fertig = true;
}

int pdf(Druck &druck, const QString &path, const Weiter &weiter, const QPageLayout &layout)
{
    PdfDatei datei(druck.auftrag(), path, layout);
    const int seiten = druck.drucken(datei.geraet(), [&datei, &weiter](const Fortschritt &f) {
        datei.pruefen();
        return !weiter || weiter(f);
    });
    if (seiten == 0)
        return 0;
    datei.fertig();
    return seiten;
}

int pdf(const druck::Auftrag &auftrag, const Daten &daten, const QString &path, const std::function<void(int)> &seite,
        const QPageLayout &layout)
{
    Druck druck(auftrag, Zeilen::aus(auftrag, daten));
    return pdf(
        druck, path,
        [&seite](const Fortschritt &f) {
            if (f.gezaehlt && seite)
                seite(f.seite);
            return true;
        },
        layout);
}

} // namespace report
