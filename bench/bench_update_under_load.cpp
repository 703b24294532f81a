// Applies the full-size package (with the physician register) while other workstations search: searcher processes
// of their own run the thirteen address searches of bench_address_search one after the other, without a pause,
// from before the update until after it. Prints the update's time and whether it went through, and the latency of
// the searches that ran during it (p50, p99, the slowest) and how many failed; on SQLite, and with --pg also on
// that PostgreSQL server (a database of its own).
//
//   bench_update_under_load [--pg postgresql://user@host:port/db] [--searchers N]
//
// Targets: no search waits longer than 1 s, none fails, the update is never cancelled.
#include "addresscases.h"
#include "benchutil.h"
#include "demopackage.h"

#include "platform/database.h"
#include "platform/paths.h"
#include "updater/packageimport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <memory>

namespace {

// Wall-clock time, because the searchers' start times are compared with the update's begin and end
// taken in another process.
qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// A searching workstation: the searches round after round until the stop file is there; one line per search
// ("<start ms> <duration ms> <1 ok | 0 failed>") into the output file.
int searcher(const QString &setting, const QString &stopFile, const QString &outFile, int first)
{
    const QString c = QStringLiteral("search");
    QFile out(outFile);
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    // mayCreate is false, so a searcher does not ask for a missing SQLite file to be created; for
    // a server address the flag has no effect.
    db::open(benchutil::locationOf(setting, false), c);
    const QList<addresscases::Case> list = addresscases::casesOf(c);
    const Tumod_AdressenSuche search(c);
    QByteArray lines;
    // The stop file is looked for between searches, so a running search finishes and is recorded.
    // `first` shifts the starting case: with thirteen cases, a searcher given 14 begins at index
    // 1.
    for (int k = first; !QFile::exists(stopFile); ++k) {
        const addresscases::Case &cs = list[k % list.size()];
        // Two clocks: the wall clock places the search relative to the update, the elapsed timer
        // measures its duration.
        const qint64 start = now();
        QElapsedTimer t;
        t.start();
        bool ok = true;
        try {
            search.AdressenSuche(addresscases::optionsOf(cs));
        } catch (const std::exception &e) {
            // A failed search is still recorded with its duration, and the loop goes on, so one
            // error does not end the load.
            ok = false;
            QTextStream(stderr) << "search failed: " << QString::fromUtf8(e.what()) << "\n";
        }
        // Results collect in memory and are written after the loop, which keeps file writes out of
        // the load. A line reads, for example, "5000 12.34 1".
        lines += QByteArray::number(start) + ' ' + QByteArray::number(double(t.nsecsElapsed()) / 1e6, 'f', 2) + ' ' +
                 (ok ? '1' : '0') + '\n';
    }
    out.write(lines);
    db::close(c);
    return 0;
}

// One line of a searcher's output file, read back; start is in epoch milliseconds.
struct Sample {
    qint64 start;
    double ms;
    bool ok;
};

// Takes the list by value because it sorts it. The index is p times the size, cut to a whole
// number: of 50 values, p50 takes index 25 and p99 index 49, the largest. The clamp keeps p = 1
// inside the list; an empty list gives 0.
double percentile(QList<double> v, double p)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min<qsizetype>(v.size() - 1, qsizetype(p * double(v.size())))];
}

// Applies the same package twice: first to fill the database, then, timed, while the searchers
// run. `setting` must name the same database as `loc`, since it is what the child processes open.
void runEngine(QTextStream &out, const QString &label, const DatabaseLocation &loc, const QString &setting,
               const QString &zip, const QTemporaryDir &dir, int searchers)
{
    const QString c = QStringLiteral("bench");
    db::open(loc, c);
    // There is no IF NOT EXISTS, so the database must be new; main passes a fresh file or a
    // freshly created server database.
    db::exec(c, QStringLiteral("CREATE TABLE v5_version (tbversion TEXT, dbversion TEXT)"));
    db::exec(c, QStringLiteral("INSERT INTO v5_version VALUES ('', '')"));
    out << label << ": first update (fills the database) ...\n";
    out.flush();
    // Outside the try block: without a filled database there is nothing to measure, so a failure
    // here goes up to main.
    upd::PackageImport(c, zip).apply(upd::PackageImport::Versions::Database);

    // The label keeps the engines apart; with a shared name, the stop file left by the SQLite run
    // would end the PostgreSQL searchers at once.
    const QString stop = dir.filePath(QStringLiteral("stop-%1").arg(label));
    QList<std::shared_ptr<QProcess>> processes;
    for (int i = 0; i < searchers; ++i) {
        auto p = std::make_shared<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // These five arguments and the program name make the six that main checks for. The offset
        // i * 2 starts neighbouring searchers on different cases.
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--searcher"), setting, stop, dir.filePath(QStringLiteral("%1-%2").arg(label).arg(i)),
                  QString::number(i * 2)});
        processes << p;
    }
    QThread::msleep(4000); // the searchers open the database and warm their caches
    out << label << ": second update with " << searchers << " searching processes ...\n";
    out.flush();
    const qint64 begin = now();
    QString failure;
    try {
        upd::PackageImport(c, zip).apply(upd::PackageImport::Versions::Database);
    } catch (const upd::UpdateError &e) {
        // Keeps the message instead of leaving, so the searchers are still stopped and the
        // latencies reported along with the failed update.
        failure = e.message();
    }
    const qint64 end = now();
    // Lets the searchers run on past the update, so failures just after it show up in the total.
    QThread::msleep(2000);
    // Creating the empty file is the signal; its content is not read.
    QFile(stop).open(QIODevice::WriteOnly);
    // The searchers write their results after seeing the stop file, so the output files are
    // complete once the processes have ended.
    for (const auto &p : std::as_const(processes))
        p->waitForFinished(-1);
    db::close(c);

    // Searches that started after the update go into neither list, but count in `count` and
    // `failed`.
    QList<double> during, before;
    int failedDuring = 0, failed = 0, count = 0;
    for (int i = 0; i < searchers; ++i) {
        QFile f(dir.filePath(QStringLiteral("%1-%2").arg(label).arg(i)));
        f.open(QIODevice::ReadOnly);
        for (const QByteArray &line : f.readAll().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            // Skips the empty piece that split() yields after the last newline.
            if (parts.size() != 3)
                continue;
            const Sample s{parts[0].toLongLong(), parts[1].toDouble(), parts[2] == "1"};
            ++count;
            failed += s.ok ? 0 : 1;
            // A search that overlapped the update in any way.
            if (s.start <= end && s.start + qint64(s.ms) >= begin) {
                // With begin at 10000, a search started at 9990 that took 25.60 ms ends at 10015
                // and belongs here; one that took 9.90 ms ends at 9999 and counts as before.
                during << s.ms;
                failedDuring += s.ok ? 0 : 1;
            } else if (s.start < begin) {
                before << s.ms;
            }
        }
    }
    out << label << ": update " << (end - begin) << " ms, " << (failure.isEmpty() ? "applied" : "FAILED: " + failure)
        << "\n";
    out << label << ": searches before the update: " << before.size() << ", p50 "
        << benchutil::ms(percentile(before, 0.5)) << " ms, p99 " << benchutil::ms(percentile(before, 0.99)) << " ms\n";
    // max_element on an empty list returns end(), which must not be dereferenced.
    const double slowest = during.isEmpty() ? 0 : *std::max_element(during.begin(), during.end());
    out << label << ": searches during the update: " << during.size() << ", p50 "
        << benchutil::ms(percentile(during, 0.5)) << " ms, p99 " << benchutil::ms(percentile(during, 0.99))
        << " ms, max " << benchutil::ms(slowest) << " ms, failed " << failedDuring << " (all searches " << count
        << ", failed " << failed << ")\n";
    // The 1 s limit looks at searches during the update, while `failed` covers the whole run, so a
    // failure before or after it also misses the target.
    out << label << ": target (none over 1 s, none failed, update applied): "
        << (slowest <= 1000 && failed == 0 && failure.isEmpty() ? "met" : "NOT met") << "\n\n";
    out.flush();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Child mode is handled before commandLine(), which accepts no plain arguments and would end
    // the searcher with the usage text.
    if (args.size() == 6 && args[1] == QLatin1String("--searcher")) {
        try {
            return searcher(args[2], args[3], args[4], args[5].toInt());
        } catch (const std::exception &e) {
            QTextStream(stderr) << "searcher: " << QString::fromUtf8(e.what()) << "\n";
            return 1;
        }
    }
    const benchutil::CommandLine line =
        benchutil::commandLine(args, {"bench_update_under_load [--pg postgresql://user@host:port/db] [--searchers N]",
                                      {"--pg", "--searchers"},
                                      {},
                                      0});
    if (line.ended())
        return line.exitCode;
    const QString pg = benchutil::pgArgument(args);
    const qsizetype s = args.indexOf(QStringLiteral("--searchers"));
    // Without the option six searchers run; 0 or a word that is not a number becomes 1.
    const int searchers = s >= 0 && s + 1 < args.size() ? std::max(1, args[s + 1].toInt()) : 6;
    QTextStream out(stdout);
    QTemporaryDir dir;
    paths::setProgramFolder(dir.path());
    try {
        const QString zip = dir.filePath(QStringLiteral("paket.zip"));
        out << "generating the full-size package ...\n";
        out.flush();
        // Generated once and used for both updates on both engines, so their times refer to the
        // same data.
        demopackage::write(datagen::Options::full(), zip);
        DatabaseLocation sqlite;
        sqlite.file = dir.filePath(QStringLiteral("load.db"));
        runEngine(out, QStringLiteral("sqlite"), sqlite, sqlite.file, zip, dir, searchers);
        if (!pg.isEmpty()) {
            // Drops and recreates the database of this name on each run, so nothing kept there
            // survives.
            const DatabaseLocation server = benchutil::freshPgDatabase(pg, QStringLiteral("quendal_bench_load"));
            runEngine(out, QStringLiteral("postgres"), server, benchutil::pgUri(server), zip, dir, searchers);
        }
    } catch (const upd::UpdateError &e) {
        QTextStream(stderr) << "bench_update_under_load: " << e.message() << "\n";
        return 1;
    } catch (const std::exception &e) {
        QTextStream(stderr) << "bench_update_under_load: " << QString::fromUtf8(e.what()) << "\n";
        return 1;
    }
    return 0;
}
