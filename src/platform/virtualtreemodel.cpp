/*
 * Holds a tree of nodes and serves it to Qt's views. Each node is owned by its parent's list of
 * children, and an index carries the node's pointer, so it can be used only while the node lives.
 * The invalid index stands for the hidden root. A node's row must equal its place among its
 * siblings, because indexes are built from it without a search; adding and sorting keep it so.
 * Between beginUpdate() and the matching endUpdate() a single reset replaces the separate change
 * signals.
 */
#include "platform/virtualtreemodel.h"

#include <algorithm>

VirtualTreeModel::VirtualTreeModel(QObject *parent) : QAbstractItemModel(parent) {}

VNode *VirtualTreeModel::nodeOf(const QModelIndex &index) const
{
    if (!index.isValid())
        return const_cast<VNode *>(&m_root);
    return static_cast<VNode *>(index.internalPointer());
}

QModelIndex VirtualTreeModel::indexOf(const VNode *node, int column) const
{
    if (!node || node == &m_root)
        return {};
    return createIndex(node->row, column, const_cast<VNode *>(node));
}

QModelIndex VirtualTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    const VNode *p = nodeOf(parent);
    if (row < 0 || row >= int(p->children.size()) || column < 0 || column >= columnCount())
        return {};
    return createIndex(row, column, p->children[size_t(row)].get());
}

QModelIndex VirtualTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    const VNode *n = nodeOf(child);
    return indexOf(n->parent);
}

int VirtualTreeModel::rowCount(const QModelIndex &parent) const
{
    // By Qt's convention children hang under column 0 only.
    if (parent.column() > 0)
        return 0;
    return int(nodeOf(parent)->children.size());
}

int VirtualTreeModel::columnCount(const QModelIndex &) const
{
    // At least one column, so that rows can show before any heads are set.
    return qMax(1, int(m_headers.size()));
}

QVariant VirtualTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    const VNode *n = nodeOf(index);
    // A text function takes precedence over the record's own fields.
    if (getText)
        return getText(n, index.column());
    if (!n->data || index.column() >= n->data->fieldCount())
        return QString();
    return n->data->field(index.column()).toString();
}

QVariant VirtualTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < m_headers.size())
        return m_headers.at(section);
    return {};
}

void VirtualTreeModel::setHeaders(const QStringList &headers)
{
    beginResetModel();
    m_headers = headers;
    endResetModel();
}

VNode *VirtualTreeModel::addChild(VNode *parent, std::unique_ptr<NodeDataBase> data)
{
    VNode *p = parent ? parent : &m_root;
    auto node = std::make_unique<VNode>();
    node->parent = p;
    node->row = int(p->children.size());
    node->data = std::move(data);
    VNode *raw = node.get();
    // Inside an update the open reset covers the new row, and row signals must not be sent within
    // it.
    if (m_updateDepth == 0) {
        beginInsertRows(indexOf(p), raw->row, raw->row);
        p->children.push_back(std::move(node));
        endInsertRows();
    } else {
        p->children.push_back(std::move(node));
    }
    // Counts nodes at every depth, not just the top level.
    ++m_total;
    return raw;
}

void VirtualTreeModel::clear()
{
    if (m_updateDepth == 0)
        beginResetModel();
    m_root.children.clear();
    m_total = 0;
    if (m_updateDepth == 0)
        endResetModel();
}

void VirtualTreeModel::beginUpdate()
{
    // Brackets may nest: the depth goes 0, 1, 2, 1, 0, and only the outermost pair starts and ends
    // the reset.
    if (m_updateDepth++ == 0)
        beginResetModel();
}

void VirtualTreeModel::endUpdate()
{
    // A surplus call at depth 0 is ignored.
    if (m_updateDepth > 0 && --m_updateDepth == 0)
        endResetModel();
}

void VirtualTreeModel::sortChildren(VNode *parent, const std::function<bool(const VNode *, const VNode *)> &less)
{
    VNode *p = parent ? parent : &m_root;
    const bool tell = m_updateDepth == 0;
    // Left empty for the root, which tells the views that the whole layout may change.
    QList<QPersistentModelIndex> parents;
    if (p != &m_root)
        parents << QPersistentModelIndex(indexOf(p));
    if (tell)
        emit layoutAboutToBeChanged(parents, QAbstractItemModel::VerticalSortHint);
    // Stable, so nodes that compare equal keep their order; deeper levels are not sorted.
    std::stable_sort(
        p->children.begin(), p->children.end(),
        [&less](const std::unique_ptr<VNode> &a, const std::unique_ptr<VNode> &b) { return less(a.get(), b.get()); });
    // Must come before the persistent indexes are rebuilt below, which read the new rows from the
    // nodes.
    for (size_t i = 0; i < p->children.size(); ++i)
        p->children[i]->row = int(i);
    if (!tell)
        return;
    // The nodes keep their identity; only their rows moved.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    // A selected node that moved from row 0 to row 2 gets an index with row 2 and the same column
    // and pointer, so selection and focus follow it.
    for (const QModelIndex &i : before)
        after << (i.isValid() ? createIndex(nodeOf(i)->row, i.column(), i.internalPointer()) : i);
    changePersistentIndexList(before, after);
    emit layoutChanged(parents, QAbstractItemModel::VerticalSortHint);
}
