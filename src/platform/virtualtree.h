#pragma once
// The tree and list control of every page: nodes carry a copy of a typed record, the display reads the fields
// back by position. Many nodes are appended inside an update bracket, which resets the view once, so lists of a
// hundred thousand rows load and scroll without stalling.
#include <QAbstractItemModel>
#include <QDateTime>
#include <QStringList>
#include <QTreeView>
#include <QVariant>

#include <functional>
#include <memory>
#include <tuple>
#include <vector>

class NodeDataBase {
public:
    virtual ~NodeDataBase() = default;
    virtual int fieldCount() const = 0;
    virtual QVariant field(int index) const = 0;
};

template <class Record> class NodeData final : public NodeDataBase {
public:
    explicit NodeData(Record r) : record(std::move(r)) {}
    int fieldCount() const override { return int(std::tuple_size_v<decltype(record.fields())>); }
    QVariant field(int index) const override
    {
        QVariant out;
        int k = 0;
        std::apply([&](const auto &...f) { ((k++ == index ? void(out = QVariant::fromValue(f)) : void()), ...); },
                   record.fields());
        return out;
    }
    Record record;
};

struct VNode {
    VNode *parent = nullptr;
    int row = 0;
    std::vector<std::unique_ptr<VNode>> children;
    std::unique_ptr<NodeDataBase> data;
    bool checked = false;
};

class VirtualTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit VirtualTreeModel(QObject *parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void setHeaders(const QStringList &headers);
    QStringList headers() const { return m_headers; }
    VNode *addChild(VNode *parent, std::unique_ptr<NodeDataBase> data);
    void clear();
    void beginUpdate();
    void endUpdate();
    bool updating() const { return m_updateDepth > 0; }

    VNode *root() { return &m_root; }
    VNode *nodeOf(const QModelIndex &index) const;
    QModelIndex indexOf(const VNode *node, int column = 0) const;
    int totalCount() const { return m_total; }

    // Display text of a cell; the default shows the record's field at the column's position.
    std::function<QString(const VNode *, int)> getText;

private:
    VNode m_root;
    QStringList m_headers;
    int m_updateDepth = 0;
    int m_total = 0;
};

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
