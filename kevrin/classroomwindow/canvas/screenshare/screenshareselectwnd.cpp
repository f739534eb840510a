/*
 * Covers the primary screen with a frameless translucent dialog in which the user sizes and moves
 * a region, then stays up as a thin frame with controls while that region is shared. m_sharing is
 * the switch between the two states and decides what is visible, painted, draggable and masked. A
 * resize or a drag ends in regionChanged(), which places the controls before the mask is cut from
 * them. The user list, chat and video widgets are handed in from outside, and an event filter on
 * them keeps the mask in step. The desktop picture lives in the grabber's memory and is finished
 * by a thread, so finishDesktop() has to run before it is painted or released.
 */
#include "kevrin/classroomwindow/canvas/screenshare/screenshareselectwnd.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "kevrin/camera/cameraview.h"
#include "kevrin/classroomwindow/canvas/chatview/chattoolbarview.h"
#include "kevrin/classroomwindow/canvas/chatview/publicchatview.h"
#include "kevrin/classroomwindow/canvas/screenshare/customchatbtn.h"
#include "sdk/orvix/screengrabber.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtMath>

#include <xcb/xcb.h>

#include <cstdlib>
#include <thread>

namespace VX {

namespace {

constexpr int kButtonWidth = 110;
constexpr int kControlHeight = 35;
constexpr int kHintWidth = 130;
constexpr int kLabelPadding = 12;
constexpr int kTimeWidth = 260;
// Side of the corner squares and thickness of the edge strips that can be dragged.
constexpr int kHandle = 10;
// Pen width of the frame, and also how far the sharing mask reaches to each side of the region's
// edge.
constexpr int kBorder = 3;
const QColor kBorderColour(26, 165, 255);

QString text(const char* key)
{
    return Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key));
}

// Whether a compositing manager owns the screen's selection; false off X11.
bool compositingManagerRunning()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    int number = 0;
    // xcb_connect() returns an object even when it fails, hence the error check below and the
    // disconnect on every path.
    xcb_connection_t* c = xcb_connect(nullptr, &number);
    bool running = false;
    if (!xcb_connection_has_error(c)) {
        // The selection is named per screen: number 0 gives _NET_WM_CM_S0.
        const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(number);
        // The 1 asks for an existing atom only. If nobody has ever interned the name the reply
        // holds XCB_ATOM_NONE, which already means no manager. Replies are malloc'ed by xcb and
        // freed here; free() accepts a null one.
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(name.size()), name.constData()), nullptr);
        if (atom && atom->atom != XCB_ATOM_NONE) {
            xcb_get_selection_owner_reply_t* owner =
                xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
            running = owner && owner->owner != XCB_WINDOW_NONE;
            std::free(owner);
        }
        std::free(atom);
    }
    xcb_disconnect(c);
    return running;
}

// The screen's part of the X root in its device pixels, through MIT-SHM and without a copy:
// a plain GetImage of a 1080p screen and its conversion held the GUI thread for hundreds of
// milliseconds. The picture stays valid while `grabber` lives and grabs nothing else; its
// padding bytes are made opaque by `*opaque`, on another thread, before it is painted.
QImage grabDesktop(const QScreen* screen, OrvixSdk::ScreenGrabber* grabber, std::thread* opaque)
{
    const QRect pixels = ScreenShareSelectWnd::screenPixels(screen);
    std::string why;
    if (!grabber->open(OrvixSdk::Rect{pixels.x(), pixels.y(), pixels.width(), pixels.height()}, &why)) {
        VXLOG_WARNING("desktop not grabbed", QString::fromStdString(why));
        return QImage();
    }
    // The const is cast away because the thread below writes the alpha bytes into the grabbed
    // picture itself.
    auto* bgrx = const_cast<uint8_t*>(grabber->grab());
    if (!bgrx) {
        VXLOG_WARNING("desktop not grabbed");
        return QImage();
    }
    // The server leaves the fourth byte undefined; 32-bit RGB wants it opaque. Touching the
    // whole segment costs the first touch of every page, kept off the GUI thread.
    auto* words = reinterpret_cast<uint32_t*>(bgrx);
    // The lambda takes the pointer and count by value, so it may outlive this call, but it does
    // not keep the memory alive. The caller has to join the thread before the grabber goes.
    const size_t count = size_t(pixels.width()) * size_t(pixels.height());
    *opaque = std::thread([words, count] {
        // 0x00123456 becomes 0xff123456; the colour bits stay as they were.
        for (size_t i = 0; i < count; ++i)
            words[i] |= 0xff000000u;
    });
    // This QImage constructor wraps the buffer without copying it, at four bytes a pixel and no
    // padding between rows.
    QImage image(bgrx, pixels.width(), pixels.height(), pixels.width() * 4, QImage::Format_RGB32);
    image.setDevicePixelRatio(screen->devicePixelRatio());
    return image;
}

QPushButton* makeButton(QWidget* parent, const char* name, const char* key, const char* icon, Qt::CursorShape cursor)
{
    auto* button = new QPushButton(QStringLiteral(" ") + text(key), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(QIcon(QString::fromLatin1(icon)));
    button->setCursor(cursor);
    button->setFixedSize(kButtonWidth, kControlHeight);
    return button;
}

QLabel* makeLabel(QWidget* parent, int width)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("ScreenShareTipLabel"));
    label->setAlignment(Qt::AlignCenter);
    label->setFixedSize(width, kControlHeight);
    return label;
}

// Wide enough for its text in the font the window's style sheet gives it, never below `least`.
void fitLabelWidth(QLabel* label, int least)
{
    // The style sheet's font is applied when the label is polished. Measured earlier, the text
    // would be sized in the default font.
    label->ensurePolished();
    // With 12 of padding on each side, a 100 wide text needs 124 and stays at a least width of
    // 130, while a 150 wide one gets 174.
    const int needed = label->fontMetrics().horizontalAdvance(label->text()) + 2 * kLabelPadding;
    label->setFixedWidth(qMax(least, needed));
}

} // namespace

ScreenShareSelectWnd::ScreenShareSelectWnd(QWidget* parent) : QDialog(parent)
{
    // Lets a ShareRect travel through queued connections.
    qRegisterMetaType<ShareRect>("ShareRect");
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Dialog);
    setAttribute(Qt::WA_TranslucentBackground);
    // close() also destroys the window, so it has to be created with new, and nobody may use a
    // plain pointer to it afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    // Without tracking, moves arrive only while a button is down, and the cursor could not change
    // over the handles.
    setMouseTracking(true);
    setWindowIcon(QIcon(QStringLiteral(":/Icon/logo.ico")));
    setObjectName(QStringLiteral("ScreenShareSelectWnd"));
    setStyleSheet(QStringLiteral(
        "QLabel#ScreenShareTipLabel { color: white; background: rgba(0, 0, 0, 170); border-radius: 4px; }"
        "QPushButton#ScreenShareStartBtn, QPushButton#ScreenShareUserBtn { color: white; background: #1aa5ff;"
        " border: none; border-radius: 4px; }"
        "QPushButton#ScreenShareCancelBtn { color: white; background: #eb5046; border: none; border-radius: 4px; }"
        "QFrame#ScreenShareChatBtnBackView { background: #1aa5ff; border-radius: 17px; }"
        "QPushButton#ScreenShareChatBtn { border: none; background: transparent; image: url(:/Image/ScreenShare/btn_chat.png); }"));

    m_startBtn = makeButton(this, "ScreenShareStartBtn", "IDS_START_SHARE", ":/Image/ScreenShare/btn_start_share.png",
                            Qt::ArrowCursor);
    m_cancelBtn = makeButton(this, "ScreenShareCancelBtn", "IDS_CANCEL_SHARE",
                             ":/Image/ScreenShare/btn_cancel_share.png", Qt::ArrowCursor);
    m_userBtn =
        makeButton(this, "ScreenShareUserBtn", "IDS_USER_LIST", ":/Image/ScreenShare/btn_user.png", Qt::PointingHandCursor);
    m_hintLabel = makeLabel(this, kHintWidth);
    m_hintLabel->setText(text("IDS_DRAG_AND_SELECT_SHARE_REGION"));
    fitLabelWidth(m_hintLabel, kHintWidth);
    m_timeLabel = makeLabel(this, kTimeWidth);
    m_timeLabel->setText(sharingText(0));
    m_chatBtn = new CustomChatBtn(this);
    m_shareTimer = new QTimer(this);
    m_shareTimer->setInterval(1000);

    connect(m_startBtn, &QPushButton::clicked, this, &ScreenShareSelectWnd::OnClickStartShare);
    connect(m_cancelBtn, &QPushButton::clicked, this, &ScreenShareSelectWnd::OnClickCancelShare);
    connect(m_userBtn, &QPushButton::clicked, this, &ScreenShareSelectWnd::OnClickUserBtn);
    connect(m_chatBtn, &CustomChatBtn::signal_clicked, this, &ScreenShareSelectWnd::OnClickChatBtn);
    connect(m_shareTimer, &QTimer::timeout, this, &ScreenShareSelectWnd::OnShareTimer);

    // Used only when there is no primary screen.
    QRect screen(0, 0, 1920, 1080);
    QScreen* primary = QGuiApplication::primaryScreen();
    m_screen = primary;
    if (primary) {
        screen = primary->geometry();
        // The root window as this screen shows it, in its device pixels.
        if (QGuiApplication::platformName() == QLatin1String("xcb") && !compositingManagerRunning()) {
            // Without a compositing manager a translucent window does not show what lies below it,
            // so a picture of the desktop is painted as its background. It is taken here, before
            // this window is shown and could appear in it.
            m_desktopGrabber = std::make_unique<OrvixSdk::ScreenGrabber>();
            m_desktop = grabDesktop(primary, m_desktopGrabber.get(), &m_desktopOpaque);
        }
    }
    setGeometry(screen);
    // The region is in window coordinates and starts centred at its smallest size.
    m_region = QRect((screen.width() - kMinWidth) / 2, (screen.height() - kMinHeight) / 2, kMinWidth, kMinHeight);
    updateVisibility();
    // Called directly because Qt holds back the resize event of a hidden widget until it is shown.
    regionChanged();
}

ScreenShareSelectWnd::~ScreenShareSelectWnd()
{
    m_shareTimer->stop();
    // The thread may still be writing into the grabber's memory, and destroying a joinable
    // std::thread terminates the program.
    finishDesktop();
}

// May be called repeatedly: once joined, or if no thread was started, it returns at once.
void ScreenShareSelectWnd::finishDesktop()
{
    if (m_desktopOpaque.joinable())
        m_desktopOpaque.join();
}

// The size is scaled and rounded up, the top left corner is passed on unscaled. A 1536x864 screen
// at ratio 1.25 gives 1920x1080; a width of 1281 at 1.5 gives 1922.
QRect ScreenShareSelectWnd::screenPixels(const QScreen* screen)
{
    if (!screen)
        return QRect();
    const QRect logical = screen->geometry();
    const qreal ratio = screen->devicePixelRatio();
    return QRect(logical.topLeft(), QSize(qCeil(logical.width() * ratio), qCeil(logical.height() * ratio)));
}

// Rounds outwards so that no part of the region is lost: the near edges go down, the far edges up.
// At ratio 1.25, x 101 and width 51 give left 126 (from 126.25) and right 190, so a width of 64. A
// ratio of zero or less counts as 1.
QRect ScreenShareSelectWnd::devicePixels(const QRect& region, qreal ratio)
{
    if (ratio <= 0)
        ratio = 1;
    const int left = qFloor(region.x() * ratio);
    const int top = qFloor(region.y() * ratio);
    const int right = qCeil((region.x() + region.width()) * ratio);
    const int bottom = qCeil((region.y() + region.height()) * ratio);
    return QRect(left, top, right - left, bottom - top);
}

QString ScreenShareSelectWnd::sharingText(qint64 seconds)
{
    // Two digits is a minimum, not a limit. 3725 seconds give 01, 02 and 05; 100 hours would print
    // as 100.
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return text("IDS_SHARING_TIP").arg(two(seconds / 3600), two(seconds % 3600 / 60), two(seconds % 60));
}

// ---------------------------------------------------------------------------
// Borrowed panels

void ScreenShareSelectWnd::watch(QWidget* widget)
{
    // Null is accepted, so the setters can be called with null just to detach a panel.
    if (widget)
        widget->installEventFilter(this);
}

void ScreenShareSelectWnd::setUserListWidget(QWidget* widget)
{
    // The filter is taken off the old widget first, otherwise its events would go on arriving
    // here.
    if (m_userList)
        m_userList->removeEventFilter(this);
    m_userList = widget;
    watch(widget);
    updateMask();
}

void ScreenShareSelectWnd::setChatWidget(QWidget* widget)
{
    if (m_chatWidget)
        m_chatWidget->removeEventFilter(this);
    m_chatWidget = widget;
    if (widget) {
        // move() takes global coordinates for a window of its own but parent coordinates for a
        // child, so this window's origin is added only for the former. A 400x500 child in a
        // 1920x1080 window lands at 760, 290.
        const QPoint origin = widget->isWindow() ? geometry().topLeft() : QPoint();
        widget->move(origin + QPoint((width() - widget->width()) / 2, (height() - widget->height()) / 2));
        watch(widget);
    }
    updateMask();
}

QWidget* ScreenShareSelectWnd::setVideoWidget(QWidget* widget)
{
    if (m_videoWidget)
        m_videoWidget->removeEventFilter(this);
    m_videoWidget = widget;
    if (widget) {
        auto* strip = qobject_cast<CameraView*>(widget);
        // A CameraView is placed by the width of its vertical strip, which need not be its present
        // width; other widgets use their own. The 100 below is also the line on which the hide
        // button's lower edge sits.
        const int stripWidth = strip ? strip->verticalStripWidth() : widget->width();
        widget->move(width() - stripWidth, 100);
        widget->raise();
        widget->show();
        watch(widget);
    }
    updateMask();
    return widget;
}

void ScreenShareSelectWnd::notifyChatMessage()
{
    // Messages count as unread only while a chat panel exists and is hidden; CustomChatBtn clears
    // the count when clicked.
    if (m_chatWidget && !m_chatWidget->isVisible())
        m_chatBtn->countView()->increaseCount();
}

bool ScreenShareSelectWnd::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
        // The mask is built from these widgets' geometry and visibility, so a change made by
        // outside code must also recut it. The event itself is passed on, not swallowed.
        if (watched == m_userList || watched == m_chatWidget || watched == m_videoWidget)
            updateMask();
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Sharing

void ScreenShareSelectWnd::OnClickStartShare()
{
    // A second start would emit the signal again for a share already running.
    if (m_sharing)
        return;
    m_sharing = true;
    // The order matters: the thread writes into the grabber's memory and m_desktop points to it,
    // so join first, then drop the image, then the grabber.
    finishDesktop();
    m_desktop = QImage();
    m_desktopGrabber.reset();
    updateVisibility();
    m_shareTimer->start();
    setCursor(Qt::ArrowCursor);
    // The rectangle is in logical window coordinates; devicePixels() is the conversion to pixels.
    // Directly connected slots run here, before the mask is cut.
    emit signal_startShare(ShareRect{m_region.x(), m_region.y(), m_region.width(), m_region.height()});
    // Built on the first start only. The lambda looks up m_videoWidget at each click, so a widget
    // set later is handled too.
    if (!m_videoHideBtn) {
        m_videoHideBtn = new VideoHideBtn(this);
        connect(m_videoHideBtn, &VideoHideBtn::signal_hideClicked, this, [this](bool hide) {
            if (m_videoWidget)
                m_videoWidget->setVisible(!hide);
        });
        m_videoHideBtn->move(width() - m_videoHideBtn->width() - 5, 100 - m_videoHideBtn->height());
        m_videoHideBtn->raise();
        m_videoHideBtn->show();
    }
    // Has to follow the button's show(), or the button would be missing from the mask and so
    // invisible.
    updateMask();
    update();
}

void ScreenShareSelectWnd::OnClickCancelShare()
{
    if (m_sharing) {
        // Reset before close(), so that closeEvent() does not emit signal_stopShare a second time.
        m_sharing = false;
        emit signal_stopShare();
    }
    close();
}

void ScreenShareSelectWnd::closeEvent(QCloseEvent* event)
{
    // Covers a close that did not come from the cancel button. Listeners get signal_stopShare
    // before signal_closed.
    if (m_sharing) {
        m_sharing = false;
        emit signal_stopShare();
    }
    // A window can receive more than one close event; signal_closed goes out once.
    if (!m_closedOnce) {
        m_closedOnce = true;
        emit signal_closed();
    }
    QDialog::closeEvent(event);
}

void ScreenShareSelectWnd::OnClickUserBtn()
{
    if (!m_userList)
        return;
    // The resulting Show or Hide event reaches eventFilter(), which recuts the mask.
    m_userList->setVisible(!m_userList->isVisible());
    if (m_userList->isVisible())
        m_userList->raise();
}

void ScreenShareSelectWnd::OnClickChatBtn()
{
    if (!m_chatWidget)
        return;
    if (m_chatWidget->isVisible()) {
        m_chatWidget->hide();
        return;
    }
    // PublicChatView is opened through its own showPanel(); any other widget is simply shown.
    if (auto* chat = qobject_cast<PublicChatView*>(m_chatWidget.data()))
        chat->showPanel();
    else
        m_chatWidget->show();
    m_chatWidget->raise();
    m_chatWidget->setFocus();
}

void ScreenShareSelectWnd::OnShareTimer()
{
    ++m_seconds;
    m_timeLabel->setText(sharingText(m_seconds));
}

void ScreenShareSelectWnd::keyPressEvent(QKeyEvent* event)
{
    // QDialog itself would reject on Escape and click the default button on Return or Enter.
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept(); // the picker is not closed by the keyboard
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

// ---------------------------------------------------------------------------
// The region

void ScreenShareSelectWnd::updateVisibility()
{
    // Picking and sharing show opposite sets of controls, while cancel belongs to both.
    // updateMask() reads this visibility, so a change of m_sharing needs this call before that
    // one.
    m_startBtn->setVisible(!m_sharing);
    m_hintLabel->setVisible(!m_sharing);
    m_timeLabel->setVisible(m_sharing);
    m_userBtn->setVisible(m_sharing);
    m_chatBtn->setVisible(m_sharing);
    m_cancelBtn->setVisible(true);
}

void ScreenShareSelectWnd::regionChanged()
{
    // Controls move first because updateMask() collects their geometry.
    layoutControls();
    updateHandles();
    updateMask();
    update();
}

void ScreenShareSelectWnd::updateHandles()
{
    const QRect& r = m_region;
    const int right = r.x() + r.width() - kHandle;
    const int bottom = r.y() + r.height() - kHandle;
    m_handles[TopLeft] = QRect(r.x(), r.y(), kHandle, kHandle);
    m_handles[TopRight] = QRect(right, r.y(), kHandle, kHandle);
    m_handles[BottomLeft] = QRect(r.x(), bottom, kHandle, kHandle);
    m_handles[BottomRight] = QRect(right, bottom, kHandle, kHandle);
    // The edge strips run between the corner squares. A region at 100, 100 of 400x300 gets a top
    // strip from x 110, 380 wide, and a right strip at x 490.
    m_handles[Top] = QRect(r.x() + kHandle, r.y(), r.width() - 2 * kHandle, kHandle);
    m_handles[Left] = QRect(r.x(), r.y() + kHandle, kHandle, r.height() - 2 * kHandle);
    m_handles[Right] = QRect(right, r.y() + kHandle, kHandle, r.height() - 2 * kHandle);
    m_handles[Bottom] = QRect(r.x() + kHandle, bottom, r.width() - 2 * kHandle, kHandle);
    m_handles[Body] = r;
}

void ScreenShareSelectWnd::layoutControls()
{
    const QRect& r = m_region;
    const int left = r.x();
    const int right = r.x() + r.width();
    const int bottom = r.y() + r.height();
    // The row sits 40 above the region, or 5 inside it when there is too little room: a top of 200
    // gives 160, a top of 45 gives 50.
    const int y = r.y() < 46 ? r.y() + 5 : r.y() - 40;
    m_timeLabel->move(left, y);
    m_userBtn->move(left + kTimeWidth + 10, y);
    // The chat button is 55 high against 35 for the row, so it starts 10 higher to share the row's
    // centre line.
    m_chatBtn->move(m_userBtn->x() + kButtonWidth + 10, y - 10);
    m_startBtn->move(right - 2 * kButtonWidth - 10, y);
    m_cancelBtn->move(right - kButtonWidth, y);
    // The hint goes 5 below the region unless fewer than 46 units remain there. In a window 1080
    // high, a bottom of 1034 gives 1039 and a bottom of 1035 gives 995, inside the region.
    m_hintLabel->move(right - m_hintLabel->width(), bottom >= height() - 45 ? bottom - 40 : bottom + 5);
}

void ScreenShareSelectWnd::updateMask()
{
    // While picking, the whole window must take the mouse. While sharing, only the frame and the
    // controls remain, so the programs below can be seen and used.
    if (!m_sharing) {
        clearMask();
        return;
    }
    const int pad = kBorder;
    // A ring reaching 3 out and 3 in from the edge: for a 400x300 region, 406x306 minus 394x294.
    QRegion mask = QRegion(m_region.adjusted(-pad, -pad, pad, pad)) - QRegion(m_region.adjusted(pad, pad, -pad, -pad));
    const QWidget* controls[] = {m_timeLabel, m_userBtn, m_chatBtn, m_cancelBtn, m_videoHideBtn,
                                 m_userList.data(), m_chatWidget.data(), m_videoWidget.data()};
    for (const QWidget* w : controls) {
        // Only direct children count, since their geometry is in this window's coordinates; a
        // panel that is its own window needs no hole here. isVisibleTo() also holds while this
        // window itself is hidden. The null test covers unset panels and the hide button before it
        // is built.
        if (w && w->parentWidget() == this && w->isVisibleTo(this))
            mask += w->geometry();
    }
    setMask(mask);
}

void ScreenShareSelectWnd::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    regionChanged();
}

int ScreenShareSelectWnd::handleAt(const QPoint& pos) const
{
    // The first hit wins, so Body, which covers all the other rectangles, must stay last in the
    // enum. Outside the region the result is -1.
    for (int h = TopLeft; h < HandleCount; ++h) {
        if (m_handles[h].contains(pos))
            return h;
    }
    return -1;
}

void ScreenShareSelectWnd::mousePressEvent(QMouseEvent* event)
{
    // The region is fixed once sharing has begun.
    if (m_sharing || event->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(event);
        return;
    }
    const int h = handleAt(event->pos());
    if (h >= 0) {
        // One flag is set per press and kept until release, so a fast drag that leaves the handle
        // still moves the same edge. A press outside the region sets none, and dragTo() then
        // changes nothing.
        m_dragging[h] = true;
        m_pressPoint = event->pos();
    }
}

void ScreenShareSelectWnd::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        for (bool& d : m_dragging)
            d = false;
    }
    QDialog::mouseReleaseEvent(event);
}

void ScreenShareSelectWnd::mouseMoveEvent(QMouseEvent* event)
{
    if (m_sharing)
        return;
    if (!(event->buttons() & Qt::LeftButton)) {
        // Indexed by handle, so the order must match the enum.
        static const Qt::CursorShape shapes[HandleCount] = {
            Qt::SizeFDiagCursor, Qt::SizeBDiagCursor, Qt::SizeBDiagCursor, Qt::SizeFDiagCursor, Qt::SizeVerCursor,
            Qt::SizeHorCursor,   Qt::SizeHorCursor,   Qt::SizeVerCursor,   Qt::SizeAllCursor};
        const int h = handleAt(event->pos());
        setCursor(h >= 0 ? shapes[h] : Qt::ArrowCursor);
        return;
    }
    dragTo(event->pos());
}

void ScreenShareSelectWnd::dragTo(QPoint pos)
{
    // The upper bound is width() itself, not width() - 1, because the far edges are exclusive:
    // right may equal 1920 in a window 1920 wide.
    pos.setX(qBound(0, pos.x(), width()));
    pos.setY(qBound(0, pos.y(), height()));
    // Edges as exclusive coordinates: right = x + width, bottom = y + height.
    int left = m_region.x(), top = m_region.y();
    int right = left + m_region.width(), bottom = top + m_region.height();
    const bool movesLeft = m_dragging[TopLeft] || m_dragging[BottomLeft] || m_dragging[Left];
    const bool movesRight = m_dragging[TopRight] || m_dragging[BottomRight] || m_dragging[Right];
    const bool movesTop = m_dragging[TopLeft] || m_dragging[TopRight] || m_dragging[Top];
    const bool movesBottom = m_dragging[BottomLeft] || m_dragging[BottomRight] || m_dragging[Bottom];
    // A dragged edge stops at the minimum size from the opposite edge, which stays put. Pulling
    // left to 10 short of right leaves it at right - kMinWidth, so the region cannot turn inside
    // out.
    if (movesLeft)
        left = qMin(pos.x(), right - kMinWidth);
    if (movesRight)
        right = qMax(pos.x(), left + kMinWidth);
    if (movesTop)
        top = qMin(pos.y(), bottom - kMinHeight);
    if (movesBottom)
        bottom = qMax(pos.y(), top + kMinHeight);
    // Moving keeps the size and stops at the window's borders: 400 wide in a 1920 window, left
    // ends at 1520 at most. The qMax keeps the upper limit from going negative if the region is
    // larger than the window.
    if (m_dragging[Body]) {
        const QPoint delta = pos - m_pressPoint;
        const int w = right - left, h = bottom - top;
        left = qBound(0, left + delta.x(), qMax(0, width() - w));
        top = qBound(0, top + delta.y(), qMax(0, height() - h));
        right = left + w;
        bottom = top + h;
        // The next move is measured from here, as m_region has already taken this delta.
        m_pressPoint = pos;
    }
    const QRect next(left, top, right - left, bottom - top);
    // Moves against a limit change nothing and skip the new layout, mask and repaint.
    if (next == m_region)
        return;
    m_region = next;
    regionChanged();
}

// ---------------------------------------------------------------------------
// Painting

void ScreenShareSelectWnd::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Source mode replaces the old pixels, alpha included; blending transparent over them would
    // leave them as they are.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The picture's alpha bytes must be complete before it is drawn.
    finishDesktop();
    if (!m_sharing && !m_desktop.isNull())
        p.drawImage(rect(), m_desktop);
    // 102 of 255 dims the screen by 40 percent while picking; at 0 the fill changes nothing.
    p.fillRect(rect(), QColor(0, 0, 0, m_sharing ? 0 : 102));
    p.setCompositionMode(QPainter::CompositionMode_Source);
    // Source mode again, so the region loses the dimming instead of adding to it.
    p.fillRect(m_region, QColor(0, 0, 0, m_sharing ? 0 : 1));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (!m_sharing && !m_desktop.isNull()) {
        // The source rectangle is in the image's own pixels: at ratio 1.5, a region at x 200 and
        // 400 wide is read from x 300, 600 wide. This puts the undimmed desktop back inside the
        // region.
        const qreal ratio = m_desktop.devicePixelRatio();
        const QRectF source(m_region.x() * ratio, m_region.y() * ratio, m_region.width() * ratio,
                            m_region.height() * ratio);
        p.drawImage(QRectF(m_region), m_desktop, source);
    }
    QPen pen(kBorderColour, kBorder, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(m_region);
    if (!m_sharing) {
        // Only the corners are drawn; the edge strips serve for hit testing alone.
        for (int h : {TopLeft, TopRight, BottomLeft, BottomRight})
            p.fillRect(m_handles[h], kBorderColour);
    }
}

} // namespace VX
