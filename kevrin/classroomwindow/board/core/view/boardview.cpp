/*
 * Hosts a board scene in a graphics view and passes tool, pen, file and sync calls on to the scene
 * or to the event handler created beside it. The view holds the page layout, the board id and the
 * two operable states, and the layers read the layout back from it. Pen input is moved by the
 * scroll offset before it reaches the scene. Local pictures added to the board also go to the
 * clipboard, large ones through a background decode. The helpers at the end serve subclasses with
 * vertically stacked pages.
 */
#include "kevrin/classroomwindow/board/core/view/boardview.h"

#include "base/boardpalette.h"
#include "base/imagecap.h"
#include "kevrin/classroomwindow/board/boardscene.h"
#include "kevrin/classroomwindow/board/data/boardglobaldata.h"
#include "kevrin/classroomwindow/board/data/boardpenimagecache.h"
#include "kevrin/classroomwindow/board/handler/boardeventhandler.h"
#include "kevrin/classroomwindow/board/manager/boardviewmanager.h"
#include "kevrin/classroomwindow/board/object/dynamic/picture/pictureimageholder.h"
#include "kevrin/common/canvas/penevent.h"
#include "kevrin/model/course/pcoursemanager.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QtConcurrent>

#include <cmath>

namespace VX {

namespace {

QCursor toolCursor(int mode)
{
    BoardPenImageCache& images = BoardPenImageCache::instance();
    switch (mode) {
    case BoardScene::ToolSelect: return images.cursor(BoardPenImageCache::MouseSelect, QPoint(0, 0));
    case BoardScene::ToolEraser: return images.cursor(BoardPenImageCache::Eraser, QPoint(0, 16));
    case BoardScene::ToolPointer: return images.cursor(BoardPenImageCache::Pointer, QPoint(16, 16));
    case BoardScene::ToolText: return QCursor(Qt::IBeamCursor);
    case BoardScene::ToolShape: return QCursor(Qt::CrossCursor);
    case BoardScene::ToolWriting: {
        // The pen of the writing colour; pens 10..17 follow palette codes 1..8.
        const int code = castFromColor(BoardGlobalData::getInstance()->writingColor());
        // Code 3, for one, gives pen 10 - 1 + 3 = 12; codes outside the range show the arrow.
        if (code >= BoardColorRed && code <= BoardColorPink)
            return images.cursor(BoardPenImageCache::PenRed - BoardColorRed + code, QPoint(0, 0));
        return QCursor(Qt::ArrowCursor);
    }
    default: return QCursor(Qt::ArrowCursor);
    }
}

} // namespace

BoardView::BoardView(bool passThrough, const QColor& background, QWidget* parent)
    : QGraphicsView(parent), m_passThrough(passThrough)
{
    m_scene = new BoardScene(this);
    m_handler = new BoardEventHandler(m_scene, this);
    setScene(m_scene);
    setAcceptDrops(false);
    setRenderHint(QPainter::Antialiasing);
    setContextMenuPolicy(Qt::NoContextMenu);
    viewport()->setAttribute(Qt::WA_AcceptTouchEvents, false);
    viewport()->setAttribute(Qt::WA_TouchPadAcceptSingleTouchEvents, false);
    connect(&m_clipboardPicture, &QFutureWatcher<QImage>::finished, this, [this] {
        const QImage image = m_clipboardPicture.result();
        if (!image.isNull())
            QGuiApplication::clipboard()->setImage(image);
    });

    QString color;
    // Only transparent is used as passed; any other background is replaced by the dark or light
    // colour that the current course's info selects, so a course must exist by then.
    if (background == QColor(Qt::transparent))
        color = QStringLiteral("transparent");
    else
        color = PCourseManager::getInstance()->getCurrentCourse()->getInfo().board != 0 ? QStringLiteral("#3E3E3E")
                                                                                      : QStringLiteral("#F6F6F6");
    setStyleSheet(QStringLiteral("QGraphicsView{ border:none; background-color:%1 }").arg(color));

    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &BoardView::yOffsetChanged);
}

BoardView::~BoardView() { BoardViewManager::getInstance()->unregisterView(this); }

// The view leaves the manager under its old id and comes back only when it and the handler both
// carry the new one.
void BoardView::setBoardId(quint16 id)
{
    BoardViewManager* manager = BoardViewManager::getInstance();
    manager->unregisterView(this);
    m_boardId = id;
    m_handler->setBoardId(id);
    manager->registerView(this);
}

int BoardView::toolMode() const { return m_scene ? m_scene->toolMode() : 0; }

void BoardView::setSceneSize(const QSize& size)
{
    if (m_scene)
        m_scene->setSceneRect(0, 0, size.width(), size.height());
}

void BoardView::setPageLayout(int pageCount, double ratio)
{
    m_pageCount = pageCount;
    // The fallback keeps the ratio off zero, as the layers refuse to rescale with a zero ratio.
    // Both values are stored before fit(), since the layers read them from the view.
    m_pageRatio = std::abs(ratio) <= 1e-12 ? 16.0 / 9.0 : ratio;
    if (m_scene)
        m_scene->fit();
}

int BoardView::scrollPosition() const { return verticalScrollBar() ? verticalScrollBar()->sliderPosition() : 0; }

void BoardView::setScrollPosition(int position)
{
    if (position >= 0 && verticalScrollBar())
        verticalScrollBar()->setValue(position);
}

int BoardView::horizontalScrollPosition() const
{
    return horizontalScrollBar() ? horizontalScrollBar()->sliderPosition() : 0;
}

QPoint BoardView::scrollPoint() const { return QPoint(horizontalScrollPosition(), scrollPosition()); }

QRect BoardView::visibleRect() const { return QRect(scrollPoint(), size()); }

void BoardView::setToolMode(int mode)
{
    if (m_scene)
        m_scene->setToolMode(mode);
    // The viewport, not the view, lies under the mouse, so cursor and tracking have to be set on
    // it.
    viewport()->setCursor(toolCursor(mode));
    const bool pointer = mode == BoardScene::ToolPointer;
    setMouseTracking(pointer);
    if (pointer)
        viewport()->setMouseTracking(true);
    // Without a tool, clicks fall through to whatever widget lies below.
    if (m_passThrough)
        setAttribute(Qt::WA_TransparentForMouseEvents, mode == BoardScene::ToolNone);
}

void BoardView::setOperable(bool operable)
{
    m_operable = operable;
    if (m_scene)
        m_scene->setOperable(operable);
    horizontalScrollBar()->setEnabled(operable);
    verticalScrollBar()->setEnabled(operable);
}

void BoardView::setPenOperable(bool operable)
{
    m_penOperable = operable;
    if (m_scene)
        m_scene->setPenOperable(operable);
}

bool BoardView::isReady() const { return true; }

void BoardView::handlePenEvent(PenEvent* event)
{
    if (!event || !m_scene || !event->isEffective())
        return;
    const QPoint scroll = scrollPoint();
    if (scroll.isNull()) {
        m_scene->handlePenEvent(event);
        return;
    }
    // The copy lives only for this call, so receivers must not keep its address.
    PenEvent shifted = event->shifted(scroll.x(), scroll.y());
    m_scene->handlePenEvent(&shifted);
}

int BoardView::addPicture(const QString& source)
{
    setFocus(Qt::OtherFocusReason);
    if (!m_scene)
        return -1;
    if (!isWebAddress(source))
        copyPictureToClipboard(source);
    return m_scene->addPicture(source);
}

void BoardView::copyPictureToClipboard(const QString& path)
{
    const QSize shown = readImageShownSize(path);
    // Widened to 64 bits before multiplying: 50000 by 50000 is 2500000000 pixels, more than an int
    // holds.
    if (qint64(shown.width()) * shown.height() <= PictureImageHolder::LargePixels) {
        const QImage image = readImageWithinCap(path);
        if (!image.isNull())
            QGuiApplication::clipboard()->setImage(image);
        return;
    }
    // A large one is decoded off the GUI thread, no larger than the screen.
    const QScreen* screen = this->screen();
    // In physical pixels: 1280 by 720 at a ratio of 1.5 makes 1920 by 1080. Without a screen the
    // size is invalid.
    const QSize bound = screen ? screen->size() * screen->devicePixelRatio() : QSize();
    // Path and bound are captured by value because the worker can outlive this call. A second
    // large picture replaces the watched future, so an unfinished first one no longer reaches the
    // clipboard.
    m_clipboardPicture.setFuture(
        QtConcurrent::run([path, bound] { return readImageWithinCap(path, QByteArray(), nullptr, bound); }));
}

bool BoardView::addMediaObject(int type, const QString& url, const QString& name)
{
    return m_scene && m_scene->createMediaObject(type, url, name);
}

void BoardView::DoReplayPause(bool paused)
{
    if (m_scene)
        m_scene->DoReplayPause(paused);
}

void BoardView::activate()
{
    if (m_scene)
        m_scene->activate();
}

void BoardView::suspend()
{
    if (m_scene)
        m_scene->suspend();
}

void BoardView::resume()
{
    if (m_scene)
        m_scene->resume();
}

void BoardView::notifyUploadSucceeded(int id, const QString& url)
{
    if (m_scene)
        m_scene->notifyUploadSucceeded(id, url);
}

void BoardView::handleBoardSyncEvent(BoardSyncType type, quint32 key, BoardSyncEvent* event)
{
    m_handler->handleBoardSyncEvent(type, key, event);
}

void BoardView::handleGraphEvent(const QByteArray& record) { m_handler->handleGraphEvent(record); }

void BoardView::handleWritingWriteEvents(const QList<GraphWritingWriteEvent>& events)
{
    m_handler->handleWritingWriteEvents(events, true);
}

bool BoardView::doLoadDataFromFile(const QString& filePath, QString* failure)
{
    return m_handler->doLoadDataFromFile(filePath, failure);
}

bool BoardView::doSaveDataToFile(const QString& filePath, QString* failure)
{
    return m_handler->doSaveDataToFile(filePath, failure);
}

void BoardView::mousePressEvent(QMouseEvent* event)
{
    QGraphicsView::mousePressEvent(event);
    // The scene may have ignored the press; accepting it keeps it from going on to the parent
    // widget.
    event->accept();
}

void BoardView::mouseReleaseEvent(QMouseEvent* event)
{
    QGraphicsView::mouseReleaseEvent(event);
    event->accept();
}

void BoardView::keyPressEvent(QKeyEvent* event)
{
    // Either permission is enough to let keys reach the scene. Otherwise QWidget's handler ignores
    // the key, and Qt offers it to the parent.
    if (m_operable || m_penOperable)
        QGraphicsView::keyPressEvent(event);
    else
        QWidget::keyPressEvent(event);
}

void BoardView::keyReleaseEvent(QKeyEvent* event)
{
    if (m_operable || m_penOperable)
        QGraphicsView::keyReleaseEvent(event);
    else
        QWidget::keyReleaseEvent(event);
}

void BoardView::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    if (m_scene)
        m_scene->setSceneRect(rect());
}

// QWidget's version ignores the event, upon which Qt can deliver the pen as mouse events.
void BoardView::tabletEvent(QTabletEvent* event) { QWidget::tabletEvent(event); }

QPointF BoardView::stackedPageToScene(const BoardPagePoint& point, int pageHeight)
{
    return QPointF(point.x, double(point.page) * pageHeight + point.y);
}

BoardPagePoint BoardView::stackedSceneToPage(const QPointF& point, int page, int pageHeight)
{
    BoardPagePoint result;
    // Page -1 asks for the page under the point: y 1430 with pages 700 high gives page 2 and y 30.
    // A given page is used as it is, so the resulting y may then lie outside that page.
    if (page == -1)
        page = pageHeight > 0 ? int(point.y() / pageHeight) : 0;
    result.page = qint16(page);
    result.x = point.x();
    result.y = point.y() - double(page) * pageHeight;
    return result;
}

void BoardView::resizeStackedPages(QResizeEvent* event, int pageCount, int* pageWidth, int* pageHeight)
{
    // Total and scroll position are taken before the base handler and the new sizes can change
    // them.
    const double oldTotal = double(pageCount) * *pageHeight;
    const int oldScroll = scrollPosition();
    QGraphicsView::resizeEvent(event);
    *pageWidth = event->size().width();
    *pageHeight = event->size().height();
    const double newTotal = double(pageCount) * *pageHeight;
    if (m_scene)
        m_scene->setSceneRect(0, 0, *pageWidth, newTotal);
    // Keeps the same share of the board in view: four pages growing from 500 to 600 take scroll
    // 1000 to 1000 * 2400 / 2000 = 1200. The scene rectangle is set first, as it determines the
    // range that clamps the position.
    if (oldTotal != 0)
        setScrollPosition(qRound(oldScroll * newTotal / oldTotal));
}

} // namespace VX
