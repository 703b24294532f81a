// Node records and builders over the tree control: field order, ownership, large lists.
#include "app/nodebuilders.h"

#include <QApplication>
#include <QTest>

class TestNodeRecords : public QObject {
    Q_OBJECT
private slots:
    void builderCopiesRecord()
    {
        VirtualTree tree;
        tree.setHeaders({QStringLiteral("IK"), QStringLiteral("Kurzname")});
        AdressenTreeData rec;
        rec.FIK = QStringLiteral("109519005");
        rec.FKurzname = QStringLiteral("AOK Köln");
        VNode *node = NodeBuilders::AddAdressenStructure(&tree, nullptr, rec);
        rec.FIK = QStringLiteral("changed"); // the node keeps its own copy
        QCOMPARE(tree.rootNodeCount(), 1);
        QCOMPARE(VirtualTree::nodeData<AdressenTreeData>(node)->FIK, QStringLiteral("109519005"));
        QCOMPARE(tree.cellText(node, 1), QStringLiteral("AOK Köln"));
        // Empty fields show empty cells, not missing ones.
        QCOMPARE(tree.cellText(node, 0), QStringLiteral("109519005"));
        QVERIFY(VirtualTree::nodeData<AdressenTreeData>(node)->FOrt.isEmpty());
        QVERIFY(VirtualTree::nodeData<ICDTreeData>(node) == nullptr);
    }
    void childrenAndTypedFields()
    {
        VirtualTree tree;
        eCatFallauswahlOPSTreeData ops;
        ops.FKode = QStringLiteral("5-470.11");
        ops.FDatum = QDateTime(QDate(2012, 3, 4), QTime(13, 45, 30, 500));
        eCatPruefungDiagnosenTreeData diag;
        diag.FLaufendeNummer = 42;
        VNode *parent =
            NodeBuilders::AddBaumstrukturStructure(&tree, nullptr, {QStringLiteral("AOK"), QStringLiteral("1")});
        VNode *child = NodeBuilders::AddeCatFallauswahlOPSStructure(&tree, parent, ops);
        VNode *second = NodeBuilders::AddeCatPruefungDiagnosenStructure(&tree, parent, diag);
        QCOMPARE(parent->children.size(), size_t(2));
        QCOMPARE(child->parent, parent);
        QCOMPARE(VirtualTree::nodeData<eCatFallauswahlOPSTreeData>(child)->FDatum.time(), QTime(13, 45, 30, 500));
        QCOMPARE(second->data->field(9).toInt(), 42);
        QCOMPARE(second->data->fieldCount(), 10);
        tree.clear();
        QCOMPARE(tree.rootNodeCount(), 0);
        QCOMPARE(tree.totalCount(), 0);
    }
    void largeListInUpdateBracket()
    {
        VirtualTree tree;
        tree.setHeaders({QStringLiteral("IK"), QStringLiteral("Name")});
        int resets = 0;
        connect(tree.treeModel(), &QAbstractItemModel::modelReset, this, [&] { ++resets; });
        tree.beginUpdate();
        AdressenTreeData row;
        row.FKurzname = QStringLiteral("Kasse");
        for (int i = 0; i < 100000; ++i) {
            row.FIK = QString::number(100000000 + i);
            NodeBuilders::AddAdressenStructure(&tree, nullptr, row);
        }
        tree.endUpdate();
        QCOMPARE(resets, 1);
        QCOMPARE(tree.rootNodeCount(), 100000);
        tree.setFocusedNode(tree.rootChild(99999));
        QCOMPARE(VirtualTree::nodeData<AdressenTreeData>(tree.focusedNode())->FIK, QStringLiteral("100099999"));
    }
    void focusSignal()
    {
        VirtualTree tree;
        VNode *a = NodeBuilders::AddSuchorteStructure(&tree, nullptr, {QStringLiteral("Köln")});
        VNode *seen = nullptr;
        connect(&tree, &VirtualTree::focusChanged, this, [&](VNode *n) { seen = n; });
        tree.setFocusedNode(a);
        QCOMPARE(seen, a);
    }
};

QTEST_MAIN(TestNodeRecords)
#include "tst_noderecords.moc"
