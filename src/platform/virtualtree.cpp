#include "platform/virtualtree.h"

#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>

VirtualTree::VirtualTree(QWidget *parent) : QTreeView(parent), m_model(new VirtualTreeModel(this))
{
    setModel(m_model);
    setUniformRowHeights(true);
    setRootIsDecorated(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    header()->setStretchLastSection(true);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current, const QModelIndex &) {
                emit focusChanged(current.isValid() ? m_model->nodeOf(current) : nullptr);
            });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { emit focusChanged(nullptr); });
}

void VirtualTree::setHeaders(const QStringList &headers)
{
    m_model->setHeaders(headers);
    setHeaderHidden(headers.isEmpty());
    fitHeads();
}

bool VirtualTree::event(QEvent *event)
{
    const bool done = QTreeView::event(event);
    if (event->type() == QEvent::Polish)
        fitHeads();
    return done;
}

void VirtualTree::fitHeads()
{
    for (int column = 0; column < header()->count(); ++column)
        if (header()->sectionSize(column) < headWidth(column))
            header()->resizeSection(column, headWidth(column));
}

void VirtualTree::setColumnWidth(int column, int width)
{
    QTreeView::setColumnWidth(column, qMax(width, headWidth(column)));
}

int VirtualTree::headWidth(int column) const
{
    if (isHeaderHidden() || m_model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().isEmpty())
        return 0;
    // The last column takes the rest of the list's width; widening it beyond that only adds a scroll bar.
    if (header()->stretchLastSection() && header()->visualIndex(column) == header()->count() - 1)
        return 0;
    return header()->sectionSizeHint(column);
}

VNode *VirtualTree::rootChild(int row) const
{
    VNode *root = m_model->root();
    if (row < 0 || row >= int(root->children.size()))
        return nullptr;
    return root->children[size_t(row)].get();
}

VNode *VirtualTree::focusedNode() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? m_model->nodeOf(current) : nullptr;
}

void VirtualTree::setFocusedNode(VNode *node)
{
    const QModelIndex idx = m_model->indexOf(node);
    setCurrentIndex(idx);
    if (idx.isValid())
        scrollTo(idx);
}

QString VirtualTree::cellText(const VNode *node, int column) const
{
    return m_model->data(m_model->indexOf(node, column), Qt::DisplayRole).toString();
}

void VirtualTree::setNodeHidden(const VNode *node, bool hidden)
{
    setRowHidden(node->row, m_model->indexOf(node->parent), hidden);
}

bool VirtualTree::isNodeHidden(const VNode *node) const
{
    return isRowHidden(node->row, m_model->indexOf(node->parent));
}
