// The model behind every list and tree, checked by Qt's model tester while it is filled, sorted and cleared the ways
// the pages do: views rely on its indexes and signals being consistent, and a wrong parent or a missed row count
// shows up as a crash or a list that does not repaint.
#include "platform/virtualtreemodel.h"

#include <QAbstractItemModelTester>
#include <QTest>

namespace {
struct Row {
    QString name;
    int number = 0;
    auto fields() const { return std::tie(name, number); }
};
} // namespace

class TstVirtualTreeModel : public QObject {
    Q_OBJECT
private slots:
    void consistentWhileFilledSortedAndCleared();
    void sortKeepsPersistentIndexesOnTheirNodes();
};

void TstVirtualTreeModel::consistentWhileFilledSortedAndCleared()
{
    VirtualTreeModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setHeaders({"Name", "Nummer"});

    // One node at a time, as the detail lists add them.
    VNode *berlin = model.addNode(nullptr, Row{"Berlin", 3});
    model.addNode(berlin, Row{"Mitte", 2});
    model.addNode(berlin, Row{"Pankow", 1});
    // Many at once inside the bracket, as the search adds its results; brackets nest.
    {
        ModelUpdateBracket outer(&model);
        VNode *koeln = model.addNode(nullptr, Row{"Köln", 1});
        {
            ModelUpdateBracket inner(&model);
            for (int i = 0; i < 50; ++i)
                model.addNode(koeln, Row{QString("Stelle %1").arg(i), 50 - i});
        }
        model.addNode(nullptr, Row{"Aachen", 2});
    }
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.totalCount(), 3 + 2 + 50);
    QCOMPARE(model.data(model.index(1, 1), Qt::DisplayRole).toString(), QString("1"));

    const auto byNumber = [](const VNode *a, const VNode *b) {
        return static_cast<const NodeData<Row> *>(a->data.get())->record.number <
               static_cast<const NodeData<Row> *>(b->data.get())->record.number;
    };
    model.sortChildren(nullptr, byNumber);
    model.sortChildren(model.root()->children[0].get(), byNumber);
    {
        ModelUpdateBracket bracket(&model);
        model.sortChildren(berlin, byNumber);
    }
    model.setHeaders({"Name"});
    QCOMPARE(model.columnCount(), 1);
    QVERIFY(!model.index(0, 1).isValid());
    model.clear();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.totalCount(), 0);
}

void TstVirtualTreeModel::sortKeepsPersistentIndexesOnTheirNodes()
{
    VirtualTreeModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setHeaders({"Name", "Nummer"});
    VNode *root = nullptr;
    for (int n : {3, 1, 2})
        root = model.addNode(nullptr, Row{QString("Zeile %1").arg(n), n});
    VNode *child = model.addNode(root, Row{"Kind", 7});

    const QPersistentModelIndex last(model.indexOf(root, 1));
    const QPersistentModelIndex grandChild(model.indexOf(child));
    model.sortChildren(nullptr, [](const VNode *a, const VNode *b) {
        return static_cast<const NodeData<Row> *>(a->data.get())->record.number <
               static_cast<const NodeData<Row> *>(b->data.get())->record.number;
    });
    QCOMPARE(last.row(), 1);
    QCOMPARE(last.column(), 1);
    QCOMPARE(model.nodeOf(last), root);
    QCOMPARE(model.nodeOf(grandChild), child);
    QCOMPARE(grandChild.parent(), model.indexOf(root));
    QCOMPARE(model.data(model.index(0, 0), Qt::DisplayRole).toString(), QString("Zeile 1"));
}

QTEST_GUILESS_MAIN(TstVirtualTreeModel)
#include "tst_virtualtreemodel.moc"
