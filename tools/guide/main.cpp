// quendal-guide: turns the guide's source (docs/guide) and the pictures taken of the program's windows into
// programmdokumentation.pdf, which "?" > "Hilfe" opens.
//   quendal-guide <source folder> <pictures folder> <program version> <pdf>
#include "markup.h"
#include "pdfwriter.h"

#include <QGuiApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream err(stderr);
    if (args.size() != 5) {
        err << "usage: quendal-guide <source folder> <pictures folder> <program version> <pdf>\n";
        return 2;
    }
    try {
        const QList<guide::Block> blocks = guide::readFolder(args[1]);
        const guide::Layout layout = guide::writePdf(blocks, args[2], args[3], args[4]);
        QTextStream(stdout) << args[4] << ": " << layout.pages << " Seiten\n";
    } catch (const std::exception &e) {
        err << "quendal-guide: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
