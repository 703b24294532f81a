/*
 * Turns the user's ticks into a print order: report name, title, subject, and a statement with its
 * bound values. auftrag() hands the chain errors to verkettung() and builds the other lists
 * itself; both return nothing and fill the warning when a needed tick is absent. gruppe() appends
 * values as it writes placeholders, so its calls must follow the order of the groups in the
 * statement.
 */
#include "mastercheck/fehlerlisten.h"

namespace fehlerlisten {
namespace {

// "(a OR b)" of the ticked alternatives, each a condition with one bound value.
QString gruppe(const QList<std::pair<bool, QString>> &wahl, const QString &bedingung, QVariantList &werte)
{
    // With both sub-projects ticked this gives "(teilprojekt = ? OR teilprojekt = ?)" and the
    // values "4", "5". With no tick it would give "()", which is not valid SQL, so the callers
    // test the ticks first.
    QStringList teile;
    for (const auto &[an, wert] : wahl)
        if (an) {
            teile << bedingung;
            werte << wert;
        }
    return QLatin1Char('(') + teile.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

QList<std::pair<bool, QString>> teilprojekte(const Auswahl &a)
{
    return {{a.p301, QStringLiteral("4")}, {a.p302, QStringLiteral("5")}};
}

} // namespace

std::optional<druck::Auftrag> verkettung(const Auswahl &a, QString *warnung)
{
    if (!a.p301 && !a.p302) {
        *warnung = QStringLiteral("Bitte wählen Sie entweder §301 und/oder §302 aus!");
        return std::nullopt;
    }
    if (!a.hkt && !a.log && !a.phy) {
        *warnung = QStringLiteral("Bitte wählen Sie mindestens eine Art von Verkettungsfehlern aus!");
        return std::nullopt;
    }
    druck::Auftrag o{QStringLiteral("ktr_Kette"), Titel, QStringLiteral("Verkettungsfehler"), {}, {}};
    const QString buchstaben =
        gruppe({{a.hkt, QStringLiteral("%H%")}, {a.log, QStringLiteral("%L%")}, {a.phy, QStringLiteral("%P%")}},
               QStringLiteral("k.tstatus LIKE ?"), o.values);
    const QString teil = gruppe(teilprojekte(a), QStringLiteral("k.teilprojekt = ?"), o.values);
    // The letters' group stands before the sub-project's because their values were appended in
    // that order. The join drops a chain whose tstatus equals no abk.
    o.sql = QStringLiteral("SELECT k.*, f.* FROM v5_ktr_kette k, v5_ktr_fehler f WHERE ") + buchstaben +
            QStringLiteral(" AND ") + teil + QStringLiteral(" AND k.tstatus = f.abk ORDER BY k.id");
    return o;
}

std::optional<druck::Auftrag> auftrag(Liste liste, const Auswahl &a, QString *warnung)
{
    if (liste == Liste::Verkettung)
        return verkettung(a, warnung);
    if (!a.p301 && !a.p302) {
        *warnung = QStringLiteral("Bitte wählen Sie entweder §301 und/oder §302 aus.");
        return std::nullopt;
    }
    druck::Auftrag o;
    o.title = Titel;
    QString start;
    switch (liste) {
    case Liste::IKunbekannt:
        o.report = QStringLiteral("ktr_IKunbekannt");
        o.subject = QStringLiteral("IK unbekannt");
        start = QStringLiteral("SELECT * FROM v5_ktr_verknuepfung WHERE status LIKE '%C%' AND ");
        break;
    case Liste::KeinZiel:
        o.report = QStringLiteral("ktr_keinZiel");
        o.subject = QStringLiteral("Nicht existierende Ziele");
        start = QStringLiteral("SELECT * FROM v5_ktr_verknuepfung WHERE status LIKE '%A%' AND ");
        break;
    // Address errors end up here, since the chain errors have already returned above.
    default:
        o.report = QStringLiteral("ktr_adresseFehlerhaft");
        o.subject = QStringLiteral("Adresse Fehlerhaft");
        start = QStringLiteral("SELECT * FROM v5_ktr_adresskorrektur WHERE ");
        break;
    }
    o.sql =
        start + gruppe(teilprojekte(a), QStringLiteral("teilprojekt = ?"), o.values) + QStringLiteral(" ORDER BY id");
    return o;
}

} // namespace fehlerlisten
