/*
 * Grabs the whole virtual desktop once, then covers it with a dimmed copy on which the user picks
 * a rectangle; the result is cut from the undimmed copy. Before a press, mouse moves look up the X
 * window under the pointer and highlight it. A left press creates the region widget,
 * cursorPosChange stretches it while the button is down, and the release keeps it or gives it the
 * highlighted window's rectangle, then shows the two buttons. Confirming emits the cut and closes.
 * m_selecting is true between press and release.
 */
#include "kevrin/classroomwindow/canvas/screenshot/oescreenshot.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "kevrin/classroomwindow/canvas/screenshot/oeamplifier.h"
#include "kevrin/classroomwindow/canvas/screenshot/oerect.h"
#include "kevrin/classroomwindow/canvas/screenshot/oescale.h"
#include "kevrin/classroomwindow/canvas/screenshot/oescreen.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kButtonGap = 10;

// xcb allocates replies with malloc and leaves them to the caller, so they go back through free
// and not delete.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// A cross-hair pointer drawn once: 29 x 45 with its hot spot at (15, 23).
QCursor toolCursor()
{
    QPixmap picture(29, 45);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setPen(QPen(QColor(0, 175, 255), 2));
    painter.drawLine(15, 8, 15, 38);
    painter.drawLine(0, 23, 28, 23);
    painter.setPen(QPen(Qt::white, 1));
    painter.drawEllipse(QPoint(15, 23), 4, 4);
    painter.end();
    return QCursor(picture, 15, 23);
}

// Viewable means mapped together with its ancestors. A window can be destroyed between two
// requests; its null reply then counts as not viewable.
bool viewable(xcb_connection_t* c, xcb_window_t window)
{
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

// The window's rectangle on the root window; empty when X does not know it.
QRect rootRect(xcb_connection_t* c, xcb_window_t root, xcb_window_t window)
{
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    // Geometry gives a position relative to the parent, so the window's own (0, 0) is translated
    // to the root instead; that works at any nesting depth.
    Reply<xcb_translate_coordinates_reply_t> at(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr));
    if (!geometry || !at)
        return QRect();
    return QRect(at->dst_x, at->dst_y, geometry->width, geometry->height);
}

} // namespace

// One connection to the X server for the tool's life: the pointer's moves ask it often.
struct OEScreenshot::WindowFinder {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;

    WindowFinder()
    {
        int number = 0;
        c = xcb_connect(nullptr, &number);
        if (xcb_connection_has_error(c))
            return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < number && screens.rem; ++i)
            xcb_screen_next(&screens);
        if (screens.data)
            root = screens.data->root;
    }
    // xcb_connect returns an object even when it fails, and that one must be disconnected too.
    ~WindowFinder() { xcb_disconnect(c); }

    // The innermost mapped window under a root point: the root's children top down, skipping
    // `skip` (the overlay) and unmapped ones, then the children under the point.
    QRect windowUnder(const QPoint& point, xcb_window_t skip) const
    {
        if (xcb_connection_has_error(c) || root == XCB_WINDOW_NONE)
            return QRect();
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
        if (!tree)
            return QRect();
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        xcb_window_t top = XCB_WINDOW_NONE;
        // Stacking order is bottom first.
        for (int i = xcb_query_tree_children_length(tree.get()) - 1; i >= 0; --i) {
            const xcb_window_t window = children[i];
            // The overlay lies over the desktop, so without the skip it would be the hit at nearly
            // every point.
            if (window == skip || !viewable(c, window))
                continue;
            if (rootRect(c, root, window).contains(point)) {
                top = window;
                break;
            }
        }
        // The server names the child of current that holds the point, and the walk goes one level
        // deeper until there is none: frame, client, stop. It starts below the root because from
        // the root the server could name the overlay.
        xcb_window_t current = top;
        while (current != XCB_WINDOW_NONE) {
            Reply<xcb_translate_coordinates_reply_t> inner(xcb_translate_coordinates_reply(
                c, xcb_translate_coordinates(c, root, current, int16_t(point.x()), int16_t(point.y())), nullptr));
            if (!inner || inner->child == XCB_WINDOW_NONE || inner->child == current)
                break;
            current = inner->child;
        }
        return current != XCB_WINDOW_NONE ? rootRect(c, root, current) : QRect();
    }
};

// The picture is taken before the overlay is first shown, so the overlay is not in it. When the
// grab fails, m_amplifier and m_rect stay null, and setVisible keeps the window hidden so that no
// mouse handler meets them.
OEScreenshot::OEScreenshot()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_desktop(new QPixmap), m_dimmed(new QPixmap), m_pixels(new QImage)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setMouseTracking(true);
    setCursor(toolCursor());

    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary) {
        m_desktopRect = primary->virtualGeometry();
        *m_desktop = primary->grabWindow(0, m_desktopRect.x(), m_desktopRect.y(), m_desktopRect.width(),
                                         m_desktopRect.height());
    }
    if (m_desktop->isNull()) {
        // Wayland and offscreen give no desktop picture.
        VXLOG_WARNING("screenshot closed: the desktop cannot be grabbed", QGuiApplication::platformName());
        // Closing waits for the event loop, so the creator can still connect to signalClose after
        // the constructor returns.
        QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    *m_pixels = m_desktop->toImage();
    *m_dimmed = m_desktop->copy();
    {
        QPainter painter(m_dimmed.data());
        // Black at alpha 160 keeps 95/255, about 37 %, of each colour.
        painter.fillRect(QRect(QPoint(0, 0), m_dimmed->size()), QColor(0, 0, 0, 160));
    }

    m_amplifier.reset(new OEAmplifier(m_desktop, m_pixels, this));
    connect(this, &OEScreenshot::cursorPosChange, m_amplifier.data(), &OEAmplifier::onPostionChange);
    m_amplifier->show();
    m_amplifier->raise();
    m_rect.reset(new OERect(this));
    m_rect->hide();
    m_rect->raise();
    setGeometry(m_desktopRect);

    const QPoint pointer = QCursor::pos();
    // Overlay points are global points minus the desktop's corner: with a corner at (-1920, 0), a
    // pointer at (-1000, 50) becomes (920, 50). The magnifier thus has a position before the first
    // mouse move.
    emit cursorPosChange(pointer.x() - m_desktopRect.x(), pointer.y() - m_desktopRect.y());
    detectWindow(pointer);
}

// Defined here because deleting m_finder needs the complete WindowFinder, which the header only
// declares.
OEScreenshot::~OEScreenshot() = default;

void OEScreenshot::setVisible(bool visible)
{
    // Without a desktop picture there is nothing to pick from.
    if (visible && m_desktop->isNull())
        return;
    QWidget::setVisible(visible);
}

void OEScreenshot::detectWindow(const QPoint& global)
{
    // X answers in device pixels and the overlay works in Qt's logical ones; the two agree at
    // ratio 1.
    if (!qFuzzyCompare(oeScreenshotPixelRatio(), 1.0) || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    if (!m_finder)
        m_finder.reset(new WindowFinder);
    const QRect found = m_finder->windowUnder(global, xcb_window_t(winId()));
    m_windowRect = found.isValid() ? found.translated(-m_desktopRect.topLeft()) : QRect();
    if (m_amplifier)
        m_amplifier->onSizeChange(m_windowRect.width(), m_windowRect.height());
    emit findChildWind(m_windowRect);
    update();
}

QPushButton* OEScreenshot::makeButton(const char* name, const char* key, const char* icon)
{
    auto* button = new QPushButton(
        QStringLiteral(" ") + VX::Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key)), this);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(QIcon(QString::fromLatin1(icon)));
    button->setFixedSize(kButtonWidth, kButtonHeight);
    // A child without its own cursor would inherit the overlay's cross-hair.
    button->setCursor(Qt::ArrowCursor);
    button->hide();
    return button;
}

void OEScreenshot::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_screen)
        return;
    // deleteLater lets the region be dropped while one of its own events or signals is still being
    // handled.
    m_screen = QSharedPointer<OEScreen>(new OEScreen(m_desktop, event->pos(), this), &QObject::deleteLater);
    OEScreen* screen = m_screen.data();
    connect(this, &OEScreenshot::cursorPosChange, screen, &OEScreen::onMouseChange);
    // This link runs from the overlay to itself, so discardRegion does not cut it;
    // UniqueConnection keeps a later press from adding a second one.
    connect(this, &OEScreenshot::doubleClick, this, &OEScreenshot::onConfirmBtnClicked, Qt::UniqueConnection);
    connect(screen, &OEScreen::doubleClick, this, &OEScreenshot::onConfirmBtnClicked);
    connect(screen, &OEScreen::sizeChange, m_rect.data(), &OERect::onSizeChange);
    connect(screen, &OEScreen::sizeChange, m_amplifier.data(), &OEAmplifier::onSizeChange);
    connect(screen, &OEScreen::sizeChange, this, &OEScreenshot::onScreenToolSizeChanged);
    connect(screen, &OEScreen::postionChange, m_rect.data(), &OERect::onPostionChange);
    connect(screen, &OEScreen::postionChange, this, &OEScreenshot::onScreenToolPosChanged);
    m_pressPoint = event->pos();
    m_selecting = true;
    delete m_confirm.data();
    delete m_cancel.data();
    m_confirm = makeButton("ScreenShareStartBtn", "IDS_CONFIRM", ":/Image/ScreenShare/btn_start_share.png");
    m_cancel = makeButton("ScreenShareCancelBtn", "IDS_CANCEL", ":/Image/ScreenShare/btn_cancel_share.png");
    connect(m_confirm.data(), &QPushButton::clicked, this, &OEScreenshot::onConfirmBtnClicked);
    connect(m_cancel.data(), &QPushButton::clicked, this, &OEScreenshot::onCancelBtnClicked);
}

void OEScreenshot::mouseMoveEvent(QMouseEvent* event)
{
    emit cursorPosChange(event->pos().x(), event->pos().y());
    if (m_selecting) {
        m_amplifier->raise();
        // Moving while pressed gives up the highlighted window, so a drag that comes back to its
        // start is not taken for a click on it.
        m_windowRect = QRect();
        update();
        return;
    }
    if (!OEScreen::isShown())
        detectWindow(event->globalPos());
}

void OEScreenshot::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        // The first right click drops the region and returns to picking; the next one, with no
        // region left, closes the tool.
        if (!m_screen) {
            close();
            return;
        }
        m_rect->hide();
        m_amplifier->onPostionChange(event->pos().x(), event->pos().y());
        m_amplifier->show();
        detectWindow(event->globalPos());
        discardRegion();
        return;
    }
    if (event->button() != Qt::LeftButton || !m_selecting || !m_screen)
        return;
    // With (100, 100, 640 x 480) highlighted, press and release at (300, 200) make that the
    // region; a release at (301, 200) keeps what was dragged.
    if (event->pos() == m_pressPoint) {
        // A click takes the window under it.
        if (!m_windowRect.isValid()) {
            discardRegion();
            return;
        }
        m_screen->setRegion(m_windowRect);
        m_windowRect = QRect();
    }
    m_confirm->show();
    m_cancel->show();
    placeButtons();
    disconnect(this, &OEScreenshot::cursorPosChange, m_screen.data(), &OEScreen::onMouseChange);
    m_amplifier->hide();
    disconnect(m_screen.data(), &OEScreen::sizeChange, m_amplifier.data(), &OEAmplifier::onSizeChange);
    m_selecting = false;
    update();
}

void OEScreenshot::discardRegion()
{
    if (m_screen) {
        // Both directions are cut and the widget is hidden at once, because the reset merely
        // schedules its deletion and it lives until the event loop runs.
        m_screen->disconnect(this);
        disconnect(m_screen.data());
        m_screen->hide();
        m_screen.reset();
    }
    if (m_confirm)
        m_confirm->hide();
    if (m_cancel)
        m_cancel->hide();
    m_selecting = false;
    update();
}

void OEScreenshot::mouseDoubleClickEvent(QMouseEvent*) { emit doubleClick(); }

void OEScreenshot::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        close();
    else
        event->ignore();
}

void OEScreenshot::closeEvent(QCloseEvent* event)
{
    emit signalClose();
    QWidget::closeEvent(event);
}

void OEScreenshot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(rect(), *m_dimmed);
    if (m_windowRect.isValid()) {
        const qreal ratio = oeScreenshotPixelRatio();
        // The source rectangle is in picture pixels, so the logical one is scaled by the ratio.
        const QRect device(int(m_windowRect.x() * ratio), int(m_windowRect.y() * ratio),
                           int(m_windowRect.width() * ratio), int(m_windowRect.height() * ratio));
        painter.drawPixmap(m_windowRect, *m_desktop, device);
        painter.setPen(QPen(QColor(0, 175, 255), 2));
        painter.drawRect(m_windowRect.adjusted(-1, -1, 1, 1));
    }
}

void OEScreenshot::onConfirmBtnClicked()
{
    // A double click on the region and then the overlay's own must not send twice.
    if (m_confirmed)
        return;
    m_confirmed = true;
    QPixmap picked;
    if (m_screen && m_screen->deviceRect().isValid())
        picked = m_desktop->copy(m_screen->deviceRect());
    emit gotScreenshot(picked);
    close();
}

void OEScreenshot::onCancelBtnClicked() { close(); }

void OEScreenshot::onScreenToolPosChanged(int, int) { placeButtons(); }

void OEScreenshot::onScreenToolSizeChanged(int, int) { placeButtons(); }

// Right-aligns the pair under the region. On a 1920 x 1080 overlay, a region at (100, 100) of 400
// x 300 has right 500 and bottom 400: confirm goes to x = 500 - 130 - 10 = 360, cancel to 435,
// both at y = 405.
void OEScreenshot::placeButtons()
{
    if (!m_screen || !m_confirm || !m_cancel)
        return;
    const QRect region = m_screen->geometry();
    const int right = std::min(region.x() + region.width(), width());
    const int x = std::max(0, right - 2 * kButtonWidth - kButtonGap);
    const int bottom = region.y() + region.height();
    // 40 is the button height plus the 5 pixel gap; when that does not fit below, the pair moves
    // up over the region. A bottom of 1060 gives 1100 > 1080, so y = 1020.
    const int y = bottom + 40 > height() ? bottom - 40 : bottom + 5;
    m_confirm->move(x, y);
    m_cancel->move(x + kButtonWidth + kButtonGap, y);
}

// Qt hides a window when its flags change, so show() has to follow.
void OEScreenshot::onEgoistic()
{
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setGeometry(geometry());
    show();
    raise();
    activateWindow();
}
