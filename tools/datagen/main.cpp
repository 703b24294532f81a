// quendal-datagen: writes the synthetic directory and catalogue into a database or an update package folder.
#include "app/coreschema.h"
#include "datagen/datagen.h"
#include "platform/database.h"
#include "toolusage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>

// The result of the print call becomes the exit code; `asked` tells a request for help from a
// command line that could not be read.
static int usage(bool asked = false)
{
    return toolusage::print(
        "quendal-datagen --db <sqlite-file|postgresql://...> | --package-folder <dir> [--demo] [--seed N]", asked);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString database, folder;
    datagen::Options options = datagen::Options::full();
    // Kept apart from the options because --demo replaces them whole: "--seed 7 --demo" and
    // "--demo --seed 7" both end with seed 7.
    quint32 seed = options.seed;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args[i];
        // An option that needs a value but stands last matches no branch below and ends in the
        // usage text.
        const bool hasValue = i + 1 < args.size();
        if (toolusage::isHelp(a))
            return usage(true);
        if (a == QLatin1String("--db") && hasValue)
            database = args[++i];
        else if (a == QLatin1String("--package-folder") && hasValue)
            folder = args[++i];
        else if (a == QLatin1String("--demo"))
            options = datagen::Options::demo();
        else if (a == QLatin1String("--seed") && hasValue) {
            bool ok = false;
            seed = args[++i].toUInt(&ok);
            if (!ok)
                return usage();
        } else {
            return usage();
        }
    }
    // Equal means both targets or neither were given; exactly one is required, and an empty value
    // counts as not given.
    if (database.isEmpty() == folder.isEmpty())
        return usage();
    options.seed = seed;

    QTextStream out(stdout);
    QElapsedTimer timer;
    timer.start();
    try {
        if (!folder.isEmpty()) {
            datagen::PackageFolderSink sink(folder);
            datagen::generate(options, sink);
            out << "package folder " << QFileInfo(folder).absoluteFilePath();
        } else {
            DatabaseLocation location;
            // Anything without this exact prefix is taken as an SQLite file, a relative path
            // starting from the working directory.
            if (database.startsWith(QLatin1String("postgresql://"))) {
                location = DatabaseLocation::fromSetting(database, QString());
            } else {
                location.kind = DatabaseLocation::SQLite;
                location.file = QFileInfo(database).absoluteFilePath();
            }
            const QString connection = QStringLiteral("datagen");
            db::open(location, connection);
            // A database quendal can open as it is: its own tables first, then the generated ones.
            coreschema::ensure(connection, QStringLiteral(QUENDAL_VERSION_TEXT));
            {
                // The sink has to be gone before the connection closes, since its destructor
                // reaches for that connection by name to roll back an open transaction. The row
                // count is therefore printed inside this scope.
                datagen::DatabaseSink sink(connection);
                datagen::generate(options, sink);
                out << sink.rowsWritten() << " rows into " << location.describe();
            }
            db::close(connection);
        }
    } catch (const std::exception &e) {
        // Unwinding has already rolled back the table being filled; tables finished before it
        // stay, as each one commits on its own.
        QTextStream(stderr) << "quendal-datagen: " << QString::fromUtf8(e.what()) << "\n";
        return 1;
    }
    out << " in " << timer.elapsed() << " ms\n";
    return 0;
}
