#pragma once

#include "base/logratelimiter.h"
#include "kevrin/classroomwindow/board/core/boardwritingdata.h"

#include <QGraphicsScene>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QVariant>

#include <functional>

namespace VX {

class BoardBoundingLayer;
class BoardIndicatorLayer;
class BoardLayer;
class BoardLayerObject;
class BoardObjectLayer;
class BoardScene;
class BoardStandardObject;
class BoardView;
class IBoardMouseEventHandler;
class IBoardUploadNotifier;
class PenEvent;
struct GraphWritingWriteEvent;

// Where tests put stand-ins for the layers and indicators before they make a board: the
// writing and multimedia layers, the pen, mouse and writing indicators and the selection
// band. An empty slot gives the board's own layer or indicator; a multimedia slot that
// gives null leaves the board without that layer.
struct BoardSceneSeam {
    std::function<BoardLayer*(BoardScene* scene)> makeWritingLayer;
    std::function<BoardLayer*(BoardScene* scene)> makeMultimediaLayer;
    std::function<BoardLayerObject*(BoardLayer* indicatorLayer)> makePenIndicator;
    std::function<BoardLayerObject*(BoardLayer* boundingLayer)> makeMouseIndicator;
    std::function<BoardLayerObject*(quint32 uid, BoardLayer* indicatorLayer)> makeWritingIndicator;
    std::function<BoardLayerObject*(int kind, BoardLayer* boundingLayer)> makeSelectionIndicator;
};

// The scene of one board: its layers and indicators, the routing of mouse, keys and pen
// to the active tool, the remote pointer and ink, and the tracking of what lies in view.
class BoardScene : public QGraphicsScene {
    Q_OBJECT
public:
    enum ToolMode {
        ToolNone = 0,
        ToolSelect = 1,
        ToolEraser = 2,
        ToolPointer = 3,
        ToolText = 11,
        ToolShape = 12,
        ToolWriting = 13,
    };

    // For log lines only.
    struct ItemInfo {
        ItemInfo(qint64 uniqueId, int type);
        QString text() const;

        qint64 unitId = 0;
        qint64 userId = 0;
        qint64 uniqueId = 0;
        int type = 0;
        QVariant data;
    };

    explicit BoardScene(BoardView* view);
    ~BoardScene() override;

    static void setSeam(const BoardSceneSeam* seam);
    static BoardLayerObject* makeSelectionIndicator(int kind, BoardLayer* boundingLayer);

    void setToolMode(int mode);
    int toolMode() const { return m_toolMode; }
    // True while the writing layer is drawing with the mouse (tool mode 13).
    bool isWritingMode() const { return m_writingMode; }
    IBoardMouseEventHandler* mouseHandler() const;

    void setOperable(bool operable);
    void setPenOperable(bool operable);
    void suspend();
    void resume();
    void DoReplayPause(bool paused);

    // Audio (1) or video (2) from an http(s) URL, placed in view and announced; false when nothing
    // was made (another type, a refused path, no granted object id).
    bool createMediaObject(int type, const QString& path, const QString& name);
    // A picture from a file (its upload id) or an address (0); -1 when nothing was made.
    int addPicture(const QString& source);
    int registerUploadNotifier(IBoardUploadNotifier* notifier);
    // A notifier on its way out is no longer reached through its id.
    static void unregisterUploadNotifier(int id, IBoardUploadNotifier* notifier);
    void notifyUploadSucceeded(int id, const QString& url);
    void removeObject(BoardLayerObject* object);
    // Off the board with its frame, without announcing it.
    void destroyObject(BoardStandardObject* object);
    void addRecognizedObject(BoardStandardObject* object);
    void doAddItem(const ItemInfo& info);
    void doRemoveItem(const ItemInfo& info);

    // One received ink segment; a live one also moves its writer's indicator.
    void drawRemoteSegment(const GraphWritingWriteEvent& segment, bool showIndicator);
    bool eraseWriting(qlonglong uniqueId, bool silent);
    void showMouseIndicator();
    void hideMouseIndicator();
    void moveMouseIndicator(const QPointF& point);
    void handlePenEvent(PenEvent* event);
    // A viewport-managed object became visible: tell it when it lies in view.
    void checkObjectInViewport(BoardLayerObject* object);

    BoardObjectLayer* objectLayer() const { return m_objectLayer; }
    BoardLayer* writingLayer() const { return m_writingLayer; }
    BoardBoundingLayer* boundingLayer() const { return m_boundingLayer; }
    BoardIndicatorLayer* indicatorLayer() const { return m_indicatorLayer; }
    BoardLayer* multimediaLayer() const { return m_multimediaLayer; }
    BoardLayerObject* penIndicator() const;
    BoardLayerObject* mouseIndicator() const;
    BoardLayerObject* writingIndicator(quint32 uid) const;
    QList<BoardLayer*> layers() const { return m_allLayers; }
    BoardView* boardView() const;
    QRectF selectedItemsRect() const;
    // Delay before the multimedia layer is activated; tests shorten it.
    void setActivateDelay(int ms) { m_activateDelayMs = ms; }

signals:
    void elementAdded(BoardStandardObject* element);
    void elementRemoved(BoardStandardObject* element);
    void pointerShow();
    void pointerHide();
    void pointerMove(QPointF point);
    void writingErased(qlonglong uniqueId);
    void writingWrited(BoardWritingData data);
    void sigWriteFinished(qlonglong uniqueId);
    void sigUndoRequested(bool on);

public slots:
    void fit();
    void clean();
    void activate();
    void prepareUploadingSnapshot(QString icon);

private slots:
    void onViewportChanged();

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    void wheelEvent(QGraphicsSceneWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void helpEvent(QGraphicsSceneHelpEvent* event) override;

private:
    void addLayer(BoardLayer* layer, qreal z, bool fitted);
    void setMouseHandler(IBoardMouseEventHandler* handler);
    void setWritingMode(bool on);
    bool isEditingText() const;
    bool pressHitsObject(const QPointF& scenePos) const;
    bool pressOnMedia(const QPointF& scenePos) const;
    QRectF visibleRect() const;
    void dropSegment(int page);
    // Gives a new object of the local member its id and creator and announces it; false,
    // and the object gone, when the room has granted no id for it.
    bool announceNewObject(BoardStandardObject* object);

    int m_toolMode = ToolNone;
    bool m_writingMode = false;
    QPointer<BoardLayerObject> m_penIndicator;
    QPointer<BoardLayerObject> m_mouseIndicator;
    // The handler and, when it is an object, a guard that forgets it once it is gone.
    IBoardMouseEventHandler* m_mouseHandler = nullptr;
    QPointer<QObject> m_mouseHandlerObject;
    bool m_mouseHandlerIsObject = false;
    QHash<quint32, QPointer<BoardLayerObject>> m_writingIndicators;
    BoardObjectLayer* m_objectLayer = nullptr;
    BoardLayer* m_writingLayer = nullptr;
    BoardBoundingLayer* m_boundingLayer = nullptr;
    BoardIndicatorLayer* m_indicatorLayer = nullptr;
    BoardLayer* m_multimediaLayer = nullptr;
    QList<BoardLayer*> m_allLayers;
    QList<BoardLayer*> m_fittedLayers;
    // Keyed by address; an entry counts only while its guard still holds that object.
    QHash<BoardLayerObject*, QPointer<BoardLayerObject>> m_visibleObjects;
    int m_activateDelayMs = 1000;
    LogRateLimiter m_dropLog;
};

} // namespace VX
