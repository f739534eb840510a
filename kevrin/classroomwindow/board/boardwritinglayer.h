#pragma once

#include "kevrin/classroomwindow/board/core/boardwritingdata.h"
#include "kevrin/classroomwindow/board/core/iboardmouseeventhandler.h"
#include "kevrin/classroomwindow/board/core/iboardpeneventhandler.h"
#include "kevrin/classroomwindow/board/core/layer/boardlayer.h"

#include <QHash>
#include <QPainterPath>
#include <QPointer>
#include <QSet>

#include <memory>

class QTimer;

namespace VX {

class BoardAbstractWritingUnit;
class BoardPlainWritingUnit;
class BoardScene;
class BoardSmoothWritingUnit;
class BoardWritingCanvas;
class StrokeRecognizer;

// The ink of one board. Local mouse and pen input become strokes, each announced segment by
// segment (writed), at its end (sigWriteFinished) and when erased (erased); received segments
// are drawn into the writer's stroke. A stroke whose pointer rests is offered to the shape
// recogniser and may give way to a shape or a sticker.
class BoardWritingLayer : public BoardLayer, public IBoardPenEventHandler, public IBoardMouseEventHandler {
    Q_OBJECT
public:
    explicit BoardWritingLayer(BoardScene* scene);
    ~BoardWritingLayer() override;

    void fitToScene() override;
    void setOperable(bool operable) override;
    void setPenOperable(bool operable) override;
    // Takes the stroke off the board; true when there was one. Its late segments are dropped.
    bool removeItem(qint64 uniqueId, bool silent) override;

    void handlePenEvent(PenEvent* event) override;
    void mouseMove(QGraphicsSceneMouseEvent* event) override;
    void mousePress(QGraphicsSceneMouseEvent* event) override;
    void mouseRelease(QGraphicsSceneMouseEvent* event) override;

    // The stroke eraser: erases the strokes the member may change under the 25 x 25 square
    // below and to the right of the point.
    void eraseAt(const QPointF& scenePoint);
    // In sampling mode, the current stroke as a picture on the desktop.
    void saveStrokeSample();

    BoardWritingCanvas* canvas() const;
    BoardAbstractWritingUnit* unit(qint64 uniqueId) const;
    int unitCount() const { return m_units.size(); }
    bool wasErased(qint64 uniqueId) const { return m_erasedIds.contains(uniqueId); }
    // The rest timer while recognition is on, else null.
    QTimer* recognitionTimer() const { return m_recognitionTimer; }

    static constexpr int kRestInterval = 300;
    static constexpr int kSampleRestInterval = 1000;
    static constexpr double kPenDownWidth = 2.0;
    static constexpr double kSampleMargin = 25.0;
    static constexpr double kEraserSize = 25.0;

    Q_INVOKABLE void drawRemoteSegment(const BoardWritingData& data);
    Q_INVOKABLE void showCanvas();
    // Ends the local stroke without announcing its end.
    Q_INVOKABLE void abortStroke();

signals:
    void erased(qlonglong uniqueId);
    void writed(BoardWritingData data);
    void sigWriteFinished(qlonglong uniqueId);

public:
    Q_INVOKABLE void createCanvas();
    Q_INVOKABLE void createRecognizedObject();
    Q_INVOKABLE void buildSmoothWritingUnit(QPainterPath path);

private:
    void enableRecognition();
    void disableRecognition();
    void restartRecognition();
    void stopRecognition();
    void addUnit(BoardAbstractWritingUnit* unit);
    // The stroke being drawn and its path in layer units: the pen's, else the mouse's.
    BoardAbstractWritingUnit* currentStroke(QPainterPath* path) const;

    QSet<qint64> m_erasedIds;
    QTimer* m_recognitionTimer = nullptr;
    std::unique_ptr<StrokeRecognizer> m_recognizer;
    QPointer<BoardWritingCanvas> m_canvas;
    QPointer<BoardPlainWritingUnit> m_penUnit;
    QPointer<BoardSmoothWritingUnit> m_mouseUnit;
    QHash<qint64, QPointer<BoardAbstractWritingUnit>> m_units;
};

} // namespace VX
