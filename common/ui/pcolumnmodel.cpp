/*
 * Serves a pointer-linked tree to Qt views. Each index carries its TreeNode pointer, so nodeOf
 * turns an index back into a node and the other methods read from there. The root is itself a
 * visible top-level row, not a hidden parent. Selection lives in the nodes' flags: setData writes
 * them, and data, currentIndex and selectedNodeValues find them by walking the tree.
 */
#include "pcolumnmodel.h"

#include "base/logfront.h"

#include <QColor>
#include <QFont>
#include <QSize>

PColumnModel::PColumnModel(TreeNode* root, QObject* parent)
    : QAbstractItemModel(parent)
    , m_root(root)
{
}

PColumnModel::~PColumnModel()
{
    deleteTree(m_root);
}

// Children go first, because their list is lost with the node. Null is accepted, so a model
// without a tree can be destroyed too.
void PColumnModel::deleteTree(TreeNode* node)
{
    if (!node)
        return;
    for (TreeNode* child : qAsConst(node->children))
        deleteTree(child);
    delete node;
}

PColumnModel::TreeNode* PColumnModel::nodeOf(const QModelIndex& index)
{
    return index.isValid() ? static_cast<TreeNode*>(index.internalPointer()) : nullptr;
}

QModelIndex PColumnModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!m_root || row < 0 || column < 0)
        return QModelIndex();
    if (parent.isValid()) {
        TreeNode* node = nodeOf(parent);
        // Rows past the end have no node: answer with an invalid index.
        if (node && row < node->children.size())
            return createIndex(row, column, node->children.at(row));
        return QModelIndex();
    }
    // Without a parent only row 0 exists, and that is the root.
    if (row != 0)
        return QModelIndex();
    return createIndex(row, column, m_root);
}

QModelIndex PColumnModel::parent(const QModelIndex& index) const
{
    TreeNode* node = nodeOf(index);
    if (!node || !node->parent)
        return QModelIndex();
    // Uses the stored row, so that field must match the node's position in its parent's children.
    return createIndex(node->parent->row, 0, node->parent);
}

int PColumnModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return m_root ? 1 : 0;
    // By Qt's convention for tree models, only column 0 has children.
    if (parent.column() > 0)
        return 0;
    TreeNode* node = nodeOf(parent);
    return node ? node->children.size() : 0;
}

int PColumnModel::columnCount(const QModelIndex& parent) const
{
    return (nodeOf(parent) || m_root) ? 1 : 0;
}

// The node's own flag does not count: in a chain A, B, C with C selected, this is true for A and B
// but false for C.
bool PColumnModel::hasSelectedBelow(const TreeNode* node)
{
    for (const TreeNode* child : node->children) {
        if (child->selected || hasSelectedBelow(child))
            return true;
    }
    return false;
}

QVariant PColumnModel::data(const QModelIndex& index, int role) const
{
    const TreeNode* node = nodeOf(index);
    switch (role) {
    case Qt::DisplayRole:
        return node ? node->text : QString();
    case Qt::FontRole: {
        QFont font;
        font.setPixelSize(12);
        return font;
    }
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    case Qt::BackgroundRole:
        return QColor((node && node->selected) ? "#5A5E64" : "#00000000");
    case Qt::ForegroundRole:
        if (!node)
            return QColor("#00000000");
        return QColor((node->selected || hasSelectedBelow(node)) ? "#03B5AD" : "#FFFFFF");
    case Qt::SizeHintRole:
        return QSize(50, 30);
    case ValueRole:
        return node ? node->value : QVariant(QString());
    case SelectedRole:
        return node ? node->selected : false;
    case ChildSelectedRole:
        return node ? hasSelectedBelow(node) : false;
    case HasChildrenRole:
        return node ? !node->children.isEmpty() : false;
    default:
        return QString();
    }
}

bool PColumnModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    TreeNode* node = nodeOf(index);
    // EditRole carries the selected flag, not the text. No dataChanged is emitted here, so a
    // caller that needs a repaint has to emit it, as PColumnView does for childless nodes.
    if (role == Qt::EditRole && node)
        node->selected = value.toBool();
    return QAbstractItemModel::setData(index, value, role);
}

// Checks a node before its children, so if several flags are set, the first in depth-first order
// wins.
PColumnModel::TreeNode* PColumnModel::firstSelected(TreeNode* node)
{
    if (!node)
        return nullptr;
    if (node->selected)
        return node;
    for (TreeNode* child : qAsConst(node->children)) {
        if (TreeNode* found = firstSelected(child))
            return found;
    }
    return nullptr;
}

QModelIndex PColumnModel::currentIndex() const
{
    TreeNode* node = firstSelected(m_root);
    if (!node)
        return QModelIndex();
    VXLOG_INFO("", node->text);
    return createIndex(node->row, 0, node);
}

QList<QVariant> PColumnModel::selectedNodeValues() const
{
    QList<QVariant> values;
    TreeNode* first = firstSelected(m_root);
    if (!first)
        return values;
    // Collects the first selected node and everything below it, whatever the flags there. Children
    // are pushed last to first so that the first one is popped next: A with children B and C, and
    // D under B, gives A, B, D, C.
    QList<TreeNode*> stack{first};
    while (!stack.isEmpty()) {
        TreeNode* node = stack.takeLast();
        values.append(node->value);
        for (int i = node->children.size() - 1; i >= 0; --i)
            stack.append(node->children.at(i));
    }
    return values;
}
