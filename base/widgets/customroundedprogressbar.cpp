/*
 * Draws the blocks of the base bar as rounded rectangles with smooth edges.
 */
#include "customroundedprogressbar.h"

#include <QPainter>

namespace VX {

CustomRoundedProgressBar::CustomRoundedProgressBar(QWidget* parent)
    : CustomProgressBar(parent)
{
}

void CustomRoundedProgressBar::drawBlock(QPainter* painter, const QRect& rect, const QColor& color)
{
    // One painter serves the whole bar, so hints, pen and brush are put back after each block.
    painter->save();
    painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter->setPen(QPen(color, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->setBrush(QBrush(color));
    painter->drawRoundedRect(rect, m_radius, m_radius, Qt::AbsoluteSize);
    painter->restore();
}

} // namespace VX
