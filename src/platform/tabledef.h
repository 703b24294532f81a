#pragma once
// Column and table definitions in the type names of the update packages (the Access dialect), and their
// mapping onto the engines. Everything that reaches DDL is checked here first: names from a package are input.
#include <QList>
#include <QString>

struct ColumnSpec {
    QString name;
    QString type;   // "varchar", "text", "memo", "integer", "long", "number", "double", "datetime", "identity", ...
    QString length; // only used with "varchar"
};

struct TableSpec {
    QString name;
    QList<ColumnSpec> columns;
};

namespace tabledef {

// [A-Za-z0-9_]+ and not empty.
bool isSafeIdentifier(const QString &name);
// The type is one of the known package types (without regard to case).
bool isKnownType(const QString &type);
bool isAutoNumber(const QString &type);
// A table of these columns; nothing is checked.
TableSpec make(const QString &name, const QList<ColumnSpec> &columns);

// Table specifications in the package form: per table a table line "x:<name>:y" (the name stands between the
// first two ":") and a column line "name(type;length)name(type)...". A varchar without a length takes the length
// of the previous column that had one. Names and types are not checked here.
QList<TableSpec> parse(const QString &text);
// The same form back: one table line and one column line per table.
QString format(const QList<TableSpec> &tables);

} // namespace tabledef
