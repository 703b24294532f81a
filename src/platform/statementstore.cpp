/*
 * Turns a text file of numbered SQL into a map, fills gaps in the database table from it and reads
 * single statements back. Texts pass through cipher::encrypt on the way in and cipher::decrypt on
 * the way out. The number is the key throughout.
 */
#include "platform/statementstore.h"

#include "platform/ansi.h"
#include "platform/cipher.h"
#include "platform/database.h"
#include "platform/query.h"

#include <QSet>

namespace statementstore {

QMap<int, QString> parse(const QString &fileText)
{
    QMap<int, QString> out;
    int current = -1;
    QString text;
    // Stores the statement gathered so far. simplified() folds each run of whitespace to one
    // blank, inside SQL string literals too; a number used twice keeps its later text.
    auto flush = [&] {
        if (current >= 0)
            out.insert(current, text.simplified());
        current = -1;
        text.clear();
    };
    for (const QString &line : ansi::splitLines(fileText)) {
        const QString t = line.trimmed();
        if (t.startsWith(QLatin1String("--")))
            continue;
        const int colon = line.indexOf(QLatin1Char(':'));
        bool isNumber = false;
        // Only a number starting in the first column opens a statement: "12: SELECT a" gives 12,
        // while an indented line with a colon continues the SQL.
        const int n = colon > 0 && !line.at(0).isSpace() ? line.left(colon).toInt(&isNumber) : 0;
        if (isNumber) {
            flush();
            current = n;
            text = line.mid(colon + 1);
        } else if (current >= 0) {
            text += QLatin1Char(' ') + line;
        }
    }
    flush();
    return out;
}

int installMissing(const QString &connectionName, const QMap<int, QString> &texts)
{
    Query q(connectionName);
    q.open(QStringLiteral("SELECT nummer FROM v5_sqlstatements"));
    QSet<int> present;
    for (q.first(); !q.eof(); q.next())
        present.insert(q.value(0).toInt());
    int added = 0;
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        // Rows already there stay untouched, so a changed text under an existing number does not
        // reach the table.
        if (present.contains(it.key()))
            continue;
        db::exec(connectionName, QStringLiteral("INSERT INTO v5_sqlstatements (nummer, befehl) VALUES (?, ?)"),
                 {it.key(), cipher::encrypt(it.value())});
        ++added;
    }
    return added;
}

QString decrypt(const QString &connectionName, const QString &nummer)
{
    bool ok = false;
    const int n = nummer.trimmed().toInt(&ok);
    if (!ok)
        throw DbError(QStringLiteral("Ungültige Befehlsnummer „%1“").arg(nummer));
    Query q(connectionName);
    q.open(QStringLiteral("SELECT befehl FROM v5_sqlstatements WHERE nummer = ?"), {n});
    if (q.isEmpty())
        throw DbError(QStringLiteral("Befehl %1 nicht gefunden").arg(n));
    return cipher::decrypt(q.field(QStringLiteral("befehl")));
}

} // namespace statementstore
