/*
 * Draws a cell purely from model roles: paint fetches colours, font, text and the child flag
 * through index.data, while static helpers derive the bar, text and arrow areas from the cell
 * rectangle.
 */
#include "pcolumnsnoteitemdelegate.h"

#include "base/logfront.h"
#include "pcolumnmodel.h"

#include <QPainter>
#include <QPixmap>

PColumnsNoteItemDelegate::PColumnsNoteItemDelegate(QObject* parent)
    : QAbstractItemDelegate(parent)
{
}

QRect PColumnsNoteItemDelegate::barRect(const QRect& cell)
{
    return cell.adjusted(6, 0, -6, 0);
}

QRect PColumnsNoteItemDelegate::textRect(const QRect& cell)
{
    const QRect bar = barRect(cell);
    // Of the 22 taken off the width, 4 are the left inset and 18 make room for the arrow. A cell
    // 120 wide at x 0 gives a bar at 6, 108 wide, and text at 10, 86 wide.
    return QRect(bar.left() + 4, bar.top(), bar.width() - 22, bar.height());
}

QRect PColumnsNoteItemDelegate::arrowRect(const QRect& cell)
{
    const QRect bar = barRect(cell);
    // QRect::right() is left + width - 1, so that same cell puts the arrow at 113 - 18 = 95. With
    // a height of 30 it sits 8 below the top.
    return QRect(bar.right() - 18, bar.top() + (bar.height() - 14) / 2, 14, 14);
}

QString PColumnsNoteItemDelegate::arrowPath(const QModelIndex& index)
{
    // Ancestors of the selected node count as well, which matches the model's text colour.
    const bool highlighted = index.data(PColumnModel::SelectedRole).toBool()
        || index.data(PColumnModel::ChildSelectedRole).toBool();
    return highlighted ? QStringLiteral(":/Image/Common/arrow/btn_arrowright_pre@2x.png")
                       : QStringLiteral(":/Image/Common/arrow/icon_arrow_right@2x.png");
}

void PColumnsNoteItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    const QRect bar = barRect(option.rect);
    // Pairs with restore at the end, so pen, brush and font do not leak into the next cell.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    painter->setBrush(index.data(Qt::BackgroundRole).value<QColor>());
    painter->drawRoundedRect(bar, 4, 4, Qt::AbsoluteSize);

    const QRect text = textRect(option.rect);
    painter->setPen(index.data(Qt::ForegroundRole).value<QColor>());
    const QVariant font = index.data(Qt::FontRole);
    if (font.canConvert<QFont>())
        painter->setFont(font.value<QFont>());
    // Must follow setFont, since the metrics come from the painter's current font.
    const QString elided = painter->fontMetrics().elidedText(
        index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width());
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, elided);

    if (index.data(PColumnModel::HasChildrenRole).toBool()) {
        const QPixmap pixmap(arrowPath(index));
        VXLOG_INFO("", pixmap.isNull());
        painter->drawPixmap(arrowRect(option.rect), pixmap);
    }
    painter->restore();
}

QSize PColumnsNoteItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const
{
    Q_UNUSED(option);
    Q_UNUSED(index);
    return QSize(80, 30);
}
