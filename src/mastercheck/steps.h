#pragma once
// The check steps built here: the readers of the three hospital systems, the link table and the statistics. Each
// returns its definition for the step frame; the run calls them by name.
#include "directory/ownsite.h"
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
// The reader of the newer SAP table layout and its link step; no run, control or step calls them.
StepDef SAP_EAP6_Auslesen();
void SAP_Verknuepfen();
StepDef KTR_Statistik();
StepDef KTR_Adressen_testen();
StepDef KTR_Verknuepfungen_testen();
StepDef KTR_Kette_bilden();
StepDef KTR_Kette_HKTeinfuegen();
StepDef KTR_Kette_Saeuberung();
StepDef KTR_Kette_QuendalVIK();
StepDef KTR_Kette_QuendalHKT();
StepDef KTR_Kette_QuendalVIKHKT();
StepDef KTR_Kette_QuendalLOG();
StepDef KTR_Kette_QuendalPHY();
StepDef KTR_Kette_Status();
StepDef KTR_Kette_EinFehlerProZeile();

// The links of the directory that apply to the own institution are chosen by the own site of the run.
OwnSite eigeneInstitution(const RunInput &input);
// The number of a post-office-box line: what follows the word "Postfach" and what separates it, without blanks,
// lower-cased ("Postfach 12 34" and "Postfach4711" give "1234" and "4711"); empty without the word.
QString postfachNummer(const QString &anschrift);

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

// A chain row of the hospital system's VIK, every other column empty.
void kettenzeileEinfuegen(Writer &w, const QString &hktr, const QString &ik, const QString &teilprojekt,
                          const QString &name, const QString &anschrift, const QString &plz, const QString &ort);

} // namespace pruefung
