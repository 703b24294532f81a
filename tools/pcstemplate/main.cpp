// quendal-pcstemplate: writes the empty template quendal.pcs of the PCS export database.
#include "exports/pcsexport.h"
#include "platform/database.h"
#include "toolusage.h"

#include <QCoreApplication>
#include <QTextStream>

#include <algorithm>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const char *usage = "quendal-pcstemplate <quendal.pcs>";
    // The search skips the program name and comes before the count of arguments, so a request for
    // help wins whatever else is given.
    if (std::any_of(args.begin() + 1, args.end(), toolusage::isHelp))
        return toolusage::print(usage, true);
    // Exactly one path is accepted; a mistyped option must not become the name of a file.
    if (args.size() != 2 || toolusage::isOption(args[1]))
        return toolusage::print(usage, false);
    try {
        PcsExport::createTemplate(args[1]);
    } catch (const DbError &e) {
        QTextStream(stderr) << "quendal-pcstemplate: " << e.text() << "\n";
        return 1;
    }
    return 0;
}
