/*
 * Holds a stroke as a painter path and a pen, takes it whole or segment by segment, and paints it
 * with a frame when selected. Its box is the path's box grown by half the pen width, so changes to
 * path or width are announced through prepareGeometryChange first. The two subclasses differ in
 * how addSegment extends the path.
 */
#include "kevrin/classroomwindow/board/writing/boardabstractwritingunit.h"

#include "kevrin/classroomwindow/board/core/boardwritingdata.h"
#include "kevrin/classroomwindow/board/core/layer/boardlayer.h"
#include "kevrin/classroomwindow/board/data/boardglobaldata.h"

#include <QPainter>

namespace VX {

namespace {

const QPen& selectionPen()
{
    // Width 0 makes a cosmetic pen, one device pixel wide at any zoom.
    static const QPen pen(QBrush(QColor(QStringLiteral("#2A3554"))), 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    return pen;
}

} // namespace

BoardAbstractWritingUnit::BoardAbstractWritingUnit(double width, const QColor& color, int unitId, quint32 creatorId,
                                                   BoardLayer* writingLayer)
    : BoardLayerObject(true, writingLayer),
      m_pen(QBrush(color), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin),
      m_margins(width / 2, width / 2, width / 2, width / 2), m_unitId(unitId), m_creatorId(creatorId)
{
    setFlag(ItemIsSelectable, BoardGlobalData::getInstance()->canModify(creatorId));
}

BoardAbstractWritingUnit::~BoardAbstractWritingUnit() { setCacheMode(NoCache); }

void BoardAbstractWritingUnit::setPenWidth(double width)
{
    // Must come before the change, while the scene can still ask for the old box.
    prepareGeometryChange();
    m_pen.setWidthF(width);
    m_margins = QMarginsF(width / 2, width / 2, width / 2, width / 2);
}

qint64 BoardAbstractWritingUnit::uniqueId() const { return strokeUniqueId(m_unitId, m_creatorId); }

void BoardAbstractWritingUnit::setStrokePath(const QPainterPath& path)
{
    prepareGeometryChange();
    m_path = path;
}

// The path describes only the centre line. From (0, 0) to (10, 0) with width 4, the box runs from
// (-2, -2) to (12, 2).
QRectF BoardAbstractWritingUnit::objectRect() const { return m_path.boundingRect().marginsAdded(m_margins); }

void BoardAbstractWritingUnit::paintObject(QPainter* painter)
{
    painter->setPen(m_pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(m_path);
    if (isSelected()) {
        painter->setPen(selectionPen());
        painter->drawRect(m_path.boundingRect().marginsAdded(m_margins));
    }
}

QPainterPath BoardAbstractWritingUnit::shape() const { return strokePath(); }

void BoardAbstractWritingUnit::leaveViewport() { setCacheMode(NoCache); }

// The cache keeps the painted stroke as a pixmap; leaveViewport gives that memory back.
void BoardAbstractWritingUnit::enterViewport() { setCacheMode(DeviceCoordinateCache); }

void BoardAbstractWritingUnit::removeFromLayer()
{
    if (BoardLayer* writing = layer())
        writing->removeItem(uniqueId(), false);
}

bool BoardAbstractWritingUnit::isSelectable() const { return flags() & ItemIsSelectable; }

void BoardPlainWritingUnit::addSegment(const QPointF& from, const QPointF& to)
{
    prepareGeometryChange();
    // Starts a new sub-path each time, so a segment need not begin where the last one ended.
    m_path.moveTo(from);
    m_path.lineTo(to);
    update();
}

void BoardSmoothWritingUnit::addSegment(const QPointF& from, const QPointF& to)
{
    prepareGeometryChange();
    // Only the first segment sets the start; later ones continue from the last midpoint. Segments
    // (0, 0)-(10, 0) and (10, 0)-(10, 10) give curves ending at (5, 0) and (10, 5), the second
    // bending around (10, 0).
    if (m_path.elementCount() == 0)
        m_path.moveTo(from);
    m_path.quadTo(from, (from + to) / 2);
    update();
}

} // namespace VX
