/*
 * Checks the names and types of table definitions and builds a table's specification from its
 * parts. The checks and the building are separate: make() runs no check, so a caller with names
 * from outside has to ask the checks first.
 */
#include "platform/tablespec.h"

#include <QRegularExpression>

namespace tablespec {

bool isSafeIdentifier(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_]+$"));
    return re.match(name).hasMatch();
}

bool isKnownType(const QString &type)
{
    // Compared after trimming and lowering, so " VarChar " counts as known.
    static const QStringList known = {
        QStringLiteral("varchar"), QStringLiteral("char"),     QStringLiteral("text"),     QStringLiteral("memo"),
        QStringLiteral("longtext"), QStringLiteral("integer"), QStringLiteral("int"),      QStringLiteral("long"),
        QStringLiteral("smallint"), QStringLiteral("byte"),    QStringLiteral("number"),   QStringLiteral("double"),
        QStringLiteral("float"),    QStringLiteral("single"),  QStringLiteral("real"),     QStringLiteral("currency"),
        QStringLiteral("datetime"), QStringLiteral("date"),    QStringLiteral("bit"),      QStringLiteral("yesno"),
        QStringLiteral("identity"), QStringLiteral("counter"), QStringLiteral("autoincrement")};
    return known.contains(type.trimmed().toLower());
}

bool isAutoNumber(const QString &type)
{
    const QString t = type.trimmed().toLower();
    // Three spellings of one idea; each is in the list of isKnownType() too, so an auto number
    // type also passes that check.
    return t == QLatin1String("identity") || t == QLatin1String("counter") || t == QLatin1String("autoincrement");
}

TableSpec make(const QString &name, const QList<ColumnSpec> &columns)
{
    return TableSpec{name, columns};
}

} // namespace tablespec
