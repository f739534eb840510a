#pragma once

#include <QAbstractItemDelegate>

// Paints a cell as a rounded bar with the node text and, for nodes with children, an arrow.
class PColumnsNoteItemDelegate : public QAbstractItemDelegate {
    Q_OBJECT
public:
    explicit PColumnsNoteItemDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static QRect barRect(const QRect& cell);
    static QRect textRect(const QRect& cell);
    static QRect arrowRect(const QRect& cell);
    static QString arrowPath(const QModelIndex& index);
};
