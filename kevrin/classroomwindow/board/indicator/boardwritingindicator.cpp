/*
 * Shows where another member is writing, with that member's name in the ink colour. The
 * constructor fixes the name and a starting picture; after that each showAt() call moves the item,
 * shows it, restarts the hide timer and, on a new colour code, changes text colour and picture
 * together.
 */
#include "kevrin/classroomwindow/board/indicator/boardwritingindicator.h"

#include "base/boardpalette.h"
#include "kevrin/classroomwindow/board/data/boardglobaldata.h"
#include "kevrin/classroomwindow/board/data/boardpenimagecache.h"

#include <QPainter>

namespace VX {

BoardWritingIndicator::BoardWritingIndicator(quint32 userId, BoardLayer* layer) : BoardIndicator(layer)
{
    BoardGlobalData* global = BoardGlobalData::getInstance();
    // Red for the teacher, blue for everyone else until the first segment's colour.
    m_pixmap = BoardPenImageCache::instance().pixmap(global->isTeacher(userId) ? PenImageBase + 1 : PenImageBase + 2);
    m_name = shownName(global->userName(userId));
    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(HideDelayMs);
    connect(&m_hideTimer, &QTimer::timeout, this, [this] { hide(); });
}

QString BoardWritingIndicator::shownName(const QString& name)
{
    // A name of 10 characters stays whole; one of 11 becomes 13 with the dots.
    if (name.size() <= NameLength)
        return name;
    return name.left(NameLength) + QStringLiteral("...");
}

QRectF BoardWritingIndicator::objectRect() const
{
    if (!isVisible())
        return QRectF();
    // The area is fixed, not measured from the text: with the margins it runs from (-50, -50) and
    // is 250 by 200.
    return QRectF(0, 0, 150, 100).marginsAdded(QMarginsF(50, 50, 50, 50));
}

void BoardWritingIndicator::paintObject(QPainter* painter)
{
    painter->drawPixmap(0, 0, m_pixmap);
    QFont font = painter->font();
    font.setPixelSize(15);
    painter->setFont(font);
    painter->setPen(m_color);
    painter->drawText(QPointF(0, 50), m_name);
}

void BoardWritingIndicator::showAt(int colorCode, const QPointF& point)
{
    setPos(mapPointFromScene(point));
    show();
    m_hideTimer.start();
    // Colour and picture are looked up only when the code changes, since consecutive segments
    // often share one.
    if (colorCode != m_colorCode) {
        m_color = castToColor(colorCode);
        m_colorCode = colorCode;
        const QPixmap pen = penPixmapOf(colorCode);
        // Without a picture for the code the old pen stays, though the text colour has changed.
        if (!pen.isNull())
            m_pixmap = pen;
    }
    update();
}

} // namespace VX
