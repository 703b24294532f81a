// The memory an update package with two physician-register files near their bound takes to apply: writes a
// package with two files of the given size (enciphered lines of v5_arzt, 4 096 different ones over and over), then
// applies it to a fresh SQLite file (or to the PostgreSQL database given, whose v5_arzt it replaces) in a process of
// its own and prints that process's peak resident size as each step begins and after the import (a peak never goes
// down).
//
//   bench_register_memory [megabytes per file, default 255] [--pg postgresql://user@host:port/db]
#include "benchutil.h"
#include "platform/ansi.h"
#include "platform/database.h"
#include "platform/paths.h"
#include "platform/tabledef.h"
#include "platform/zipreader.h"
#include "updater/package.h"
#include "updater/packageimport.h"
#include "updater/updaterun.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <sys/resource.h>

namespace {

// ru_maxrss is a high-water mark of the calling process alone, in kilobytes on Linux, hence the
// division: 262144 becomes 256 MB. Child processes do not count, so the figure is only meaningful
// when taken inside the process that does the import.
double peakMb()
{
    // Zeroed first, so a failed getrusage yields 0 and not a random figure.
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return double(r.ru_maxrss) / 1024.0;
}

// Enciphers 4096 lines once and repeats them, which costs far less than enciphering each line of a
// file of hundreds of megabytes. The result holds whole lines only and is never longer than
// `bytes`; if not even the first line fits, it is empty.
QByteArray registerFile(const QString &land, qint64 bytes)
{
    // The number k makes each line distinct, while k % 97 varies only house number and telephone:
    // k = 100 gives physician 100, A100, Marienplatz 3 and 089 3.
    QList<QByteArray> lines;
    for (int k = 0; k < 4096; ++k)
        lines << upd::encipherRegisterLine(
                     QStringLiteral("%1|v5_arzt|%2|Innere Medizin|München|Huber|Anna|Dr.|Marienplatz %3|80331|A%2|"
                                    "München||089 %3|||||| teil|Hausarzt|123456789|987654321||||||Einzelpraxis^")
                         .arg(land)
                         .arg(k)
                         .arg(k % 97)) +
                     "\r\n";
    QByteArray out;
    // One allocation of the final size, so that appending never has to move the buffer and hold
    // two copies of it.
    out.reserve(bytes);
    // The length is tested with the next line already added, so the loop stops before a line would
    // be cut.
    for (int k = 0; out.size() + lines[k % lines.size()].size() <= bytes; ++k)
        out += lines[k % lines.size()];
    return out;
}

// Runs in a process of its own. Both register files are temporaries of one condition and live
// until it ends, so about twice `bytes` is held at the peak.
int writePackage(const QString &zip, qint64 bytes)
{
    ZipWriter w(zip, upd::packagePassword());
    const QList<TableSpec> specs = {
        tabledef::make(QStringLiteral("v5_arzt"), {{"id", "identity", ""},         {"enr", "varchar", "20"},
                                                   {"anr", "varchar", "20"},       {"titel", "varchar", "30"},
                                                   {"vorname", "varchar", "60"},   {"nachname", "varchar", "60"},
                                                   {"strasse", "varchar", "60"},   {"plz", "varchar", "5"},
                                                   {"ort", "varchar", "60"},       {"landkreis", "varchar", "60"},
                                                   {"bundesland", "varchar", "3"}, {"fachbereich", "varchar", "100"},
                                                   {"email", "varchar", "100"},    {"telefon1", "varchar", "30"},
                                                   {"telefon2", "varchar", "30"},  {"telefon3", "varchar", "30"},
                                                   {"telefax1", "varchar", "30"},  {"telefax2", "varchar", "30"},
                                                   {"telefax3", "varchar", "30"},  {"teilnahmeform", "varchar", "30"},
                                                   {"arzttyp", "varchar", "30"},   {"lanr", "varchar", "255"},
                                                   {"bsnr", "varchar", "255"},     {"nbsnr1", "varchar", "255"},
                                                   {"nbsnr2", "varchar", "255"},   {"nbsnr3", "varchar", "255"},
                                                   {"nbsnr4", "varchar", "255"},   {"nbsnr5", "varchar", "255"},
                                                   {"praxisart", "varchar", "255"}})};
    // The chain stops at the first member that fails. close() belongs to it, as a zip archive gets
    // its directory only when it is finished.
    if (!w.add(QStringLiteral("id.v50"), "260000000\r\n6.00.13\r\n6.00.01\r\n") ||
        !w.add(QStringLiteral("tablespecs.v50"), ansi::encode(tabledef::format(specs))) ||
        !w.add(QStringLiteral("Arztstammdaten_Bayern.v50"), registerFile(QStringLiteral("BAY"), bytes)) ||
        !w.add(QStringLiteral("Arztstammdaten_Hessen.v50"), registerFile(QStringLiteral("HES"), bytes)) || !w.close()) {
        QTextStream(stderr) << "cannot write the package: " << w.errorString() << Qt::endl;
        return 1;
    }
    return 0;
}

// The measured child. `file` is needed with a server too, since its folder serves as the program
// folder and for preparing the database.
int apply(const QString &zip, const QString &file, const QString &server)
{
    QTextStream out(stdout);
    DatabaseLocation location;
    location.kind = DatabaseLocation::SQLite;
    location.file = file;
    if (!server.isEmpty())
        location = DatabaseLocation::fromSetting(server, QString());
    const QString c = QStringLiteral("bench");
    paths::setProgramFolder(QFileInfo(file).absolutePath());
    db::open(location, c);
    upd::prepareDatabase(c, QFileInfo(file).absolutePath());
    // Taken after the database is open and prepared, so that this memory counts towards the
    // baseline and not the import.
    const double before = peakMb();
    QElapsedTimer t;
    t.start();
    try {
        upd::PackageImport import(c, zip);
        // The peak as each step begins, to see which holds it.
        import.callbacks.status = [&](const QString &text) {
            // The step's text is inserted last, so a percent sign and digit in it are not taken
            // for a placeholder. Qt::endl flushes, so the steps already reached stay visible if
            // the process is killed.
            out << QStringLiteral("  %1 s, peak %2 MB: %3")
                       .arg(double(t.elapsed()) / 1000.0, 0, 'f', 1)
                       .arg(peakMb(), 0, 'f', 0)
                       .arg(text)
                << Qt::endl;
    };
    import.apply(upd::PackageImport::Versions::Database);
}
catch (const upd::UpdateError &e)
{
    out << "failed: " << e.message() << Qt::endl;
    return 1;
}
const double after = peakMb();
// The difference is growth of the peak, not memory still held: 40 MB before and 300 MB after print
// +260, and an import that stays below the earlier peak prints +0.
out << QStringLiteral("peak %1 MB before the import, %2 MB after (+%3 MB), %4 s")
           .arg(before, 0, 'f', 0)
           .arg(after, 0, 'f', 0)
           .arg(after - before, 0, 'f', 0)
           .arg(double(t.elapsed()) / 1000.0, 0, 'f', 1)
    << Qt::endl;
db::close(c);
return 0;
} // namespace

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // The program starts itself again for the two child roles, which must be recognised before the
    // command line is checked as a user's. value() gives an empty string for a missing argument,
    // and an empty server means SQLite.
    if (args.value(1) == QLatin1String("--apply"))
        return apply(args.value(2), args.value(3), args.value(4));
    // Megabytes become bytes in 64 bits: 255 gives 267386880.
    if (args.value(1) == QLatin1String("--write"))
        return writePackage(args.value(2), args.value(3).toLongLong() * 1024 * 1024);
    const benchutil::CommandLine line = benchutil::commandLine(
        args, {"bench_register_memory [megabytes per file, default 255] [--pg postgresql://user@host:port/db]",
               {"--pg"},
               {},
               1});
    if (line.ended())
        return line.exitCode;
    const qint64 megabytes = line.plain.isEmpty() ? 255 : line.plain[0].toLongLong();
    // Without --pg, or with nothing after it, the server stays empty and the import goes to the
    // SQLite file.
    const qsizetype pg = args.indexOf(QStringLiteral("--pg"));
    const QString server = pg > 0 ? args.value(pg + 1) : QString();
    // Must outlive both children, as its destructor deletes the package and the database file.
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("register.zip"));
    {
        // Generating the package here would raise this process's own size, and on Linux a child
        // can start with the peak it had between fork and exec. A separate writer keeps the
        // applier's baseline small.
        QProcess writer;
        writer.setProcessChannelMode(QProcess::ForwardedChannels);
        writer.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--write"), zip, QString::number(megabytes)});
        // No time limit, as large files take long. waitForFinished also returns false when the
        // process could not be started.
        if (!writer.waitForFinished(-1) || writer.exitCode() != 0)
            return 1;
    }
    QTextStream(stdout) << QStringLiteral("two register files of %1 MB each, package %2 MB")
                               .arg(megabytes)
                               .arg(QFileInfo(zip).size() / (1024 * 1024))
                        << Qt::endl;
    QProcess applier;
    applier.setProcessChannelMode(QProcess::ForwardedChannels);
    // The database file does not exist yet in the new folder, so the import starts from an empty
    // one.
    applier.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--apply"), zip, dir.filePath(QStringLiteral("v50.db")), server});
    return applier.waitForFinished(-1) ? applier.exitCode() : 1;
}
