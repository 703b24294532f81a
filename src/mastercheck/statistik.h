#pragma once
// The twenty counts of the last check's result, ten for §301 (sub-project "4") and ten for §302 ("5"), as the
// check page shows them. Taken as the last step of every run and once at start-up; appended to the check log when
// it exists.
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace checklog {
class Log;
}

namespace statistik {

inline constexpr int Anzahl = 20;
using Counts = std::array<int, Anzahl>;

// The label of the check page each count is shown in, in the order they are taken.
const QStringList &labelNames();
// The log text of each count (" -> §301 Insgesamt: " ...).
const QStringList &logTexts();

// Counts the work tables of the connection; nullopt when they are not there (a database no run has prepared).
// With the check log existing, appends the module line and one line per count to it.
std::optional<Counts> KTR_Statistik(const QString &connectionName, const QString &logPath);

} // namespace statistik
