#pragma once
// The tree and list control of every page, a view of the lazy tree model (platform/virtualtreemodel.h).
#include "platform/virtualtreemodel.h"

#include <QTreeView>

class VirtualTree : public QTreeView {
    Q_OBJECT
public:
    explicit VirtualTree(QWidget *parent = nullptr);

    VirtualTreeModel *treeModel() const { return m_model; }
    void setHeaders(const QStringList &headers);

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

signals:
    // The focused node changed (nullptr when none).
    void focusChanged(VNode *node);

private:
    VirtualTreeModel *m_model;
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
