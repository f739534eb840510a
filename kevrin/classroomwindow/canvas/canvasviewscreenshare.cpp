// Screen sharing as the canvas does it: the presenter's picker and the capture it starts, and
// the view of another member's shared screen fed from the room library's video thread.

#include "kevrin/classroomwindow/canvas/canvasview.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/classroomwindow/canvas/chatview/publicchatview.h"
#include "kevrin/classroomwindow/canvas/classroomfactories.h"
#include "kevrin/classroomwindow/canvas/main/mainbottombarview.h"
#include "kevrin/classroomwindow/canvas/screenshare/screenshareselectwnd.h"
#include "kevrin/classroomwindow/canvas/screenshare/screenshareview.h"
#include "kevrin/http/statistic.h"
#include "kevrin/settings/userconfig.h"

#include <QGuiApplication>
#include <QScreen>

namespace VX {

namespace {

// How long the "already sharing" toast of requestScreenShare stays up, in milliseconds.
constexpr int kToastMs = 3000;
constexpr int kEventScreenShareRequested = 10023;
constexpr int kEventScreenShareClosed = 10024;
// Kept free at the left and the right only: a canvas 1280 wide gives the shared screen x = 50 and
// a width of 1180, at the full height.
constexpr int kFitMargin = 50;

// Without a user configuration the event still goes out, with uid 0.
void postShareEvent(int id)
{
    Statistic::EventData event;
    event.id = id;
    UserConfig* user = UserConfig::GetInstance();
    event.uid = user ? user->GetUid() : 0;
    Statistic::instance()->PostEvent(event);
}

// Next multiple of four by integer division: 361 gives 364, 364 stays 364. Meant for values from 0
// up, which is why captureRect takes negative sizes to 0 first.
int roundUp4(int v)
{
    return (v + 3) / 4 * 4;
}

} // namespace

// Takes and returns pixels counted from the screen's own corner; onStartShare adds the screen's
// place on the root afterwards. Both sides come out as multiples of four and no larger than the
// screen. On a screen 1366 wide, a region of 1365 rounds up to 1368, which is too wide, so the
// width falls to 1364.
OrvixSdk::Rect CanvasView::captureRect(const ShareRect& rect, const QSize& screen)
{
    int width = roundUp4(qMax(rect.width, 0));
    int height = roundUp4(qMax(rect.height, 0));
    // Only a screen smaller than the rounded size takes it below the region.
    if (width > screen.width())
        width = qMax(screen.width(), 0) / 4 * 4;
    if (height > screen.height())
        height = qMax(screen.height(), 0) / 4 * 4;
    // Rounding up can push the far edge off the screen, so the origin slides back: x = 1003 with a
    // width of 364 on a screen 1366 wide becomes 1002. The inner qMax keeps the upper bound from
    // dropping below 0, as qBound needs.
    const int x = qBound(0, rect.x, qMax(screen.width() - width, 0));
    const int y = qBound(0, rect.y, qMax(screen.height() - height, 0));
    return OrvixSdk::Rect{x, y, width, height};
}

ScreenShareSelectWnd* CanvasView::screenShareSelect() const
{
    return screen_share_select_.data();
}

// ---------------------------------------------------------------------------
// Presenting

void CanvasView::requestScreenShare()
{
    if (screen_share_view_ && screen_share_view_->isVisible()) {
        ToastWidget::showToast(this, Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_SCREEN_SHARING")),
                               kToastMs);
        return;
    }
    // This only asks the room to start; the picker is opened by OnVchStartRecord. The event below
    // is posted even when there is no zone_frame_ to ask.
    if (zone_frame_)
        zone_frame_->StartVchRecord(OrvixSdk::PICTURE_SCREEN);
    postShareEvent(kEventScreenShareRequested);
}

void CanvasView::OnVchStartRecord(uchar pic_id)
{
    if (pic_id != OrvixSdk::PICTURE_SCREEN)
        return;
    // One picker at a time: a repeated notice brings the open one forward.
    if (screen_share_select_) {
        screen_share_select_->raise();
        return;
    }
    auto* select = new ScreenShareSelectWnd(nullptr);
    screen_share_select_ = select;
    connect(select, &ScreenShareSelectWnd::signal_startShare, this, &CanvasView::onStartShare);
    connect(select, &ScreenShareSelectWnd::signal_stopShare, this, &CanvasView::onStopShare);
    connect(select, &ScreenShareSelectWnd::signal_closed, this, &CanvasView::onShareWindowClosed);
    // The classroom stays hidden until onShareWindowClosed shows it again, so the signal_closed
    // connection above is what brings it back.
    window()->hide();
    select->show();
}

// Starts the capture first, then lends the chat, the user list and the camera strip to the picker
// window. onShareWindowClosed takes all three back, so a panel added here needs its return there.
void CanvasView::onStartShare(ShareRect rect)
{
    // The region is in the picker's pixels; the room grabs the X root in device pixels: the
    // picker's screen gives both the scale and where it lies on the root.
    ScreenShareSelectWnd* picker = screen_share_select_.data();
    // Falls back to the primary screen when the picker is gone or names no screen; without even
    // that, the ratio is 1.
    QScreen* shown = picker && picker->shareScreen() ? picker->shareScreen() : QGuiApplication::primaryScreen();
    const qreal ratio = shown ? shown->devicePixelRatio() : 1.0;
    const QRect region = ScreenShareSelectWnd::devicePixels(QRect(rect.x, rect.y, rect.width, rect.height), ratio);
    // With no screen known, one reaching from 0,0 to the region's far corner stands in, so
    // captureRect still has bounds to work with.
    QRect screen(0, 0, region.x() + region.width(), region.y() + region.height());
    if (shown)
        screen = ScreenShareSelectWnd::screenPixels(shown);
    OrvixSdk::Rect capture =
        captureRect(ShareRect{region.x(), region.y(), region.width(), region.height()}, screen.size());
    // Added only after captureRect, which clamps against 0 and the screen's size: on a screen that
    // starts at x = 1920, a region at 100 is grabbed at 2020.
    capture.x += screen.x();
    capture.y += screen.y();
    const QStringList parts{QStringLiteral("capture_rect.x=%1").arg(capture.x),
                            QStringLiteral("capture_rect.y=%1").arg(capture.y),
                            QStringLiteral("capture_rect.width=%1").arg(capture.width),
                            QStringLiteral("capture_rect.height=%1").arg(capture.height)};
    VXLOG_INFO(parts.join(QLatin1Char(',')));
    // A failed start is logged and nothing more: the panels below move to the picker all the same.
    if (zone_frame_) {
        const int rc = zone_frame_->StartScreenCapture(capture);
        if (rc != OrvixSdk::RESULT_OK)
            VXLOG_WARNING("StartScreenCapture failed", rc);
    }
    ScreenShareSelectWnd* select = screen_share_select_.data();
    if (!select)
        return;
    // The cast gives null both when there is no chat view and when it is of another type; the chat
    // is then left where it is.
    if (auto* chat = qobject_cast<PublicChatView*>(chat_view_.data())) {
        chat->attachTo(nullptr);
        select->setChatWidget(chat);
        chat->hide();
    }
    if (user_list_view_) {
        select->setUserListWidget(user_list_view_);
        user_list_view_->hide();
    }
    ClassroomFactories& factories = classroomFactories();
    if (!factories.takeCameraView)
        return;
    // The strip becomes a child of the picker here, so it has to be handed back through
    // setCameraView when the picker closes.
    if (QWidget* strip = factories.takeCameraView(window())) {
        strip->setParent(select);
        runHook(factories.setCameraLayoutMode, strip, 1);
        select->setVideoWidget(strip);
    }
}

// Ends the capture alone. The picker stays open with the lent panels, and the room's recording
// runs on until onShareWindowClosed stops it.
void CanvasView::onStopShare()
{
    if (zone_frame_)
        zone_frame_->StopScreenCapture();
}

// Undoes OnVchStartRecord and onStartShare: recording stopped, panels back, classroom shown.
void CanvasView::onShareWindowClosed()
{
    if (zone_frame_)
        zone_frame_->StopVchRecord(OrvixSdk::PICTURE_SCREEN);
    postShareEvent(kEventScreenShareClosed);
    if (auto* chat = qobject_cast<PublicChatView*>(chat_view_.data())) {
        chat->attachTo(window());
        chat->hide();
        if (bottom_bar_)
            bottom_bar_->resetChatCount();
        placeChatPanel();
    }
    ScreenShareSelectWnd* select = screen_share_select_.data();
    if (select) {
        select->setUserListWidget(nullptr);
        if (user_list_view_)
            user_list_view_->hide();
        // The strip is fetched and returned to the classroom window before setVideoWidget(nullptr)
        // makes the picker let go of it.
        if (QWidget* strip = select->videoWidget())
            runHook(classroomFactories().setCameraView, window(), strip);
        select->setVideoWidget(nullptr);
    }
    window()->show();
    // With the pointer left set, the next OnVchStartRecord could raise this closed picker instead
    // of opening a new one.
    screen_share_select_ = nullptr;
}

void CanvasView::closeScreenShareWindow()
{
    if (ScreenShareSelectWnd* select = screen_share_select_.data())
        select->close();
    screen_share_select_ = nullptr;
}

// ---------------------------------------------------------------------------
// Viewing

void CanvasView::OnVchStartPlay(uint uid, uchar pic_id)
{
    Q_UNUSED(uid);
    if (pic_id != OrvixSdk::PICTURE_SCREEN)
        return;
    // Made on the first start and reused until dropScreenShareView deletes it. It is sized before
    // the lock is taken, as no other thread can reach it yet; the mutex guards the pointer, which
    // on_remote_video reads.
    if (!screen_share_view_) {
        auto* view = new ScreenShareView(this);
        view->setFitRect(QRect(kFitMargin, 0, width() - 2 * kFitMargin, height()));
        view->fitToRect();
        std::lock_guard<std::mutex> lock(frame_mutex_);
        screen_share_view_ = view;
    }
    if (zone_frame_)
        zone_frame_->AddRemoteVideoFilter(this);
    screen_share_view_->show();
    screen_share_view_->raise();
}

void CanvasView::on_remote_video(unsigned int uid, unsigned char stream, const OrvixSdk::VideoFrame& frame)
{
    Q_UNUSED(uid);
    if (stream != OrvixSdk::PICTURE_SCREEN)
        return;
    // Held for the whole draw, so dropScreenShareView cannot delete the view in the middle of a
    // frame. A frame that comes before the view exists or after it is gone is dropped.
    std::lock_guard<std::mutex> lock(frame_mutex_);
    if (screen_share_view_)
        screen_share_view_->renderFrame(frame.y_plane, frame.u_plane, frame.v_plane, frame.y_stride, frame.u_stride,
                                        frame.v_stride, frame.width, frame.height);
}

void CanvasView::OnVchStopPlay(uint uid, uchar pic_id)
{
    Q_UNUSED(uid);
    if (pic_id != OrvixSdk::PICTURE_SCREEN)
        return;
    // The filter goes before the view does; a frame still under way then meets either the live
    // view or nullptr under the mutex.
    if (zone_frame_)
        zone_frame_->RemoveRemoteVideoFilter(this);
    dropScreenShareView();
}

// Deleting and clearing happen under one lock, so the video thread never sees a dangling pointer.
// Calling it with no view does nothing.
void CanvasView::dropScreenShareView()
{
    std::lock_guard<std::mutex> lock(frame_mutex_);
    delete screen_share_view_;
    screen_share_view_ = nullptr;
}

void CanvasView::fitScreenShareView()
{
    if (!screen_share_view_)
        return;
    // Has to stay the same rectangle that OnVchStartPlay gives a new view, or the picture would
    // jump at the first resize.
    screen_share_view_->setFitRect(QRect(kFitMargin, 0, width() - 2 * kFitMargin, height()));
    screen_share_view_->fitToRect();
}

} // namespace VX
