// Times catalogue searches through the search code of the catalogue page (Tumod_ICDOPSSuche: the code table or
// note lines and the alphabetical index, read into list rows) and the same statements as plain SQL in the sqlite3
// shell, on the full-size generated catalogue. Prints both times per search, their ratio, and whether every search
// stays under 100 ms.
//
//   bench_catalogue_search [sqlite-file]   reuses the file when it holds v5_institutionen, else generates into it
//
// The shell has no qlike(), so its statements use plain LIKE, which folds ASCII letters only; the search code
// compares with qlike(), which also folds umlauts.
#include "benchutil.h"
#include "catalogue/katalogsuche.h"
#include "datagen/datagen.h"
#include "platform/database.h"
#include "platform/query.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

namespace {

using benchutil::ms;

constexpr int Runs = 10; // timed runs after one run that warms the caches
constexpr int Rounds = 3;
constexpr double LimitMs = 100.0;
constexpr double TargetRatio = 1.5;

struct Case {
    QString label;
    Ansicht ansicht;
    QString term;
};

// The code of the generated catalogue at a fixed place, so every run of the same seed searches the same one.
QString codeAt(const QString &connection, const QString &sql)
{
    Query q(connection);
    q.open(sql);
    return q.isEmpty() ? QString() : q.field(0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const benchutil::CommandLine line =
        benchutil::commandLine(app.arguments(), {"bench_catalogue_search [sqlite-file]", {}, {}, 1});
    if (line.ended())
        return line.exitCode;
    QTextStream out(stdout);
    QTemporaryDir dir;
    const DatabaseLocation location = benchutil::sqliteLocation(line.plain, dir);
    const QString connection = QStringLiteral("bench");
    try {
        datagen::openFilled(location, connection, out);
        const std::optional<Katalogjahr> jahr = Katalogjahr::aus(connection, 2012);
        if (!jahr)
            throw std::runtime_error("the database holds no catalogue of 2012");
        const QString icdCode = codeAt(
            connection,
            QStringLiteral("SELECT Code FROM v5_IcdKodes2012 WHERE Ebene = 5 ORDER BY Code LIMIT 1 OFFSET 2000"));
        const QString opsCode =
            codeAt(connection,
                   QStringLiteral(
                       "SELECT Code FROM v5_OpsCodes2012 WHERE length(Code) = 7 ORDER BY Code LIMIT 1 OFFSET 5000"));
        const QList<Case> cases = {
            {QStringLiteral("ICD code \"%1\"").arg(icdCode), Ansicht::ICDAlphabetisch, icdCode},
            {QStringLiteral("ICD word \"chronisch\""), Ansicht::ICDAlphabetisch, QStringLiteral("chronisch")},
            {QStringLiteral("ICD \"durch Bakterien\""), Ansicht::ICDAlphabetisch, QStringLiteral("durch Bakterien")},
            {QStringLiteral("OPS code \"%1\"").arg(opsCode), Ansicht::OPSAlphabetisch, opsCode},
            {QStringLiteral("OPS word \"Resektion\""), Ansicht::OPSAlphabetisch, QStringLiteral("Resektion")},
            {QStringLiteral("OPS \"am Kniegelenk\""), Ansicht::OPSAlphabetisch, QStringLiteral("am Kniegelenk")},
        };

        // Round after round, each search runs through the search code and then, as the same statements, in the
        // sqlite3 shell, so that load from elsewhere on the machine falls on both sides alike. A round runs a
        // search once to warm the caches and then `Runs` times; each side counts its best round, and the slowest
        // run of the search code, warm-up runs included, counts too.
        const Tumod_ICDOPSSuche search(connection);
        // The shell has no qlike(): plain LIKE.
        const Tumod_ICDOPSSuche plain(connection,
                                      [](const QString &column, const QString &pattern, QVariantList &values) {
                                          values << pattern;
                                          return column + QStringLiteral(" LIKE ?");
                                      });
        const int n = int(cases.size());
        QList<benchutil::Search> times(n);
        for (int round = 0; round < Rounds; ++round) {
            for (int i = 0; i < n; ++i) {
                const Case &c = cases[i];
                const benchutil::RunTimes code = benchutil::timeRuns(
                    Runs, [&] { return search.ICDOPSSuche(c.ansicht, c.term, *jahr); },
                    [&](const QList<ICDTreeData> &r) { times[i].rows = int(r.size()); });
                times[i].round(
                    code, benchutil::shellRuns(location.file, plain.suchStatements(c.ansicht, c.term, *jahr), Runs));
            }
        }

        out << "\nmean of " << Runs << " runs after a warm-up run, best of " << Rounds
            << " rounds, in ms; search code = both statements read into list rows through Tumod_ICDOPSSuche "
               "(qlike, folds umlauts);\n"
               "sqlite3 shell = the same statements with plain LIKE (folds ASCII only), timed by .timer\n\n";
        const QList<int> widths = {-30, 6, 8, 8, 8, 6};
        benchutil::printRow(out, {"search", "rows", "code", "slowest", "sqlite3", "ratio"}, widths);
        bool allUnder = true, allWithin = true;
        for (int i = 0; i < n; ++i) {
            const benchutil::Search &t = times[i];
            allUnder = allUnder && t.slowest < LimitMs;
            allWithin = allWithin && t.ratio() <= TargetRatio;
            benchutil::printRow(out,
                                {cases[i].label, QString::number(t.rows), ms(t.code), ms(t.slowest), ms(t.shell),
                                 QString::number(t.ratio(), 'f', 2)},
                                widths);
        }
        benchutil::printTotals(out, times);
        out << "within " << TargetRatio << "x of the shell: " << (allWithin ? "yes" : "no") << "\n";
        out << "every search under " << LimitMs << " ms: " << (allUnder ? "yes" : "no") << "\n";
        db::close(connection);
    } catch (const std::exception &e) {
        QTextStream(stderr) << "bench_catalogue_search: " << QString::fromUtf8(e.what()) << "\n";
        db::close(connection);
        return 1;
    }
    return 0;
}
