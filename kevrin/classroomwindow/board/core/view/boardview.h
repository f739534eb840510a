#pragma once

#include "kevrin/classroomwindow/board/sync/boardsyncevents.h"

#include <QByteArray>
#include <QColor>
#include <QFutureWatcher>
#include <QGraphicsView>
#include <QImage>
#include <QList>

namespace VX {

class BoardEventHandler;
class BoardScene;
class PenEvent;
struct GraphWritingWriteEvent;

// A position on a board page: the page, and x and y from the page's top-left corner.
struct BoardPagePoint {
    qint16 page = 0;
    double x = 0;
    double y = 0;
};

// Shows one board. It owns the board's scene, forwards what the program asks of the board
// to it, and gives the page geometry that the layers place content by.
class BoardView : public QGraphicsView {
    Q_OBJECT
public:
    // A pass-through view lets the mouse through to the widgets below while no tool is on.
    BoardView(bool passThrough, const QColor& background, QWidget* parent = nullptr);
    ~BoardView() override;

    quint16 boardId() const { return m_boardId; }
    // Also the id the board's records carry; the view becomes known to the board view
    // manager under it. Ids run to 65535: an ink record's signed field holds the same bits.
    void setBoardId(quint16 id);
    BoardScene* boardScene() const { return m_scene; }
    BoardEventHandler* eventHandler() const { return m_handler; }
    int toolMode() const;

    void setSceneSize(const QSize& size);
    // A ratio of about 0 stands for 16:9; the scene fits its layers again.
    void setPageLayout(int pageCount, double ratio);
    int pageCount() const { return m_pageCount; }
    double pageRatio() const { return m_pageRatio; }

    int scrollPosition() const;
    // Negative positions are ignored.
    void setScrollPosition(int position);
    int horizontalScrollPosition() const;
    QPoint scrollPoint() const;
    QRect visibleRect() const;
    QSize viewSize() const { return size(); }

    void setToolMode(int mode);
    bool isOperable() const { return m_operable; }
    bool isPenOperable() const { return m_penOperable; }

    virtual void setOperable(bool operable);
    virtual void setPenOperable(bool operable);
    virtual bool isReady() const;
    virtual QPointF pageToScene(const BoardPagePoint& point) const = 0;
    virtual BoardPagePoint sceneToPage(const QPointF& point, int page = -1) const = 0;

    // Pen input: moves and hovers that go nowhere are dropped; a scrolled view shifts the
    // rest by its scroll position.
    void handlePenEvent(PenEvent* event);
    // A picture from a file (also put on the clipboard; its upload id) or an http(s)
    // address (0); -1 without a scene or without a granted object id.
    int addPicture(const QString& source);
    // Audio (1) or video (2) from an http(s) URL; other types and other paths do nothing.
    bool addMediaObject(int type, const QString& url, const QString& name);
    void DoReplayPause(bool paused);
    void suspend();
    void resume();
    void notifyUploadSucceeded(int id, const QString& url);

    // Received records and the board data file, to the board's event handler.
    void handleBoardSyncEvent(BoardSyncType type, quint32 key, BoardSyncEvent* event);
    void handleGraphEvent(const QByteArray& record);
    void handleWritingWriteEvents(const QList<GraphWritingWriteEvent>& events);
    bool doLoadDataFromFile(const QString& filePath, QString* failure = nullptr);
    bool doSaveDataToFile(const QString& filePath, QString* failure = nullptr);

signals:
    void ready();
    void yOffsetChanged(int offset);
    void snapshotToBeUploaded(int id, QString icon);

public slots:
    void activate();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void tabletEvent(QTabletEvent* event) override;

    // Pages stacked vertically: page p starts at p x pageHeight. A page height of 0 puts
    // every point on page 0.
    static QPointF stackedPageToScene(const BoardPagePoint& point, int pageHeight);
    static BoardPagePoint stackedSceneToPage(const QPointF& point, int page, int pageHeight);
    // Resizes a view of stacked pages: each page takes the view's new size and the scroll
    // position keeps its place in proportion.
    void resizeStackedPages(QResizeEvent* event, int pageCount, int* pageWidth, int* pageHeight);

private:
    // Puts a member's picture file on the clipboard; a large one once decoded.
    void copyPictureToClipboard(const QString& path);

    quint16 m_boardId = 0;
    int m_pageCount = 0;
    double m_pageRatio = 0;
    bool m_operable = true;
    bool m_penOperable = true;
    const bool m_passThrough;
    BoardScene* m_scene = nullptr;
    BoardEventHandler* m_handler = nullptr;
    // A large picture's clipboard copy, decoded off the GUI thread.
    QFutureWatcher<QImage> m_clipboardPicture;
};

} // namespace VX
