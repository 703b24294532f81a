#pragma once
// The tree and list control of every page, a view of the lazy tree model (platform/virtualtreemodel.h).
#include "platform/virtualtreemodel.h"

#include <QTreeView>

class VirtualTree : public QTreeView {
    Q_OBJECT
public:
    explicit VirtualTree(QWidget *parent = nullptr);

    VirtualTreeModel *treeModel() const { return m_model; }
    // The heads of the columns; a column whose head has a text is made wide enough for it.
    void setHeaders(const QStringList &headers);
    // Sets a column's width, but never narrower than its head's text: a narrower width would cut the caption
    // ("Computernam"). Hides QTreeView's own, which the lists are sized through.
    void setColumnWidth(int column, int width);

    template <class Record> VNode *addNode(VNode *parent, Record record)
    {
        return m_model->addChild(parent, std::make_unique<NodeData<Record>>(std::move(record)));
    }
    // The node's record when it carries one of that type.
    template <class Record> static Record *nodeData(VNode *node)
    {
        if (!node || !node->data)
            return nullptr;
        auto *d = dynamic_cast<NodeData<Record> *>(node->data.get());
        return d ? &d->record : nullptr;
    }

    void clear() { m_model->clear(); }
    void beginUpdate() { m_model->beginUpdate(); }
    void endUpdate() { m_model->endUpdate(); }
    int rootNodeCount() const { return int(m_model->root()->children.size()); }
    int totalCount() const { return m_model->totalCount(); }
    VNode *rootChild(int row) const;
    VNode *focusedNode() const;
    void setFocusedNode(VNode *node);
    QString cellText(const VNode *node, int column) const;
    // A hidden row keeps its node and data; the next update of the list shows every row again.
    void setNodeHidden(const VNode *node, bool hidden);
    bool isNodeHidden(const VNode *node) const;
    void setGetText(std::function<QString(const VNode *, int)> f) { m_model->getText = std::move(f); }

    // The width a column's cells need, its head included: the longest texts of the first `maxRows` rows measured
    // as the list draws them.
    int contentWidth(int column, int maxRows = 20000) const;
    // From now on, whenever the rows change, each column is as wide as its content needs and the last shown column
    // takes the rest of the list's width. Nothing is cut: a list whose columns need more than its width scrolls
    // sideways. An emptied list keeps its widths until rows come again.
    void setColumnsFitContent(bool on);
    void fitColumnsToContent();

signals:
    // The focused node changed (nullptr when none).
    void focusChanged(VNode *node);

protected:
    bool viewportEvent(QEvent *event) override;
    // Once the list has its style, before it shows for the first time, every head gets the width its text needs:
    // pages size their lists through the header as well.
    bool event(QEvent *event) override;

private:
    void fitHeads();
    // The width the head's text needs in the style in use; 0 for a head without text, such as the column of a
    // row's hidden id, which may stay as narrow as the list wants it, and for the last column, which stretches.
    int headWidth(int column) const;
    int lastShownColumn() const;
    // The last shown column takes what the others leave of the list's width, but never less than it needs.
    void fitLastColumn();

    VirtualTreeModel *m_model;
    bool m_fitContent = false;
    bool m_fitPending = false;
    int m_lastNeed = 0;
};

// The update bracket of a list, closed on every way out: the list repaints once, after the last row.
class UpdateBracket {
public:
    explicit UpdateBracket(VirtualTree *tree) : m_tree(tree) { m_tree->beginUpdate(); }
    ~UpdateBracket() { m_tree->endUpdate(); }
    UpdateBracket(const UpdateBracket &) = delete;
    UpdateBracket &operator=(const UpdateBracket &) = delete;

private:
    VirtualTree *m_tree;
};
