/*
 * Lets the user drag a widget by its title strip and stretch it by its borders. The widget filters
 * its own events: a left press picks the region under the pointer and records the starting
 * geometry, moves change the geometry while a region is held, and a release emits signals for what
 * changed. The region rectangles depend on the current size, so updateRegions has to run after a
 * size change and before the next hit test.
 */
#include "resizablewidget.h"

#include <QChildEvent>
#include <QMouseEvent>

namespace VX {

ResizableWidget::ResizableWidget(int borderWidth, int titleHeight, QWidget* parent,
                                 const QSize& initialSize, const QSize& minimumSize,
                                 const QSize& maximumSize)
    : QWidget(parent)
    , m_borderWidth(borderWidth)
    , m_titleHeight(titleHeight)
{
    if (minimumSize.isValid())
        setMinimumSize(minimumSize);
    if (maximumSize.isValid())
        setMaximumSize(maximumSize);
    if (initialSize.isValid())
        resize(initialSize);
    setMouseTracking(true);
    installEventFilter(this);
    // Qt holds back the resize event of a hidden widget until it is shown, so the regions are
    // computed here to be usable at once.
    updateRegions();
}

// With a border of 4, a title height of 30 and a size of 200x100, Title becomes (4, 4, 192, 30),
// Right (196, 4, 4, 92) and BottomRight (196, 96, 4, 4).
void ResizableWidget::updateRegions()
{
    const int b = m_borderWidth;
    const int w = width();
    const int h = height();
    m_regions[NoRegion] = QRect();
    m_regions[Title] = QRect(b, b, w - 2 * b, m_titleHeight);
    m_regions[Top] = QRect(b, 0, w - 2 * b, b);
    m_regions[Left] = QRect(0, b, b, h - 2 * b);
    m_regions[Right] = QRect(w - b, b, b, h - 2 * b);
    m_regions[Bottom] = QRect(b, h - b, w - 2 * b, b);
    m_regions[TopLeft] = QRect(0, 0, b, b);
    m_regions[TopRight] = QRect(w - b, 0, b, b);
    m_regions[BottomLeft] = QRect(0, h - b, b, b);
    m_regions[BottomRight] = QRect(w - b, h - b, b, b);
}

QRect ResizableWidget::regionRect(int region) const
{
    return (region >= 0 && region <= BottomRight) ? m_regions[region] : QRect();
}

int ResizableWidget::regionAt(const QPoint& pos) const
{
    // Title is tested first, so it wins where a tall title reaches into a border.
    for (int region = Title; region <= BottomRight; ++region) {
        if (m_regions[region].contains(pos))
            return region;
    }
    return NoRegion;
}

void ResizableWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateRegions();
}

QPoint ResizableWidget::cursorInParent(QMouseEvent* event) const
{
    // Matches the coordinates of geometry(), which are the screen's for a window and the parent's
    // for a child widget.
    return isWindow() ? event->globalPos() : mapToParent(event->pos());
}

void ResizableWidget::press(QMouseEvent* event)
{
    const int region = regionAt(event->pos());
    m_heldRegion = NoRegion;
    if (region == Title && m_movable) {
        m_heldRegion = Title;
        // Kept constant through the drag: a widget at (100, 50) pressed at (130, 60) gives (-30,
        // -10), and a pointer at (150, 80) then moves it to (120, 70).
        m_offset = pos() - event->globalPos();
    } else if (region >= Top && m_resizable) {
        m_heldRegion = region;
    }
    m_pressPos = pos();
    m_pressSize = size();
}

void ResizableWidget::moveTo(QMouseEvent* event)
{
    if (m_heldRegion == Title) {
        move(event->globalPos() + m_offset);
        return;
    }
    const QPoint p = cursorInParent(event);
    QRect g = geometry();
    // The QRect edge setters leave the opposite edge where it is, so these change the size.
    switch (m_heldRegion) {
    case Top:
        g.setTop(p.y());
        break;
    case Left:
        g.setLeft(p.x());
        break;
    case Right:
        g.setRight(p.x());
        break;
    case Bottom:
        g.setBottom(p.y());
        break;
    case TopLeft:
        g.setTopLeft(p);
        break;
    case TopRight:
        g.setTopRight(p);
        break;
    case BottomLeft:
        g.setBottomLeft(p);
        break;
    case BottomRight:
        g.setBottomRight(p);
        break;
    default:
        return;
    }
    setGeometry(g);
}

void ResizableWidget::release()
{
    if (m_heldRegion != NoRegion) {
        // Dragging the top or left edge can change both position and size, so one drag may send
        // both signals. The region is cleared afterwards, so a directly connected slot still sees
        // it through heldRegion().
        if (pos() != m_pressPos)
            emit moved(pos());
        if (size() != m_pressSize)
            emit resized(size());
    }
    m_heldRegion = NoRegion;
}

void ResizableWidget::updateCursor(int region)
{
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (m_resizable) {
        switch (region) {
        case Left:
        case Right:
            shape = Qt::SizeHorCursor;
            break;
        case Top:
        case Bottom:
            shape = Qt::SizeVerCursor;
            break;
        case TopLeft:
        case BottomRight:
            shape = Qt::SizeFDiagCursor;
            break;
        case TopRight:
        case BottomLeft:
            shape = Qt::SizeBDiagCursor;
            break;
        default:
            break;
        }
    }
    setCursor(shape);
}

bool ResizableWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this) {
        switch (event->type()) {
        case QEvent::ChildAdded: {
            QObject* child = static_cast<QChildEvent*>(event)->child();
            if (child->isWidgetType())
                child->installEventFilter(this);
            break;
        }
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() == Qt::LeftButton)
                press(e);
            break;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (m_heldRegion != NoRegion)
                moveTo(e);
            else
                updateCursor(regionAt(e->pos()));
            break;
        }
        case QEvent::MouseButtonRelease:
            release();
            break;
        default:
            break;
        }
    } else if (event->type() == QEvent::Enter) {
        // A child without its own cursor inherits this widget's, so a resize cursor would
        // otherwise stay when the pointer moves from a border onto the child.
        setCursor(Qt::ArrowCursor);
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace VX
