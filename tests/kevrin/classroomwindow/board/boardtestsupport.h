#pragma once

// Shared by the board tests: stand-ins for the layers and indicators that plug into the
// scene's seam, a small layer object, and event helpers.

#include "kevrin/classroomwindow/board/boardscene.h"
#include "kevrin/classroomwindow/board/core/iboardmouseeventhandler.h"
#include "kevrin/classroomwindow/board/core/iboardpeneventhandler.h"
#include "kevrin/classroomwindow/board/core/iboarduploadnotifier.h"
#include "kevrin/classroomwindow/board/core/layer/boardlayer.h"
#include "kevrin/classroomwindow/board/core/layer/boardlayerobject.h"
#include "kevrin/classroomwindow/board/object/boardobjectlayer.h"
#include "kevrin/classroomwindow/board/object/boardrectangularboundingbox.h"
#include "kevrin/classroomwindow/board/object/boardstandardobject.h"
#include "kevrin/classroomwindow/board/writing/boardabstractwritingunit.h"
#include "kevrin/common/canvas/penevent.h"

#include "kevrin/room/basecmd.h"

#include <QCoreApplication>
#include <QGraphicsSceneMouseEvent>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QPainter>
#include <QStringList>

namespace BoardTest {

// A layer that takes the mouse and the pen and records what the scene asks of it, with
// the operations and signals of the writing and multimedia layers.
class StandInLayer : public VX::BoardLayer, public VX::IBoardMouseEventHandler, public VX::IBoardPenEventHandler {
    Q_OBJECT
public:
    StandInLayer(bool scaled, QGraphicsScene* scene) : VX::BoardLayer(scaled, scene) {}

    // Set by showCanvas and cleared by abortStroke; mouse and pen events leave it alone, so it
    // tells which of those two calls came last.
    bool writing = false;
    // One text per call in order of arrival, arguments included, so comparing the list checks
    // order and values at once. Pen events, drawn segments and removals go to their own lists
    // instead.
    QStringList calls;
    QList<BoardWritingData> drawn;
    QList<int> penActions;
    QList<QLineF> penLines;
    // Ids in the order removeItem was asked for them, kept also when no unit had the id or the
    // removal was silent.
    QList<qint64> removed;
    // With buildUnits, received segments become smooth writing units, one per stroke.
    bool buildUnits = false;
    // Guarded pointers, because a unit can be deleted by something other than removeItem; its
    // entry then reads null while the key stays in the hash.
    QHash<qint64, QPointer<VX::BoardSmoothWritingUnit>> units;

    void mouseMove(QGraphicsSceneMouseEvent* event) override { calls << QStringLiteral("move %1").arg(pos(event)); }
    void mousePress(QGraphicsSceneMouseEvent* event) override { calls << QStringLiteral("press %1").arg(pos(event)); }
    void mouseRelease(QGraphicsSceneMouseEvent* event) override
    {
        calls << QStringLiteral("release %1").arg(pos(event));
    }
    void handlePenEvent(VX::PenEvent* event) override
    {
        // Both lists grow together, so the same index in penActions and penLines belongs to one
        // event.
        penActions << event->action();
        penLines << event->line();
    }
    void suspend() override { calls << QStringLiteral("suspend"); }
    void resume() override { calls << QStringLiteral("resume"); }
    void setOperable(bool operable) override { calls << QStringLiteral("operable %1").arg(operable); }
    void setPenOperable(bool operable) override { calls << QStringLiteral("pen operable %1").arg(operable); }
    bool removeItem(qint64 id, bool silent) override
    {
        removed << id;
        // For an unknown id take() returns a null pointer, and deleting null does nothing, so the
        // call still succeeds and still counts as a removal.
        delete units.take(id).data();
        // Listeners that pass erasures on must not hear of a silent one.
        if (!silent)
            emit erased(id);
        return true;
    }

    // Invokable methods can be called by name through the meta-object, by code that knows just the
    // base layer. For such a caller a rename here shows up at run time, not when compiling.
    Q_INVOKABLE void showCanvas()
    {
        writing = true;
        calls << QStringLiteral("showCanvas");
    }
    Q_INVOKABLE void abortStroke()
    {
        writing = false;
        calls << QStringLiteral("abortStroke");
    }
    Q_INVOKABLE void drawRemoteSegment(const BoardWritingData& data)
    {
        drawn << data;
        if (buildUnits)
            addToUnit(data);
    }
    // A local stroke as the writing layer makes one: each segment announced (and, with
    // buildUnits, drawn into the stroke's unit), then the stroke's end.
    void drawLocalStroke(qint32 unitId, quint32 userId, const QList<QPointF>& points)
    {
        // A segment needs two points: three points announce two segments, while one point or none
        // announces no segment, yet the end of the stroke is still signalled.
        for (int i = 1; i < points.size(); ++i) {
            BoardWritingData data;
            data.flags = BoardWritingData::Smooth;
            data.width = 4;
            data.color = QColor(QStringLiteral("#3381FF"));
            data.unitId = unitId;
            data.userId = userId;
            data.from = points.at(i - 1);
            data.to = points.at(i);
            // Announced before the unit is drawn, so a directly connected slot runs while the unit
            // still lacks this segment.
            emit writed(data);
            if (buildUnits)
                addToUnit(data);
        }
        emit sigWriteFinished(VX::strokeUniqueId(unitId, userId));
    }
    Q_INVOKABLE void activate() { calls << QStringLiteral("activate"); }
    Q_INVOKABLE void setReplayPaused(bool paused) { calls << QStringLiteral("paused %1").arg(paused); }

signals:
    void erased(qlonglong uniqueId);
    void writed(BoardWritingData data);
    void sigWriteFinished(qlonglong uniqueId);

private:
    void addToUnit(const BoardWritingData& data)
    {
        // A reference into the hash: a new stroke gets a null entry that is filled in place below.
        // A unit deleted elsewhere reads null too, so its next segment starts a fresh one.
        QPointer<VX::BoardSmoothWritingUnit>& unit = units[data.uniqueId()];
        if (!unit) {
            // Width and colour are taken from the segment that creates the unit; later segments
            // add points and nothing else.
            unit = new VX::BoardSmoothWritingUnit(data.width, data.color, data.unitId, data.userId, this);
            unit->show();
        }
        // Segments carry scene pixels, but the unit lives in the layer's coordinates, which differ
        // from them on a scaled layer.
        unit->addSegment(mapFromScene(data.from), mapFromScene(data.to));
    }
    static QString pos(QGraphicsSceneMouseEvent* event)
    {
        // Numbers keep their short form, so a press at (10, 20.5) is logged as "press 10,20.5".
        return QStringLiteral("%1,%2").arg(event->scenePos().x()).arg(event->scenePos().y());
    }
};

// An indicator or band: takes the mouse and the pen, moves with showAt.
class StandInIndicator : public VX::BoardLayerObject,
                         public VX::IBoardMouseEventHandler,
                         public VX::IBoardPenEventHandler {
    Q_OBJECT
public:
    StandInIndicator(int kind, VX::BoardLayer* layer) : VX::BoardLayerObject(false, layer), kind(kind) {}

    // The number given by the factory: the selection factory passes on the kind the scene asks
    // for, the other three pass 0.
    const int kind;
    QStringList calls;
    QList<int> penActions;
    // Stays -1 until showAt is called, which keeps "never shown" apart from code 0.
    int colorCode = -1;

    QRectF objectRect() const override { return QRectF(0, 0, 10, 10); }
    void paintObject(QPainter*) override {}
    void mouseMove(QGraphicsSceneMouseEvent*) override { calls << QStringLiteral("move"); }
    void mousePress(QGraphicsSceneMouseEvent*) override { calls << QStringLiteral("press"); }
    void mouseRelease(QGraphicsSceneMouseEvent*) override { calls << QStringLiteral("release"); }
    void handlePenEvent(VX::PenEvent* event) override { penActions << event->action(); }

    Q_INVOKABLE void showAt(int code, const QPointF& point)
    {
        colorCode = code;
        // setPos takes the parent's coordinates; no mapping is done here.
        setPos(point);
        show();
    }
};

// A plain item on a layer with a fixed box; counts what the scene tells it.
class TestObject : public VX::BoardLayerObject {
    Q_OBJECT
public:
    TestObject(const QRectF& box, bool viewportManaged, VX::BoardLayer* layer)
        : VX::BoardLayerObject(viewportManaged, layer), box(box)
    {
    }

    QRectF box;
    int entered = 0;
    int left = 0;
    int removed = 0;
    // Lists and not counters, so a test can tell which scene was entered or left, and in what
    // order.
    QList<QGraphicsScene*> enteredScenes;
    QList<QGraphicsScene*> leftScenes;

    QRectF objectRect() const override { return box; }
    void onEnterScene(QGraphicsScene* scene) override { enteredScenes << scene; }
    void onLeaveScene(QGraphicsScene* scene) override { leftScenes << scene; }
    void paintObject(QPainter* painter) override { painter->fillRect(box, Qt::darkCyan); }
    void enterViewport() override { ++entered; }
    void leaveViewport() override { ++left; }
    // Counts without leaving the layer or deleting itself, so the object and its counters can
    // still be read afterwards.
    void removeFromLayer() override { ++removed; }
};

// A standard object of a fixed rectangle with a rectangular box.
class TestStandardObject : public VX::BoardStandardObject {
    Q_OBJECT
public:
    TestStandardObject(const QRectF& box, VX::BoardLayer* layer, quint16 id = 0, int handles = 8)
        : VX::BoardStandardObject(false, layer), box(box), handles(handles)
    {
        setObjectId(id);
    }

    QRectF box;
    const int handles;

    QRectF objectRect() const override { return box; }
    void paintObject(QPainter* painter) override { painter->fillRect(box, Qt::darkCyan); }
    VX::BoardBoundingBox* createBoundingBox() override
    {
        // Makes a new box per call and keeps no pointer to it.
        return new VX::BoardRectangularBoundingBox(handles, this);
    }
};

// A picture-like object waiting for its upload.
class TestNotifier : public VX::BoardLayerObject, public VX::IBoardUploadNotifier {
    Q_OBJECT
public:
    explicit TestNotifier(VX::BoardLayer* layer = nullptr) : VX::BoardLayerObject(false, layer) {}

    QStringList urls;
    int removed = 0;

    QRectF objectRect() const override { return QRectF(0, 0, 4, 4); }
    void paintObject(QPainter*) override {}
    void removeFromLayer() override { ++removed; }
    int uploadId() const override { return m_uploadId; }
    void setUploadId(int id) override { m_uploadId = id; }
    // Appends, so a notification delivered twice shows as two entries.
    void uploadSucceeded(const QString& url) override { urls << url; }

private:
    int m_uploadId = -1;
};

// Installs stand-ins in the slots of the scene for as long as it lives: the multimedia layer
// always, the writing layer and the indicators unless the board's own are wanted.
struct FullSeam {
    // The scene class holds the address of this member. Copying is deleted because a copy's
    // destructor would clear the registration while the first object is still in use.
    VX::BoardSceneSeam seam;
    explicit FullSeam(bool standInIndicators = true, bool standInWriting = true)
    {
        // An empty slot leaves the scene to make its own part.
        if (standInWriting)
            seam.makeWritingLayer = [](VX::BoardScene* s) { return new StandInLayer(true, s); };
        seam.makeMultimediaLayer = [](VX::BoardScene* s) { return new StandInLayer(true, s); };
        if (standInIndicators) {
            seam.makePenIndicator = [](VX::BoardLayer* l) { return new StandInIndicator(0, l); };
            seam.makeMouseIndicator = [](VX::BoardLayer* l) { return new StandInIndicator(0, l); };
            seam.makeWritingIndicator = [](quint32, VX::BoardLayer* l) { return new StandInIndicator(0, l); };
            seam.makeSelectionIndicator = [](int kind, VX::BoardLayer* l) { return new StandInIndicator(kind, l); };
        }
        VX::BoardScene::setSeam(&seam);
    }
    // Sets null and does not restore an earlier seam, so two of these must not be alive at once.
    ~FullSeam() { VX::BoardScene::setSeam(nullptr); }
    FullSeam(const FullSeam&) = delete;
    FullSeam& operator=(const FullSeam&) = delete;
};

// A segment as the writing layer announces it, in scene pixels.
inline BoardWritingData segmentOf(QPointF from, QPointF to, qint32 unitId, quint32 userId,
                                  quint8 flags = BoardWritingData::Smooth, double width = 4,
                                  const QColor& color = QColor(QStringLiteral("#3381FF")))
{
    // The defaults match what drawLocalStroke fills in, so for the same points and ids both give
    // the same segment.
    BoardWritingData data;
    data.flags = flags;
    data.width = width;
    data.color = color;
    data.unitId = unitId;
    data.userId = userId;
    data.from = from;
    data.to = to;
    return data;
}

inline StandInLayer* standIn(VX::BoardLayer* layer) { return qobject_cast<StandInLayer*>(layer); }
inline StandInIndicator* standIn(VX::BoardLayerObject* object) { return qobject_cast<StandInIndicator*>(object); }

// A mouse event as the scene receives it from the viewport of its view.
inline void sendMouse(QGraphicsScene* scene, QWidget* viewport, QEvent::Type type, const QPointF& at,
                      const QPointF& last, Qt::MouseButton button = Qt::LeftButton,
                      Qt::MouseButtons buttons = Qt::LeftButton)
{
    // Goes straight to the scene, past the view's mapping and tool handling, so both points must
    // already be scene coordinates. A release needs Qt::NoButton for `buttons`, as the default
    // says the left button is still held.
    QGraphicsSceneMouseEvent event(type);
    event.setWidget(viewport);
    event.setScenePos(at);
    event.setLastScenePos(last);
    event.setButton(button);
    event.setButtons(buttons);
    // The previous point also serves as the place where the button went down, so in a drag of
    // several moves it changes with each event.
    event.setButtonDownScenePos(button, last);
    QCoreApplication::sendEvent(scene, &event);
}

} // namespace BoardTest
