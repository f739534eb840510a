/*
 * Turns one mouse drag into a rectangle and acts on the board items it touches. Press and move
 * both lead to updateBand(), which either sets the scene's selection area or dims the removable
 * items under the band and remembers them. Release ends the indicator's life and, in removing
 * mode, takes the remembered items off their layer.
 */
#include "kevrin/classroomwindow/board/indicator/boardselectionindicator.h"

#include "kevrin/classroomwindow/board/core/layer/boardlayer.h"

#include <QBrush>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QPainterPath>
#include <QPen>

#include <utility>

namespace VX {

BoardSelectionIndicator::BoardSelectionIndicator(int mode, BoardLayer* layer)
    : BoardLayerObject(false, layer), m_mode(mode), m_rect(new QGraphicsRectItem(this))
{
    QPen pen(QBrush(QColor(QStringLiteral("#03B5AD"))), 0, mode == Removing ? Qt::DashLine : Qt::SolidLine,
             Qt::SquareCap, Qt::BevelJoin);
    // A cosmetic pen keeps its line width at any zoom of the view.
    pen.setCosmetic(true);
    m_rect->setPen(pen);
    m_rect->setBrush(mode == Removing ? QBrush(Qt::transparent) : QBrush(QColor(QStringLiteral("#4FDAE7EF"))));
    if (mode == Removing)
        m_marked = std::make_unique<MarkedSet>();
}

BoardSelectionIndicator::~BoardSelectionIndicator() = default;

QRectF BoardSelectionIndicator::objectRect() const { return m_rect ? m_rect->boundingRect() : QRectF(); }

void BoardSelectionIndicator::paintObject(QPainter*) {}

QList<BoardLayerObject*> BoardSelectionIndicator::markedObjects() const
{
    QList<BoardLayerObject*> objects;
    if (!m_marked)
        return objects;
    for (const QPointer<BoardLayerObject>& object : qAsConst(*m_marked)) {
        if (object)
            objects << object.data();
    }
    return objects;
}

void BoardSelectionIndicator::mousePress(QGraphicsSceneMouseEvent* event)
{
    // In selecting mode a press alone changes nothing; in removing mode a click without a drag
    // already marks what lies under it.
    if (m_mode == Removing)
        updateBand(event);
}

void BoardSelectionIndicator::mouseMove(QGraphicsSceneMouseEvent* event) { updateBand(event); }

void BoardSelectionIndicator::updateBand(QGraphicsSceneMouseEvent* event)
{
    if (!event)
        return;
    // objectRect() is taken from m_rect, so the scene is told before setRect() changes it.
    prepareGeometryChange();
    const QPointF down = mapPointFromScene(event->buttonDownScenePos(Qt::LeftButton));
    const QPointF now = mapPointFromScene(event->scenePos());
    // Sorting the corners lets the drag run in any direction: a press at (10, 10) moved to (4, 30)
    // gives the band (4, 10) to (10, 30).
    const QPointF topLeft(qMin(down.x(), now.x()), qMin(down.y(), now.y()));
    QPointF bottomRight(qMax(down.x(), now.x()), qMax(down.y(), now.y()));
    // A press that has not moved still tests a small square.
    if (qFuzzyCompare(topLeft.x() + 1, bottomRight.x() + 1) && qFuzzyCompare(topLeft.y() + 1, bottomRight.y() + 1))
        bottomRight = topLeft + QPointF(MinimumSide, MinimumSide);
    const QRectF band(topLeft, bottomRight);
    m_rect->setRect(band);

    QPainterPath path;
    // The band is in layer coordinates, while the scene's item search and selection area take
    // scene coordinates.
    path.addRect(layer() ? layer()->mapRectToScene(band) : band);
    QGraphicsScene* board = scene();
    if (!board)
        return;
    if (m_mode != Removing) {
        board->setSelectionArea(path, Qt::IntersectsItemShape, QTransform());
        return;
    }
    // The set is built afresh on each move; comparing it with the previous one finds the items the
    // band has left.
    MarkedSet under;
    for (QGraphicsItem* item : board->items(path, Qt::IntersectsItemShape, Qt::DescendingOrder)) {
        auto* object = dynamic_cast<BoardLayerObject*>(item);
        if (!object || object == this || !object->isSelectable())
            continue;
        object->setDimmed(true);
        under.insert(object, object);
    }
    // Keys are only compared, as their object may be gone; the guarded value is what gets called.
    for (auto it = m_marked->cbegin(); it != m_marked->cend(); ++it) {
        if (it.value() && !under.contains(it.key()))
            it.value()->setDimmed(false);
    }
    *m_marked = under;
}

void BoardSelectionIndicator::mouseRelease(QGraphicsSceneMouseEvent*)
{
    // Deletion waits for the event loop, so the members used below are still alive.
    deleteLater();
    if (!m_marked)
        return;
    // Removing one item may remove or delete others: take the set first, check each guard.
    const MarkedSet marked = std::exchange(*m_marked, MarkedSet());
    for (const QPointer<BoardLayerObject>& object : marked) {
        if (object)
            object->removeFromLayer();
    }
}

} // namespace VX
