#pragma once
// The main window's connections and shared query components with their shortcuts. A shortcut closes its
// query, sets the statement and opens or executes it; values are bound, never written into the text. Errors
// rise to the caller. Because the components are shared, read a result before running the next statement.
#include "platform/query.h"

#include <QString>

namespace conn {
inline const QString Main = QStringLiteral("ADOConnection1");
inline const QString Statements = QStringLiteral("Con_SQLStatements");
inline const QString Audit = QStringLiteral("ADOSQLServerConnection");
} // namespace conn

// The shared queries of the main window, kept for the code that already passes its rows through them. Frozen: a
// shared query is state any caller can overwrite under another, so new code opens a Query of its own (or a
// RowReader) on the connection it is given, and adds no query here.
class MainData {
public:
    Query ADOQuery1{conn::Main};
    Query ADOQuery2{conn::Main};
    Query ADOQuery8{conn::Main};

    void ADO1Open(const QString &SQLBefehl, const QVariantList &values = {}) { ADOQuery1.open(SQLBefehl, values); }
    void ADO1ExecSQL(const QString &SQLBefehl, const QVariantList &values = {}) { ADOQuery1.exec(SQLBefehl, values); }
    void ADO2Open(const QString &SQLBefehl, const QVariantList &values = {}) { ADOQuery2.open(SQLBefehl, values); }
    void ADO2ExecSQL(const QString &SQLBefehl, const QVariantList &values = {}) { ADOQuery2.exec(SQLBefehl, values); }
    void ADO8Open(const QString &SQLBefehl, const QVariantList &values = {}) { ADOQuery8.open(SQLBefehl, values); }
};

namespace appdb {

// Opens ADOConnection1 and the statement store's own connection on the database; creates the tables of a new
// database. Throws DbError.
void openMain(const struct DatabaseLocation &location, const QString &programVersion);
void closeMain();

} // namespace appdb
