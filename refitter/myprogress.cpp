/*
 * Paints the bar itself instead of leaving it to the style: a full track, then a fill as wide as
 * the value's share of the maximum.
 */
#include "refitter/myprogress.h"

#include <QLinearGradient>
#include <QPainter>

#include <cmath>

void MyProgress::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
    const QRect area = rect();
    const qreal radius = area.height() / 2.0;
    painter.setBrush(QColor(QStringLiteral("#DAE2EC")));
    painter.drawRoundedRect(area, radius, radius);
    // This also keeps the division below from dividing by zero.
    if (maximum() <= 0)
        return;
    // A width of 500 at 33 of 100 gives 165 pixels.
    const int filled = int(std::lround(double(area.width()) * value() / maximum()));
    if (filled <= 0)
        return;
    const QRect fill(area.left(), area.top(), filled, area.height());
    QLinearGradient gradient(fill.topLeft(), fill.bottomRight());
    gradient.setColorAt(0, QColor(QStringLiteral("#34BFCE")));
    gradient.setColorAt(1, QColor(QStringLiteral("#22DB88")));
    painter.setBrush(gradient);
    painter.drawRoundedRect(fill, radius, radius);
}
