/*
 * Paints a translucent label with a region's size. One slot places it by the region's corner, the
 * other sets the text and hides the label while either side is zero.
 */
#include "kevrin/classroomwindow/canvas/screenshot/oerect.h"

#include "base/locale.h"
#include "kevrin/classroomwindow/canvas/screenshot/oescale.h"

#include <QPainter>

#include <algorithm>

OERect::OERect(QWidget* parent) : QWidget(parent)
{
    const float scale = oeScreenshotScale();
    setFixedSize(int(95 * scale), int(20 * scale));
    m_backdrop = QPixmap(size());
    m_backdrop.fill(QColor(8, 8, 8, 160));
    hide();
}

void OERect::onPostionChange(int x, int y)
{
    x = std::max(x, 0);
    y = std::max(y, 0);
    // With a height of 20, y = 100 puts the label at 79, one free row above the region; y = 20
    // leaves no room for that gap.
    if (y > height()) {
        move(x, y - height() - 1);
        return;
    }
    // Inside the region's top: above the region widget.
    move(x, y);
    raise();
}

void OERect::onSizeChange(int w, int h)
{
    m_text = QStringLiteral("%1 %2 %3")
                 .arg(w)
                 .arg(VX::Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_MULTIPLY")))
                 .arg(h);
    setVisible(w != 0 && h != 0);
    update();
}

void OERect::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(rect(), m_backdrop);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}
