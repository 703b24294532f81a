#pragma once
// The lazy tree model of every list and tree: nodes carry a copy of a typed record, the display reads the fields
// back by position. Many nodes are appended inside an update bracket, which resets the views once, so lists of a
// hundred thousand rows load and scroll without stalling. Without widgets, so job bodies fill it in the cores.
#include <QAbstractItemModel>
#include <QDateTime>
#include <QStringList>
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
    template <class Record> VNode *addNode(VNode *parent, Record record)
    {
        return addChild(parent, std::make_unique<NodeData<Record>>(std::move(record)));
    }
    void clear();
    // Reorders the children of a node (the root for nullptr) by `less`, keeping the order of equal ones; views keep
    // their focus, selection and hidden rows.
    void sortChildren(VNode *parent, const std::function<bool(const VNode *, const VNode *)> &less);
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

// The update bracket of a model, closed on every way out.
class ModelUpdateBracket {
public:
    explicit ModelUpdateBracket(VirtualTreeModel *model) : m_model(model) { m_model->beginUpdate(); }
    ~ModelUpdateBracket() { m_model->endUpdate(); }
    ModelUpdateBracket(const ModelUpdateBracket &) = delete;
    ModelUpdateBracket &operator=(const ModelUpdateBracket &) = delete;

private:
    VirtualTreeModel *m_model;
};
