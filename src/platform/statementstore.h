#pragma once
// Numbered SQL statements kept enciphered in v5_sqlstatements (nummer, befehl). Our own texts stand readable
// in one statement file and carry "?" where values are bound; they are enciphered into the table when a
// database is created or a number is missing.
#include <QMap>
#include <QString>

namespace statementstore {

// Statement file: a line "<number>:" followed by the SQL on the same and the following indented lines;
// lines starting with "--" are comments.
QMap<int, QString> parse(const QString &fileText);

// Enciphers every statement whose number the table lacks; returns how many were added.
int installMissing(const QString &connectionName, const QMap<int, QString> &texts);

// Deciphers statement nummer; DbError when there is no such row.
QString decrypt(const QString &connectionName, const QString &nummer);

} // namespace statementstore
