/*
 * Turns mouse, pen and received input into ink units, kept in one hash by unique id. A mouse
 * stroke is drawn live by a separate canvas while its unit stays hidden, and the unit takes over
 * the finished path when the canvas hands it back; pen and received segments go straight into
 * their units. While a local stroke is under way, movement restarts a rest timer, and its timeout
 * tries to swap the ink for a shape or sticker. Erased ids are remembered so that late segments
 * cannot bring a stroke back. Local segments are announced in scene coordinates, while units draw
 * in layer coordinates.
 */
#include "kevrin/classroomwindow/board/boardwritinglayer.h"

#include "base/boardpalette.h"
#include "base/logfront.h"
#include "kevrin/classroomwindow/board/boardscene.h"
#include "kevrin/classroomwindow/board/core/view/boardview.h"
#include "kevrin/classroomwindow/board/data/boardglobaldata.h"
#include "kevrin/classroomwindow/board/object/boardobjectlayer.h"
#include "kevrin/classroomwindow/board/object/boardshapeobject.h"
#include "kevrin/classroomwindow/board/object/boardstickerobject.h"
#include "kevrin/classroomwindow/board/style/boardstyle.h"
#include "kevrin/classroomwindow/board/writing/boardabstractwritingunit.h"
#include "kevrin/classroomwindow/board/writing/boardwritingcanvas.h"
#include "kevrin/classroomwindow/canvas/recognizer/strokerecognizer.h"
#include "kevrin/common/canvas/penevent.h"

#include <QDateTime>
#include <QDir>
#include <QGraphicsSceneMouseEvent>
#include <QImage>
#include <QPainter>
#include <QTimer>

namespace VX {

namespace {

BoardGlobalData* global() { return BoardGlobalData::getInstance(); }

// A label names one folder under the desktop: nothing that climbs out or goes deeper.
bool isSafeFolderName(const QString& name)
{
    // The label becomes part of a path, so "a/b" and ".." are refused while "circle" passes. Both
    // slash kinds count whatever the platform, and a null character could cut the path short.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

} // namespace

BoardWritingLayer::BoardWritingLayer(BoardScene* scene) : BoardLayer(true, scene)
{
    // Lets the segment type travel through queued connections and calls by name.
    qRegisterMetaType<BoardWritingData>("BoardWritingData");
    // Sampling mode is known from the first look at the label file.
    global()->sampleLabels();
    // Has to follow the label look-up, because the timer's interval is chosen from the sampling
    // mode when the timer is made.
    enableRecognition();
    // The canvas takes its size and scroll offset from the view, so its creation waits for the
    // event loop and then, if needed, for the view to be ready.
    QTimer::singleShot(0, this, [this] {
        BoardView* view = boardView();
        if (!view)
            return;
        if (view->isReady())
            createCanvas();
        else
            connect(view, &BoardView::ready, this, &BoardWritingLayer::createCanvas, Qt::UniqueConnection);
    });
}

BoardWritingLayer::~BoardWritingLayer()
{
    disableRecognition();
    // The canvas lives on another layer but draws for this one.
    delete m_canvas.data();
}

BoardWritingCanvas* BoardWritingLayer::canvas() const { return m_canvas.data(); }

// Can be called repeatedly: once a canvas exists, further calls do nothing. Until then the layer
// works without one, which is why other methods test m_canvas.
void BoardWritingLayer::createCanvas()
{
    BoardView* view = boardView();
    if (m_canvas || !view)
        return;
    m_canvas = new BoardWritingCanvas(this);
    m_canvas->setCanvasSize(QSizeF(view->size()));
    m_canvas->setZValue(10000);
    // The canvas is as large as the view, not the board, so it has to follow the scroll offset to
    // stay under the pointer.
    m_canvas->setCanvasPosition(QPointF(0, view->scrollPosition()));
    m_canvas->setPenWidth(global()->writingWidth());
    m_canvas->setPenColor(global()->writingColor());
    connect(m_canvas, &BoardWritingCanvas::pathReady, this, &BoardWritingLayer::buildSmoothWritingUnit);
    // The canvas is the context object of these connections, so they end with it and the captured
    // pointer is not used afterwards.
    connect(global(), &BoardGlobalData::writingWidthChanged, m_canvas,
            [canvas = m_canvas] { canvas->setPenWidth(global()->writingWidth()); });
    connect(global(), &BoardGlobalData::writingColorChanged, m_canvas,
            [canvas = m_canvas] { canvas->setPenColor(global()->writingColor()); });
    connect(view, &BoardView::yOffsetChanged, m_canvas,
            [canvas = m_canvas](int offset) { canvas->setCanvasPosition(QPointF(0, offset)); });
    m_canvas->showCanvas();
}

void BoardWritingLayer::fitToScene()
{
    BoardLayer::fitToScene();
    if (!m_canvas)
        return;
    if (const BoardView* view = boardView())
        m_canvas->setCanvasSize(QSizeF(view->size()));
    m_canvas->setPenWidth(global()->writingWidth());
    m_canvas->setPenColor(global()->writingColor());
}

// Switches shape recognition, not drawing: strokes are still accepted when this is false. Turning
// it on has no effect for a member who is neither teacher nor authorised.
void BoardWritingLayer::setOperable(bool operable)
{
    if (operable)
        enableRecognition();
    else
        disableRecognition();
}

void BoardWritingLayer::setPenOperable(bool) {}

// The timer and the recogniser are created and dropped together. Without them the restart and stop
// helpers do nothing, so input code need not ask whether recognition is on.
void BoardWritingLayer::enableRecognition()
{
    if (m_recognitionTimer || m_recognizer)
        return;
    if (!global()->isTeacher() && !global()->isAuthorized())
        return;
    m_recognitionTimer = new QTimer(this);
    m_recognitionTimer->setSingleShot(true);
    m_recognitionTimer->setInterval(global()->isSampleMode() ? kSampleRestInterval : kRestInterval);
    connect(m_recognitionTimer, &QTimer::timeout, this, &BoardWritingLayer::createRecognizedObject);
    m_recognizer = std::make_unique<StrokeRecognizer>();
}

void BoardWritingLayer::disableRecognition()
{
    delete m_recognitionTimer;
    m_recognitionTimer = nullptr;
    m_recognizer.reset();
}

void BoardWritingLayer::restartRecognition()
{
    if (m_recognitionTimer) {
        m_recognitionTimer->stop();
        m_recognitionTimer->start();
    }
}

void BoardWritingLayer::stopRecognition()
{
    if (m_recognitionTimer)
        m_recognitionTimer->stop();
}

// The hash holds guarded pointers, so a unit deleted elsewhere reads as null although its key
// remains.
void BoardWritingLayer::addUnit(BoardAbstractWritingUnit* unit) { m_units.insert(unit->uniqueId(), unit); }

BoardAbstractWritingUnit* BoardWritingLayer::unit(qint64 uniqueId) const { return m_units.value(uniqueId).data(); }

void BoardWritingLayer::mousePress(QGraphicsSceneMouseEvent* event)
{
    // A press is ignored while a local stroke is open. The pen has precedence: mouse moves and
    // releases are also ignored during a pen stroke.
    if (m_penUnit || m_mouseUnit)
        return;
    if (m_canvas)
        m_canvas->mousePress(event);
    // Made at the press, not at the end, because the segments announced during the stroke already
    // need its unit id and creator.
    auto* unit = new BoardSmoothWritingUnit(double(global()->writingWidth()), global()->writingColor(),
                                            global()->nextUnitId(), global()->localUserId(), this);
    // Shown once the canvas hands its path over.
    unit->hide();
    m_mouseUnit = unit;
    addUnit(unit);
}

void BoardWritingLayer::mouseMove(QGraphicsSceneMouseEvent* event)
{
    if (m_penUnit || !m_mouseUnit)
        return;
    if (m_canvas)
        m_canvas->mouseMove(event);
    BoardWritingData data;
    data.flags = BoardWritingData::Smooth;
    data.width = m_mouseUnit->penWidth();
    data.color = m_mouseUnit->penColor();
    data.unitId = m_mouseUnit->unitId();
    data.userId = m_mouseUnit->creatorId();
    data.from = event->lastScenePos();
    data.to = event->scenePos();
    emit writed(data);
    // With the button held, recognition runs once no move has arrived for the whole interval: 300
    // ms, or 1000 ms in sampling mode.
    restartRecognition();
}

void BoardWritingLayer::mouseRelease(QGraphicsSceneMouseEvent* event)
{
    if (m_penUnit || !m_mouseUnit)
        return;
    // The order matters. The sample reads the live path, so it comes before the canvas sees the
    // release, and m_mouseUnit is cleared after that because buildSmoothWritingUnit drops a path
    // that has no unit waiting.
    saveStrokeSample();
    emit sigWriteFinished(m_mouseUnit->uniqueId());
    if (m_canvas)
        m_canvas->mouseRelease(event);
    m_mouseUnit = nullptr;
    // A stroke that ended before the rest interval ran out stays ink.
    stopRecognition();
}

void BoardWritingLayer::buildSmoothWritingUnit(QPainterPath path)
{
    if (!m_mouseUnit)
        return;
    m_mouseUnit->setStrokePath(path);
    m_mouseUnit->show();
}

void BoardWritingLayer::handlePenEvent(PenEvent* event)
{
    // Layer coordinates are for drawing here; the announced data keeps the event's scene
    // coordinates, which drawRemoteSegment maps again on arrival.
    const QPointF from = mapFromScene(event->from());
    const QPointF to = mapFromScene(event->to());
    switch (event->action()) {
    case PenEvent::PenDown: {
        if (m_penUnit)
            return;
        // The stroke starts at its first movement: a pen down carries no position.
        auto* unit = new BoardPlainWritingUnit(kPenDownWidth, global()->writingColor(), global()->nextUnitId(),
                                               global()->localUserId(), this);
        m_penUnit = unit;
        unit->show();
        addUnit(unit);
        break;
    }
    case PenEvent::PenMove: {
        if (!m_penUnit)
            return;
        // Pressure scales the tool's converted width, so 0.5 gives half of it. The PenWidth flag
        // marks data whose width was made this way.
        const double width = castFromWritingWidth(global()->writingWidth()) * event->pressure();
        m_penUnit->setPenWidth(width);
        m_penUnit->addSegment(from, to);
        BoardWritingData data;
        data.flags = BoardWritingData::PenWidth;
        data.width = width;
        data.color = m_penUnit->penColor();
        data.unitId = m_penUnit->unitId();
        data.userId = m_penUnit->creatorId();
        data.from = event->from();
        data.to = event->to();
        emit writed(data);
        // A pen held still can go on reporting tiny moves. Those of length 1.0 or less are drawn
        // and announced but do not restart the timer, so the rest can still be noticed.
        if (event->length() > 1.0)
            restartRecognition();
        break;
    }
    case PenEvent::PenUp:
        if (!m_penUnit)
            return;
        // Both calls need m_penUnit, so it is cleared after them.
        saveStrokeSample();
        emit sigWriteFinished(m_penUnit->uniqueId());
        m_penUnit = nullptr;
        stopRecognition();
        break;
    // Hovering makes no unit and draws nothing here. It is announced with unit id 0, as it belongs
    // to no stroke.
    case PenEvent::PenHover: {
        BoardWritingData data;
        data.flags = BoardWritingData::PenWidth | BoardWritingData::Hover;
        data.width = castFromWritingWidth(global()->writingWidth()) * event->pressure();
        data.color = global()->writingColor();
        data.unitId = 0;
        data.userId = global()->localUserId();
        data.from = event->from();
        data.to = event->to();
        emit writed(data);
        break;
    }
    default:
        break;
    }
}

void BoardWritingLayer::drawRemoteSegment(const BoardWritingData& data)
{
    const qint64 key = data.uniqueId();
    // A segment may arrive after its stroke was erased; without this test it would create the
    // stroke anew.
    if (m_erasedIds.contains(key))
        return;
    const double width = data.width == 0.0 ? kPenDownWidth : data.width;
    BoardAbstractWritingUnit* unit = m_units.value(key).data();
    const bool created = !unit;
    if (created) {
        // The first segment to arrive decides the kind of unit. Later ones with the same id join
        // it whatever their flags say.
        if (data.flags & BoardWritingData::Smooth)
            unit = new BoardSmoothWritingUnit(width, data.color, data.unitId, data.userId, this);
        else
            unit = new BoardPlainWritingUnit(width, data.color, data.unitId, data.userId, this);
        // Hidden until the width and first segment are set, so an empty stroke is not shown.
        unit->hide();
        m_units.insert(key, unit);
    }
    unit->setPenWidth(width);
    unit->addSegment(mapFromScene(data.from), mapFromScene(data.to));
    if (created)
        unit->show();
}

// Also used to end a local stroke whose ink has been replaced. An id that is unknown, or whose
// unit is already gone, gives false and is not remembered as erased.
bool BoardWritingLayer::removeItem(qint64 uniqueId, bool silent)
{
    if (m_units.isEmpty() || !m_units.contains(uniqueId))
        return false;
    const QPointer<BoardAbstractWritingUnit> unit = m_units.take(uniqueId);
    if (!unit)
        return false;
    // Compared before the delete, because deletion empties the guards and two empty guards would
    // look equal.
    const bool wasPen = unit.data() == m_penUnit.data();
    const bool wasMouse = unit.data() == m_mouseUnit.data();
    delete unit.data();
    m_erasedIds.insert(uniqueId);
    if (wasPen)
        m_penUnit = nullptr;
    if (wasMouse) {
        m_mouseUnit = nullptr;
        // The live stroke goes too; its path then finds no unit to take it.
        if (m_canvas)
            m_canvas->finishStroke();
    }
    if (!silent)
        emit erased(uniqueId);
    return true;
}

void BoardWritingLayer::eraseAt(const QPointF& scenePoint)
{
    QGraphicsScene* board = scene();
    if (!board)
        return;
    // The point is the top left corner: erasing at (100, 40) covers up to (125, 65).
    const QRectF square(scenePoint, QSizeF(kEraserSize, kEraserSize));
    // Ids are collected first and removed afterwards, since removal deletes units that the list of
    // scene items still points to.
    QList<qint64> hit;
    for (QGraphicsItem* item : board->items(square, Qt::IntersectsItemShape, Qt::DescendingOrder)) {
        auto* unit = qobject_cast<BoardAbstractWritingUnit*>(item->toGraphicsObject());
        if (unit && unit->isSelectable())
            hit << unit->uniqueId();
    }
    for (qint64 id : qAsConst(hit))
        removeItem(id, false);
}

void BoardWritingLayer::showCanvas()
{
    if (m_canvas)
        m_canvas->showCanvas();
}

// The units stay in the hash; just the link to the current stroke is cut. A rest timer that fires
// later finds no stroke and does nothing.
void BoardWritingLayer::abortStroke()
{
    if (m_canvas)
        m_canvas->finishAndHide();
    m_penUnit = nullptr;
    m_mouseUnit = nullptr;
}

// A mouse stroke's path is still with the canvas, so it is read from there. Without a canvas the
// unit comes back with an empty path, so callers test both.
BoardAbstractWritingUnit* BoardWritingLayer::currentStroke(QPainterPath* path) const
{
    if (m_penUnit) {
        *path = m_penUnit->strokePath();
        return m_penUnit.data();
    }
    if (m_mouseUnit && m_canvas) {
        *path = *m_canvas->layerPath();
        return m_mouseUnit.data();
    }
    *path = QPainterPath();
    return m_mouseUnit.data();
}

// Runs on the rest timeout, with the stroke still in progress. Each early return leaves the ink as
// it is, and the stroke is removed after its replacement is on the board.
void BoardWritingLayer::createRecognizedObject()
{
    QPainterPath path;
    BoardAbstractWritingUnit* stroke = currentStroke(&path);
    if (!stroke || path.isEmpty() || !m_recognizer)
        return;
    const RecognizedShape result = m_recognizer->recognize(path);
    if (result.type == -1)
        return;
    BoardScene* board = boardScene();
    BoardObjectLayer* objects = board ? board->objectLayer() : nullptr;
    if (!objects)
        return;

    BoardStandardObject* object = nullptr;
    BoardShapeObject* shape = nullptr;
    BoardStickerObject* sticker = nullptr;
    switch (result.type) {
    case BoardShapeObject::Line:
    case BoardShapeObject::Arrow:
    case BoardShapeObject::Circle:
    case BoardShapeObject::Rectangle:
    case BoardShapeObject::ClosedPolyline:
    case BoardShapeObject::OpenPolyline:
        object = shape = BoardShapeObject::makeShape(result.type, objects);
        shape->setShapeType(result.type);
        break;
    case 101:
    case 102:
    case 103:
        // Results 101 to 103 become sticker kinds 1 to 3, so 102 gives 2.
        object = sticker = new BoardStickerObject(result.type - 100, stroke->penColor(), objects);
        break;
    default:
        VXLOG_INFO("recognised kind not drawn, the stroke stays", result.type);
        return;
    }

    // Asked for after the kind is known to be drawable, so an unsupported result uses up no id.
    const int id = global()->nextObjectId();
    if (id == 0) {
        // No id granted yet: the stroke goes on as ink.
        VXLOG_INFO("recognised shape not placed, no object id granted", result.type);
        delete object;
        return;
    }
    object->setObjectId(quint16(id));
    object->setCreatorId(global()->localUserId());

    if (shape) {
        // A pen stroke's width is its pressure-scaled code: the shape takes the tool's width.
        const int width = stroke == m_penUnit.data() ? global()->writingWidth() : int(stroke->penWidth());
        shape->setStyle(width, 1, stroke->penColor());
        shape->setPoints(result.points);
    } else {
        const QRectF rect = path.boundingRect();
        sticker->setPos(rect.topLeft());
        sticker->setSize(objects->mapSizeToScene(rect.size()));
    }

    board->addRecognizedObject(object);
    // Not silent, so the erasure is announced and the ink can go elsewhere too. It also closes the
    // local stroke: further movement is ignored until the next press or pen down.
    removeItem(stroke->uniqueId(), false);
}

// Has to run while the stroke is still current, which is why both release paths call it first.
void BoardWritingLayer::saveStrokeSample()
{
    if (!global()->isSampleMode())
        return;
    QPainterPath path;
    BoardAbstractWritingUnit* stroke = currentStroke(&path);
    if (!stroke || path.isEmpty())
        return;
    const QString label = global()->sampleLabel();
    if (!isSafeFolderName(label)) {
        VXLOG_WARNING("stroke sample not saved, the label is not one folder name", label);
        return;
    }

    const QRectF bounds = path.boundingRect();
    // Bounds at (40, 60) sized 100 x 50 give a 150 x 100 image. The path then shifts by (-15,
    // -35), so its corner lands at (25, 25) and the margin leaves room for the pen's width.
    const QRectF rect = bounds.adjusted(-kSampleMargin, -kSampleMargin, kSampleMargin, kSampleMargin);
    QImage image(rect.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is saved.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(stroke->pen());
        painter.drawPath(path.translated(kSampleMargin - bounds.left(), kSampleMargin - bounds.top()));
    }

    const QString folder = strokeSampleFolder(label);
    QDir().mkpath(folder);
    // The parts are joined without a separator, so the folder string must end in one. The time in
    // milliseconds keeps successive samples apart.
    image.save(folder + strokeSampleFileName(QDateTime::currentMSecsSinceEpoch()), "PNG");
}

} // namespace VX
