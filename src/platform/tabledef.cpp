/*
 * Converts table descriptions between a compact text form and TableSpec lists, and tests names and
 * type words. In the text each table takes two lines, one with its name and one with its columns.
 * parse takes names and types as they come; the tests are separate calls.
 */
#include "platform/tabledef.h"

#include "platform/ansi.h"

#include <QRegularExpression>

namespace tabledef {

// An empty name fails, and so does one with a blank, a quote or an umlaut.
bool isSafeIdentifier(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_]+$"));
    return re.match(name).hasMatch();
}

bool isKnownType(const QString &type)
{
    static const QStringList known = {
        QStringLiteral("varchar"),  QStringLiteral("char"),         QStringLiteral("text"),
        QStringLiteral("memo"),     QStringLiteral("longtext"),     QStringLiteral("integer"),
        QStringLiteral("int"),      QStringLiteral("long"),         QStringLiteral("smallint"),
        QStringLiteral("byte"),     QStringLiteral("number"),       QStringLiteral("double"),
        QStringLiteral("float"),    QStringLiteral("single"),       QStringLiteral("real"),
        QStringLiteral("currency"), QStringLiteral("datetime"),     QStringLiteral("date"),
        QStringLiteral("bit"),      QStringLiteral("yesno"),        QStringLiteral("identity"),
        QStringLiteral("counter"),  QStringLiteral("autoincrement")};
    // The bare word is compared, without regard to case: " VarChar " is known, "varchar(20)" is
    // not.
    return known.contains(type.trimmed().toLower());
}

bool isAutoNumber(const QString &type)
{
    const QString t = type.trimmed().toLower();
    return t == QLatin1String("identity") || t == QLatin1String("counter") || t == QLatin1String("autoincrement");
}

TableSpec make(const QString &name, const QList<ColumnSpec> &columns)
{
    return TableSpec{name, columns};
}

QList<TableSpec> parse(const QString &text)
{
    QList<TableSpec> out;
    const QStringList lines = ansi::splitLines(text);
    // Lines are paired by position, so a stray blank line between tables shifts all later pairs. A
    // last line without a partner counts only when it is not blank, and gives a table without
    // columns.
    for (int i = 0; i + 1 < lines.size() || (i < lines.size() && !lines[i].trimmed().isEmpty()); i += 2) {
        const QString tableLine = lines[i];
        const QString columnLine = i + 1 < lines.size() ? lines[i + 1] : QString();
        TableSpec t;
        // The name is the part between the first and second colon: "T:kunde:1" gives "kunde".
        t.name = tableLine.section(QLatin1Char(':'), 1, 1).trimmed();
        // Declared outside the loop, so a column without ";" takes the last length given on its
        // line: "a(varchar;20)b(char)" gives both 20.
        QString length;
        int pos = 0;
        while (pos < columnLine.size()) {
            const int open = columnLine.indexOf(QLatin1Char('('), pos);
            if (open < 0)
                break;
            // An unclosed parenthesis ends the line's columns; those read before it are kept.
            const int close = columnLine.indexOf(QLatin1Char(')'), open);
            if (close < 0)
                break;
            ColumnSpec c;
            c.name = columnLine.mid(pos, open - pos).trimmed();
            QString type = columnLine.mid(open + 1, close - open - 1);
            const int semi = type.indexOf(QLatin1Char(';'));
            if (semi >= 0) {
                length = type.mid(semi + 1).trimmed();
                type = type.left(semi);
            }
            c.type = type.trimmed();
            c.length = length;
            t.columns << c;
            pos = close + 1;
        }
        out << t;
    }
    return out;
}

QString format(const QList<TableSpec> &tables)
{
    QString out;
    for (const TableSpec &t : tables) {
        // CRLF ends both lines, and a table without columns still writes its empty second line,
        // which keeps the pairs aligned for parse.
        out += QStringLiteral("T:%1:1\r\n").arg(t.name);
        for (const ColumnSpec &c : t.columns) {
            out += c.name + QLatin1Char('(') + c.type;
            if (!c.length.isEmpty())
                out += QLatin1Char(';') + c.length;
            out += QLatin1Char(')');
        }
        out += QStringLiteral("\r\n");
    }
    return out;
}

} // namespace tabledef
