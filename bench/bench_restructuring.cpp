// The directory restructuring ("Neustrukturierung") on the full-size generated directory, against the time the
// sqlite3 shell needs to read the same institution and link rows in one run. Prints both times and their ratio.
// On PostgreSQL against psql reading the same rows and writing the derived columns of every institution with one
// UPDATE.
//
//   bench_restructuring [sqlite-file]   reuses the file when it holds v5_institutionen, else generates it
//   bench_restructuring --pg postgresql://user@host:port/db   the same for that database
#include "benchutil.h"
#include "datagen/datagen.h"
#include "jobs/neustrukturierung.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "quietcontext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

#include <sys/resource.h>

#include <algorithm>
#include <stdexcept>

namespace {

using benchutil::ms;

constexpr int Rounds = 10;
constexpr double TargetRatio = 3.0;

// The CPU time this process has used so far, in milliseconds.
double cpuNow()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// The reads the job starts from: every institution in IK order and every link, as one line of shell input run once
// to warm up and once timed.
benchutil::Times shellRead(const QString &file)
{
    const QString reads = QStringLiteral(
        "SELECT id, ik, teilprojekt, verband, institutionsart, gueltigbis, kurzname FROM v5_institutionen "
        "ORDER BY ik, id; SELECT id, ik, vkgart, vkgpartnerik, datenart, teilprojekt, verband, lebld, lebzk, acode, "
        "abik FROM v5_institutionsverknuepfungen ORDER BY id;");
    return benchutil::shellTimes(file, {reads, reads})[1];
}

const QString Reads = QStringLiteral(
    "SELECT id, ik, teilprojekt, verband, institutionsart, gueltigbis, kurzname FROM v5_institutionen ORDER BY ik, "
    "id; SELECT id, ik, vkgart, vkgpartnerik, datenart, teilprojekt, verband, lebld, lebzk, acode, abik FROM "
    "v5_institutionsverknuepfungen ORDER BY id;");

// psql: the same reads, then the derived columns of every institution in one statement, in one transaction; the
// time \timing gives its statements in its second run (the first warms the server's cache). No CPU time: the work
// is the server's.
benchutil::Times psqlRun(const DatabaseLocation &loc)
{
    const QString script = QStringLiteral("BEGIN;\n%1\nUPDATE v5_institutionen SET erw_institutionsart = 1, vik = 'n', "
                                          "hkt = 'j', log = 'n', phy = 'n', gsl = 'n', pap = 'n';\nCOMMIT;\n")
                               .arg(Reads);
    benchutil::psqlTimed(benchutil::pgUri(loc), script);
    return {benchutil::psqlTimed(benchutil::pgUri(loc), script), 0};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const benchutil::CommandLine line = benchutil::commandLine(
        app.arguments(),
        {"bench_restructuring [sqlite-file]\n       bench_restructuring --pg postgresql://user@host:port/db",
         {"--pg"},
         {},
         1});
    if (line.ended())
        return line.exitCode;
    QTextStream out(stdout);
    QTemporaryDir dir;
    const QString pg = benchutil::pgArgument(app.arguments());
    const DatabaseLocation location =
        pg.isEmpty() ? benchutil::sqliteLocation(line.plain, dir) : DatabaseLocation::fromSetting(pg, QString());
    const QString connection = QStringLiteral("bench");
    try {
        datagen::openFilled(location, connection, out);
        const Dialect d(connection);
        out << "institutions: " << d.countRows(QStringLiteral("SELECT * FROM v5_institutionen"))
            << ", links: " << d.countRows(QStringLiteral("SELECT * FROM v5_institutionsverknuepfungen")) << "\n";
        out.flush();

        const neustrukturierung::Site site{QStringLiteral("05"), QStringLiteral("17"), QStringLiteral("31"),
                                           QStringLiteral("260510007")};

        // Code and shell alternate round by round, so load from elsewhere on the machine falls on both; each side
        // counts its best round. Before each round the derived columns are emptied (untimed), so every round
        // writes all rows, as the first run after an update does; a run that finds the roles unchanged writes none.
        benchutil::Times best{1e18, 1e18}, shellBest{1e18, 1e18};
        for (int round = 0; round < Rounds; ++round) {
            db::exec(connection, QStringLiteral("UPDATE v5_institutionen SET erw_institutionsart = NULL"));
            QuietContext ctx(false);
            neustrukturierung::Job job{connection, site};
            QElapsedTimer t;
            t.start();
            const double cpu0 = cpuNow();
            job(ctx);
            const benchutil::Times code{double(t.nsecsElapsed()) / 1e6, cpuNow() - cpu0};
            const benchutil::Times shell = pg.isEmpty() ? shellRead(location.file) : psqlRun(location);
            best = {std::min(best.real, code.real), std::min(best.cpu, code.cpu)};
            shellBest = {std::min(shellBest.real, shell.real), std::min(shellBest.cpu, shell.cpu)};
            out << "round " << round + 1 << ": restructuring " << ms(code.real) << " ms (cpu " << ms(code.cpu) << "), "
                << (pg.isEmpty() ? "sqlite3 read " : "psql reads and UPDATE ") << ms(shell.real) << " ms (cpu "
                << ms(shell.cpu) << "); " << job.institutions << " institutions, " << job.linksInserted
                << " links renewed\n";
            out.flush();
        }

        // A run right after one that wrote the roles finds them unchanged and writes no row.
        double unchanged = 1e18;
        for (int round = 0; round < Rounds; ++round) {
            QuietContext ctx(false);
            neustrukturierung::Job job{connection, site};
            QElapsedTimer t;
            t.start();
            job(ctx);
            unchanged = std::min(unchanged, double(t.nsecsElapsed()) / 1e6);
        }
        const double ratio = best.real / std::max(0.1, shellBest.real);
        const double cpuRatio = best.cpu / std::max(0.1, shellBest.cpu);
        const double target = pg.isEmpty() ? TargetRatio : 2.0;
        const auto verdict = [target](double r) {
            return QStringLiteral(" (%1within %2x)\n")
                .arg(r <= target ? QString() : QStringLiteral("NOT "))
                .arg(target);
        };
        out << "\nbest: restructuring " << ms(best.real) << " ms, "
            << (pg.isEmpty() ? "sqlite3 read " : "psql reads and UPDATE ") << ms(shellBest.real) << " ms, ratio "
            << QString::number(ratio, 'f', 2) << verdict(ratio);
        if (pg.isEmpty())
            out << "cpu:  restructuring " << ms(best.cpu) << " ms, sqlite3 read " << ms(shellBest.cpu) << " ms, ratio "
                << QString::number(cpuRatio, 'f', 2) << verdict(cpuRatio);
        out << "roles unchanged (no row written): " << ms(unchanged) << " ms, ratio "
            << QString::number(unchanged / std::max(0.1, shellBest.real), 'f', 2) << "\n";
    } catch (const std::exception &e) {
        out << "failed: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
