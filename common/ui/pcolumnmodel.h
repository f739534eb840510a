/*
 * Declares the tree node, the custom data roles and the model that walks the nodes. Whoever builds
 * the tree links parent, row and children before handing over the root; the model reads those
 * links and changes only the selected flag.
 */
#pragma once

#include <QAbstractItemModel>
#include <QList>
#include <QString>
#include <QVariant>

// One-column model over a tree of nodes that remembers which node is selected.
class PColumnModel : public QAbstractItemModel {
    Q_OBJECT
public:
    struct TreeNode {
        QVariant value;
        QString text;
        // Null marks the root, for which parent() returns an invalid index.
        TreeNode* parent = nullptr;
        // Position in the parent's children, 0 for the root.
        int row = 0;
        bool selected = false;
        QList<TreeNode*> children;
    };

    enum Roles {
        ValueRole = Qt::UserRole + 1,
        SelectedRole = Qt::UserRole + 2,
        ChildSelectedRole = Qt::UserRole + 3,
        HasChildrenRole = Qt::UserRole + 4,
    };

    // Takes ownership of the tree.
    explicit PColumnModel(TreeNode* root, QObject* parent = nullptr);
    ~PColumnModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Invalid when no node is selected.
    QModelIndex currentIndex() const;
    QList<QVariant> selectedNodeValues() const;

    TreeNode* root() const { return m_root; }
    // Null for an invalid index. The pointer is cast unchecked, so the index must come from this
    // model.
    static TreeNode* nodeOf(const QModelIndex& index);

private:
    static void deleteTree(TreeNode* node);
    static TreeNode* firstSelected(TreeNode* node);
    static bool hasSelectedBelow(const TreeNode* node);

    TreeNode* m_root = nullptr;
};
