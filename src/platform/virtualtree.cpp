/*
 * Shows the nodes of the lazy model as a list or tree and keeps its columns wide enough to read.
 * Callers work with nodes, which are turned into model indexes and back here; focus changes leave
 * as focusChanged. Widths follow one of two ways: normally heads set a minimum and the last column
 * stretches, while in fit mode the cells are measured after row changes and the last shown column
 * gets the remaining width. A resize of the list then redoes only that last step, from the need
 * remembered in m_lastNeed.
 */
#include "platform/virtualtree.h"

#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>

#include <algorithm>
#include <vector>

VirtualTree::VirtualTree(QWidget *parent) : QTreeView(parent), m_model(new VirtualTreeModel(this))
{
    setModel(m_model);
    // Lets the view take one row's height for all, instead of asking each row of a long list.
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
    // A reset clears the selection model without its signals, so the loss of the focused node has
    // to be told here, or listeners would keep a pointer to a node that may be gone.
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
    // The base class goes first, so that the heads are measured in the style the list has just
    // received.
    const bool done = QTreeView::event(event);
    if (event->type() == QEvent::Polish)
        fitHeads();
    return done;
}

void VirtualTree::fitHeads()
{
    // A hidden column stays as it is: resizing it would count its width in the header's length again.
    for (int column = 0; column < header()->count(); ++column)
        if (!header()->isSectionHidden(column) && header()->sectionSize(column) < headWidth(column))
            header()->resizeSection(column, headWidth(column));
}

void VirtualTree::setColumnWidth(int column, int width)
{
    // With a head that needs 90, a wish for 60 gives 90 and one for 120 stays; where headWidth()
    // is 0 the wish counts as it is.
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

int VirtualTree::contentWidth(int column, int maxRows) const
{
    // Measuring every cell of a long list would stall its load: the texts with the most characters stand for the
    // widest, and only they are measured.
    constexpr size_t kMeasured = 8;
    // A heap with the shortest kept text in front, so one comparison decides whether a row gets
    // in. With texts of 5 to 12 characters kept, one of 9 pushes out the 5, while another of 5 is
    // passed over.
    std::vector<std::pair<qsizetype, int>> longest; // (characters, row)
    const int rows = std::min(rootNodeCount(), maxRows);
    for (int row = 0; row < rows; ++row) {
        const qsizetype size = m_model->data(m_model->index(row, column), Qt::DisplayRole).toString().size();
        if (size == 0)
            continue;
        if (longest.size() < kMeasured) {
            longest.emplace_back(size, row);
            std::push_heap(longest.begin(), longest.end(), std::greater<>());
        } else if (size > longest.front().first) {
            // pop_heap moves the shortest entry to the back, where it is overwritten; push_heap
            // then restores the order.
            std::pop_heap(longest.begin(), longest.end(), std::greater<>());
            longest.back() = {size, row};
            std::push_heap(longest.begin(), longest.end(), std::greater<>());
        }
    }
    int width = isHeaderHidden() ? 0 : header()->sectionSizeHint(column);
    for (const auto &[size, row] : longest)
        width = std::max(width, sizeHintForIndex(m_model->index(row, column)).width());
    return width;
}

void VirtualTree::setColumnsFitContent(bool on)
{
    if (on == m_fitContent)
        return;
    m_fitContent = on;
    // Qt counts the width a hidden column had while it was the stretching last one in the header's length once
    // the stretch ends, and the list scrolls sideways for nothing: the hidden columns are shown while it changes.
    QList<int> hidden;
    for (int column = 0; column < header()->count(); ++column)
        if (header()->isSectionHidden(column)) {
            hidden << column;
            header()->showSection(column);
        }
    header()->setStretchLastSection(!on);
    for (int column : std::as_const(hidden))
        header()->hideSection(column);
    if (!on)
        return;
    // Fits once for a burst of changes: a hundred inserted rows set off a hundred signals but
    // queue a single call, which runs back in the event loop when the rows are in. If fit mode has
    // been switched off by then, fitColumnsToContent() returns at once.
    const auto later = [this] {
        if (m_fitPending)
            return;
        m_fitPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the fit, so that a change during it can queue the next one.
                m_fitPending = false;
                fitColumnsToContent();
            },
            Qt::QueuedConnection);
    };
    connect(m_model, &QAbstractItemModel::modelReset, this, later);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, later);
    connect(m_model, &QAbstractItemModel::dataChanged, this, later);
    fitColumnsToContent();
}

int VirtualTree::lastShownColumn() const
{
    // Goes by the order on screen, from the right, as sections can be moved; the result is the
    // logical column, or -1 when all are hidden.
    for (int visual = header()->count() - 1; visual >= 0; --visual) {
        const int column = header()->logicalIndex(visual);
        if (!header()->isSectionHidden(column))
            return column;
    }
    return -1;
}

void VirtualTree::fitColumnsToContent()
{
    if (!m_fitContent || rootNodeCount() == 0)
        return;
    const int last = lastShownColumn();
    for (int column = 0; column < header()->count(); ++column)
        if (column != last && !header()->isSectionHidden(column))
            header()->resizeSection(column, contentWidth(column));
    // Kept for later resizes, which then need no measuring. The other columns must have their
    // widths by now, since fitLastColumn() adds them up.
    m_lastNeed = last >= 0 ? contentWidth(last) : 0;
    fitLastColumn();
}

void VirtualTree::fitLastColumn()
{
    const int last = lastShownColumn();
    if (!m_fitContent || last < 0)
        return;
    int others = 0;
    for (int column = 0; column < header()->count(); ++column)
        if (column != last && !header()->isSectionHidden(column))
            others += header()->sectionSize(column);
    // In a viewport of 500 with 350 taken by the others, a need of 100 gives 150; a need of 200
    // stays 200 and the list scrolls.
    header()->resizeSection(last, std::max(m_lastNeed, viewport()->width() - others));
}

bool VirtualTree::viewportEvent(QEvent *event)
{
    const bool done = QTreeView::viewportEvent(event);
    if (event->type() == QEvent::Resize && m_fitContent)
        fitLastColumn();
    return done;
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
    // For nullptr the index is invalid: no row is current afterwards, and there is nothing to
    // scroll to.
    const QModelIndex idx = m_model->indexOf(node);
    setCurrentIndex(idx);
    if (idx.isValid())
        scrollTo(idx);
}

QString VirtualTree::cellText(const VNode *node, int column) const
{
    // Asks the model as the view does, so a text function set with setGetText() applies here too.
    return m_model->data(m_model->indexOf(node, column), Qt::DisplayRole).toString();
}

void VirtualTree::setNodeHidden(const VNode *node, bool hidden)
{
    // For a top node the parent is the model's root, whose invalid index is what the view expects
    // for the top level.
    setRowHidden(node->row, m_model->indexOf(node->parent), hidden);
}

bool VirtualTree::isNodeHidden(const VNode *node) const
{
    return isRowHidden(node->row, m_model->indexOf(node->parent));
}
