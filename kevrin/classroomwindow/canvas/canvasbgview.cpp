/*
 * Frames the canvas and keeps it in step with the window. A resize goes through canvasRect, then
 * to the canvas units, then to the canvas itself, and ends with a signal carrying the new place.
 * The background colour is read from the course again whenever full screen is entered or left.
 */
#include "kevrin/classroomwindow/canvas/canvasbgview.h"

#include "kevrin/common/canvas/canvasunit.h"
#include "kevrin/classroomwindow/canvas/canvasview.h"
#include "kevrin/model/course/pcoursemanager.h"

#include <QPalette>
#include <QResizeEvent>

namespace VX {

CanvasBGView::CanvasBGView(int courseMode, QWidget* parent) : QFrame(parent)
{
    m_canvasView = new CanvasView(courseMode, this);
    setObjectName(QStringLiteral("CavasBGView"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAutoFillBackground(true);
    applyBackground();
}

QColor CanvasBGView::backgroundColor()
{
    const bool dark = PCourseManager::getInstance()->getCurrentCourse()->getInfo().board != 0;
    return QColor(dark ? QStringLiteral("#333333") : QStringLiteral("#EEEEEE"));
}

void CanvasBGView::applyBackground()
{
    QPalette pal = palette();
    pal.setBrush(QPalette::All, QPalette::Window, backgroundColor());
    setPalette(pal);
}

void CanvasBGView::enterFullScreen() { applyBackground(); }

void CanvasBGView::leaveFullScreen() { applyBackground(); }

QRect CanvasBGView::canvasRect(int width, int height)
{
    int canvasWidth = width;
    // Full width is tried first: 1600 x 1000 gives a height of 900, placed 50 down. In 1600 x 720
    // the 900 is too high, so the width becomes 1280, placed 160 in.
    int canvasHeight = width * CanvasLogicalHeight / CanvasLogicalWidth;
    if (canvasHeight > height) {
        canvasHeight = height;
        canvasWidth = height * CanvasLogicalWidth / CanvasLogicalHeight;
    }
    return QRect((width - canvasWidth) / 2, (height - canvasHeight) / 2, canvasWidth, canvasHeight);
}

void CanvasBGView::resizeEvent(QResizeEvent* event)
{
    const QRect rect = canvasRect(event->size().width(), event->size().height());
    // Comes before the resize, so that conversions made while the canvas lays out its children use
    // the new scale.
    setCanvasPixelSize(rect.width(), rect.height());
    m_canvasView->resize(rect.size());
    m_canvasView->move(rect.topLeft());
    emit signal_canvasPosChanged(m_canvasView->geometry());
}

} // namespace VX
