/*
 * Shows a count on a filled badge that changes size with its digits and hides when nothing is left
 * to count.
 */
#include "base/widgets/roundcornermark.h"

#include <QPainter>

namespace VX {

namespace {

constexpr int kMaxShown = 99;
const QSize kSmallSize(18, 13);
const QSize kWideSize(24, 15);

} // namespace

RoundCornerMark::RoundCornerMark(int xRadius, int yRadius, QWidget* parent)
    : ClickableLabel(parent), m_xRadius(xRadius), m_yRadius(yRadius)
{
    setObjectName(QStringLiteral("RoundCornerMark"));
    setAlignment(Qt::AlignCenter);
    setCursor(Qt::PointingHandCursor);
}

void RoundCornerMark::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void RoundCornerMark::addCount(int delta)
{
    // Wide enough that no delta can overflow the sum.
    const qint64 count = qint64(text().toInt()) + delta;
    if (count <= 0) {
        // Stored as zero rather than a negative number: 3 moved by -5 gives 0, and a later 2 shows
        // 2.
        setText(QStringLiteral("0"));
        hide();
        return;
    }
    setFixedSize(count < 10 ? kSmallSize : kWideSize);
    // The capped text is also the stored number, so 98 moved by 5 becomes 99, and a following -5
    // gives 94.
    setText(QString::number(qMin<qint64>(count, kMaxShown)));
    show();
}

void RoundCornerMark::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        if (m_xRadius < 1 || m_yRadius < 1)
            painter.drawEllipse(rect());
        else
            painter.drawRoundedRect(rect(), m_xRadius, m_yRadius, Qt::AbsoluteSize);
    }
    // The base class draws the text over the fill, after the painter above has closed.
    ClickableLabel::paintEvent(event);
}

} // namespace VX
