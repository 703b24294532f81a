// A program that writes one export file set and is killed at a chosen step of putting it in place, for the kill
// test of the set: exportsetkill <folder> <version> <step> [renames-fail]. The set is four files, one of them in a
// subfolder (as the ISD301 files lie). Step 0 kills nothing; the program then prints the number of steps the commit
// took. With "renames-fail" nothing is killed: the rename at that step and every later one fails.
// A step is each call of rename, link or unlink while the set takes its names; those calls of the program and of
// the libraries it uses come here first (exportsetkill_calls.cpp).
#include "exports/ansisavefile.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

namespace exportsetkill {
extern int killAt;
extern bool failRenames;
extern int steps;
extern bool counting;
} // namespace exportsetkill

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4 && !(argc == 5 && QByteArray(argv[4]) == "renames-fail"))
        return 2;
    exportsetkill::failRenames = argc == 5;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString version = QString::fromLocal8Bit(argv[2]);
    exportsetkill::killAt = QByteArray(argv[3]).toInt();
    QDir(folder).mkpath(QStringLiteral("301"));
    try {
        ExportFileSet set;
        for (const QString &name : {QStringLiteral("zentrale_phys.csv"), QStringLiteral("zentrale_hkt.csv"),
                                    QStringLiteral("filiale.csv"), QStringLiteral("301/KTANS.DAT")}) {
            AnsiSaveFile &f = set.file(QDir(folder).filePath(name));
            for (int i = 0; i < 50; ++i)
                f.writeLine(QStringLiteral("%1;%2;%3").arg(version, name).arg(i));
        }
        exportsetkill::counting = true;
        set.commit();
        exportsetkill::counting = false;
    } catch (const ExportError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("%d\n", exportsetkill::steps);
    return 0;
}
