// quendal-pcstemplate: writes the empty template quendal.pcs of the PCS export database.
#include "exports/pcsexport.h"
#include "platform/database.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().size() != 2) {
        QTextStream(stderr) << "usage: quendal-pcstemplate <quendal.pcs>\n";
        return 2;
    }
    try {
        PcsExport::createTemplate(app.arguments().at(1));
    } catch (const DbError &e) {
        QTextStream(stderr) << "quendal-pcstemplate: " << e.text() << "\n";
        return 1;
    }
    return 0;
}
