/*
 * Holds what the board's figures share: the pen, the link from a box's resize signals to the
 * shape's slots, and the factories that turn a kind number into an object. One static style
 * remembers the shape tool's settings; the static setters rewrite it and createDefaultShape reads
 * it for the kind and pen of the next figure. setStyle finishes m_pen first and then hands it to
 * the subclass through setPen.
 */
#include "kevrin/classroomwindow/board/object/boardshapeobject.h"

#include "kevrin/classroomwindow/board/object/boardboundingbox.h"
#include "kevrin/classroomwindow/board/object/boardboxshapeobject.h"
#include "kevrin/classroomwindow/board/object/boardlineshapeobject.h"
#include "kevrin/classroomwindow/board/object/boardobjectlayer.h"
#include "kevrin/classroomwindow/board/object/boardpolylineshapeobject.h"

#include <QVector>

namespace VX {

namespace {

// Dash and gap in pen widths, by pen width; other widths draw Qt's plain dashes.
QVector<qreal> dashPatternOf(int width)
{
    // Qt multiplies these by the pen width: at width 4, {3, 3} is a dash of 12 and a gap of 12.
    // The pen's round caps then lengthen the dash by half a width at either end, which leaves
    // about 8 of the gap.
    switch (width) {
    case 2: return {5, 5};
    case 4: return {3, 3};
    case 8:
    case 14: return {2, 2};
    default: return {};
    }
}

} // namespace

// A pen with NoBrush strokes nothing; setColor() in setStyle() replaces that brush with a solid
// one.
BoardShapeObject::BoardShapeObject(BoardLayer* layer)
    : BoardStandardObject(false, layer), m_pen(Qt::NoBrush, 0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin)
{
}

BoardShapeObject::~BoardShapeObject() = default;

void BoardShapeObject::setStyle(int width, int lineStyle, const QColor& color)
{
    m_pen.setWidth(width);
    m_pen.setColor(color);
    // A value other than 1 counts as dashed. setDashPattern() switches the pen to
    // Qt::CustomDashLine, so lineStyle() reports 2 for either way of dashing.
    if (lineStyle == 1) {
        m_pen.setStyle(Qt::SolidLine);
    } else {
        const QVector<qreal> pattern = dashPatternOf(width);
        if (pattern.isEmpty())
            m_pen.setStyle(Qt::DashLine);
        else
            m_pen.setDashPattern(pattern);
    }
    setPen(m_pen);
}

void BoardShapeObject::onBoundingBoxResized() {}

void BoardShapeObject::onBoundingBoxResizing() {}

// The slots are virtual, so these connections reach a subclass's overrides.
void BoardShapeObject::connectBox(BoardBoundingBox* box)
{
    connect(box, &BoardBoundingBox::resized, this, &BoardShapeObject::onBoundingBoxResized);
    connect(box, &BoardBoundingBox::resizing, this, &BoardShapeObject::onBoundingBoxResizing);
}

BoardShapeStyle& BoardShapeObject::toolStyle()
{
    static BoardShapeStyle style = defaultShapeStyle();
    return style;
}

void BoardShapeObject::resetShapeDefaults() { toolStyle() = defaultShapeStyle(); }

void BoardShapeObject::setDefaultShapeType(int kind) { toolStyle().kind = kind; }

void BoardShapeObject::resetShapeColor(bool primary) { toolStyle() = resetShapeStyle(primary); }

BoardShapeObject* BoardShapeObject::makeShape(int kind, BoardLayer* layer)
{
    switch (kind) {
    case Line: return new BoardLineShapeObject(layer);
    case Arrow: return new BoardArrowShapeObject(layer);
    case Circle: return new BoardCircleShapeObject(layer);
    case Rectangle: return new BoardRectangleShapeObject(layer);
    case Triangle: return new BoardTriangleShapeObject(layer);
    case Diamond: return new BoardDiamondShapeObject(layer);
    case ClosedPolyline: return new BoardPolylineShapeObject(true, layer);
    case OpenPolyline: return new BoardPolylineShapeObject(false, layer);
    default: return nullptr;
    }
}

BoardShapeObject* BoardShapeObject::createDefaultShape(BoardObjectLayer* layer)
{
    const BoardShapeStyle& tool = toolStyle();
    // Kinds 1 to 6 pass. The polylines, 51 and 52, are refused here although makeShape() can build
    // them, and within this range makeShape() does not return null.
    if (tool.kind < Line || tool.kind > Diamond)
        return nullptr;
    BoardShapeObject* shape = makeShape(tool.kind, layer);
    // makeShape() does not record the kind itself.
    shape->setShapeType(tool.kind);
    shape->setStyle(tool.width, tool.lineStyle, tool.color);
    return shape;
}

} // namespace VX
