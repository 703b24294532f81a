// Loads 20 000 cost bearers with their house address into the result tree, as the address search does:
// one node per row through AddAdressenStructure inside the tree's update bracket. Prints the times of the
// generator, the query and the load separately.
//
//   bench_tree_load [sqlite-file]   reuses the file when it holds v5_institutionen, else generates it
#include "benchutil.h"

#include "app/coreschema.h"
#include "app/nodebuilders.h"
#include "datagen/datagen.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/query.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

// Times three stages apart: the query, the load into the tree, and the first repaint. Setup such
// as opening the database and showing the empty window stays outside the timed spans.
int main(int argc, char **argv)
{
    // Must run before QApplication is constructed, which picks the platform plugin. A platform
    // already set in the environment is kept, so the load can also be watched in a real window.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const benchutil::CommandLine line =
        benchutil::commandLine(app.arguments(), {"bench_tree_load [sqlite-file]", {}, {}, 1});
    if (line.ended())
        return line.exitCode;
    QTextStream out(stdout);
    QTemporaryDir dir;
    const DatabaseLocation location = benchutil::sqliteLocation(line.plain, dir);
    const QString connection = QStringLiteral("bench");
    // An upper limit on joined rows; a smaller database gives fewer, so the output prints the
    // counts actually reached.
    const int rows = 20000;
    try {
        datagen::openFilled(location, connection, out);

        QElapsedTimer timer;
        timer.start();
        Query q(connection);
        // The LEFT JOIN keeps institutions without a matching address, with empty address fields.
        // ORDER BY i.id gives the limit a fixed starting point, so repeated runs load the same
        // institutions.
        q.open(QStringLiteral("SELECT i.id, i.ik, i.kurzname, i.gueltigab, i.gueltigbis, a.strasse, a.plz, a.ort "
                              "FROM v5_institutionen i LEFT JOIN v5_institutionsanschrift a ON a.ik = i.ik "
                              "AND a.teilprojekt = i.teilprojekt AND a.anschriftsart = ? ORDER BY i.id") +
                   Dialect(connection).limit(rows),
               {QStringLiteral("1")});
        const qint64 queryMs = timer.elapsed();
        out << "query: " << q.recordCount() << " rows in " << queryMs << " ms\n";

        VirtualTree tree;
        tree.setObjectName(QStringLiteral("tree_Adressen"));
        tree.setHeaders({QStringLiteral("IK"), QStringLiteral("Kurzname"), QStringLiteral("PLZ"), QStringLiteral("Ort"),
                         QStringLiteral("Anschrift"), QStringLiteral("Gültig von"), QStringLiteral("Gültig bis")});
        tree.resize(1000, 700);
        // Showing the empty tree and handling its events here keeps the cost of the first show out
        // of the load time.
        tree.show();
        QApplication::processEvents();

        timer.start();
        tree.beginUpdate();
        for (q.first(); !q.eof(); q.next()) {
            AdressenTreeData r;
            r.FIK = q.field(QStringLiteral("ik"));
            r.FKurzname = q.field(QStringLiteral("kurzname"));
            r.FPLZ = q.field(QStringLiteral("plz"));
            r.FOrt = q.field(QStringLiteral("ort"));
            r.FAnschrift = q.field(QStringLiteral("strasse"));
            r.FGueltigvon = q.field(QStringLiteral("gueltigab"));
            r.FGueltigbis = q.field(QStringLiteral("gueltigbis"));
            r.FID = q.field(QStringLiteral("id"));
            NodeBuilders::AddAdressenStructure(&tree, nullptr, std::move(r));
        }
        // Ends the bracket before the clock is read, so whatever work endUpdate does counts as
        // load.
        tree.endUpdate();
        const qint64 loadMs = timer.elapsed();
        // start() resets the timer; the repaint figure covers just the events left pending by the
        // load.
        timer.start();
        QApplication::processEvents();
        const qint64 paintMs = timer.elapsed();
        out << "load: " << tree.totalCount() << " nodes in " << loadMs << " ms (first repaint " << paintMs << " ms)\n";
        db::close(connection);
    } catch (const std::exception &e) {
        QTextStream(stderr) << "bench_tree_load: " << QString::fromUtf8(e.what()) << "\n";
        db::close(connection);
        return 1;
    }
    return 0;
}
