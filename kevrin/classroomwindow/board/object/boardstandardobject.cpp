/*
 * Ties a board object to its bounding box and tool bar and keeps them in step with it. Qt's item
 * changes arrive in itemChange, which passes them to hooks that move, select or hide the box.
 * setCreatorId decides whether the object is editable, and the item flags, hover events and box
 * opacity follow from that. The box exists only after buildBoundingBox has run; the bar is made on
 * a mouse release and dropped when focus leaves. Both are held by QPointer and tested before use,
 * as either may be absent.
 */
#include "kevrin/classroomwindow/board/object/boardstandardobject.h"

#include "kevrin/classroomwindow/board/boardscene.h"
#include "kevrin/classroomwindow/board/core/layer/boardlayer.h"
#include "kevrin/classroomwindow/board/core/view/boardview.h"
#include "kevrin/classroomwindow/board/data/boardglobaldata.h"
#include "kevrin/classroomwindow/board/object/boardboundingbox.h"

#include <QGraphicsSceneHoverEvent>

namespace VX {

BoardStandardObject::BoardStandardObject(bool lazy, BoardLayer* layer) : BoardLayerObject(lazy, layer)
{
    setZValue(UngrantedZValue);
}

BoardStandardObject::~BoardStandardObject()
{
    // The box and the bar live on the bounding layer; they go with their object. The bar is let
    // go before it is deleted: its end moves focus away from this object, whose focus-out
    // handler would otherwise reach the half-deleted bar through the guard.
    BoardToolBar* bar = m_toolBar.data();
    m_toolBar = nullptr;
    delete bar;
    // Cleared before the delete, as with the bar, so that handlers running meanwhile find no box.
    BoardBoundingBox* box = m_boundingBox.data();
    m_boundingBox = nullptr;
    delete box;
}

// An active handle of -1 means that none is being dragged.
bool BoardStandardObject::isBusy() const { return m_boundingBox && m_boundingBox->activeHandle() != -1; }

QPointF BoardStandardObject::position() const { return pos(); }

void BoardStandardObject::setPosition(const QPointF& position) { setPos(position); }

void BoardStandardObject::onEditableChanged(bool) {}

BoardBoundingBox* BoardStandardObject::createBoundingBox() { return nullptr; }

void BoardStandardObject::onVisibleChanged(bool visible)
{
    // The box sits on the bounding layer, so hiding the object does not hide it by itself.
    if (!visible && m_boundingBox)
        m_boundingBox->hide();
}

void BoardStandardObject::onSelectedChanged(bool selected)
{
    if (m_boundingBox)
        m_boundingBox->setSelected(selected);
}

void BoardStandardObject::onPositionChanged(const QPointF& position)
{
    if (m_boundingBox)
        m_boundingBox->setPos(position);
}

void BoardStandardObject::setZOrder(int z)
{
    // A new object has order -1 but the Z value 1000000, so a granted 0 passes this check and
    // brings it down to 0.
    if (z == m_zOrder)
        return;
    m_zOrder = z;
    setZValue(z);
}

void BoardStandardObject::setCreatorId(quint32 uid)
{
    m_creatorId = uid;
    // Stored before anything else changes, because addToolBarAction(), focusOutEvent() and
    // buildBoundingBox() read it later.
    m_editable = BoardGlobalData::getInstance()->canModify(uid);
    setEnabled(m_editable);
    setFlag(ItemIsMovable, m_editable);
    setFlag(ItemIsFocusable, m_editable);
    setFlag(ItemIsSelectable, m_editable);
    // itemChange() needs this flag to hear of position changes, and that is how the box and the
    // bar follow a move.
    setFlag(ItemSendsGeometryChanges, m_editable);
    setAcceptHoverEvents(m_editable);
    setBoxShown(m_editable);
    // Last, so that an override sees the flags and the box already settled.
    onEditableChanged(m_editable);
}

bool BoardStandardObject::isCreatedByLocalUser() const
{
    return BoardGlobalData::getInstance()->isLocalUser(m_creatorId);
}

bool BoardStandardObject::isSelectMode() const
{
    const BoardScene* board = boardScene();
    return board && board->toolMode() == BoardScene::ToolSelect;
}

// m_editable, the selectable flag and hover events stay as they were; the next setCreatorId()
// overrides what is set here.
void BoardStandardObject::setInteractive(bool on)
{
    setFlag(ItemIsMovable, on);
    setFlag(ItemIsFocusable, on);
    setBoxShown(on);
}

void BoardStandardObject::setBoxShown(bool shown)
{
    // Opacity is kept apart from hide() and show(), so permission to see the box does not disturb
    // its visibility.
    if (m_boundingBox)
        m_boundingBox->setOpacity(shown ? 1.0 : 0.0);
}

void BoardStandardObject::discard()
{
    destroy();
    dropBoundingBox();
    dropToolBar();
}

void BoardStandardObject::removeFromLayer()
{
    if (isBusy())
        return;
    // The scene is looked up before destroy(), while the object is sure to still have its layer.
    BoardLayer* own = layer();
    auto* board = own ? qobject_cast<BoardScene*>(own->scene()) : nullptr;
    destroy();
    dropBoundingBox();
    dropToolBar();
    // The object is still handed to listeners here, so destroy() must not delete it on the spot.
    if (board)
        emit board->elementRemoved(this);
}

void BoardStandardObject::dropBoundingBox()
{
    BoardBoundingBox* box = m_boundingBox.data();
    m_boundingBox = nullptr;
    if (!box)
        return;
    // The deferred delete leaves the box in place until the event loop runs again; until then it
    // must neither show nor take input.
    box->setEnabled(false);
    box->hide();
    // Later: the box may be the item whose event is being handled.
    box->deleteLater();
}

void BoardStandardObject::dropToolBar()
{
    if (BoardToolBar* bar = m_toolBar.data()) {
        m_toolBar = nullptr;
        bar->hide();
        bar->deleteLater();
    }
}

void BoardStandardObject::addToolBarAction(const BoardToolBarAction& action)
{
    // m_editable starts out false, so actions added before setCreatorId() are dropped.
    if (m_editable)
        m_toolBarActions.append(action);
}

void BoardStandardObject::ensureToolBar()
{
    // One bar at a time, and none for an object without actions.
    if (!m_toolBar && !m_toolBarActions.isEmpty())
        m_toolBar = new BoardToolBar(this, m_toolBarActions);
}

void BoardStandardObject::placeToolBar()
{
    if (m_toolBar)
        m_toolBar->updatePosition();
}

QPointF BoardStandardObject::mapSceneToItem(const QPointF& scenePoint) const
{
    // Taking off pos() makes the mapped point relative to the item's origin: a mapped (120, 80)
    // with the item at (100, 50) gives (20, 30).
    return mapPointFromScene(scenePoint) - pos();
}

void BoardStandardObject::centerInView()
{
    const BoardView* view = boardView();
    if (!view)
        return;
    const QRectF visible = mapRectFromScene(QRectF(view->visibleRect()));
    const QSizeF size = objectRect().size();
    // A width of 200 in a visible width of 800 starts 300 from the left edge; a width of 1000
    // starts at -100 and overhangs both sides equally. Only the size of objectRect() is used, so
    // the centring holds for a rectangle that begins at the item's origin.
    setPos(visible.x() + (visible.width() - size.width()) / 2, visible.y() + (visible.height() - size.height()) / 2);
}

void BoardStandardObject::buildBoundingBox()
{
    // Repeated calls keep the existing box.
    if (m_boundingBox)
        return;
    m_boundingBox = createBoundingBox();
    if (!m_boundingBox)
        return;
    // setCreatorId() may have run before there was a box, so its decision is applied again now.
    setBoxShown(m_editable);
    m_boundingBox->refreshHandles();
}

QVariant BoardStandardObject::itemChange(GraphicsItemChange change, const QVariant& value)
{
    switch (change) {
    case ItemVisibleHasChanged:
        onVisibleChanged(value.toBool());
        break;
    case ItemPositionHasChanged:
        onPositionChanged(value.toPointF());
        // The bar follows while the object is dragged.
        placeToolBar();
        break;
    case ItemSelectedHasChanged:
        onSelectedChanged(value.toBool());
        break;
    default:
        break;
    }
    return BoardLayerObject::itemChange(change, value);
}

void BoardStandardObject::focusInEvent(QFocusEvent* event)
{
    BoardLayerObject::focusInEvent(event);
    // The box's handles set the cursor while the object has focus.
    setAcceptHoverEvents(false);
    if (m_boundingBox)
        m_boundingBox->setAcceptHoverEvents(true);
}

void BoardStandardObject::focusOutEvent(QFocusEvent* event)
{
    BoardLayerObject::focusOutEvent(event);
    dropToolBar();
    // Returns to the permission from setCreatorId() rather than to true, so an object that may not
    // be edited does not start taking hover events.
    setAcceptHoverEvents(m_editable);
    if (m_boundingBox)
        m_boundingBox->setAcceptHoverEvents(false);
}

void BoardStandardObject::hoverEnterEvent(QGraphicsSceneHoverEvent* event)
{
    BoardLayerObject::hoverEnterEvent(event);
    // Without focus the box takes no hover events of its own, so the object passes its own on, and
    // only while the select tool is active.
    if (m_boundingBox && isSelectMode())
        m_boundingBox->hoverEnter(event);
}

void BoardStandardObject::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    BoardLayerObject::hoverMoveEvent(event);
    if (m_boundingBox && isSelectMode())
        m_boundingBox->hoverMove(event);
}

void BoardStandardObject::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    BoardLayerObject::hoverLeaveEvent(event);
    if (m_boundingBox && isSelectMode())
        m_boundingBox->hoverLeave(event);
}

void BoardStandardObject::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    BoardLayerObject::mouseReleaseEvent(event);
    // The bar appears on release and only with visible handles. It must exist before it is placed,
    // since placeToolBar() does nothing without one.
    if (m_boundingBox && m_boundingBox->handlesShown()) {
        ensureToolBar();
        placeToolBar();
    }
}

} // namespace VX
