// quendal-demopackage: writes the demo update package (or, with --full, the full-size one) for the updater.
#include "demopackage.h"
#include "toolusage.h"

#include <QCoreApplication>
#include <QTextStream>

#include <algorithm>

// Checks the arguments before anything is written, then passes the one remaining argument and the
// chosen options to demopackage::write. The row count and hospital IK go to stdout; a
// std::exception becomes a message on stderr and exit code 1.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    const char *usage = "quendal-demopackage [--full] <package.zip>";
    if (std::any_of(args.begin(), args.end(), toolusage::isHelp))
        return toolusage::print(usage, true);
    // Takes out --full wherever it stands, so the count below sees just the package path.
    const bool full = args.removeAll(QStringLiteral("--full")) > 0;
    if (args.size() != 1 || toolusage::isOption(args[0]))
        return toolusage::print(usage, false);
    try {
        const demopackage::Result r =
            demopackage::write(full ? datagen::Options::full() : demopackage::demoOptions(), args[0]);
        QTextStream(stdout) << args[0] << ": " << r.rows << " rows; hospital IK " << r.hospitalIk << "\n";
    } catch (const std::exception &e) {
        QTextStream(stderr) << "quendal-demopackage: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
