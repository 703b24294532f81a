// The directory restructuring ("Neustrukturierung") on the full-size generated directory, against the time the
// sqlite3 shell needs to read the same institution and link rows in one run. Prints both times and their ratio.
//
//   bench_restructuring [sqlite-file]   reuses the file when it holds v5_institutionen, else generates it
#include "datagen/datagen.h"
#include "jobs/neustrukturierung.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "quietcontext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <sys/resource.h>

#include <algorithm>
#include <stdexcept>

namespace {

constexpr int Rounds = 10;
constexpr double TargetRatio = 3.0;

struct Times {
    double real = 0; // wall-clock milliseconds
    double cpu = 0;  // user and system milliseconds of the process
};

// The CPU time this process has used so far, in milliseconds.
double cpuNow()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// The reads the job starts from: every institution in IK order and every link, as one line of shell input run once
// to warm up and once timed.
Times shellRead(const QString &file)
{
    const QString reads = QStringLiteral(
        "SELECT id, ik, teilprojekt, verband, institutionsart, gueltigbis, kurzname FROM v5_institutionen "
        "ORDER BY ik, id; SELECT id, ik, vkgart, vkgpartnerik, datenart, teilprojekt, verband, lebld, lebzk, acode, "
        "abik FROM v5_institutionsverknuepfungen ORDER BY id;");
    QString script = QStringLiteral(".output /dev/null\n");
    for (const QString &setting : db::sqliteSettings())
        script += setting + QStringLiteral(";\n");
    script += QStringLiteral(".timer on\n") + reads + QLatin1Char('\n') + reads + QLatin1Char('\n');
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), file});
    if (!shell.waitForStarted())
        throw std::runtime_error("sqlite3 is not installed");
    shell.write(script.toUtf8());
    shell.closeWriteChannel();
    shell.waitForFinished(-1);
    if (shell.exitCode() != 0)
        throw std::runtime_error("sqlite3 failed: " + shell.readAllStandardError().toStdString());
    QList<Times> times;
    static const QRegularExpression runTime(QStringLiteral("Run Time: real ([0-9.]+) user ([0-9.]+) sys ([0-9.]+)"));
    for (auto it = runTime.globalMatch(QString::fromUtf8(shell.readAllStandardOutput())); it.hasNext();) {
        const auto m = it.next();
        times << Times{m.captured(1).toDouble() * 1000.0,
                       (m.captured(2).toDouble() + m.captured(3).toDouble()) * 1000.0};
    }
    if (times.size() != 2)
        throw std::runtime_error("sqlite3 printed no times");
    return times[1];
}

QString ms(double v)
{
    return QString::number(v, 'f', 1);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    DatabaseLocation location;
    location.kind = DatabaseLocation::SQLite;
    location.file = argc > 1 ? QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath()
                             : dir.filePath(QStringLiteral("bench.db"));
    const QString connection = QStringLiteral("bench");
    try {
        datagen::openFilled(location, connection, out);
        const Dialect d(connection);
        out << "institutions: " << d.countRows(QStringLiteral("SELECT * FROM v5_institutionen"))
            << ", links: " << d.countRows(QStringLiteral("SELECT * FROM v5_institutionsverknuepfungen")) << "\n";
        out.flush();

        // Code and shell alternate round by round, so load from elsewhere on the machine falls on both; each side
        // counts its best round. Before each round the derived columns are emptied (untimed), so every round
        // writes all rows, as the first run after an update does; a run that finds the roles unchanged writes none.
        Times best{1e18, 1e18}, shellBest{1e18, 1e18};
        for (int round = 0; round < Rounds; ++round) {
            db::exec(connection, QStringLiteral("UPDATE v5_institutionen SET erw_institutionsart = NULL"));
            QuietContext ctx(false);
            neustrukturierung::Job job{connection,
                                       neustrukturierung::Site{QStringLiteral("05"), QStringLiteral("17"),
                                                               QStringLiteral("31"), QStringLiteral("260510007")}};
            QElapsedTimer t;
            t.start();
            const double cpu0 = cpuNow();
            job(ctx);
            const Times code{double(t.nsecsElapsed()) / 1e6, cpuNow() - cpu0};
            const Times shell = shellRead(location.file);
            best = {std::min(best.real, code.real), std::min(best.cpu, code.cpu)};
            shellBest = {std::min(shellBest.real, shell.real), std::min(shellBest.cpu, shell.cpu)};
            out << "round " << round + 1 << ": restructuring " << ms(code.real) << " ms (cpu " << ms(code.cpu)
                << "), sqlite3 read " << ms(shell.real) << " ms (cpu " << ms(shell.cpu) << "); " << job.institutions
                << " institutions, " << job.linksInserted << " links renewed\n";
            out.flush();
        }

        // A run right after one that wrote the roles finds them unchanged and writes no row.
        double unchanged = 1e18;
        for (int round = 0; round < Rounds; ++round) {
            QuietContext ctx(false);
            neustrukturierung::Job job{connection,
                                       neustrukturierung::Site{QStringLiteral("05"), QStringLiteral("17"),
                                                               QStringLiteral("31"), QStringLiteral("260510007")}};
            QElapsedTimer t;
            t.start();
            job(ctx);
            unchanged = std::min(unchanged, double(t.nsecsElapsed()) / 1e6);
        }
        const double ratio = best.real / std::max(0.1, shellBest.real);
        const double cpuRatio = best.cpu / std::max(0.1, shellBest.cpu);
        const auto verdict = [](double r) { return r <= TargetRatio ? " (within 3x)\n" : " (NOT within 3x)\n"; };
        out << "\nbest: restructuring " << ms(best.real) << " ms, sqlite3 read " << ms(shellBest.real) << " ms, ratio "
            << QString::number(ratio, 'f', 2) << verdict(ratio);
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
