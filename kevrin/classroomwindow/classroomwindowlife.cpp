// The class window's connection life and class end, its window modes, its close and the
// notices it shows.

#include "kevrin/classroomwindow/classroomwindow.h"

#include "base/locale.h"
#include "base/log.h"
#include "base/logfront.h"
#include "base/widgets/custommsgbox.h"
#include "base/widgets/movielabel.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/classroomwindow/board/ble/blepenview.h"
#include "kevrin/classroomwindow/canvas/canvasbgview.h"
#include "kevrin/classroomwindow/canvas/canvasview.h"
#include "kevrin/classroomwindow/canvas/classroomfactories.h"
#include "kevrin/classroomwindow/classovernotificationwidget.h"
#include "kevrin/classroomwindow/classroommonitor.h"
#include "kevrin/classroomwindow/classroomwndtitlebar.h"
#include "kevrin/common/timecalibrator.h"
#include "kevrin/http/coursehttphelper.h"
#include "kevrin/http/courseresponse.h"
#include "kevrin/http/servererrortext.h"
#include "kevrin/model/course/qthttproomservice.h"
#include "kevrin/model/user/pusermanager.h"
#include "kevrin/pen/robotpenwindows.h"
#include "kevrin/settings/userconfig.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMovie>
#include <QPropertyAnimation>
#include <QRandomGenerator>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace VX {

namespace {

// The mode and state numbers here are compared with m_courseMode and m_windowState, so they must
// match the values those members are given elsewhere in the class.
constexpr int kLiveMode = 0;
constexpr int kReplayMode = 1;
constexpr int kStateNormal = 1;
constexpr int kStateFullScreen = 3;
constexpr int kMaskFadeMs = 250;
constexpr int kReconnectToastMs = 1000;
constexpr int kNoticeToastMs = 3000;
// Spacing of the periodic reports: reportPlayProgress drops one that comes sooner than this after
// the last. The report made at close ignores it.
constexpr qint64 kProgressReportSecs = 300;

// A lost class is asked for again soon and often: the network may be back any moment, and the
// member should be back in the class within moments of it.
int g_reconnectFirstMs = 250;
// Caps both the doubled delay and the delay with its jitter. setReconnectBackoff keeps it no
// smaller than g_reconnectFirstMs.
int g_reconnectMaxMs = 1000;

QString text(const char* key) { return Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key)); }

// A statistics value: a JSON number in int range, 0 otherwise.
int statValue(const QJsonObject& stats, const char* key)
{
    // A missing key yields an undefined value, which is not a double, so it reads as 0 just like a
    // string or a null.
    const QJsonValue value = stats.value(QLatin1String(key));
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    // The range test must come before the cast, because converting an out-of-range double to int
    // is undefined behaviour. For example 3000000000 gives 0, while 12.9 passes and is cut to 12.
    if (!(number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max()))
        return 0;
    return static_cast<int>(number);
}

// In a live class this decides who may minimise the window or leave full screen, and who is spared
// the forced full screen on the first show.
bool isTeacherOrAssistant()
{
    ZoneFrameWrapper* room = ZoneFrameWrapper::getInstance();
    return room->IsLocalTeacher() || room->IsLocalAssistant();
}

} // namespace

// Sets the delays for the whole process, not for one window. The first value is clamped before the
// second because the second is measured against it: (0, 0) becomes 1 and 1, and (500, 200) becomes
// 500 and 500.
void ClassroomWindow::setReconnectBackoff(int firstMs, int maxMs)
{
    g_reconnectFirstMs = std::max(1, firstMs);
    g_reconnectMaxMs = std::max(g_reconnectFirstMs, maxMs);
}

// ---------------------------------------------------------------------------
// Construction

void ClassroomWindow::initTitleBar()
{
    m_titleBar = new ClassroomWndTitlebar(m_courseMode, this);
    m_titleBar->setFullScreenState(0);
    // Index 0 keeps the bar at the top of the layout. leaveFullScreen puts it back at the same
    // index, with the camera strip at 1.
    m_innerLayout->insertWidget(0, m_titleBar);
    m_classMonitor = new ClassroomMonitor(this);
    m_reconnectTimer = new QTimer(this);
    // Each failed request arms the timer anew with its own delay, so it must not repeat by itself.
    m_reconnectTimer->setSingleShot(true);
}

// Must run after initTitleBar, which makes the title bar, the monitor and the timer connected
// here. The canvas should exist by then too, since its pointer is copied for the pen callbacks.
void ClassroomWindow::wireLifeSignals()
{
    connect(m_titleBar, &ClassroomWndTitlebar::signal_minimizeClicked, this,
            &ClassroomWindow::OnTitleBarMinimizeClicked);
    connect(m_titleBar, &ClassroomWndTitlebar::signal_maximizeClicked, this,
            &ClassroomWindow::OnTitleBarMaximizeClicked);
    connect(m_titleBar, &ClassroomWndTitlebar::signal_closeClicked, this, [this] { close(); });
    connect(m_titleBar, &ClassroomWndTitlebar::signal_devSelectClicked, this, &ClassroomWindow::OnDevSelectClicked);
    connect(m_titleBar, &ClassroomWndTitlebar::signal_blePenClicked, this, &ClassroomWindow::OnBlePenClicked);
    connect(m_classMonitor, &ClassroomMonitor::showClassOverNotification, this,
            &ClassroomWindow::onShowClassOverNotification);
    connect(m_reconnectTimer, &QTimer::timeout, this, &ClassroomWindow::sendReconnectRequest);
    // The pen callbacks read this pointer instead of m_canvasView, and releasePens clears it. It
    // is set before the listener, so a callback already finds the canvas.
    m_penCanvas.store(m_canvasView);
    // Only a live class gets a pen engine. In a replay m_robotPen is not made here, which is why
    // connectPenDevice and releasePens test it.
    if (m_courseMode == kLiveMode) {
        m_robotPen = std::make_shared<RobotPenWindows>();
        m_robotPen->setListener(this);
        // The onPen callbacks only emit these signals. With the default connection type, a signal
        // emitted from another thread is queued to the window's thread, so the slots may touch
        // widgets.
        connect(this, &ClassroomWindow::signal_robotPenFound, this, &ClassroomWindow::slotOnRobotPenFound);
        connect(this, &ClassroomWindow::signal_robotPenConnected, this, &ClassroomWindow::slotOnRobotPenConnected);
        connect(this, &ClassroomWindow::signal_robotPenConnectFailed, this,
                &ClassroomWindow::slotOnRobotPenConnectFailed);
        connect(this, &ClassroomWindow::signal_robotPenDisconnected, this,
                &ClassroomWindow::slotOnRobotPenDisconnected);
        connect(this, &ClassroomWindow::signal_robotPenChanged, this, &ClassroomWindow::slotOnRobotPenChanged);
        connect(this, &ClassroomWindow::signal_spcdPenConnected, this, &ClassroomWindow::slotOnSPCDPenConnected);
        connect(this, &ClassroomWindow::signal_spcdPenDisconnected, this,
                &ClassroomWindow::slotOnSPCDPenDisconnected);
    }
}

// ---------------------------------------------------------------------------
// Leaving

void ClassroomWindow::leaveRoomOnce()
{
    if (m_left)
        return;
    // Set before the calls below, so that a nested call coming out of one of them returns at once.
    // A lost connection, a kick and the close can each ask for the leave, often one after another.
    m_left = true;
    VXLOG_INFO("leaving the room");
    m_roomWrapper->LeaveRoom();
    Log::GetInstance()->UploadLogFile();
    PUserManager::getInstance()->uninitialize();
}

// Shows the box without waiting for an answer; accepting it closes the window. The box deletes
// itself when closed, so a caller that keeps the returned pointer for later must guard it, as
// tellLostReplay does with a QPointer.
CustomMsgBox* ClassroomWindow::showClosingBox(const QString& message)
{
    auto* box = new CustomMsgBox(this, text("IDS_TIP"), CustomMsgBox::OkButton);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setContentText(message);
    // The window may be destroyed while the box's signal is still to come, so the lambda holds a
    // guarded pointer rather than this.
    QPointer<ClassroomWindow> self(this);
    connect(box, &QDialog::accepted, box, [self] {
        if (self)
            self->close();
    });
    box->show();
    return box;
}

// After a live class, asks the service whether the recording failed and, if so, adds the reason to
// the box already on screen. Only the host or the assistant of the course is told.
void ClassroomWindow::tellLostReplay(CustomMsgBox* box)
{
    const UserConfig* user = UserConfig::GetInstance();
    if (m_courseMode != kLiveMode || !user || m_courseInfo.course_id.isEmpty())
        return;
    const quint32 uid = static_cast<quint32>(user->GetUid());
    // A uid of 0 is turned away first, because it would otherwise match a host_uid or assist_uid
    // that is 0.
    if (uid == 0 || (uid != m_courseInfo.host_uid && uid != m_courseInfo.assist_uid))
        return;
    // The service answers once the class's record is published or known lost.
    QPointer<CustomMsgBox> shown(box);
    // One helper serves one request and deletes itself on the reply or on a network error. Having
    // the window as parent covers a close before either comes.
    auto* api = new CourseHttpHelper(this);
    connect(api, &CourseHttpHelper::signalGetRecordInfoReply, this,
            [shown, api](const QSharedPointer<GetRecordInfoResponse>& reply) {
                api->deleteLater();
                // The box may have been closed while the request was out. The plain class-end text
                // also stays when the request failed, when isrecord is 1 or when no failure
                // message came.
                if (!shown || !reply || reply->code != 0 || reply->info.isrecord == 1
                    || reply->info.record_fail_msg.isEmpty())
                    return;
                VXLOG_WARNING("replay of the class not saved", reply->info.record_fail_msg);
                shown->setContentText(text("IDS_CLASS_END") + QLatin1Char('\n') + reply->info.record_fail_msg);
            });
    connect(api, &CourseHttpHelper::signalGetRecordInfoNetError, api, &QObject::deleteLater);
    CourseCommonRequest request;
    request.course_id = m_courseInfo.course_id;
    api->getRecordInfo(request);
}

// ---------------------------------------------------------------------------
// Room connection

void ClassroomWindow::OnConnectNotify(uint result)
{
    VXLOG_INFO("connect notify", result);
    if (result == 0) {
        if (m_canvasView)
            m_canvasView->setupRoleObjects();
        m_classMonitor->start();
        return;
    }
    // Set before anything else: OnDisconnectNotify, continueRebuild and the reconnection replies
    // all return early once it is true, so no rebuild starts behind the closing box.
    m_exiting = true;
    cancelReconnect();
    leaveRoomOnce();
    showClosingBox(text("IDS_ENTER_CLASSROOM_FAILED") + QStringLiteral(", ") + ZoneFrameWrapper::GetErrorText(result));
}

// Starts the rebuild after a lost connection. The old room is left and the mask goes up; once it
// is opaque, continueRebuild asks for a new connection, and onReconnectResponse enters the room
// again with the parameters from the reply. Nothing is done for a window that is not the current
// one or that is already on its way out.
void ClassroomWindow::OnDisconnectNotify()
{
    if (!UserConfig::GetInstance() || currentWindow() != this || m_exiting)
        return;
    VXLOG_INFO("room connection lost, rebuilding the class");
    // Emitted first, so that directly connected slots run before the hooks below drop the PK group
    // table and the peer views and before the room is left.
    emit signal_prepareRebuild();
    ClassroomFactories& factories = classroomFactories();
    runHook(factories.clearPKGroupTable);
    runHook(factories.destroyPeerViewManager);
    leaveRoomOnce();
    // Stopping a fade midway does not emit its finished signal. A fade-out stopped here therefore
    // no longer deletes the mask, and a fade-in stopped here no longer calls continueRebuild,
    // which is why this branch calls it directly.
    if (m_rebuildMask) {
        // Lost again before the mask went: the mask that is up serves, and so does the
        // request that is out.
        if (m_maskFade)
            m_maskFade->stop();
        // The stopped fade may have left the mask partly transparent.
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_rebuildMask->graphicsEffect()))
            effect->setOpacity(1.0);
        // onReconnectResponse changed the text and hid the movie when the previous attempt got its
        // reply; both go back to the waiting look.
        if (m_rebuildText)
            m_rebuildText->setText(text("IDS_REBUILD_TEXT"));
        if (m_rebuildMovie)
            m_rebuildMovie->show();
        m_rebuildMask->raise();
        continueRebuild();
        return;
    }
    raiseRebuildMask();
}

// Builds the mask below the title bar, so the bar's buttons stay within reach during the rebuild,
// and fades it in from transparent. The end of the fade carries the rebuild on.
void ClassroomWindow::raiseRebuildMask()
{
    const int barHeight = m_titleBar ? m_titleBar->height() : 0;
    auto* mask = new QFrame(this);
    mask->setObjectName(QStringLiteral("RebuildMask"));
    mask->setGeometry(0, barHeight, width(), height() - barHeight);
    auto* effect = new QGraphicsOpacityEffect(mask);
    effect->setOpacity(0.0);
    mask->setGraphicsEffect(effect);
    auto* layout = new QVBoxLayout(mask);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(30);
    layout->addStretch();
    auto* movie = new MovieLabel(mask);
    movie->setFixedSize(48, 48);
    auto* gif = new QMovie(QStringLiteral(":/Image/Main/ReloadIcon.gif"), QByteArray(), movie);
    gif->setScaledSize(QSize(48, 48));
    movie->setMovie(gif);
    layout->addWidget(movie, 0, Qt::AlignHCenter);
    auto* label = new QLabel(text("IDS_REBUILD_TEXT"), mask);
    label->setObjectName(QStringLiteral("RebuildText"));
    layout->addWidget(label, 0, Qt::AlignHCenter);
    layout->addStretch();
    m_rebuildMask = mask;
    m_rebuildText = label;
    m_rebuildMovie = movie;
    // The comparison keeps the end of an earlier mask from clearing the pointers to a newer one.
    connect(mask, &QObject::destroyed, this, [this, mask] {
        if (m_rebuildMask != mask)
            return;
        m_rebuildMask = nullptr;
        m_rebuildText = nullptr;
        m_rebuildMovie = nullptr;
    });
    mask->show();
    mask->raise();

    // No event loop here: the rebuild goes on when the fade has finished.
    auto* fade = new QPropertyAnimation(effect, "opacity", mask);
    fade->setDuration(kMaskFadeMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    QPointer<ClassroomWindow> self(this);
    connect(fade, &QPropertyAnimation::finished, this, [self] {
        if (self)
            self->continueRebuild();
    });
    m_maskFade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// Reached from the end of the fade-in, or straight from OnDisconnectNotify when a mask is already
// up.
void ClassroomWindow::continueRebuild()
{
    // A kick, a lock, the class end or a close may have come during the fade.
    if (m_exiting)
        return;
    if (m_canvasView)
        m_canvasView->onRoomDisconnected();
    // The service is kept across network errors, so its signals are connected only once, and is
    // dropped when a reply arrives or the reconnection is cancelled.
    if (!m_reconnectService) {
        m_reconnectService = new QtHttpRoomService(this);
        connect(m_reconnectService, &QtHttpRoomService::signal_connectRoomResponse, this,
                [this](QSharedPointer<VX::ConnectRoomResponse> response, VX::CourseMode) {
                    onReconnectResponse(response);
                });
        connect(m_reconnectService, &QtHttpRoomService::signal_connectRoomNetError, this,
                &ClassroomWindow::onReconnectNetError);
    }
    // One request at a time: a waiting or outstanding one serves.
    if (m_reconnectInFlight || m_reconnectTimer->isActive())
        return;
    // Zero marks a fresh series: the next failure waits g_reconnectFirstMs instead of doubling an
    // old delay.
    m_reconnectDelayMs = 0;
    sendReconnectRequest();
}

// Called directly for the first attempt and by the timer for the later ones. The checks cover a
// timer that fires after the window began to close.
void ClassroomWindow::sendReconnectRequest()
{
    if (m_exiting || !m_reconnectService || m_reconnectInFlight)
        return;
    ConnectRoomRequest request;
    request.room_id = static_cast<quint32>(m_courseInfo.room_id);
    UserConfig* user = UserConfig::GetInstance();
    request.uid = user ? static_cast<quint32>(user->GetUid()) : 0;
    request.course_id = m_courseInfo.course_id;
    request.class_type = CourseModeLive;
    // Raised before the call, so that a reply delivered from inside ConnectRoom still finds it set
    // and clears it.
    m_reconnectInFlight = true;
    m_reconnectService->ConnectRoom(request);
}

// A network error is retried for as long as the window is not exiting; there is no limit on the
// number of attempts. A reply that carries an error code ends the series instead, in
// onReconnectResponse.
void ClassroomWindow::onReconnectNetError(int code, QString msg)
{
    m_reconnectInFlight = false;
    if (m_exiting)
        return;
    // With the default limits the base delay runs 250, 500, 1000 and then stays at 1000.
    m_reconnectDelayMs = m_reconnectDelayMs == 0 ? g_reconnectFirstMs : std::min(m_reconnectDelayMs * 2, g_reconnectMaxMs);
    // bounded excludes its upper limit, and the added 1 keeps that limit above zero for tiny
    // delays. For 250 the jitter is 0 to 62, giving a wait of 250 to 312 ms; at 1000 the cap below
    // cuts the jitter away entirely.
    const int jitter = static_cast<int>(QRandomGenerator::global()->bounded(m_reconnectDelayMs / 4 + 1));
    const int delay = std::min(m_reconnectDelayMs + jitter, g_reconnectMaxMs);
    VXLOG_WARNING("reconnection request failed, again later", code, msg, delay);
    m_reconnectTimer->start(delay);
}

// Handles any answer that arrived, good or bad. A non-zero status is final and leads to the
// closing box; zero rebuilds the camera strip and the canvas and enters the room again.
void ClassroomWindow::onReconnectResponse(QSharedPointer<VX::ConnectRoomResponse> response)
{
    m_reconnectInFlight = false;
    if (m_exiting)
        return;
    if (m_reconnectService) {
        // This runs inside a signal of the service, so it must not be deleted on the spot.
        m_reconnectService->deleteLater();
        m_reconnectService = nullptr;
    }
    m_reconnectDelayMs = 0;
    // A null reply counts as code -1 and so as a failure, which also means response can be
    // dereferenced further down.
    const int code = response ? response->status_code : -1;
    if (code != 0) {
        m_exiting = true;
        showClosingBox(roomErrorText(code));
        return;
    }
    // The mask itself stays up with a new text; fadeOutRebuildMask takes it away later.
    if (m_rebuildMovie)
        m_rebuildMovie->hide();
    if (m_rebuildText)
        m_rebuildText->setText(text("IDS_BIG_RECONNECTING"));
    // The peer views behind the old strip were destroyed when the connection was lost, so the
    // strip is replaced rather than reused.
    if (QWidget* strip = takeCameraView()) {
        strip->deleteLater();
        if (QWidget* fresh = initCameraView())
            setCameraView(fresh);
    }
    CourseInfo course = m_courseInfo;
    if (m_canvasView) {
        // The canvas's own course data is preferred to the window's. It is copied before reset, so
        // EnterRoom gets it as it stood beforehand.
        course = m_canvasView->courseInfo();
        m_canvasView->reset();
    }
    EnterRoom(course, response->conn_param, false);
}

// Ends a pending retry and drops an outstanding request. The service is deleted at once here, so
// this must not be called from one of its own signals. Callers set m_exiting first, so nothing
// starts the series again.
void ClassroomWindow::cancelReconnect()
{
    if (m_reconnectTimer)
        m_reconnectTimer->stop();
    m_reconnectInFlight = false;
    if (m_reconnectService) {
        // Its outstanding reply goes with it.
        delete m_reconnectService.data();
        m_reconnectService = nullptr;
    }
}

// Fades the mask from its present opacity to nothing and then deletes it; the destroyed handler
// made in raiseRebuildMask clears the pointers.
void ClassroomWindow::fadeOutRebuildMask()
{
    if (!m_rebuildMask)
        return;
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_rebuildMask->graphicsEffect());
    // Without the effect there is nothing to animate, so the mask goes directly.
    if (!effect) {
        m_rebuildMask->deleteLater();
        return;
    }
    // Two animations must not drive the same opacity.
    if (m_maskFade)
        m_maskFade->stop();
    QPointer<QFrame> mask(m_rebuildMask);
    auto* fade = new QPropertyAnimation(effect, "opacity", m_rebuildMask);
    fade->setDuration(kMaskFadeMs);
    // Starting from the current value avoids a jump: a fade-in stopped at 0.4 fades out from 0.4.
    fade->setStartValue(effect->opacity());
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, this, [mask] {
        if (mask)
            mask->deleteLater();
    });
    m_maskFade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void ClassroomWindow::OnReconnectNotify(qulonglong notify_code)
{
    // Here a non-zero code means success, unlike OnConnectNotify, where 0 does.
    showToastWidget(text(notify_code != 0 ? "IDS_RECONNECT_SUCCEED" : "IDS_RECONNECTING"), kReconnectToastMs);
}

void ClassroomWindow::OnError(uint code)
{
    const QString detail = ZoneFrameWrapper::GetErrorText(code);
    VXLOG_WARNING(QStringLiteral("Server return error: %1 detail: %2").arg(code).arg(detail));
    // Codes 100 to 110, both ends included, put up the box that closes the window; any other code
    // only shows a passing toast.
    if (code >= 100 && code <= 110)
        showClosingBox(detail);
    else
        showToastWidget(detail, kNoticeToastMs);
}

void ClassroomWindow::onKickedOut()
{
    VXLOG_INFO("kicked out of the room");
    // Set before the leave, so that a disconnect notice caused by it is not taken for a lost
    // connection and does not start a rebuild.
    m_exiting = true;
    cancelReconnect();
    leaveRoomOnce();
    m_classMonitor->stop();
    showClosingBox(text("IDS_KICKED_OUT_ROOM"));
}

void ClassroomWindow::OnLockNotify()
{
    m_exiting = true;
    cancelReconnect();
    leaveRoomOnce();
    showClosingBox(text("IDS_ROOM_LOCKED"));
}

void ClassroomWindow::OnClassOver()
{
    m_exiting = true;
    cancelReconnect();
    // The web contexts are closed while the room is still joined.
    if (m_canvasView)
        m_canvasView->closeWebContexts();
    leaveRoomOnce();
    m_classMonitor->stop();
    // The box appears at once with the plain text; the lost-replay reason may replace that text
    // when the service answers.
    tellLostReplay(showClosingBox(text("IDS_CLASS_END")));
    emit signal_endClass();
}

void ClassroomWindow::OnStateInfo(QString info)
{
    const QJsonDocument doc = QJsonDocument::fromJson(info.toUtf8());
    // Text that is not a JSON object is ignored, leaving the title bar and the label as they were.
    if (!doc.isObject())
        return;
    const QJsonObject stats = doc.object();
    const int rtt = statValue(stats, "rtt");
    const int loss = statValue(stats, "loss");
    const int inum = statValue(stats, "inum");
    VXLOG_DEBUG("network state", statValue(stats, "out"), statValue(stats, "in"), statValue(stats, "onum"), inum, rtt,
                loss, statValue(stats, "conn state"), statValue(stats, "pen recv"), statValue(stats, "pen send"));
    m_titleBar->updateNetworkState(loss, rtt);
    // All three conditions must hold to hide the warning. An rtt of 120 with a loss of 5 and an
    // inum of 30 hides it, while an rtt of exactly 300 shows it. A report without inum reads as 0
    // and so shows it too.
    if (rtt < 300 && loss < 80 && inum != 0) {
        if (m_networkStateLabel)
            m_networkStateLabel->hide();
        return;
    }
    const QPoint iconPos = m_titleBar->networkIconPos();
    const QSize iconSize = m_titleBar->networkIconSize();
    // An icon at the origin or without a size gives no place to hang the label from, so the label
    // is left as it is.
    if (iconPos == QPoint(0, 0) || iconSize.isEmpty())
        return;
    if (!m_networkStateLabel) {
        m_networkStateLabel = new QLabel(this);
        m_networkStateLabel->setObjectName(QStringLiteral("ClassroomWindowNetworkState"));
        m_networkStateLabel->setFixedSize(190, 38);
    }
    // Centres the label under the icon: an icon at x 800 that is 20 wide puts the 190 wide label
    // at 800 + 10 - 95 = 715.
    m_networkStateLabel->move(iconPos.x() + iconSize.width() / 2 - m_networkStateLabel->width() / 2,
                              iconPos.y() + iconSize.height());
    m_networkStateLabel->show();
    m_networkStateLabel->raise();
}

// ---------------------------------------------------------------------------
// Notices

void ClassroomWindow::onShowClassOverNotification(int remainingSecs)
{
    if (!m_cameraView) {
        VXLOG_CRITICAL("show class over nitification failed");
        return;
    }
    auto* badge = new ClassOverNotificationWidget(remainingSecs, this);
    badge->raise();
    badge->show();
}

void ClassroomWindow::onRotateErrorHappend(int type)
{
    QString message;
    if (type == 3)
        message = text("IDS_STAGE_MAX_COUNT");
    else if (type == 4)
        message = text("IDS_LOCKED_MAX_ROTATE_GROUP");
    else if (type == 5)
        message = text("IDS_LOCKED_MAX_ROTATE_NOT_GROUP");
    VXLOG_INFO("rotate error", type, message);
    // Types other than 3, 4 and 5 leave the message empty and are only logged.
    if (message.isEmpty())
        return;
    VXLOG_INFO("rotate error shown", message);
    showToastWidget(message, kNoticeToastMs);
}

// Brings the window to the front, even from the task bar, because the box belongs to it and must
// be seen. Accepting the box closes the window.
void ClassroomWindow::slotForceLogout()
{
    show();
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    // Read by runCloseSteps, which then announces a forced logout ahead of the ordinary close
    // signal.
    m_forceLogout = true;
    m_classMonitor->stop();
    QPointer<ClassroomWindow> self(this);
    CustomMsgBox::showAsync(
        this, text("IDS_WARNING"), text("IDS_FORCE_LOGOUT_CLASSROOM"),
        [self] {
            if (self)
                self->close();
        },
        nullptr, CustomMsgBox::OkButton);
}

// ---------------------------------------------------------------------------
// Pens: the engines' notices reach these on the GUI thread.

void ClassroomWindow::slotOnRobotPenFound(QString dev_name)
{
    // The pen is kept in the list even while the pen view is not open; an open view gets the new
    // entry as well.
    m_blePens.append({dev_name, BlePenInfo::NotConnected});
    if (m_blePenView)
        m_blePenView->addItem(m_blePens.last());
}

void ClassroomWindow::slotOnRobotPenConnected()
{
    showToastWidget(text("IDS_PEN_CONNECTED"), kNoticeToastMs);
    m_titleBar->setPenConnected(true);
    setBlePenState(BlePenInfo::Connected);
}

void ClassroomWindow::slotOnRobotPenConnectFailed()
{
    showToastWidget(text("IDS_PEN_CONNECT_FAILED"), kNoticeToastMs);
    m_titleBar->setPenConnected(false);
    setBlePenState(BlePenInfo::NotConnected);
}

void ClassroomWindow::slotOnRobotPenDisconnected()
{
    showToastWidget(text("IDS_PEN_LOST"), kNoticeToastMs);
    m_titleBar->setPenConnected(false);
    setBlePenState(BlePenInfo::NotConnected);
}

void ClassroomWindow::slotOnRobotPenChanged(int status)
{
    // Status 2 is handled like a disconnection and status 1 starts a new scan and connection;
    // other values are ignored.
    if (status == 2) {
        showToastWidget(text("IDS_PEN_LOST"), kNoticeToastMs);
        m_titleBar->setPenConnected(false);
        setBlePenState(BlePenInfo::NotConnected);
    } else if (status == 1) {
        connectPenDevice();
    }
}

// Scans and connects the first device, index 0, without asking the user. Does nothing where no
// engine was made, as in a replay.
void ClassroomWindow::connectPenDevice()
{
    if (!m_robotPen)
        return;
    m_robotPen->scanDevices();
    m_blePenIndex = 0;
    m_robotPen->connectDevice(0);
}

void ClassroomWindow::releasePens()
{
    if (m_robotPen) {
        // The listener is taken off before the disconnect, so that the engine does not report it
        // to a window that is closing.
        m_robotPen->setListener(nullptr);
        m_robotPen->disconnectDevice();
        m_robotPen.reset();
    }
    // From here on the stroke callbacks find no canvas and drop their points.
    m_penCanvas.store(nullptr);
}

void ClassroomWindow::onPenFound(const std::string& name) { emit signal_robotPenFound(QString::fromStdString(name)); }

// The one-argument overload reports the robot pen; the overload with six arguments further down
// reports the SPCD pen, which has its own signals and does not touch the Bluetooth pen state.
void ClassroomWindow::onPenConnected(const std::string&) { emit signal_robotPenConnected(); }

void ClassroomWindow::onPenConnectFailed() { emit signal_robotPenConnectFailed(); }

void ClassroomWindow::onPenDisconnected() { emit signal_robotPenDisconnected(); }

void ClassroomWindow::onPenValue(int) {}

void ClassroomWindow::onPenChanged(int status) { emit signal_robotPenChanged(status); }

// Strokes skip the window's signals and are posted straight to the canvas. The pointer is loaded
// once into a local, so the test and the call use the same value even if releasePens clears it in
// between.
void ClassroomWindow::onPenMove(const PenSegment& segment)
{
    if (CanvasView* canvas = m_penCanvas.load())
        canvas->postPenPoint(segment);
}

// The overloads with two numbers ignore them and end in the same plain pen-down and pen-up as the
// ones without.
void ClassroomWindow::onPenDown(int, int) { onPenDown(); }

void ClassroomWindow::onPenUp(int, int) { onPenUp(); }

void ClassroomWindow::onPenDown()
{
    if (CanvasView* canvas = m_penCanvas.load())
        canvas->postPenDown();
}

void ClassroomWindow::onPenUp()
{
    if (CanvasView* canvas = m_penCanvas.load())
        canvas->postPenUp();
}

void ClassroomWindow::onPenConnected(const std::string&, const std::string&, int, int, int, int)
{
    emit signal_spcdPenConnected();
}

void ClassroomWindow::onPenDisconnected(const std::string&, int, int, int) { emit signal_spcdPenDisconnected(); }

void ClassroomWindow::slotOnSPCDPenConnected()
{
    showToastWidget(text("IDS_PEN_CONNECTED"), kNoticeToastMs);
    m_titleBar->setPenConnected(true);
}

void ClassroomWindow::slotOnSPCDPenDisconnected()
{
    showToastWidget(text("IDS_PEN_LOST"), kNoticeToastMs);
    m_titleBar->setPenConnected(false);
}

// ---------------------------------------------------------------------------
// Window modes

void ClassroomWindow::enterFullScreen()
{
    if (m_windowState == kStateFullScreen)
        return;
    m_windowState = kStateFullScreen;
    m_titleBar->setFullScreenState(1);
    m_canvasFrame->enterFullScreen();
    if (m_canvasView)
        m_canvasView->setFullScreen(true);
    setMovable(false);
    // Saved before the window is resized below; restoreNormalWindow goes back to it.
    m_normalGeometry = geometry();
    // Changing the flags of a visible window hides it, so the show() further down is needed.
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect full = screen->geometry();
        // One row less than the screen: 1920 by 1080 becomes 1920 by 1079.
        full.setHeight(full.height() - 1);
        setGeometry(full);
    }
    show();
    // resizeEvent leaves the mask alone in full screen, so it is sized here.
    if (m_rebuildMask)
        m_rebuildMask->resize(size());
    emit signal_enterFullScreen();
}

// Undoes the layout side only. m_windowState stays at full screen until restoreNormalWindow, the
// caller, sets it.
void ClassroomWindow::leaveFullScreen()
{
    if (m_windowState != kStateFullScreen)
        return;
    m_titleBar->setFullScreenState(0);
    // Taking both widgets out and inserting them again fixes their order: the title bar at 0, the
    // camera strip at 1.
    m_innerLayout->removeWidget(m_titleBar);
    m_innerLayout->insertWidget(0, m_titleBar);
    if (m_cameraView) {
        runHook(classroomFactories().setCameraLayoutMode, m_cameraView, 0);
        m_cameraView->show();
        m_innerLayout->removeWidget(m_cameraView);
        m_innerLayout->insertWidget(1, m_cameraView);
    }
    m_canvasFrame->leaveFullScreen();
    if (m_canvasView)
        m_canvasView->setFullScreen(false);
    emit signal_leaveFullScreen();
}

void ClassroomWindow::restoreNormalWindow()
{
    if (m_windowState == kStateNormal)
        return;
    // Must come before the state changes, because leaveFullScreen returns at once unless the state
    // is still full screen.
    if (m_windowState == kStateFullScreen)
        leaveFullScreen();
    m_windowState = kStateNormal;
    setDragging(false);
    setMovable(true);
    setGeometry(m_normalGeometry);
    // Hides the window as in enterFullScreen, hence the show() that follows.
    setWindowFlags(windowFlags() & ~Qt::WindowStaysOnTopHint);
    show();
    emit signal_restoreNormalWindow();
}

void ClassroomWindow::OnTitleBarMaximizeClicked()
{
    // Anyone may go to full screen, but in a live class only the teacher or an assistant may come
    // back from it.
    if (m_windowState == kStateNormal)
        enterFullScreen();
    else if (m_windowState == kStateFullScreen && (m_courseMode == kReplayMode || isTeacherOrAssistant()))
        restoreNormalWindow();
}

void ClassroomWindow::OnTitleBarMinimizeClicked()
{
    if (m_courseMode == kReplayMode || isTeacherOrAssistant())
        showMinimized();
}

// ---------------------------------------------------------------------------
// Window events

void ClassroomWindow::showEvent(QShowEvent* event)
{
    // Not the dialog base's: this window does not centre itself on a parent.
    QWidget::showEvent(event);
    // Later shows, such as the ones after a change of window flags, must not connect the pen or
    // force full screen again.
    if (!m_firstShow)
        return;
    // Cleared before the rest, because going to full screen calls show() and may bring this
    // handler back in.
    m_firstShow = false;
    if (m_courseMode == kLiveMode)
        connectPenDevice();
    // Replay viewers, teachers and assistants start in a normal window; the other members of a
    // live class go on to full screen.
    if (m_courseMode == kReplayMode || isTeacherOrAssistant())
        return;
    OnTitleBarMaximizeClicked();
}

void ClassroomWindow::resizeEvent(QResizeEvent* event)
{
    if (m_windowState != kStateFullScreen && m_rebuildMask) {
        // A resize can arrive before the title bar exists, so its height is taken as 0 then.
        const int barHeight = m_titleBar ? m_titleBar->height() : 0;
        m_rebuildMask->setGeometry(0, barHeight, width(), height() - barHeight);
    }
    relayoutOverlays();
    MovableFramelessDlg::resizeEvent(event);
    if (m_sampleLabelBox)
        m_sampleLabelBox->move((event->size().width() - m_sampleLabelBox->width()) / 2, 0);
}

// Runs once per window, however many times a close is asked for. The order matters: reconnection
// and pens stop first, the replay position is stored before the room is left, and the signals go
// out last.
void ClassroomWindow::runCloseSteps()
{
    if (m_closeDone)
        return;
    m_closeDone = true;
    m_exiting = true;
    cancelReconnect();
    releasePens();
    if (m_courseMode == kReplayMode) {
        saveReplayPosition();
        // False skips the 300 second spacing, so the last position is sent even right after a
        // periodic report.
        reportPlayProgress(false);
    }
    leaveRoomOnce();
    // The room object let the player go with the room.
    m_replayPlayer = nullptr;
    // A closed window is no longer the open class: whoever hears of its close (the main
    // window ending a forced logout) must not be held back by it.
    unregisterClassroomWindow(this);
    // Must precede signal_close: ClassroomWindowNotifier notes the forced logout on this signal
    // and picks which notice to send on the next one.
    if (m_forceLogout)
        emit signal_forceLogout_close();
    emit signal_close();
}

// Sends the watched position to the service. Replay playing notices call it as periodic; the close
// calls it once more without the time limit.
void ClassroomWindow::reportPlayProgress(bool periodic)
{
    // -1 means that no record id has been received, so there is nothing to update.
    if (m_playRecordId == -1)
        return;
    const QDateTime now = TimeCalibrator::instance()->currentDateTime();
    // With the last report at 12:00:00, a call at 12:04:59 is skipped and one at 12:05:00 goes
    // out.
    if (periodic && m_lastPlayRecordTime.isValid() && m_lastPlayRecordTime.secsTo(now) < kProgressReportSecs)
        return;
    UpdatePlayRecordTimeRequest request;
    request.playRecordId = m_playRecordId;
    request.courseId = m_courseInfo.course_id;
    request.playProgress = m_replayPosition;
    m_courseApi->updatePlayRecordTime(request);
    // Marks the sending, not the answer, so a failed update is not repeated before the next
    // interval.
    m_lastPlayRecordTime = now;
}

void ClassroomWindow::OnCreatePlayRecordIdResponse(QSharedPointer<VX::CreatePlayRecordIdResponse> response)
{
    // The id is left as it was on failure, so the replay plays on without progress reports.
    if (!response || response->code != 0) {
        VXLOG_WARNING("no play record id", response ? response->code : -1);
        return;
    }
    m_playRecordId = static_cast<int>(response->play_record_id);
    // Counting starts when the id arrives, so the first periodic report comes about 300 seconds
    // later.
    m_lastPlayRecordTime = TimeCalibrator::instance()->currentDateTime();
}

} // namespace VX
