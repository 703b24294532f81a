#pragma once
// What a user reads of a database failure: German sentences. The engines' own texts are English, and the texts
// of failed statements carry the statement; both belong in a log, not in a message box. A connection's password
// never appears.
#include "platform/paths.h"

#include <QString>

class QSqlError;

namespace dbtext {

// Why a database could not be opened, naming the server and port (PostgreSQL) or the file (SQLite); begins with
// db::kNoConnection.
QString verbindung(const DatabaseLocation &location, const QSqlError &error);
// A failed statement (the text of a DbError) in one German sentence: what kind of failure it was, without the
// statement and the engine's words. A text that is German already (the program's own) stays, without statement.
QString satz(const QString &dbErrorText);

} // namespace dbtext
