// A stand-in for the outside DRG grouper: appends its arguments, one a line, and a line "--" to the file named by
// FAKEGROUPER_LOG, and answers from the table named by FAKEGROUPER_TABELLE. A table line is
// "main diagnosis;MDC;MDCname;DRG;DRGname;PCCL;mVD;CostWt;GST;ZEAnzahl;ZEGesamtBetrag;DRGFallpauschale"; the line of
// the first AddDiagnose (the empty text when there is none) answers. No line: exit code 3. A grouper that does not
// answer: FAKEGROUPER_SCHLAFEN milliseconds before the answer, its process id written to FAKEGROUPER_PID first.
#include <QFile>
#include <QTextStream>
#include <QThread>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("FAKEGROUPER_PID")) {
        QFile pid(qEnvironmentVariable("FAKEGROUPER_PID"));
        if (pid.open(QIODevice::WriteOnly | QIODevice::Truncate))
            pid.write(QByteArray::number(qint64(::getpid())));
    }
    if (const int ms = qEnvironmentVariableIntValue("FAKEGROUPER_SCHLAFEN"); ms > 0)
        QThread::msleep(ulong(ms));
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    QFile log(qEnvironmentVariable("FAKEGROUPER_LOG"));
    if (log.open(QIODevice::Append | QIODevice::Text)) {
        QTextStream out(&log);
        out.setEncoding(QStringConverter::Utf8);
        for (const QString &a : args)
            out << QString(a).replace(QLatin1Char('\t'), QLatin1Char('|')) << '\n';
        out << "--\n";
    }
    QString hd;
    for (const QString &a : args)
        if (a.startsWith(QLatin1String("AddDiagnose="))) {
            hd = a.mid(12);
            break;
        }
    QFile tabelle(qEnvironmentVariable("FAKEGROUPER_TABELLE"));
    if (!tabelle.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fputs("keine Tabelle\n", stderr);
        return 3;
    }
    const QStringList namen = {"MDC",
                               "MDCname",
                               "DRG",
                               "DRGname",
                               "PCCL",
                               "mVD",
                               "CostWt",
                               "GST",
                               "ZEAnzahl",
                               "ZEGesamtBetrag",
                               "DRGFallpauschale"};
    for (const QString &zeile : QString::fromUtf8(tabelle.readAll()).split(QLatin1Char('\n'))) {
        const QStringList f = zeile.split(QLatin1Char(';'));
        if (f.size() != namen.size() + 1 || f.at(0) != hd)
            continue;
        QTextStream out(stdout);
        out.setEncoding(QStringConverter::Utf8);
        for (int i = 0; i < namen.size(); ++i)
            out << namen.at(i) << '=' << f.at(i + 1) << '\n';
        return 0;
    }
    std::fputs("kein Eintrag\n", stderr);
    return 3;
}
