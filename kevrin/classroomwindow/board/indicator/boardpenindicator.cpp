/*
 * Each pen event shows the item, restarts a single-shot timer and moves the item to the event's
 * end point; when the timer runs out, the item hides. The picture follows a separate path: a
 * colour signal from the global data, with one direct call at construction for the starting
 * colour.
 */
#include "kevrin/classroomwindow/board/indicator/boardpenindicator.h"

#include "base/boardpalette.h"
#include "kevrin/classroomwindow/board/data/boardglobaldata.h"
#include "kevrin/common/canvas/penevent.h"

#include <QPainter>

namespace VX {

BoardPenIndicator::BoardPenIndicator(BoardLayer* layer) : BoardIndicator(layer)
{
    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(HideDelayMs);
    connect(&m_hideTimer, &QTimer::timeout, this, [this] { hide(); });
    BoardGlobalData* global = BoardGlobalData::getInstance();
    connect(global, &BoardGlobalData::writingColorChanged, this, &BoardPenIndicator::onWritingColorChanged);
    onWritingColorChanged();
}

void BoardPenIndicator::onWritingColorChanged()
{
    const QPixmap pen = penPixmapOf(int(castFromColor(BoardGlobalData::getInstance()->writingColor())));
    // A colour without a picture keeps the previous pen.
    if (!pen.isNull()) {
        prepareGeometryChange();
        m_pixmap = pen;
    }
    update();
}

QRectF BoardPenIndicator::objectRect() const
{
    if (!isVisible())
        return QRectF();
    return QRectF(m_pixmap.rect()).marginsAdded(QMarginsF(50, 50, 50, 50));
}

void BoardPenIndicator::paintObject(QPainter* painter) { painter->drawPixmap(0, 0, m_pixmap); }

void BoardPenIndicator::handlePenEvent(PenEvent* event)
{
    if (!event)
        return;
    show();
    // Starting a running timer begins its interval anew, so the delay counts from the latest
    // event.
    m_hideTimer.start();
    setPos(mapPointFromScene(event->line().p2()));
}

} // namespace VX
