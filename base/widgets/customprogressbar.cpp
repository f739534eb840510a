/*
 * Paints a row or column of blocks and colours a share of them as filled. The setters store their
 * argument, and setValue also schedules a repaint, so make the other settings before it.
 * paintEvent works out how many blocks fit and how many are filled, then hands each rectangle to
 * the virtual drawBlock.
 */
#include "base/widgets/customprogressbar.h"

#include "base/constants.h"

#include <QPainter>

#include <algorithm>

namespace VX {

CustomProgressBar::CustomProgressBar(QWidget* parent)
    : QFrame(parent)
    , m_emptyColor(ProgressEmptyColor)
{
}

void CustomProgressBar::setMinimum(int minimum)
{
    m_minimum = minimum;
}

void CustomProgressBar::setMaximum(int maximum)
{
    m_maximum = maximum;
}

void CustomProgressBar::setRange(int minimum, int maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
}

void CustomProgressBar::setValue(int value)
{
    m_value = value;
    update();
}

void CustomProgressBar::setBlockWidth(int width)
{
    m_blockWidth = width;
}

void CustomProgressBar::setShowEmptyBlocks(bool show)
{
    m_showEmptyBlocks = show;
}

void CustomProgressBar::setFilledColor(const QColor& color)
{
    m_filledColor = color;
}

void CustomProgressBar::setEmptyColor(const QColor& color)
{
    m_emptyColor = color;
}

void CustomProgressBar::setDirection(int direction)
{
    m_direction = direction;
}

void CustomProgressBar::setSpacing(int spacing)
{
    m_spacing = spacing;
}

void CustomProgressBar::drawBlock(QPainter* painter, const QRect& rect, const QColor& color)
{
    painter->setBrush(QBrush(color, Qt::SolidPattern));
    // The 1 pixel pen adds to the rectangle's size, so a block 6 wide covers 7 pixels.
    painter->setPen(QPen(color, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->drawRect(rect);
}

void CustomProgressBar::paintEvent(QPaintEvent* event)
{
    if (m_maximum - m_minimum <= 0 || m_blockWidth <= 0)
        return;
    const bool horizontal = m_direction == LeftToRight || m_direction == RightToLeft;
    const int length = horizontal ? width() : height();
    const int step = m_blockWidth + m_spacing;
    // A negative spacing can cancel the block width, as 6 and -6 do; the division below needs a
    // positive step.
    if (step <= 0)
        return;
    // The last block needs no gap after it, hence the added spacing: 96 pixels with blocks of 6
    // and gaps of 4 give 100 / 10 = 10 blocks.
    const int n = (length + m_spacing) / step;
    if (n <= 0)
        return;
    // Out-of-range values are held to the bar: no blocks past its ends, no runaway loop.
    // A range ending at 0 would divide by zero: nothing counts as filled then.
    const int filled = m_maximum == 0
        ? 0
        : int(std::clamp<qint64>(qint64(n) * m_value / m_maximum, 0, n));

    QPainter painter(this);
    // With 20 blocks, a value of 45 and a maximum of 100, 900 / 100 = 9 are filled; fractions are
    // dropped.
    const int total = m_showEmptyBlocks ? n : filled;
    for (int i = 0; i < total; ++i) {
        QRect rect;
        // Block 0 lies at the edge the bar fills from: right to left at width 200, it starts at
        // 194 and the next at 184. Numbers outside the enum are drawn left to right.
        switch (m_direction) {
        case RightToLeft:
            rect = QRect(width() - m_blockWidth - i * step, 0, m_blockWidth, height());
            break;
        case BottomToTop:
            rect = QRect(0, height() - m_blockWidth - i * step, width(), m_blockWidth);
            break;
        case TopToBottom:
            rect = QRect(0, i * step, width(), m_blockWidth);
            break;
        default:
            rect = QRect(m_startOffset + i * step, 0, m_blockWidth, height());
            break;
        }
        drawBlock(&painter, rect, i < filled ? m_filledColor : m_emptyColor);
    }
    // QFrame::paintEvent may open its own painter on this widget, and two can't be active at once.
    painter.end();
    QFrame::paintEvent(event);
}

} // namespace VX
