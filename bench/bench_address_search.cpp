// Times address searches through the search code of the address page (Tumod_AdressenSuche: the passes, the
// completion of the hits, the branch offices) and the same passes as plain SQL in the sqlite3 shell, on the
// full-size generated directory (with the physician register of all 17 KV regions). Prints both times per
// search, their ratio, whether every search stays under 50 ms, and whether the searches the substring index
// serves are at least 3x faster than the shell's scan.
//
//   bench_address_search [sqlite-file]   reuses the file when it holds v5_institutionen, else generates into it
//   bench_address_search [sqlite-file] --pg postgresql://user@host:port/db
//                                         also on that database (filled unless it holds the directory), in turn
//                                         with the searches on SQLite: the search code there against psql running
//                                         the same statements in one session, and the total of the searches there
//                                         against their total on SQLite; with BENCH_EXPLAIN=1 only the plans of
//                                         the statements there, as they run
//
// The shell has no qlike(), so its statements use plain LIKE, which folds ASCII letters only, and scan every row;
// the search code compares with qlike(), which also folds umlauts, and reads the rows the index names. Pass 1 of a
// search also reads its hits' house addresses and partner IKs, so the shell does that work too; the lookups for the
// later passes' hits it does not do.
#include "addresscases.h"
#include "benchutil.h"
#include "datagen/datagen.h"
#include "directory/adressensuche.h"
#include "platform/database.h"
#include "platform/query.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <memory>

#include <libpq-fe.h>

namespace {

using benchutil::ms;

constexpr int Runs = 10; // timed runs after one run that warms the caches
constexpr int Rounds = 3;
constexpr double LimitMs = 50.0;
constexpr double TargetRatio = 1.0 / 3.0; // of the searches the index serves

using addresscases::Case;
using addresscases::optionsOf;

// The server's side: the search code on its connection, and psql running the statements of its passes as they are
// (the server has the folding functions) in one session kept open, as the program keeps its connection.
struct Server {
    QString connection = QStringLiteral("pg");
    DatabaseLocation location;
    std::unique_ptr<Tumod_AdressenSuche> search;
    std::unique_ptr<benchutil::PsqlSession> psql;
    QList<benchutil::Search> times;
    QList<Case> list;
};

void timeOnServer(Server &s, int i)
{
    const Case &c = s.list[i];
    const benchutil::RunTimes code = benchutil::timeRuns(
        Runs, [&] { return s.search->AdressenSuche(optionsOf(c)); },
        [&](const SuchErgebnis &r) { s.times[i].rows = int(r.zeilen.size()); });
    QString passes;
    for (const auto &st : s.search->passes(optionsOf(c)))
        passes += benchutil::inlined(st) + QStringLiteral(";\n");
    // The statements under the planner setting the search runs them with.
    if (s.search->trigrammfaehig(optionsOf(c)))
        passes = QStringLiteral("BEGIN;\nSET LOCAL enable_seqscan = off;\nSET LOCAL cpu_operator_cost = 0.025;\n"
                                "SET LOCAL max_parallel_workers_per_gather = 0;\n") +
                 passes + QStringLiteral("COMMIT;\n");
    s.psql->run(passes);
    s.times[i].round(code, s.psql->run(passes.repeated(Runs)) / Runs);
}

// BENCH_EXPLAIN=1: the plan of every statement of every search on the server as it runs there (prepared and planned
// as the search has it; the server's auto_explain, which needs a superuser, reports them), each search run twice.
void explainOnServer(QTextStream &out, Server &s)
{
    for (const char *setting : {"LOAD 'auto_explain'", "SET auto_explain.log_min_duration = 0",
                                "SET auto_explain.log_analyze = on", "SET auto_explain.log_level = warning"})
        db::exec(s.connection, QString::fromLatin1(setting));
    PGconn *conn = db::postgresHandle(QSqlDatabase::database(s.connection));
    PQsetNoticeReceiver(
        conn,
        [](void *stream, const PGresult *notice) {
            *static_cast<QTextStream *>(stream) << PQresultErrorField(notice, PG_DIAG_MESSAGE_PRIMARY) << "\n\n";
        },
        &out);
    for (const Case &c : std::as_const(s.list)) {
        out << "-- " << c.label << "\n";
        s.search->AdressenSuche(optionsOf(c));
        out << "-- " << c.label << ", again\n";
        s.search->AdressenSuche(optionsOf(c));
    }
}

void printServer(QTextStream &out, const Server &s, const QList<benchutil::Search> &sqliteTimes)
{
    out << "\nPostgreSQL: mean of " << Runs << " runs after a warm-up run, best of " << Rounds
        << " rounds, in ms, in turn with the searches on SQLite; search code as above, psql = the statements of its "
           "passes in one session, timed by \\timing\n\n";
    const QList<int> widths = {-28, 6, 8, 8, 8, 6, 8, 6};
    benchutil::printRow(out, {"search", "rows", "code", "slowest", "psql", "ratio", "sqlite", "pg/sq"}, widths);
    bool meansUnder = true, allUnder = true, sameRows = true;
    double pgTotal = 0, psqlTotal = 0, sqliteTotal = 0;
    for (qsizetype i = 0; i < s.list.size(); ++i) {
        const benchutil::Search &t = s.times[i];
        meansUnder = meansUnder && t.code < LimitMs;
        allUnder = allUnder && t.slowest < LimitMs;
        sameRows = sameRows && t.rows == sqliteTimes[i].rows;
        pgTotal += t.code;
        psqlTotal += t.shell;
        sqliteTotal += sqliteTimes[i].code;
        benchutil::printRow(out,
                            {s.list[i].label, QString::number(t.rows), ms(t.code), ms(t.slowest), ms(t.shell),
                             QString::number(t.ratio(), 'f', 2), ms(sqliteTimes[i].code),
                             QString::number(t.code / std::max(0.1, sqliteTimes[i].code), 'f', 2)},
                            widths);
    }
    out << "\nall searches on PostgreSQL: code " << ms(pgTotal) << " ms, psql " << ms(psqlTotal) << " ms, ratio "
        << QString::number(pgTotal / std::max(0.1, psqlTotal), 'f', 2) << "\n";
    out << "all searches: PostgreSQL " << ms(pgTotal) << " ms, SQLite " << ms(sqliteTotal) << " ms, ratio "
        << QString::number(pgTotal / std::max(0.1, sqliteTotal), 'f', 2) << " (target: within 1.5)\n";
    out << "every search on PostgreSQL under " << LimitMs << " ms: mean " << (meansUnder ? "yes" : "no")
        << ", slowest run included " << (allUnder ? "yes" : "no") << "\n";
    out << "the same rows on both engines: " << (sameRows ? "yes" : "NO") << "\n";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const benchutil::CommandLine line = benchutil::commandLine(
        app.arguments(), {"bench_address_search [sqlite-file] [--pg postgresql://user@host:port/db]", {"--pg"}, {}, 1});
    if (line.ended())
        return line.exitCode;
    QTextStream out(stdout);
    QTemporaryDir dir;
    const QString pg = benchutil::pgArgument(app.arguments());
    DatabaseLocation location;
    location.file =
        line.plain.isEmpty() ? dir.filePath(QStringLiteral("bench.db")) : QFileInfo(line.plain[0]).absoluteFilePath();
    const QString connection = QStringLiteral("bench");
    Server server;
    try {
        datagen::openFilled(location, connection, out);
        if (!pg.isEmpty()) {
            server.location = DatabaseLocation::fromSetting(pg, QString());
            datagen::openFilled(server.location, server.connection, out);
            server.search = std::make_unique<Tumod_AdressenSuche>(server.connection);
            server.psql = std::make_unique<benchutil::PsqlSession>(benchutil::pgUri(server.location));
            server.list = addresscases::casesOf(server.connection);
            server.times.resize(server.list.size());
            if (qEnvironmentVariableIsSet("BENCH_EXPLAIN")) {
                explainOnServer(out, server);
                server.search.reset();
                db::close(server.connection);
                db::close(connection);
                return 0;
            }
        }

        // Round after round, each search runs through the search code and then, as the same passes, in the
        // sqlite3 shell (and with --pg the same on the server), so that load from elsewhere on the machine falls on
        // every side alike. A round runs a search once to warm the caches and then `Runs` times; each side counts
        // its best round, and the slowest run of the search code, warm-up runs included, counts too.
        const Tumod_AdressenSuche search(connection);
        // The shell has no qlike(): plain LIKE.
        const Tumod_AdressenSuche plain(connection,
                                        [](const QString &column, const QString &pattern, QVariantList &values) {
                                            values << pattern;
                                            return column + QStringLiteral(" LIKE ?");
                                        });
        const QList<Case> list = addresscases::casesOf(connection);
        const int n = int(list.size());
        for (int i = 0; i < n && !pg.isEmpty(); ++i)
            if (server.list[i].term != list[i].term)
                throw std::runtime_error("the engines hold different data: " + list[i].label.toStdString() + " and " +
                                         server.list[i].label.toStdString());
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
                if (!pg.isEmpty())
                    timeOnServer(server, i);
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
        if (!pg.isEmpty())
            printServer(out, server, times);
    } catch (const std::exception &e) {
        QTextStream(stderr) << "bench_address_search: " << QString::fromUtf8(e.what()) << "\n";
        server.search.reset();
        db::close(server.connection);
        db::close(connection);
        return 1;
    }
    server.search.reset();
    db::close(server.connection);
    db::close(connection);
    return 0;
}
