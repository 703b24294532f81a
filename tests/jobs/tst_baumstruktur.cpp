// The tree builds on both engines: the OPS and ICD trees of a catalogue year (chapter roots, nesting by code length
// or level, orphan codes, the other year's tree untouched, a year that is not installed, a cancel that leaves the
// tree usable) and the institution tree of one sub-project; a second run gives the same tree, without duplicates.
#include "app/coreschema.h"
#include "app/noderecords.h"
#include "fakejobcontext.h"
#include "jobs/baumstruktur.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "testdb.h"

#include <QTemporaryDir>
#include <QTest>

using namespace baumstruktur;

namespace {

// The connection name shared by the setup, the inserts and the jobs. init() opens it before each
// test and cleanup() closes it, so no test opens it for itself.
const QString C = QStringLiteral("baum");

// Adds one row through bound values. Columns and values are matched by position, so both lists
// need the same length and order. Two columns give "VALUES (?,?)". Table and column names go into
// the text unquoted.
void insert(const QString &table, const QStringList &columns, const QVariantList &values)
{
    QStringList marks;
    for (int i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    db::exec(C, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, columns.join(','), marks.join(',')),
             values);
}

// One line per node, indented by depth: "text" or "text | field 2".
void dump(const VNode *node, int depth, QStringList &out)
{
    // Walks parent before children in the stored order, so the lines show both the nesting and the
    // order of siblings. The node passed in is not printed itself.
    for (const auto &child : node->children) {
        QString line = QString(depth * 2, QLatin1Char(' ')) + child->data->field(0).toString();
        // Nodes with a single field give their text alone. Institution nodes have a second one,
        // which gives lines such as "[109905003] DAV Physisch | 11".
        if (child->data->fieldCount() > 1)
            line += QStringLiteral(" | ") + child->data->field(1).toString();
        out << line;
        dump(child.get(), depth + 1, out);
    }
}

// Starts below the invisible root, so top-level nodes have no indent and an empty tree gives an
// empty list.
QStringList dump(VirtualTreeModel &model)
{
    QStringList out;
    dump(model.root(), 0, out);
    return out;
}

// Creates and fills only the OPS and ICD tables of 2012. yearNotInstalled() relies on this: no
// other year may have tables here.
void catalogue()
{
    const Dialect d(C);
    for (const TableSpec &t : coreschema::catalogueTables(2012))
        if (t.name.startsWith(QLatin1String("v5_Ops"), Qt::CaseInsensitive) ||
            t.name.startsWith(QLatin1String("v5_Icd"), Qt::CaseInsensitive))
            d.createTable(t);
    // Written out of code order: the tree sorts them.
    const QStringList ops{"KapNr", "DCode", "Titel", "Code"};
    insert("v5_OpsKapitel2012", {"KapNr", "KapTi"}, {"5", "Operationen"});
    insert("v5_OpsKapitel2012", {"KapNr", "KapTi"}, {"1", "Diagnostik"});
    insert("v5_OpsKapitel2012", {"KapNr", "KapTi"}, {"0", "Vorab"});
    insert("v5_OpsCodes2012", ops, {"5", "5-01", "Inzision Schädel", "5-010"});
    // This seven-character code is inserted before its parents "1-20" and "1-207". It finds its
    // place only if the job reads the codes in sorted order.
    insert("v5_OpsCodes2012", ops, {"1", "1-20", "EEG Routine", "1-207.0"});
    insert("v5_OpsCodes2012", ops, {"1", "1-20", "Untersuchung Nerven", "1-20"});
    insert("v5_OpsCodes2012", ops, {"1", "1-20", "Elektroenzephalographie", "1-207"});
    insert("v5_OpsCodes2012", ops, {"1", "1-20", "EEG kurz", "1-207.00"});
    // Six characters match none of the lengths that become nodes here (4, 5, 7 and 8). The row
    // gives no node but still counts as a step.
    insert("v5_OpsCodes2012", ops, {"1", "1-20", "Sechs Zeichen", "1-207a"});
    // No row "0-000" exists, so this code has no parent of five characters. Its DCode still gives
    // the group node "[0-00]", which takes its title from this row.
    insert("v5_OpsCodes2012", ops, {"0", "0-00", "Ohne Eltern", "0-000.0"});
    insert("v5_OpsCodes2012", ops, {"5", "5-01", "Trepanation", "5-011"});

    const QStringList icd{"KapNr", "Ebene", "NormCode", "Titel", "Code"};
    insert("v5_IcdKapitel2012", {"KapNr", "KapTi"}, {"02", "Neubildungen"});
    insert("v5_IcdKapitel2012", {"KapNr", "KapTi"}, {"01", "Infektionen"});
    // A chapter without codes still gets its root node.
    insert("v5_IcdKapitel2012", {"KapNr", "KapTi"}, {"03", "Ohne Kodes"});
    insert("v5_IcdKodes2012", icd, {"01", 4, "A00.0", "Cholera ohne Gruppe", "A00.0"});
    insert("v5_IcdKodes2012", icd, {"01", 5, "A01.00", "Typhus fünfstellig", "A01.00"});
    insert("v5_IcdKodes2012", icd, {"01", 3, "A01", "Typhus", "A01"});
    insert("v5_IcdKodes2012", icd, {"01", 4, "A01.0", "Typhus abdominalis", "A01.0"});
    // The level 2 row is a range of codes and must not appear in the tree, where nesting begins at
    // level 3.
    insert("v5_IcdKodes2012", icd, {"01", 2, "A00-A09", "Bereich", "A00-A09"});
    insert("v5_IcdKodes2012", icd, {"02", 3, "C00", "Lippe", "C00"});
}

} // namespace

class TestBaumstruktur : public QObject {
    Q_OBJECT
private slots:
    // Global data: Qt Test repeats every test function for each backend row, and init() fetches
    // the current one.
    void initTestCase_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }

    void init()
    {
        QFETCH_GLOBAL(QString, backend);
        // Replacing the pointer deletes the folder of the test before. Its database has been
        // closed by cleanup() by then.
        m_dir.reset(new QTemporaryDir);
        // The macro also declares the variable location, which the next line opens.
        TESTDB_FRESH(backend, *m_dir, location);
        db::open(location, C);
        coreschema::ensureDirectoryTables(C);
        catalogue();
    }
    // Runs after a failed check too, so the connection name is free again for the next init().
    void cleanup() { db::close(C); }

    void ops()
    {
        VirtualTreeModel y2012, y2011;
        // The marker node shows whether a run for 2012 touches the tree of another year.
        y2011.addNode(nullptr, ICDBaumstrukturTreeData{QStringLiteral("2011 bleibt")});
        // The job asks for the year and then for the tree of that year through functions, so the
        // test decides which model belongs to 2012.
        const OpsJob job{C, [] { return 2012; }, [&](int y) { return y == 2012 ? &y2012 : &y2011; }};
        // Group nodes come from DCode and take the title of the first code in sort order: "[5-01]"
        // gets "Inzision Schädel" from 5-010. The row "1-20" equals its own group, so it gives the
        // title and no second node.
        const QStringList expected{
            "[0]   Vorab",
            "  [0-00]   Ohne Eltern",
            "[0-000.0]   Ohne Eltern", // its 5-character parent never came: a root
            "[1]   Diagnostik",
            "  [1-20]   Untersuchung Nerven",
            "    [1-207]   Elektroenzephalographie",
            "      [1-207.0]   EEG Routine",
            "        [1-207.00]   EEG kurz",
            "[5]   Operationen",
            "  [5-01]   Inzision Schädel",
            "    [5-010]   Inzision Schädel",
            "    [5-011]   Trepanation",
        };
        // The second run works on the tree the first one filled. It has to replace the nodes, or
        // each would appear twice.
        for (int run = 1; run <= 2; ++run) {
            FakeJobContext ctx;
            QCOMPARE(job(ctx), job::End::Return);
            QCOMPARE(dump(y2012), expected);
            QVERIFY(!y2012.updating());
            QCOMPARE(ctx.caption, QStringLiteral("Baumstruktur aktualisieren..."));
            QCOMPARE(ctx.stepText, QStringLiteral("OPS-Strukturierung"));
            // The steps count the eight code rows, including the six-character one without a node.
            // The three chapters are not counted.
            QCOMPARE(ctx.stepMaximum, 8);
            QCOMPARE(ctx.stepPosition, 8);
        }
        QCOMPARE(dump(y2011), QStringList{"2011 bleibt"});
    }

    void icd()
    {
        VirtualTreeModel model;
        const IcdJob job{C, [] { return 2012; }, [&](int) { return &model; }};
        // Level 3 hangs below the chapter, level 4 below the last level 3 and level 5 below the
        // last level 4. A00.0 sorts before A01 and finds no level 3, so it is added as a root
        // after chapter 01.
        const QStringList expected{
            "[01]   Infektionen",
            "  [A01]   Typhus",
            "    [A01.0]   Typhus abdominalis",
            "      [A01.00]   Typhus fünfstellig",
            "[A00.0]   Cholera ohne Gruppe", // level 4 before any level 3: a root of its own
            "[02]   Neubildungen",
            "  [C00]   Lippe",
            "[03]   Ohne Kodes",
        };
        for (int run = 1; run <= 2; ++run) {
            FakeJobContext ctx;
            ctx.stepMaximum = 500; // left by the job before
            QCOMPARE(job(ctx), job::End::Return);
            QCOMPARE(dump(model), expected);
            QCOMPARE(ctx.stepTexts.first(), QStringLiteral("Beginne mit ICD-Strukturierung"));
            // The ICD steps count the three chapters, where the OPS job counts codes.
            QCOMPARE(ctx.stepMaximum, 3);
            QCOMPARE(ctx.stepPosition, 3);
        }
    }

    // Yes to the cancel question at the second chapter: the tree keeps the first chapter and its update is over.
    void cancel()
    {
        VirtualTreeModel model;
        const IcdJob job{C, [] { return 2012; }, [&](int) { return &model; }};
        FakeJobContext ctx;
        ctx.cancelAtAsk = 2;
        ctx.answers = {true};
        QCOMPARE(job(ctx), job::End::Cancelled);
        QCOMPARE(ctx.questions, QStringList{job::cancelQuestion()});
        QVERIFY(!model.updating());
        // Two roots are left from the first chapter: "[01]" and the orphan "[A00.0]". Chapters 02
        // and 03 were not begun.
        QCOMPARE(int(model.root()->children.size()), 2);

        VirtualTreeModel opsModel;
        const OpsJob opsJob{C, [] { return 2012; }, [&](int) { return &opsModel; }};
        FakeJobContext no;
        // Answering No at the first question must let the job run to its end, with the full tree
        // of 12 nodes that ops() lists.
        no.cancelAtAsk = 1;
        no.answers = {false};
        QCOMPARE(opsJob(no), job::End::Return);
        QVERIFY(!opsModel.updating());
        QCOMPARE(opsModel.totalCount(), 12);
    }

    void yearNotInstalled()
    {
        // Checks the setup first: with 2010 installed the rest of this test would prove nothing.
        QCOMPARE(installedYears(C), QList<int>{2012});
        VirtualTreeModel model;
        // The old node must survive, so the job has to find the year missing before it clears the
        // tree.
        model.addNode(nullptr, ICDBaumstrukturTreeData{QStringLiteral("alt")});
        FakeJobContext ctx;
        const OpsJob job{C, [] { return 2010; }, [&](int) { return &model; }};
        QCOMPARE(job(ctx), job::End::Return);
        QCOMPARE(ctx.messageTexts(), QStringList{"Der Katalog des Jahres 2010 ist nicht installiert."});
        QCOMPARE(dump(model), QStringList{"alt"});
    }

    void institutions()
    {
        const QStringList cols{"ik", "bezeichnung", "ikid", "ebene", "teilprojekt"};
        insert("v5_baumstruktur", cols, {"109905003", "DAV Physisch", 11, 1, "4"});
        insert("v5_baumstruktur", cols, {"109905004", "DAV Logisch", 12, 2, "4"});
        insert("v5_baumstruktur", cols, {"101000001", "AOK Rheinland", 13, 3, "4"});
        insert("v5_baumstruktur", cols, {"101000002", "AOK Karte", 14, 4, "4"});
        // Belongs to sub-project 5 and so must not appear among the rows of 4. In its own tree it
        // becomes a root despite level 3, because no level 2 comes before it.
        insert("v5_baumstruktur", cols, {"105000005", "§302 Kasse", 15, 3, "5"});
        insert("v5_baumstruktur", cols, {"101000003", "AOK Karte 2", 16, 4, "4"});
        // Level 9 gives no node, but the row is counted: sub-project 4 has seven rows and six
        // nodes.
        insert("v5_baumstruktur", cols, {"101000009", "Ebene 9", 17, 9, "4"});
        insert("v5_baumstruktur", cols, {"109905005", "DAV Physisch 2", 18, 1, "4"});

        VirtualTreeModel model;
        QString kept;
        QString tp = QStringLiteral("4");
        InstitutionJob job;
        job.connection = C;
        // Captures tp by reference, so the same job object builds another sub-project once tp
        // changes.
        job.teilprojekt = [&] { return tp; };
        job.tree = &model;
        // The job stores here the sub-project whose tree it has built.
        job.Baumstruktur_Teilprojekt = &kept;
        for (int run = 1; run <= 2; ++run) {
            FakeJobContext ctx;
            QCOMPARE(job(ctx), job::End::Return);
            QCOMPARE(dump(model),
                     (QStringList{"[109905003] DAV Physisch | 11", "  [109905004] DAV Logisch | 12",
                                  "    [101000001] AOK Rheinland | 13", "      [101000002] AOK Karte | 14",
                                  "      [101000003] AOK Karte 2 | 16", "[109905005] DAV Physisch 2 | 18"}));
            QCOMPARE(ctx.stepMaximum, 7);
            // A null caption means that the job has set none, unlike the OPS job.
            QVERIFY(ctx.caption.isNull());
        }
        QCOMPARE(kept, QStringLiteral("4"));

        tp = QStringLiteral("5");
        FakeJobContext ctx;
        job(ctx);
        QCOMPARE(dump(model), QStringList{"[105000005] §302 Kasse | 15"});
        QCOMPARE(kept, QStringLiteral("5"));

        // With no rows left the job must empty the tree and not keep the one from the run before.
        db::exec(C, QStringLiteral("DELETE FROM v5_baumstruktur"));
        job(ctx);
        QCOMPARE(model.totalCount(), 0);
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(TestBaumstruktur)
#include "tst_baumstruktur.moc"
