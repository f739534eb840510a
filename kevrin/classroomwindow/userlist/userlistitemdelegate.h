#pragma once

#include <QItemDelegate>
#include <QPersistentModelIndex>
#include <QPointer>

namespace VX {

class UserListItemModel;

// Paints the member list's cells: group and name texts, the role badge, the state pictures
// and dashes, and the hover picture of the clickable cell under the pointer.
class UserListItemDelegate : public QItemDelegate {
    Q_OBJECT

public:
    explicit UserListItemDelegate(QObject* parent = nullptr);

    void setItemModel(UserListItemModel* model);
    QModelIndex hoveredIndex() const { return m_hoveredIndex; }
    void clearHoveredIndex() { m_hoveredIndex = QModelIndex(); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The picture a state cell shows, empty for the dash or a text column.
    static QString pictureOf(int column, uint stateBits, int identity, bool hovered);
    static QPixmap cachedPicture(const QString& path);

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

signals:
    void mouseLeaveIndex(QModelIndex index, QModelIndex old);

private:
    void paintText(QPainter* painter, const QStyleOptionViewItem& option, const QRect& textRect,
                   const QString& text) const;
    void paintBadge(QPainter* painter, const QStyleOptionViewItem& option, const QRect& textRect,
                    const QString& name, const QString& label) const;
    static void paintDash(QPainter* painter, const QRect& cell);

    QPointer<UserListItemModel> m_model;
    QPersistentModelIndex m_hoveredIndex;
};

} // namespace VX
