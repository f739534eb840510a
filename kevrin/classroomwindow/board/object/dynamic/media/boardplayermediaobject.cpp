/*
 * Shows a video player on the board as a renderer with its controls on top, both sized from
 * m_size. Changes of size from code go through applySize, which passes m_size on to renderer,
 * controls and bounding box; dragging the box runs the other way and sets m_size from it. The
 * maximize buttons change the look, size and position and emit modified, whereas setMaximized
 * changes just the flag and the look.
 */
#include "kevrin/classroomwindow/board/object/dynamic/media/boardplayermediaobject.h"

#include "kevrin/classroomwindow/board/boardscene.h"
#include "kevrin/classroomwindow/board/core/layer/boardlayer.h"
#include "kevrin/classroomwindow/board/object/boardrectangularboundingbox.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardplayermediawidget.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardplayerrenderer.h"
#include "kevrin/classroomwindow/board/sync/boardsyncevents.h"

#include <QFrame>

namespace VX {

BoardPlayerMediaObject::BoardPlayerMediaObject(BoardLayer* layer)
    : BoardMediaObject(true, layer, new BoardPlayerMediaWidget)
{
    setShadow(QColor(QStringLiteral("#60000000")), QPointF(0, 10), 45);
    // The cast holds because the constructor itself hands a BoardPlayerMediaWidget to the base
    // class.
    m_controls = static_cast<BoardPlayerMediaWidget*>(widget());
    m_renderer = new BoardPlayerRenderer(this);
    m_renderer->setAspectSize(QSize(16, 9));
    // The controls see the player's scene events first.
    if (scene())
        installSceneEventFilter(m_controls);
    m_renderer->setZValue(0);
    m_controls->setZValue(1);
    m_controls->hide();
    // Focus given to the controls goes to this object instead.
    m_controls->setFocusProxy(this);
    connect(m_controls, &BoardPlayerMediaWidget::closeButtonClicked, this, &BoardPlayerMediaObject::onCloseButtonClicked);
    connect(m_controls, &BoardPlayerMediaWidget::replyButtonClicked, this, &BoardPlayerMediaObject::onReplayButtonClicked);
    connect(m_controls, &BoardPlayerMediaWidget::enterMaxButtonClicked, this,
            &BoardPlayerMediaObject::onEnterMaxButtonClicked);
    connect(m_controls, &BoardPlayerMediaWidget::leaveMaxButtonClicked, this,
            &BoardPlayerMediaObject::onLeaveMaxButtonClicked);
}

BoardPlayerMediaObject::~BoardPlayerMediaObject() = default;

QRectF BoardPlayerMediaObject::objectRect() const { return QRectF(QPointF(0, 0), m_size); }

BoardBoundingBox* BoardPlayerMediaObject::createBoundingBox()
{
    auto* box = new BoardRectangularBoundingBox(4, this);
    box->setMinimumSize(MinimumHeight);
    connect(box, &BoardBoundingBox::resized, this, &BoardPlayerMediaObject::onBoundingBoxResized);
    connect(box, &BoardBoundingBox::resizing, this, &BoardPlayerMediaObject::onBoundingBoxResizing);
    return box;
}

bool BoardPlayerMediaObject::replayPanelShown() const
{
    // isHidden tells whether the frame itself was hidden. isVisible would also be false whenever
    // the controls around it are hidden, and onEditableChanged could then not bring an open replay
    // panel back.
    return m_controls->replayFrame() && !m_controls->replayFrame()->isHidden();
}

void BoardPlayerMediaObject::onEditableChanged(bool editable)
{
    if (editable) {
        m_controls->showOperableControls();
        // An operable player keeps its controls out of sight until the mouse enters, unless the
        // replay panel is open.
        m_controls->setVisible(replayPanelShown());
    } else {
        m_controls->showViewerControls();
        m_controls->show();
    }
}

void BoardPlayerMediaObject::hoverEnterEvent(QGraphicsSceneHoverEvent* event)
{
    BoardMediaObject::hoverEnterEvent(event);
    m_controls->show();
}

void BoardPlayerMediaObject::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    BoardMediaObject::hoverLeaveEvent(event);
    // An open replay panel keeps the controls on screen after the mouse has left.
    if (!replayPanelShown())
        m_controls->hide();
}

void BoardPlayerMediaObject::applySize()
{
    prepareGeometryChange();
    m_renderer->resizeRenderer(m_size);
    m_controls->resize(m_size);
    // The first sizing finds no box and builds it; later ones just move the existing box along.
    if (BoardBoundingBox* box = boundingBox())
        box->syncPosition();
    else
        buildBoundingBox();
}

void BoardPlayerMediaObject::resetSize()
{
    m_size = QSizeF(DefaultWidth, DefaultHeight);
    applySize();
    centerInView();
}

void BoardPlayerMediaObject::setSize(const QSizeF& size, bool inLayerUnits)
{
    QSizeF layerSize = size;
    if (!inLayerUnits) {
        // Canvas units travel as qint16, so each side is clamped before the cast: 40000 becomes
        // 32767 instead of wrapping to a negative number.
        const QSizeF pixels(canvasWidthToPixels(qint16(qBound(0.0, size.width(), 32767.0))),
                            canvasHeightToPixels(qint16(qBound(0.0, size.height(), 32767.0))));
        layerSize = mapSizeFromScene(pixels);
    }
    // An invalid or empty size is dropped, and the player keeps the one it has.
    if (!layerSize.isValid() || layerSize.isEmpty())
        return;
    m_size = layerSize;
    applySize();
}

QSizeF BoardPlayerMediaObject::sizeInCanvasUnits() const
{
    // The way back from setSize: layer units to scene pixels, limited to what the canvas fields
    // can hold, then to canvas units.
    const QSizeF pixels = sizeWithinCanvasFields(mapSizeToScene(m_size));
    return QSizeF(pixelWidthToCanvas(pixels.width()), pixelHeightToCanvas(pixels.height()));
}

void BoardPlayerMediaObject::onBoundingBoxResized() {}

void BoardPlayerMediaObject::onBoundingBoxResizing()
{
    const auto* box = dynamic_cast<const BoardRectangularBoundingBox*>(boundingBox());
    if (!box)
        return;
    prepareGeometryChange();
    // The box leads during a drag, so the size is taken from it and passed on here. applySize
    // would call syncPosition on the very box being dragged.
    m_size = box->innerRect().size();
    m_renderer->resizeRenderer(m_size);
    m_controls->resize(m_size);
}

void BoardPlayerMediaObject::onCloseButtonClicked()
{
    // The board is looked up before discard(), so that announcing the removal does not depend on
    // the object still having its layer afterwards.
    BoardLayer* own = layer();
    auto* board = own ? qobject_cast<BoardScene*>(own->scene()) : nullptr;
    discard();
    if (board)
        emit board->elementRemoved(this);
}

// The slot is found by its name at run time: renaming onPlayButtonClicked or making it a plain
// method would still compile, but replay would stop working.
void BoardPlayerMediaObject::onReplayButtonClicked() { QMetaObject::invokeMethod(this, "onPlayButtonClicked"); }

void BoardPlayerMediaObject::applyMaximizedLook(bool maximized)
{
    setInteractive(!maximized);
    m_controls->setMaximizedButtons(maximized);
}

void BoardPlayerMediaObject::onEnterMaxButtonClicked()
{
    // A repeated click must not go on, or the maximized geometry would replace the saved normal
    // one.
    if (m_maximized)
        return;
    m_maximized = true;
    applyMaximizedLook(true);
    // Saved before m_size is overwritten; onLeaveMaxButtonClicked restores both position and size
    // from it.
    m_normalGeometry = QRectF(pos(), m_size);
    m_size = QSizeF(MaximizedWidth, MaximizedHeight);
    applySize();
    centerInView();
    emit modified();
}

void BoardPlayerMediaObject::onLeaveMaxButtonClicked()
{
    if (!m_maximized)
        return;
    m_maximized = false;
    applyMaximizedLook(false);
    // setMaximized saves no geometry, so a player maximized that way may have none to return to
    // and gets the default size in the middle of the view.
    if (m_normalGeometry.isEmpty()) {
        m_size = QSizeF(DefaultWidth, DefaultHeight);
        applySize();
        centerInView();
    } else {
        m_size = m_normalGeometry.size();
        applySize();
        setPos(m_normalGeometry.topLeft());
    }
    // Cleared so that a later leave cannot return to an outdated place.
    m_normalGeometry = QRectF();
    emit modified();
}

// Leaves size, position and saved geometry alone and emits no modified; a caller that wants
// another size sets it separately.
void BoardPlayerMediaObject::setMaximized(bool maximized)
{
    if (maximized == m_maximized)
        return;
    m_maximized = maximized;
    applyMaximizedLook(maximized);
}

} // namespace VX
