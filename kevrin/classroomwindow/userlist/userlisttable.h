#pragma once

#include <QTableView>
#include <QTimer>

namespace VX {

class UserListItemDelegate;
class UserListItemModel;

// The member list's table: turns clicks on clickable cells into model actions, at most one
// per click guard, and follows the pointer while operable.
class UserListTable : public QTableView {
    Q_OBJECT

public:
    explicit UserListTable(QWidget* parent = nullptr);

    void setOperable(bool operable);
    bool isOperable() const { return m_operable; }
    void setItemModel(UserListItemModel* model);
    UserListItemModel* itemModel() const { return m_model; }
    UserListItemDelegate* itemDelegate() const { return m_delegate; }
    QTimer& clickGuard() { return timer_clicking_; }

public slots:
    void OnItemClicked(QModelIndex index);
    void onMouseLeaveIndex(QModelIndex index, QModelIndex old);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void forgetHover();

    bool m_operable = false;
    QTimer timer_clicking_;
    UserListItemModel* m_model = nullptr;
    UserListItemDelegate* m_delegate = nullptr;
};

} // namespace VX
