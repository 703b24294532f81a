// A print to a printer that does not end in order, for the test of what such prints leave in the temporary folder:
// druckabbruch abbruch | halten. With "abbruch" the program is killed while its pages are made for the printer;
// with "halten" it stops there, says "bereit" and waits until its standard input closes, then ends the print
// without sending it.
#include "exports/druckmenues.h"
#include "exports/report.h"

#include <QGuiApplication>
#include <QPrinter>

#include <csignal>
#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QByteArray art = argc == 2 ? QByteArray(argv[1]) : QByteArray();
    if (art != "abbruch" && art != "halten")
        return 2;
    report::Daten d{{QStringLiteral("anr"), QStringLiteral("nachname"), QStringLiteral("ort")}, {}};
    for (int i = 0; i < 300; ++i)
        d.zeilen << QStringList{QString::number(500000 + i), QStringLiteral("Arzt %1").arg(i), QStringLiteral("Köln")};
    const druck::Auftrag a = *druck::adressen(Kategorie::Arzt, druck::Art::Liste, false);
    report::Druck druck(a, report::Zeilen::aus(a, d));
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(report::seite(a.report));
    druckmenues::drucken(druck, printer, [&art](const report::Fortschritt &f) {
        if (!f.gezaehlt || f.seite < 2)
            return true;
        if (art == "abbruch")
            ::raise(SIGKILL);
        std::printf("bereit\n");
        std::fflush(stdout);
        while (std::getchar() != EOF) {}
        return false;
    });
    return 0;
}
