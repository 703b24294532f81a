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
// The sentence for a connection to the database server that was lost while it worked: the server ended the session
// (a FATAL error such as SQLSTATE 57P01, "terminating connection"), the connection failed (class 08) or its socket
// was closed. With the connection's name also when the failure carries no text (a statement sent after the loss).
// Empty for any other failure. Only the sentence is for the user: the server's words, which may quote the row it was
// reading, belong in a log.
QString verbindungVerloren(const QString &dbErrorText, const QString &connectionName = QString());
// Whether a failed statement failed by the database itself (its connection, its disk, its file, the login's rights,
// a lock held elsewhere, a cancel) rather than by what it asked: the next statement would fail the same way, so work
// that goes on with its next piece should stop instead.
bool ausfall(const QString &dbErrorText, const QString &connectionName = QString());

} // namespace dbtext
