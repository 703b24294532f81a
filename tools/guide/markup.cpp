/*
 * Turns the guide's source text into a flat list of blocks and splits running text into spans.
 * readFolder passes each file to parse, which walks the lines with one index and picks the block
 * kind from how a line begins. The blocks keep their text with the marks still in it; parse runs
 * spans over it just to find faults, and quotations splits the same text again to pick out the
 * quotes. Each block carries its file and first line, which later errors and quotations report.
 */
#include "markup.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace guide {

MarkupError::MarkupError(const QString &file_, int line_, const QString &what)
    : std::runtime_error(QStringLiteral("%1:%2: %3").arg(file_).arg(line_).arg(what).toStdString()), file(file_),
      line(line_)
{
}

QList<Span> spans(const QString &text, const QString &file, int line)
{
    QList<Span> out;
    QString plain;
    auto flushPlain = [&] {
        if (!plain.isEmpty())
            out.append({Span::Plain, plain});
        plain.clear();
    };
    // The loop header has no increment: each branch must move i past what it consumed.
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text[i];
        // A backslash escapes only a backslash, a double quote, a backtick or an asterisk. Before
        // another character, or at the end of the text, it stays as plain text.
        if (c == QLatin1Char('\\') && i + 1 < text.size() && QStringLiteral("\\\"`*").contains(text[i + 1])) {
            plain += text[i + 1];
            i += 2;
            continue;
        }
        Span::Kind kind;
        QString mark;
        if (c == QLatin1Char('`')) {
            kind = Span::Code;
            mark = QStringLiteral("`");
        } else if (c == QLatin1Char('"')) {
            kind = Span::Quote;
            mark = QStringLiteral("\"");
        } else if (text.mid(i, 2) == QLatin1String("**")) {
            // Tested before the single asterisk; otherwise "**a**" would open an emphasis that
            // closes at once and be refused as empty.
            kind = Span::Strong;
            mark = QStringLiteral("**");
        } else if (c == QLatin1Char('*')) {
            kind = Span::Emphasis;
            mark = QStringLiteral("*");
        } else {
            plain += c;
            ++i;
            continue;
        }
        // A plain search for the closing mark: escapes and other marks inside are not read, so
        // spans do not nest and `a *b*` is one code span.
        const qsizetype end = text.indexOf(mark, i + mark.size());
        if (end < 0)
            throw MarkupError(file, line, QStringLiteral("%1 ohne Ende: %2").arg(mark, text.mid(i, 40)));
        // For a quote, simplified() below collapses runs of blanks and trims the ends, so a quote
        // holding only blanks counts as empty and throws.
        QString inner = text.mid(i + mark.size(), end - i - mark.size());
        if (kind == Span::Quote)
            inner = inner.simplified();
        if (inner.isEmpty())
            throw MarkupError(file, line, QStringLiteral("leeres %1%1").arg(mark));
        flushPlain();
        out.append({kind, inner});
        i = end + mark.size();
    }
    flushPlain();
    return out;
}

namespace {

// Tells whether a line ends the paragraph before it without a blank line between them. Indented
// lines are not listed, so right after a paragraph line they continue the paragraph instead of
// becoming code.
bool startsBlock(const QString &l)
{
    static const QRegularExpression numbered(QStringLiteral("^\\d+\\. "));
    return l.startsWith(QLatin1Char('#')) || l.startsWith(QLatin1Char('%')) || l.startsWith(QLatin1String("![")) ||
           l.startsWith(QLatin1Char('>')) || l.startsWith(QLatin1Char('|')) || l.startsWith(QLatin1String("- ")) ||
           numbered.match(l).hasMatch();
}

QStringList cells(const QString &row)
{
    QString r = row.trimmed();
    // The caller hands over only lines that begin with a bar. With the outer bars gone, "| a | b
    // |" splits into "a" and "b"; left in, they would add empty cells at both ends.
    r = r.mid(1);
    if (r.endsWith(QLatin1Char('|')))
        r.chop(1);
    QStringList out;
    for (const QString &c : r.split(QLatin1Char('|')))
        out << c.trimmed();
    return out;
}

} // namespace

QList<Block> parse(const QString &text, const QString &file)
{
    static const QRegularExpression figure(QStringLiteral("^!\\[(.+)\\]\\(([^()\\s]+)\\)$"));
    static const QRegularExpression numbered(QStringLiteral("^(\\d+)\\. (.*)$"));
    static const QRegularExpression separator(QStringLiteral("^\\|[\\s:|-]+\\|$"));
    QStringList lines = text.split(QLatin1Char('\n'));
    // Code keeps its line ends untrimmed, so a carriage return would otherwise stay in its text.
    for (QString &l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    QList<Block> out;
    int i = 0;
    const int n = int(lines.size());
    // Takes the zero-based line index and stores it counted from one. The returned reference
    // points into out and holds only until the next add.
    auto add = [&](Block::Kind kind, int line) -> Block & {
        Block b;
        b.kind = kind;
        b.file = file;
        b.line = line + 1;
        out.append(b);
        return out.last();
    };
    while (i < n) {
        const QString l = lines[i];
        if (l.trimmed().isEmpty()) {
            ++i;
            continue;
        }
        const int start = i;
        // Tested first, so an indented "- x" that begins a block is code, not a list item.
        if (l.startsWith(QLatin1String("    "))) {
            QStringList code;
            while (i < n && (lines[i].startsWith(QLatin1String("    ")) || lines[i].trimmed().isEmpty()))
                code << lines[i++].mid(4);
            // The loop above also takes blank lines, so a gap does not split the code; those after
            // its last line are dropped here.
            while (!code.isEmpty() && code.last().trimmed().isEmpty())
                code.removeLast();
            add(Block::Code, start).text = code.join(QLatin1Char('\n'));
            continue;
        }
        if (l.startsWith(QLatin1String("% "))) {
            add(Block::Title, start).text = l.mid(2).trimmed();
            ++i;
            continue;
        }
        if (l.startsWith(QLatin1Char('#'))) {
            // The position of the first blank is the level: 2 for "## Text". Without a blank it is
            // -1, and for "#x y" the first two characters are not "##"; both throw.
            const int level = int(l.indexOf(QLatin1Char(' ')));
            if (level < 1 || level > 3 || l.left(level) != QString(level, QLatin1Char('#')))
                throw MarkupError(file, i + 1, QStringLiteral("Überschrift unbekannter Art: %1").arg(l));
            const Block::Kind kinds[] = {Block::Chapter, Block::Section, Block::Subsection};
            add(kinds[level - 1], start).text = l.mid(level + 1).trimmed();
            ++i;
            continue;
        }
        if (l.startsWith(QLatin1String("!["))) {
            const QRegularExpressionMatch m = figure.match(l.trimmed());
            if (!m.hasMatch())
                throw MarkupError(file, i + 1, QStringLiteral("Bild ohne Unterschrift oder Datei: %1").arg(l));
            Block &b = add(Block::Figure, start);
            b.text = m.captured(1);
            b.picture = m.captured(2);
            ++i;
            continue;
        }
        if (l.startsWith(QLatin1Char('>'))) {
            QStringList parts;
            while (i < n && lines[i].startsWith(QLatin1Char('>')))
                parts << lines[i++].mid(1).trimmed();
            add(Block::Note, start).text = parts.join(QLatin1Char(' '));
            continue;
        }
        if (l.startsWith(QLatin1Char('|'))) {
            Block &b = add(Block::Table, start);
            while (i < n && lines[i].startsWith(QLatin1Char('|'))) {
                if (!separator.match(lines[i].trimmed()).hasMatch())
                    b.rows << cells(lines[i]);
                ++i;
            }
            // If the table has only separator lines, rows is empty and first() is not reached.
            for (const QStringList &r : std::as_const(b.rows))
                if (r.size() != b.rows.first().size())
                    throw MarkupError(file, start + 1, QStringLiteral("Tabellenzeilen mit verschiedener Spaltenzahl"));
            continue;
        }
        const bool bullet = l.startsWith(QLatin1String("- "));
        if (bullet || numbered.match(l).hasMatch()) {
            Block &b = add(bullet ? Block::Bullets : Block::Numbered, start);
            // The first line fixes the kind of the list, which runs to the next blank line. An
            // indented line joins the item above, so "- a" followed by "  b" gives "a b"; an
            // unindented line of another kind throws. The source's own numbers are not kept.
            while (i < n && !lines[i].trimmed().isEmpty()) {
                const QString cur = lines[i];
                const QRegularExpressionMatch m = numbered.match(cur);
                if (bullet ? cur.startsWith(QLatin1String("- ")) : m.hasMatch())
                    b.items << (bullet ? cur.mid(2) : m.captured(2)).trimmed();
                else if (cur.startsWith(QLatin1Char(' ')) && !b.items.isEmpty())
                    b.items.last() += QLatin1Char(' ') + cur.trimmed();
                else
                    throw MarkupError(file, i + 1, QStringLiteral("Zeile gehört zu keinem Listenpunkt: %1").arg(cur));
                ++i;
            }
            continue;
        }
        QStringList parts;
        // The first line is taken even if startsBlock accepts it: "%x" matches no branch above,
        // and without this i would never advance.
        while (i < n && !lines[i].trimmed().isEmpty() && (i == start || !startsBlock(lines[i])))
            parts << lines[i++].trimmed();
        add(Block::Paragraph, start).text = parts.join(QLatin1Char(' '));
    }
    // Running text is checked here, so a broken mark names its file and line.
    for (const Block &b : std::as_const(out)) {
        // Marks in code are literal, so a lone asterisk there is no fault.
        if (b.kind == Block::Code)
            continue;
        // The result is dropped; only the exception counts. It names the block's first line, so a
        // broken mark in the third line of a paragraph starting at 10 is reported at 10.
        spans(b.text, b.file, b.line);
        for (const QString &item : b.items)
            spans(item, b.file, b.line);
        for (const QStringList &r : b.rows)
            for (const QString &c : r)
                spans(c, b.file, b.line);
    }
    return out;
}

QList<Block> readFolder(const QString &folder)
{
    const QDir dir(folder);
    QStringList names = dir.entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name);
    names.removeAll(QStringLiteral("README.md"));
    if (names.isEmpty())
        throw MarkupError(folder, 0, QStringLiteral("keine Quelltexte (*.md)"));
    QList<Block> out;
    for (const QString &name : std::as_const(names)) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            throw MarkupError(f.fileName(), 0, QStringLiteral("nicht lesbar"));
        out += parse(QString::fromUtf8(f.readAll()), f.fileName());
    }
    return out;
}

// Goes through the same texts that parse has already checked, so blocks unchanged since parse do
// not throw here. Within a block the order is text, items, then cells row by row.
QList<Quotation> quotations(const QList<Block> &blocks)
{
    QList<Quotation> out;
    auto collect = [&](const Block &b, const QString &text) {
        for (const Span &s : spans(text, b.file, b.line))
            if (s.kind == Span::Quote)
                out.append({s.text, b.file, b.line});
    };
    for (const Block &b : blocks) {
        if (b.kind == Block::Code)
            continue;
        collect(b, b.text);
        for (const QString &item : b.items)
            collect(b, item);
        for (const QStringList &r : b.rows)
            for (const QString &c : r)
                collect(b, c);
    }
    return out;
}

} // namespace guide
