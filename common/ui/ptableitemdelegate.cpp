/*
 * Paints a cell as centred text, taking colour and font from the model with the style option as
 * fallback and shortening the text through elidedText. The base class paint is not called, so it
 * adds no background, selection or focus frame.
 */
#include "ptableitemdelegate.h"

#include <QPainter>

PTableItemDelegate::PTableItemDelegate(QObject* parent)
    : QItemDelegate(parent)
{
}

QString PTableItemDelegate::elidedText(const QString& text, const QFontMetrics& metrics,
                                       const QRect& cell)
{
    auto fits = [&](const QString& candidate) {
        return metrics.boundingRect(cell, Qt::AlignCenter, candidate).width() <= cell.width();
    };
    if (fits(text))
        return text;
    const QString dots = QStringLiteral("...");
    QString head = text;
    // Drops one character per round, so "abcdef" is tried as "abcde...", then "abcd...". Once
    // nothing is left the dots are returned even if they are too wide.
    while (!head.isEmpty()) {
        head.chop(1);
        if (fits(head + dots))
            return head + dots;
    }
    return dots;
}

void PTableItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const
{
    const QString text = index.data(Qt::DisplayRole).toString();
    const QVariant colour = index.data(Qt::ForegroundRole);
    const QVariant font = index.data(Qt::FontRole);

    painter->save();
    QColor penColour = option.palette.color(QPalette::Text);
    if (colour.canConvert<QBrush>())
        penColour = colour.value<QBrush>().color();
    else if (colour.canConvert<QColor>())
        penColour = colour.value<QColor>();
    painter->setPen(penColour);
    painter->setFont(font.canConvert<QFont>() ? font.value<QFont>() : option.font);
    // The font must be set by now, because the metrics come from the painter.
    const QString shown = elidedText(text, painter->fontMetrics(), option.rect);
    painter->drawText(option.rect, Qt::AlignCenter, shown);
    painter->restore();
}
