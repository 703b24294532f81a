// The memory the HL7 and the P21 import take to refuse a file that holds one value the size of a file: an HL7
// message with a segment of N megabytes, a P21 data set whose fall.csv has one line of N megabytes. Prints the
// process's peak resident size before and after the import and their difference. Run once per kind: the peak of a
// process never goes down.
//
//   bench_oversized_files hl7|p21 [megabytes, default 100]
#include "audit/auditdb.h"
#include "audit/hl7import.h"
#include "audit/p21datensatz.h"
#include "audit/p21import.h"
#include "benchutil.h"
#include "platform/ansi.h"
#include "platform/database.h"
#include "quietcontext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <sys/resource.h>

using namespace audit;

namespace {

// The process's peak resident size in megabytes.
double spitzeMb()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return double(r.ru_maxrss) / 1024.0;
}

// Writes `anfang`, megabytes of "x" and `ende`, a megabyte at a time, so that writing takes no memory of its own.
bool schreiben(const QString &pfad, const QByteArray &anfang, int megabytes, const QByteArray &ende)
{
    QDir().mkpath(QFileInfo(pfad).absolutePath());
    QFile f(pfad);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(anfang);
    const QByteArray mb(1024 * 1024, 'x');
    for (int i = 0; i < megabytes; ++i)
        f.write(mb);
    f.write(ende);
    return f.error() == QFileDevice::NoError;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const char *usage = "bench_oversized_files hl7|p21 [megabytes]";
    const benchutil::CommandLine line = benchutil::commandLine(app.arguments(), {usage, {}, {}, 2});
    if (line.ended())
        return line.exitCode;
    const QString art = line.plain.value(0);
    const int megabytes = line.plain.size() > 1 ? line.plain[1].toInt() : 100;
    if ((art != QLatin1String("hl7") && art != QLatin1String("p21")) || megabytes <= 0)
        return toolusage::print(usage, false);
    QTemporaryDir dir;
    DatabaseLocation ort;
    ort.file = dir.filePath(QStringLiteral("audit.db"));
    AuditDatabase datenbank([ort] { return ort; }, QStringLiteral("bench"));
    datenbank.ensureOpen();

    QuietContext ctx;
    bool geschrieben = false;
    if (art == QLatin1String("hl7")) {
        geschrieben = schreiben(dir.filePath(QStringLiteral("hl7/A08/m1.HL7")),
                                "MSH|^~\\&|KIS|KH|ECAT|KH|20070601120000||ADT^A08|1|P|2.3\rPID|||P1|4711|", megabytes,
                                "^Max||19650312|M\r") &&
                      schreiben(dir.filePath(QStringLiteral("hl7/A08/m1.sem")), QByteArray(), 0, QByteArray());
    } else {
        const P21Datensatz::Datei &fall = *P21Datensatz::datei(QStringLiteral("fall.csv"));
        geschrieben = schreiben(dir.filePath(QStringLiteral("p21/fall.csv")),
                                ansi::encode(fall.kopfzeile()) + "\r\n260100023;0;1001;;;;m;;200703010000;N;;3500;"
                                                                 "20070305;;;;;",
                                megabytes, ";;;;;;;;\r\n");
    }
    if (!geschrieben) {
        out << "the file could not be written\n";
        return 1;
    }
    const double vorher = spitzeMb();
    QString meldung;
    if (art == QLatin1String("hl7")) {
        Hl7Import imp(QStringLiteral("bench"), dir.filePath(QStringLiteral("hl7")));
        imp.run(ctx);
        meldung = imp.abgewiesen.join(QLatin1Char('\n')) + imp.fehler;
    } else {
        P21Import imp(QStringLiteral("bench"), dir.filePath(QStringLiteral("p21")));
        imp.run(ctx);
        meldung = imp.fehler;
    }
    const double nachher = spitzeMb();
    out << art << ", one value of " << megabytes << " MB: peak resident size " << QString::number(vorher, 'f', 0)
        << " MB before the import, " << QString::number(nachher, 'f', 0) << " MB after it (+"
        << QString::number(nachher - vorher, 'f', 0) << " MB)\n";
    out << "refused: " << (meldung.isEmpty() ? QStringLiteral("NO") : meldung.left(200).simplified()) << "\n";
    return meldung.isEmpty() ? 1 : 0;
}
