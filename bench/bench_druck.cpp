// Printing the physician register as a PDF file, as "Drucken" > "Auswahl" (the first rows of the list) or "Alles"
// does, as a list and in detail: pages per second and the peak memory of a process of its own for each print.
//
//   bench_druck [sqlite-file] [--pg postgresql://user@host:port/db] [--sizes 1000,20000,153000]
//               [--kinds liste,detail] [--minutes 20] [--gb 6]
//
// The database is generated (the full synthetic data set, 153 000 physicians) unless it holds the directory already.
// Each print runs in a fresh process, which is stopped after --minutes or once it holds more than --gb of memory.
#include "benchutil.h"
#include "datagen/datagen.h"
#include "directory/adressensuche.h"
#include "exports/druck.h"
#include "exports/report.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/rowreader.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <stdexcept>

namespace {

// The one connection name in both roles: the parent fills and counts through it and closes it, and
// each child opens its own in its own process.
const QString C = QStringLiteral("bench");

// The process's peak resident memory so far, in kB, from /proc.
qint64 peakKb(qint64 pid = 0)
{
    // A pid of 0 stands for the calling process; the parent passes the child's pid to watch it
    // from outside.
    QFile f(pid ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    // A process that is already gone has no status file and gives 0, so callers combine the result
    // with std::max and keep an earlier peak.
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // Takes the first number after the label: "VmHWM:   204800 kB" gives 204800.
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// The print of the first `rows` physicians of the list (all of them: "Alles").
druck::Auftrag auftrag(druck::Art art, int rows, int alle)
{
    // main cuts the sizes to the number of physicians, so a size above it arrives here as `alle`
    // and prints without a list of chosen rows.
    if (rows >= alle)
        return *druck::adressen(Kategorie::Arzt, art, false);
    QList<druck::Zeile> zeilen;
    // The id at the end of the order settles ties between equal names, so the same size picks the
    // same physicians in each run.
    RowReader r(C, QStringLiteral("SELECT anr FROM v5_arzt ORDER BY nachname, vorname, id"));
    // The size is tested before next(), so no row beyond the wanted number is fetched.
    while (zeilen.size() < rows && r.next())
        zeilen << druck::Zeile{r.text(0), QString()};
    return *druck::adressen(Kategorie::Arzt, art, true, zeilen);
}

// The child: one print into `pdf`; prints "pages <n> ms <t> peakkb <m>".
int child(const QStringList &args)
{
    // The arguments come in the order messen() passes them: database, kind, rows, PDF path.
    const DatabaseLocation location = benchutil::locationOf(args.value(0), false);
    const druck::Art art = args.value(1) == QLatin1String("detail") ? druck::Art::Detail : druck::Art::Liste;
    const int rows = args.value(2).toInt();
    const QString pdf = args.value(3);
    db::open(location, C);
    const int alle = Dialect(C).countRows(QStringLiteral("SELECT * FROM v5_arzt"));
    const druck::Auftrag a = auftrag(art, rows, alle);
    // Opening the database, counting and choosing the rows stay outside the time; reading the
    // print's rows and writing the PDF are inside.
    QElapsedTimer t;
    t.start();
    report::Druck druck(a, report::Zeilen::lesen(C, a));
    const int seiten = report::pdf(druck, pdf);
    // messen() picks the figures by position (words 1, 3 and 5), so the order of this line must
    // change in both places. The peak is read last, after the PDF is written.
    QTextStream(stdout) << "pages " << seiten << " ms " << t.elapsed() << " peakkb " << peakKb() << "\n";
    return 0;
}

// What one print gave. Pages and time stay 0 unless `fertig` is set; the peak is filled in for a
// stopped print too.
struct Ergebnis {
    bool fertig = false;
    int seiten = 0;
    qint64 ms = 0;
    qint64 peakKb = 0;
    QString grund; // why it did not end
};

// Starts this same program again with --child, looks at its memory about once a second, and reads
// the figures from its output when it ends.
Ergebnis messen(const QString &db, const QString &kind, int rows, const QString &pdf, int minutes, int gb)
{
    QProcess p;
    // Errors of the child go straight to the terminal, which leaves standard output to the line of
    // figures.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), db, kind, QString::number(rows), pdf});
    if (!p.waitForStarted())
        throw std::runtime_error("the print could not be started");
    Ergebnis e;
    QElapsedTimer t;
    t.start();
    // waitForFinished() returns false when the second is over, which leads into the check. A print
    // that ends within the first second is not sampled; its peak comes from its own line alone.
    while (!p.waitForFinished(1000)) {
        e.peakKb = std::max(e.peakKb, peakKb(p.processId()));
        // Both limits are widened to 64 bits before multiplying: 20 minutes are 1200000 ms, 6 GB
        // are 6291456 kB.
        if (t.elapsed() > qint64(minutes) * 60000 || e.peakKb > qint64(gb) * 1024 * 1024) {
            e.grund = t.elapsed() > qint64(minutes) * 60000
                          ? QStringLiteral("stopped after %1 min").arg(minutes)
                          : QStringLiteral("stopped at %1 GB after %2 s").arg(gb).arg(t.elapsed() / 1000);
            p.kill();
            // Waits without limit until the killed process is gone, so that it takes no memory or
            // time from the next print.
            p.waitForFinished(-1);
            return e;
        }
    }
    const QList<QByteArray> w = p.readAllStandardOutput().trimmed().split('\n').value(0).split(' ');
    // A crash, an exit code other than 0 or a line of fewer than six words counts as failed; the
    // size test also guards w[5] below.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || w.size() < 6) {
        e.grund = QStringLiteral("failed");
        return e;
    }
    e.fertig = true;
    e.seiten = w[1].toInt();
    e.ms = w[3].toLongLong();
    // The child measured itself at the end, whereas the last sample may be a second old; the
    // larger one counts.
    e.peakKb = std::max(e.peakKb, w[5].toLongLong());
    return e;
}

QString option(const QStringList &args, const char *name, const QString &standard)
{
    // A name at the very end of the line, with no value after it, gives the default.
    const qsizetype i = args.indexOf(QLatin1String(name));
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : standard;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream out(stdout);
    try {
        // Must come before commandLine(), whose options do not list --child.
        if (args.value(1) == QLatin1String("--child"))
            return child(args.mid(2));
        const benchutil::CommandLine line = benchutil::commandLine(
            args, {"bench_druck [sqlite-file] [--pg postgresql://user@host:port/db] [--sizes 1000,20000,153000]\n"
                   "                   [--kinds liste,detail] [--minutes 20] [--gb 6]",
                   {"--pg", "--sizes", "--kinds", "--minutes", "--gb"},
                   {},
                   1});
        if (line.ended())
            return line.exitCode;
        QTemporaryDir dir;
        const QString pg = benchutil::pgArgument(args);
        const DatabaseLocation location =
            pg.isEmpty() ? benchutil::sqliteLocation(line.plain, dir) : DatabaseLocation::fromSetting(pg, QString());
        // Filled once here, before any child starts, so that no print has to generate data; the
        // connection is closed again below.
        datagen::openFilled(location, C, out);
        const int alle = Dialect(C).countRows(QStringLiteral("SELECT * FROM v5_arzt"));
        db::close(C);
        out << "physicians: " << alle << ", "
            << (pg.isEmpty() ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL")) << ", load ";
        {
            QFile load(QStringLiteral("/proc/loadavg"));
            if (load.open(QIODevice::ReadOnly))
                out << load.readAll().split(' ').mid(0, 3).join(' ');
        }
        out << "\n";
        const int minutes = option(args, "--minutes", QStringLiteral("20")).toInt();
        const int gb = option(args, "--gb", QStringLiteral("6")).toInt();
        QList<int> sizes;
        // With 5000 physicians, 1000,20000,153000 becomes 1000, 5000, 5000.
        for (const QString &s : option(args, "--sizes", QStringLiteral("1000,20000,153000")).split(QLatin1Char(',')))
            sizes << std::min(s.toInt(), alle);
        const QStringList kinds = option(args, "--kinds", QStringLiteral("liste,detail")).split(QLatin1Char(','));
        const QString setting = pg.isEmpty() ? location.file : pg;
        benchutil::printRow(out, {"print", "rows", "pages", "seconds", "pages/s", "peak MB"}, {-8, 7, 7, 8, 8, 8});
        for (const QString &kind : kinds)
            for (int rows : std::as_const(sizes)) {
                // Each print writes to the same path, and the file goes with the temporary folder.
                const Ergebnis e = messen(setting, kind, rows, dir.filePath(QStringLiteral("druck.pdf")), minutes, gb);
                const QString peak = QString::number(double(e.peakKb) / 1024.0, 'f', 0);
                // 500 pages in 4000 ms are 125.0 pages/s; a time of 0 ms is raised to 1 so that
                // the division holds.
                if (e.fertig)
                    benchutil::printRow(out,
                                        {kind, QString::number(rows), QString::number(e.seiten),
                                         QString::number(double(e.ms) / 1000.0, 'f', 1),
                                         QString::number(e.seiten * 1000.0 / double(std::max<qint64>(1, e.ms)), 'f', 1),
                                         peak},
                                        {-8, 7, 7, 8, 8, 8});
                else
                    out << QStringLiteral("%1 %2").arg(kind, -8).arg(rows, 7) << "   did not end: " << e.grund << ", "
                        << peak << " MB by then\n";
                // A print may take minutes, so its row is shown as soon as it is there.
                out.flush();
            }
    } catch (const std::exception &e) {
        out << "failed: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
