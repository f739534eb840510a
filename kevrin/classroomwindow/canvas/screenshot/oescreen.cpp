/*
 * A region over a frozen desktop picture that can be moved and stretched with the mouse. While no
 * button is held, moves pick a handle and the fixed corner m_origin through findHandle; once
 * pressed, moves either shift the region or go to onMouseChange, which spans the rectangle from
 * m_origin to the given point. Each change of geometry here is followed by refreshDeviceRect,
 * because paintEvent cuts its picture from m_deviceRect. Listeners learn of changes from the move
 * and resize events.
 */
#include "kevrin/classroomwindow/canvas/screenshot/oescreen.h"

#include "kevrin/classroomwindow/canvas/screenshot/oescale.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>

#include <cstdlib>

namespace {

// One flag for all instances, kept by the show, hide and close events.
bool g_regionShown = false;

bool near(const QPoint& a, const QPoint& b)
{
    return std::abs(a.x() - b.x()) <= OEScreen::kMargin && std::abs(a.y() - b.y()) <= OEScreen::kMargin;
}

} // namespace

OEScreen::OEScreen(QSharedPointer<QPixmap> desktop, const QPoint& origin, QWidget* parent)
    : QWidget(parent), m_origin(origin), m_desktop(std::move(desktop))
{
    // Without tracking, moves arrive only while a button is held, and no handle would be chosen
    // before a press.
    setMouseTracking(true);
    hide();
}

QString OEScreen::getFileName() const
{
    // Local time from the year down to the second, so names sort by time; no extension is added.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss"));
}

bool OEScreen::isShown() { return g_regionShown; }

void OEScreen::onMouseChange(int x, int y)
{
    // A negative coordinate leaves the region as it was and does not show it.
    if (x < 0 || y < 0)
        return;
    show();
    const int left = std::min(m_origin.x(), x);
    const int top = std::min(m_origin.y(), y);
    // The point may lie on any side of the origin: origin (100,100) and point (40,160) give a
    // 60x60 region at (40,100).
    setGeometry(left, top, std::abs(m_origin.x() - x), std::abs(m_origin.y() - y));
    refreshDeviceRect();
}

// Leaves m_origin alone; the next move without a button sets it from the new geometry.
void OEScreen::setRegion(const QRect& region)
{
    show();
    setGeometry(region);
    refreshDeviceRect();
}

void OEScreen::quitScreenshot()
{
    close();
    if (parentWidget())
        parentWidget()->close();
}

void OEScreen::refreshDeviceRect()
{
    const qreal ratio = oeScreenshotPixelRatio();
    const QRect r = geometry();
    m_deviceRect = QRect(int(r.x() * ratio), int(r.y() * ratio), int(r.width() * ratio), int(r.height() * ratio));
}

void OEScreen::findHandle(const QPoint& at)
{
    // Points one past the region: stretching from them keeps the far side where it is.
    const QRect r = geometry();
    const QPoint topLeft = r.topLeft();
    // Not QRect::bottomRight(), which is one less: a 200x150 region at (100,100) gives (300,250)
    // here, so the distance from the opposite corner is again the full size.
    const QPoint bottomRight(r.x() + r.width(), r.y() + r.height());
    const QPoint bottomLeft(r.x(), r.y() + r.height());
    const QPoint topRight(r.x() + r.width(), r.y());
    // Corners are tested before edges, since a point near a corner is also near an edge. In a
    // region no larger than the margin TopLeft wins everywhere.
    if (!isVisible())
        m_handle = Body;
    else if (near(at, topLeft))
        m_handle = TopLeft;
    else if (near(at, bottomRight))
        m_handle = BottomRight;
    else if (near(at, bottomLeft))
        m_handle = BottomLeft;
    else if (near(at, topRight))
        m_handle = TopRight;
    else if (std::abs(at.x() - topLeft.x()) <= kMargin)
        m_handle = Left;
    else if (std::abs(at.x() - bottomRight.x()) <= kMargin)
        m_handle = Right;
    else if (std::abs(at.y() - topLeft.y()) <= kMargin)
        m_handle = Top;
    else if (r.contains(at) && std::abs(at.y() - bottomRight.y()) <= kMargin)
        m_handle = Bottom;
    else
        m_handle = Body;

    switch (m_handle) {
    case TopLeft:
    case BottomRight:
        setCursor(Qt::SizeFDiagCursor);
        break;
    case BottomLeft:
    case TopRight:
        setCursor(Qt::SizeBDiagCursor);
        break;
    case Left:
    case Right:
        setCursor(Qt::SizeHorCursor);
        break;
    case Top:
    case Bottom:
        setCursor(Qt::SizeVerCursor);
        break;
    default:
        setCursor(Qt::SizeAllCursor);
    }
    // The corner that stays put while this handle stretches the region.
    switch (m_handle) {
    // An edge handle needs a corner on the opposite side, and mouseMoveEvent supplies the
    // coordinate that must not change. For Top on a 200x150 region at (100,100) the origin is
    // (300,250); dragging to y = 80 calls onMouseChange(100, 80) and gives 200x170 at (100,80).
    case Top:
    case TopLeft:
        m_origin = bottomRight;
        break;
    case Left:
    case BottomLeft:
        m_origin = topRight;
        break;
    case TopRight:
        m_origin = bottomLeft;
        break;
    default:
        m_origin = topLeft;
    }
}

void OEScreen::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressed = true;
    // Global position less the position in the parent, so the parent's own place on the screen
    // cancels out when Body moves the region.
    m_pressOffset = event->globalPos() - pos();
}

void OEScreen::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = mapToParent(event->pos());
    if (!m_pressed) {
        // Handle and origin are chosen only here, so they stay fixed during a drag even if the
        // pointer crosses another edge.
        findHandle(at);
        refreshDeviceRect();
        return;
    }
    const QRect r = geometry();
    switch (m_handle) {
    case Top:
        onMouseChange(r.x(), at.y());
        break;
    case Bottom:
        onMouseChange(r.x() + r.width(), at.y());
        break;
    case Left:
    case Right:
        onMouseChange(at.x(), r.y() + r.height());
        break;
    case Body:
        move(event->globalPos() - m_pressOffset);
        m_pressOffset = event->globalPos() - pos();
        refreshDeviceRect();
        break;
    default:
        onMouseChange(at.x(), at.y());
    }
}

void OEScreen::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    if (m_handle != Body)
        setCursor(Qt::SizeAllCursor);
}

void OEScreen::mouseDoubleClickEvent(QMouseEvent*) { emit doubleClick(); }

void OEScreen::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // Sent from the event, so dragging, stretching and setRegion are all reported the same way.
    emit postionChange(x(), y());
}

void OEScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int w = width();
    const int h = height();
    // Clockwise from the top-left, in widget coordinates, so a move alone leaves them valid. The
    // last column and row are w - 1 and h - 1.
    m_handlePoints = {QPoint(0, 0),     QPoint(w / 2, 0), QPoint(w - 1, 0),     QPoint(w - 1, h / 2),
                      QPoint(w - 1, h - 1), QPoint(w / 2, h - 1), QPoint(0, h - 1), QPoint(0, h / 2)};
    emit sizeChange(w, h);
}

void OEScreen::showEvent(QShowEvent* event)
{
    g_regionShown = true;
    QWidget::showEvent(event);
}

void OEScreen::hideEvent(QHideEvent* event)
{
    g_regionShown = false;
    QWidget::hideEvent(event);
}

void OEScreen::closeEvent(QCloseEvent* event)
{
    g_regionShown = false;
    QWidget::closeEvent(event);
}

void OEScreen::enterEvent(QEvent*) { setCursor(Qt::SizeAllCursor); }

void OEScreen::leaveEvent(QEvent*) { setCursor(Qt::ArrowCursor); }

// Accepting the event keeps it from going on to the parent.
void OEScreen::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

void OEScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_desktop)
        painter.drawPixmap(rect(), *m_desktop, m_deviceRect);
    QPen frame(QColor(0, 174, 255), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter.setPen(frame);
    // The inset of one keeps the two-pixel pen wholly inside the widget.
    painter.drawRect(rect().adjusted(1, 1, -1, -1));
    painter.setPen(QPen(QColor(0, 174, 255), 8, Qt::SolidLine, Qt::RoundCap));
    // The dots are centred on the border, so the widget's edge clips their outer part.
    for (const QPoint& point : m_handlePoints)
        painter.drawPoint(point);
}
