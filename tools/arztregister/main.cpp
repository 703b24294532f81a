// quendal-arztregister: writes a physician-register file for the register import, from generated physicians of
// one or more federal states or from a file of plain lines (Windows-1252, one line each).
#include "arztregisterfile.h"
#include "platform/ansi.h"
#include "toolusage.h"

#include <QCoreApplication>
#include <QTextStream>

static int usage(bool asked = false)
{
    return toolusage::print("quendal-arztregister [--fresh-lines] (--state NOR [--state BAY ...] [--count N]"
                            " [--seed N] | --plain <lines.txt>) <register.v50>",
                            asked);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    datagen::Options options;
    options.physiciansPerState = 100;
    QString plain, out;
    bool fresh = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args[i];
        // An option that stands last without its value matches none of the value branches and
        // falls through to the end of the chain.
        const bool hasValue = i + 1 < args.size();
        bool ok = true;
        if (toolusage::isHelp(a))
            return usage(true);
        if (a == QLatin1String("--state") && hasValue)
            options.physicianStates << args[++i];
        else if (a == QLatin1String("--count") && hasValue)
            options.physiciansPerState = args[++i].toInt(&ok);
        else if (a == QLatin1String("--seed") && hasValue)
            options.seed = args[++i].toUInt(&ok);
        else if (a == QLatin1String("--plain") && hasValue)
            plain = args[++i];
        else if (a == QLatin1String("--fresh-lines"))
            fresh = true;
        else if (!toolusage::isOption(a) && out.isEmpty())
            out = a;
        else
            ok = false;
        // ok is false after an argument no branch takes, a second output path, or a number that
        // toInt or toUInt could not read.
        if (!ok)
            return usage();
    }
    // The two isEmpty results are equal when both sources are given or neither is; exactly one of
    // --plain and --state must be present.
    if (out.isEmpty() || plain.isEmpty() == options.physicianStates.isEmpty())
        return usage();
    try {
        QStringList lines;
        if (!plain.isEmpty()) {
            QString text;
            if (!ansi::readTextFile(plain, text)) {
                QTextStream(stderr) << "quendal-arztregister: " << plain << " cannot be read\n";
                return 1;
            }
            lines = ansi::splitLines(text);
            // Empty lines at the end would each become a register line of their own. Empty lines
            // between others stay.
            while (!lines.isEmpty() && lines.last().isEmpty())
                lines.removeLast();
        } else {
            // --count and --seed matter only on this path.
            lines = arztregisterfile::plainLines(options);
        }
        arztregisterfile::write(lines, out, fresh);
        QTextStream(stdout) << out << ": " << lines.size() << " lines\n";
    } catch (const std::exception &e) {
        // plainLines and write report failure by throwing; here it becomes a message and exit code
        // 1.
        QTextStream(stderr) << "quendal-arztregister: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
