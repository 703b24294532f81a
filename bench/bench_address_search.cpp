// Times address searches through the search code of the address page (Tumod_AdressenSuche: the passes, the
// completion of the hits, the branch offices) and the same passes as plain SQL in the sqlite3 shell, on the
// full-size generated directory (with the physician register of all 17 KV regions). Prints both times per
// search, their ratio, whether every search stays under 50 ms, and whether the searches the substring index
// serves are at least 3x faster than the shell's scan.
//
//   bench_address_search [sqlite-file]   reuses the file when it holds v5_institutionen, else generates into it
//   bench_address_search [sqlite-file] --pg postgresql://user@host:port/db
//                                         also on that database (filled unless it holds the directory): the search
//                                         code there against psql running the same statements, and the total of
//                                         the searches there against their total on SQLite
//
// The shell has no qlike(), so its statements use plain LIKE, which folds ASCII letters only, and scan every row;
// the search code compares with qlike(), which also folds umlauts, and reads the rows the index names. Pass 1 of a search also reads its hits' house addresses and
// partner IKs, so the shell does that work too; the lookups for the later passes' hits it does not do.
#include "addresscases.h"
#include "benchutil.h"
#include "datagen/datagen.h"
#include "directory/adressensuche.h"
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
constexpr double LimitMs = 50.0;
constexpr double TargetRatio = 1.0 / 3.0; // of the searches the index serves

using addresscases::Case;
using addresscases::optionsOf;

// The searches on the server: the search code, and the statements of its passes as they are (the server has the
// folding functions) in psql, timed by \timing. With BENCH_EXPLAIN=1 the plan of every statement is printed.
void runPostgres(QTextStream &out, const QString &pg, const QList<benchutil::Search> &sqliteTimes)
{
    const DatabaseLocation location = DatabaseLocation::fromSetting(pg, QString());
    const QString connection = QStringLiteral("pg");
    datagen::openFilled(location, connection, out);
    const Tumod_AdressenSuche search(connection);
    const QList<Case> list = addresscases::casesOf(connection, true);
    const int n = int(list.size());
    QList<benchutil::Search> times(n);
    const bool explain = qEnvironmentVariableIsSet("BENCH_EXPLAIN");
    for (int round = 0; round < Rounds; ++round) {
        for (int i = 0; i < n; ++i) {
            const Case &c = list[i];
            const benchutil::RunTimes code = benchutil::timeRuns(
                Runs, [&] { return search.AdressenSuche(optionsOf(c)); },
                [&](const SuchErgebnis &r) { times[i].rows = int(r.zeilen.size()); });
            // The same statements under the same planner setting as the search code gives them.
            const bool trigramme = search.trigrammfaehig(optionsOf(c));
            QString passes = trigramme ? QStringLiteral("SET enable_seqscan = off;\n") : QString();
            for (const auto &st : search.passes(optionsOf(c)))
                passes += benchutil::inlined(st) + QStringLiteral(";\n");
            if (trigramme)
                passes += QStringLiteral("RESET enable_seqscan;\n");
            benchutil::psqlTimed(benchutil::pgUri(location), passes);
            times[i].round(code, benchutil::psqlTimed(benchutil::pgUri(location), passes.repeated(Runs)) / Runs);
            if (explain && round == 0)
                for (const auto &st : search.passes(optionsOf(c))) {
                    const benchutil::Shell plan = benchutil::psql(
                        benchutil::pgUri(location),
                        QStringLiteral("\\o\n%1EXPLAIN (ANALYZE, COSTS OFF) %2;\n")
                            .arg(search.trigrammfaehig(optionsOf(c)) ? QStringLiteral("SET enable_seqscan = off;\n")
                                                                     : QString(),
                                 benchutil::inlined(st)));
                    out << "-- " << c.label << "\n" << QString::fromUtf8(plan.standardOutput) << "\n";
                }
        }
    }
    out << "\nPostgreSQL: mean of " << Runs << " runs after a warm-up run, best of " << Rounds
        << " rounds, in ms; search code as above, psql = the statements of its passes, timed by \\timing\n\n";
    const QList<int> widths = {-28, 6, 8, 8, 8, 6, 8, 6};
    benchutil::printRow(out, {"search", "rows", "code", "slowest", "psql", "ratio", "sqlite", "pg/sq"}, widths);
    bool allUnder = true;
    double pgTotal = 0, psqlTotal = 0, sqliteTotal = 0;
    for (int i = 0; i < n; ++i) {
        const benchutil::Search &t = times[i];
        allUnder = allUnder && t.slowest < LimitMs;
        pgTotal += t.code;
        psqlTotal += t.shell;
        sqliteTotal += sqliteTimes[i].code;
        benchutil::printRow(out,
                            {list[i].label, QString::number(t.rows), ms(t.code), ms(t.slowest), ms(t.shell),
                             QString::number(t.ratio(), 'f', 2), ms(sqliteTimes[i].code),
                             QString::number(t.code / std::max(0.1, sqliteTimes[i].code), 'f', 2)},
                            widths);
    }
    out << "\nall searches on PostgreSQL: code " << ms(pgTotal) << " ms, psql " << ms(psqlTotal) << " ms, ratio "
        << QString::number(pgTotal / std::max(0.1, psqlTotal), 'f', 2) << "\n";
    out << "all searches: PostgreSQL " << ms(pgTotal) << " ms, SQLite " << ms(sqliteTotal) << " ms, ratio "
        << QString::number(pgTotal / std::max(0.1, sqliteTotal), 'f', 2) << " (target: within 1.5)\n";
    out << "every search on PostgreSQL under " << LimitMs << " ms (slowest run included): " << (allUnder ? "yes" : "no")
        << "\n";
    db::close(connection);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    const QString pg = benchutil::pgArgument(app.arguments());
    QStringList files = app.arguments().mid(1);
    files.removeAll(QStringLiteral("--pg"));
    files.removeAll(pg);
    DatabaseLocation location;
    location.file = files.isEmpty() ? dir.filePath(QStringLiteral("bench.db")) : QFileInfo(files[0]).absoluteFilePath();
    const QString connection = QStringLiteral("bench");
    try {
        datagen::openFilled(location, connection, out);

        // Round after round, each search runs through the search code and then, as the same passes, in the
        // sqlite3 shell, so that load from elsewhere on the machine falls on both sides alike. A round runs a
        // search once to warm the caches and then `Runs` times; each side counts its best round, and the slowest
        // run of the search code, warm-up runs included, counts too.
        const Tumod_AdressenSuche search(connection);
        // The shell has no qlike(): plain LIKE.
        const Tumod_AdressenSuche plain(connection,
                                        [](const QString &column, const QString &pattern, QVariantList &values) {
                                            values << pattern;
                                            return column + QStringLiteral(" LIKE ?");
                                        });
        const QList<Case> list = addresscases::casesOf(connection, false);
        const int n = int(list.size());
        QList<bool> indexed(n, false);
        QList<benchutil::Search> times(n);
        for (int round = 0; round < Rounds; ++round) {
            for (int i = 0; i < n; ++i) {
                const Case &c = list[i];
                const auto statements = search.passes(optionsOf(c));
                indexed[i] = std::any_of(statements.begin(), statements.end(),
                                         [](const auto &st) { return st.sql.contains(QLatin1String(" MATCH ")); });
                const benchutil::RunTimes code = benchutil::timeRuns(
                    Runs, [&] { return search.AdressenSuche(optionsOf(c)); },
                    [&](const SuchErgebnis &r) { times[i].rows = int(r.zeilen.size()); });
                times[i].round(code, benchutil::shellRuns(location.file, plain.passes(optionsOf(c)), Runs));
            }
        }

        out << "\nmean of " << Runs << " runs after a warm-up run, best of " << Rounds
            << " rounds, in ms; search code = passes + completion of the hits + branch "
               "offices through Tumod_AdressenSuche (qlike, folds umlauts; index = the substring index "
               "names the rows);\n"
               "sqlite3 shell = the same passes with plain LIKE (folds ASCII only) over every row, timed by .timer\n\n";
        const QList<int> widths = {-28, 5, 6, 8, 8, 8, 6};
        benchutil::printRow(out, {"search", "index", "rows", "code", "slowest", "sqlite3", "ratio"}, widths);
        bool allUnder = true, allWithin = true;
        for (int i = 0; i < n; ++i) {
            const benchutil::Search &t = times[i];
            allUnder = allUnder && t.slowest < LimitMs;
            allWithin = allWithin && (!indexed[i] || t.ratio() <= TargetRatio);
            benchutil::printRow(out,
                                {list[i].label, indexed[i] ? QStringLiteral("yes") : QStringLiteral("no"),
                                 QString::number(t.rows), ms(t.code), ms(t.slowest), ms(t.shell),
                                 QString::number(t.ratio(), 'f', 2)},
                                widths);
        }
        benchutil::printTotals(out, times);
        out << "searches with the index at least 3x faster than the shell: " << (allWithin ? "yes" : "no") << "\n";
        out << "every search under " << LimitMs << " ms (slowest run included): " << (allUnder ? "yes" : "no") << "\n";
        db::close(connection);
        if (!pg.isEmpty())
            runPostgres(out, pg, times);
    } catch (const std::exception &e) {
        QTextStream(stderr) << "bench_address_search: " << QString::fromUtf8(e.what()) << "\n";
        db::close(connection);
        return 1;
    }
    return 0;
}
