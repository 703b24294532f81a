/*
 * Counts rows of the work tables v5_boss_stamm, v5_ktr_verknuepfung and v5_ktr_kette, each
 * question asked once for sub-project "4" and once for "5", and appends the results to the check
 * log. The position in the list ties everything together: statement i fills counts[i], which
 * belongs to label i and log text i. A count that is added or moved therefore has to change in the
 * statement list, both text lists and Anzahl alike.
 */
#include "mastercheck/statistik.h"

#include "mastercheck/checklog.h"
#include "mastercheck/worktables.h"
#include "platform/query.h"

#include <QVariantList>

namespace statistik {
namespace {

// The values are bound to the question marks by position, so their order must follow the SQL text.
struct Statement {
    QString sql;
    QVariantList values;
};

// Builds the statements in the order of the labels: 3 questions, 4 status letters and 3 chain
// letters, each for two sub-projects, give 6 + 8 + 6 = 20. Letter C for "5" lands at 6 + 2 + 1 =
// 9, the label lbl_KTR302IKunbekannt.
QList<Statement> statements()
{
    QList<Statement> out;
    const QString stamm = QStringLiteral("SELECT COUNT(*) FROM v5_boss_stamm WHERE teilprojekt = ?");
    const QString verkn = QStringLiteral("SELECT COUNT(*) FROM v5_ktr_verknuepfung WHERE teilprojekt = ?");
    // A row whose status is NULL is not counted, as the comparison with NULL is not true.
    const QString fehler =
        QStringLiteral("SELECT COUNT(*) FROM v5_ktr_verknuepfung WHERE teilprojekt = ? AND status <> ''");
    // Here the pattern comes first and the sub-project second. A status holding both A and C is
    // counted under each letter, so the letter counts can add up to more than the faulty rows.
    const QString status =
        QStringLiteral("SELECT COUNT(*) FROM v5_ktr_verknuepfung WHERE status LIKE ? AND teilprojekt = ?");
    const QString kette = QStringLiteral("SELECT COUNT(*) FROM v5_ktr_kette WHERE tstatus LIKE ? AND teilprojekt = ?");
    const QString vier = QStringLiteral("4"), fuenf = QStringLiteral("5");
    for (const QString &sql : {stamm, verkn, fehler})
        for (const QString &tp : {vier, fuenf})
            out << Statement{sql, {tp}};
    // Only %1 is replaced, the outer percent signs stay as wildcards: "A" becomes "%A%" and
    // matches the letter anywhere in the status.
    for (const char *letter : {"A", "C", "D", "G"})
        for (const QString &tp : {vier, fuenf})
            out << Statement{status, {QStringLiteral("%%1%").arg(QLatin1String(letter)), tp}};
    // These letters are looked up in tstatus of the chain table, so they don't enter the faulty
    // count above.
    for (const char *letter : {"H", "L", "P"})
        for (const QString &tp : {vier, fuenf})
            out << Statement{kette, {QStringLiteral("%%1%").arg(QLatin1String(letter)), tp}};
    return out;
}

} // namespace

const QStringList &labelNames()
{
    static const QStringList names = {
        QStringLiteral("lbl_KTR301Insgesamt"),       QStringLiteral("lbl_KTR302Insgesamt"),
        QStringLiteral("lbl_KTR301beruecksichtigt"), QStringLiteral("lbl_KTR302beruecksichtigt"),
        QStringLiteral("lbl_KTR301fehlerhaft"),      QStringLiteral("lbl_KTR302fehlerhaft"),
        QStringLiteral("lbl_KTR301ZielStamm"),       QStringLiteral("lbl_KTR302ZielStamm"),
        QStringLiteral("lbl_KTR301IKunbekannt"),     QStringLiteral("lbl_KTR302IKunbekannt"),
        QStringLiteral("lbl_KTR301Adresse"),         QStringLiteral("lbl_KTR302Adresse"),
        QStringLiteral("lbl_KTR301Verknuepfung"),    QStringLiteral("lbl_KTR302Verknuepfung"),
        QStringLiteral("lbl_HKTFehlerhaft301"),      QStringLiteral("lbl_HKTFehlerhaft302"),
        QStringLiteral("lbl_LOGFehlerhaft301"),      QStringLiteral("lbl_LOGFehlerhaft302"),
        QStringLiteral("lbl_PHYFehlerhaft301"),      QStringLiteral("lbl_PHYFehlerhaft302")};
    return names;
}

const QStringList &logTexts()
{
    static const QStringList texts = {QStringLiteral(" -> §301 Insgesamt: "),
                                      QStringLiteral(" -> §302 Insgesamt: "),
                                      QStringLiteral(" -> §301 berücksichtigt: "),
                                      QStringLiteral(" -> §302 berücksichtigt: "),
                                      QStringLiteral(" -> §301 Fehlerhaft: "),
                                      QStringLiteral(" -> §302 Fehlerhaft: "),
                                      QStringLiteral(" -> §301 Zielstamm(A): "),
                                      QStringLiteral(" -> §302 Zielstamm(A): "),
                                      QStringLiteral(" -> §301 IK unbekannt(C): "),
                                      QStringLiteral(" -> §302 IK unbekannt(C): "),
                                      QStringLiteral(" -> §301 Adresse fehlerhaft(D): "),
                                      QStringLiteral(" -> §302 Adresse fehlerhaft(D): "),
                                      QStringLiteral(" -> §301 Verknüpfung fehlerhaft(G): "),
                                      QStringLiteral(" -> §302 Verknüpfung fehlerhaft(G): "),
                                      QStringLiteral(" -> §301 HKT fehlerhaft(H): "),
                                      QStringLiteral(" -> §302 HKT fehlerhaft(H): "),
                                      QStringLiteral(" -> §301 log. DAV fehlerhaft(L): "),
                                      QStringLiteral(" -> §302 log. DAV fehlerhaft(L): "),
                                      QStringLiteral(" -> §301 phys. DAV fehlerhaft(P): "),
                                      QStringLiteral(" -> §302 phys. DAV fehlerhaft(P): ")};
    return texts;
}

// The log is opened here because the statistics step names no module, and runStep then leaves its
// own log closed.
std::optional<Counts> KTR_Statistik(const QString &connectionName, const QString &logPath)
{
    if (!worktables::present(connectionName))
        return std::nullopt;
    // Counted first, logged after: a failing count leaves no half block in the log.
    Counts counts{};
    const QList<Statement> all = statements();
    Query q(connectionName);
    // Runs to Anzahl, not to the list's size: a shorter list would be read past its end, a longer
    // one cut off.
    for (int i = 0; i < Anzahl; ++i) {
        q.open(all[i].sql, all[i].values);
        counts[size_t(i)] = q.value(0).toInt();
    }
    checklog::Log log(logPath);
    // A log that is missing or can't be opened only drops the block; the counts are still
    // returned.
    if (log.exists() && log.open()) {
        log.line(QStringLiteral(" ##### Springe in Modul -Statistik- #####"));
        for (int i = 0; i < Anzahl; ++i)
            log.line(logTexts()[i] + QString::number(counts[size_t(i)]));
        log.close();
    }
    return counts;
}

} // namespace statistik
