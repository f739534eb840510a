/*
 * Cuts a dialog's window to a rounded rectangle by painting the shape into a one-bit bitmap and
 * setting it as the mask. The mask fits one size, so a change of size or radius leads back to
 * updateMask.
 */
#include "base/widgets/roundcornerdlg.h"

#include <QBitmap>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

namespace VX {

RoundCornerDlg::RoundCornerDlg(QWidget* parent)
    : MovableFramelessDlg(parent)
{
}

void RoundCornerDlg::setRadius(int radius)
{
    m_radius = radius;
    updateMask(size());
}

void RoundCornerDlg::setFixedSize(const QSize& size)
{
    QWidget::setFixedSize(size);
    // A hidden dialog gets its resize event at show, so the mask is rebuilt here without waiting.
    // The size is read back because Qt may bound the requested one.
    updateMask(this->size());
}

void RoundCornerDlg::setFixedSize(int w, int h)
{
    QWidget::setFixedSize(w, h);
    updateMask(size());
}

void RoundCornerDlg::setFixedWidth(int w)
{
    QWidget::setFixedWidth(w);
    updateMask(size());
}

void RoundCornerDlg::setFixedHeight(int h)
{
    QWidget::setFixedHeight(h);
    updateMask(size());
}

void RoundCornerDlg::resizeEvent(QResizeEvent* event)
{
    updateMask(event->size());
    MovableFramelessDlg::resizeEvent(event);
}

void RoundCornerDlg::updateMask(const QSize& size)
{
    if (size.isEmpty())
        return;
    QBitmap bitmap(size);
    bitmap.fill(Qt::color0);
    const qreal w = size.width();
    const qreal h = size.height();
    const qreal d = 2.0 * m_radius;
    QPainterPath path;
    // Runs clockwise from the top edge. With a width of 100 and a radius of 4, the first arc lies
    // in the box (92, 0, 8, 8) and leads from (96, 0) to (100, 4).
    path.moveTo(m_radius, 0);
    path.lineTo(w - m_radius, 0);
    path.arcTo(w - d, 0, d, d, 90, -90);
    path.lineTo(w, h - m_radius);
    path.arcTo(w - d, h - d, d, d, 0, -90);
    path.lineTo(m_radius, h);
    path.arcTo(0, h - d, d, d, 270, -90);
    path.lineTo(0, m_radius);
    path.arcTo(0, 0, d, d, 180, -90);
    path.closeSubpath();
    {
        QPainter painter(&bitmap);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::color1);
        painter.drawPath(path);
    }
    setMask(bitmap);
}

} // namespace VX
