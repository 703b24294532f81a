#pragma once
// The check steps built here: the readers of the three hospital systems, the link table and the statistics. Each
// returns its definition for the step frame; the run calls them by name.
#include "mastercheck/stepframe.h"

#include <QHash>
#include <QSqlQuery>
#include <QVariantList>

namespace pruefung {

StepDef Boss_Auslesen();
StepDef Boss_KTR_Verkn_Ziel();
StepDef GWI_Auslesen();
StepDef GWI_HKTUmwandeln();
StepDef GWI_BeziehTypSechs();
StepDef GWI_BeziehTypDrei();
StepDef GWI_Verknuepfungen();
StepDef SAP_Auslesen();
StepDef KTR_Statistik();

// The client filter of the Boss tables: "KKHNR = ?" for M1, or with the further clients " ( KKHNR = ? or ... )";
// the client numbers are bound.
QString mandantenFilter(const RunInput &input, QVariantList &values);

// Statements on one connection, each prepared once and run with bound values.
class Writer {
public:
    explicit Writer(const QString &connectionName) : m_connection(connectionName) {}
    void exec(const QString &sql, const QVariantList &values);
    // INSERT INTO table (columns) VALUES (?, ...).
    void insert(const QString &table, const QStringList &columns, const QVariantList &values);

private:
    QString m_connection;
    QHash<QString, QSqlQuery> m_prepared;
};

} // namespace pruefung
