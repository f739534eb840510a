/*
 * Hosts one live or replayed class: it builds the window, connects the room's notices to its slots
 * and enters the room. EnterRoom reuses the open window or creates one, then EnterRoomImpl stores
 * the course and branches into the live or the replay entry. Construction order matters, because
 * wireSignals connects to objects InitUI has made and InitSize measures them. Optional parts and
 * the reset of shared state go through a table of factories and hooks. s_current names the window
 * that the next entry will reuse.
 */
#include "kevrin/classroomwindow/classroomwindow.h"

#include "base/locale.h"
#include "base/log.h"
#include "base/logfront.h"
#include "base/widgets/custommsgbox.h"
#include "kevrin/camera/cameraview.h"
#include "kevrin/classroomwindow/board/manager/boardviewmanager.h"
#include "kevrin/classroomwindow/canvas/canvasbgview.h"
#include "kevrin/classroomwindow/canvas/canvasview.h"
#include "kevrin/classroomwindow/canvas/classroomfactories.h"
#include "kevrin/classroomwindow/classroomwindownotifier.h"
#include "kevrin/classroomwindow/classroomwndtitlebar.h"
#include "kevrin/http/coursehttphelper.h"
#include "kevrin/model/course/pcoursemanager.h"
#include "kevrin/model/others/pstagemanager.h"
#include "kevrin/model/user/pusermanager.h"
#include "kevrin/settings/userconfig.h"
#include "kevrin/websocket/websocketjobdispatcher.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QPixmapCache>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace VX {

namespace {

constexpr int kCourseModeLive = 0;
constexpr int kCourseModeReplay = 1;
constexpr int kInvitationClassMode = 2;
constexpr int kScreenMargin = 20;
// InitSize uses only the ratio of these two values, 16 to 9, to give the canvas its shape.
constexpr int kLogicalWidth = 19200;
constexpr int kLogicalHeight = 10800;

QRect defaultScreenGeometry(const QWidget* window)
{
    QScreen* screen = nullptr;
    // A native handle exists only once the window has been created on the platform. Until then the
    // primary screen stands in, and without any screen the result is an empty rectangle.
    if (window->windowHandle())
        screen = window->windowHandle()->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

ClassroomWindow::ScreenGeometry& screenGeometry()
{
    // A function-local static is built on first use. It is returned by reference, so
    // setScreenGeometry can replace the function that InitSize later calls.
    static ClassroomWindow::ScreenGeometry geometry = defaultScreenGeometry;
    return geometry;
}

QString text(const char* key) { return Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key)); }

} // namespace

// A QPointer turns null by itself when the window is destroyed. closeEvent clears it earlier,
// because a window with WA_DeleteOnClose is deleted only once control returns to the event loop.
QPointer<ClassroomWindow> ClassroomWindow::s_current;

ClassroomWindow::ClassroomWindow(int courseMode, QWidget* parent)
    : MovableFramelessDlg(parent), m_courseMode(courseMode)
{
    // Made before wireSignals, which connects to its replies; as a child of the window it is
    // deleted with it.
    m_courseApi = new CourseHttpHelper(this);
    setWindowTitle(text("IDS_APP_NAME"));
    m_roomWrapper = ZoneFrameWrapper::getInstance();
    m_zoneFrame = m_roomWrapper->getZoneFrame();
    // Set before InitUI, so parts built there can already read the mode. EnterRoomImpl sets it
    // again for every entry, including one into a reused window.
    PCourseManager::getInstance()->setCurrentCourseEnterType(m_courseMode == kCourseModeLive);

    InitUI();
    initSampleLabelBox();
    wireSignals();
    // Runs once the title bar, strip and canvas have been built and before InitSize measures their
    // heights.
    if (m_courseMode == kCourseModeReplay)
        setupReplay();
    InitSize();
    runHook(classroomFactories().setPeerViewAreaSize, QSize(0, 0));
    // Registered last, so a lookup finds a window whose widgets are in place. The cast matters
    // because a base class can have a different address from the window itself.
    registerClassroomWindow(this, static_cast<ClassroomWindowAccess*>(this));
}

ClassroomWindow::~ClassroomWindow()
{
    releasePens();
    // Cuts every connection from the mask to this window, so nothing the mask emits during the
    // teardown reaches a window that is half destroyed.
    if (m_rebuildMask)
        m_rebuildMask->disconnect(this);
    // The window leaves the registry and s_current before the hooks run, so none of them can find
    // it there during the teardown. Its child widgets still exist at that point, since QWidget
    // deletes them after this body.
    unregisterClassroomWindow(this);
    // A newer window may already stand here, because closeEvent frees the place before the old
    // window is deleted. The comparison keeps the old one from clearing its successor.
    if (s_current == this)
        s_current = nullptr;
    // This cache belongs to the whole application: images still needed elsewhere are simply built
    // again on their next use.
    QPixmapCache::clear();
    ClassroomFactories& factories = classroomFactories();
    runHook(factories.clearPKGroupTable);
    runHook(factories.destroyPeerViewManager);
    runHook(factories.resetGadgets);
    runHook(factories.resetBoardGlobalData);
    runHook(factories.clearBoardViewManager);
    runHook(factories.resetShapeDefaults);
}

void ClassroomWindow::InitUI()
{
    setObjectName(QStringLiteral("ClassroomWindow"));
    setWindowIcon(QIcon(QStringLiteral(":/Icon/logo.ico")));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* back = new QFrame(this);
    back->setObjectName(QStringLiteral("ClassroomBackFrame"));
    // The object name in the selector keeps the border and background from spreading to the
    // widgets inside the frame.
    back->setStyleSheet(QStringLiteral(
        "QFrame#ClassroomBackFrame{border:1px solid rgba(221, 221, 221, 1);background-color:#2B3A53;}"));
    outer->addWidget(back);
    // Title bar, strip and canvas are stacked here in this order, and setCameraView picks its
    // insert index on that basis.
    m_innerLayout = new QVBoxLayout(back);
    m_innerLayout->setContentsMargins(0, 0, 0, 0);
    m_innerLayout->setSpacing(0);
    initTitleBar();

    // The strip is optional. Without one m_cameraView stays null, InitSize counts its height as 0
    // and getCameraViewSize returns an invalid size.
    if (initCameraView())
        m_innerLayout->addWidget(m_cameraView);
    m_canvasFrame = new CanvasBGView(m_courseMode, this);
    m_innerLayout->addWidget(m_canvasFrame);
    m_canvasView = m_canvasFrame->canvasView();
    initDevicePopup();
}

void ClassroomWindow::initSampleLabelBox()
{
    const auto& labels = classroomFactories().sampleLabels;
    // An unset factory and an empty list are treated alike: the box is not created and
    // m_sampleLabelBox is left untouched.
    const QStringList list = labels ? labels() : QStringList();
    if (list.isEmpty())
        return;
    m_sampleLabelBox = new QComboBox(this);
    m_sampleLabelBox->setFixedSize(200, 25);
    m_sampleLabelBox->addItems(list);
    // Connected after addItems on purpose: filling an empty box selects its first entry and emits
    // this signal, which would otherwise set a label the user never chose.
    connect(m_sampleLabelBox, &QComboBox::currentTextChanged, this,
            [](const QString& label) { runHook(classroomFactories().setSampleLabel, label); });
}

// Needs m_courseApi, m_roomWrapper and m_canvasFrame to exist. The room wrapper, the job
// dispatcher and the stage manager are shared objects that can outlive the window; Qt drops these
// connections when the window, as their receiver, is destroyed.
void ClassroomWindow::wireSignals()
{
    connect(m_courseApi, &CourseHttpHelper::reportEchoReply, this, &ClassroomWindow::OnReportEchoResponse);
    connect(m_courseApi, &CourseHttpHelper::reportEchoNetError, this, &ClassroomWindow::OnReportEchoNetError);
    connect(m_courseApi, &CourseHttpHelper::signalCreatePlayRecordIdReply, this,
            &ClassroomWindow::OnCreatePlayRecordIdResponse);
    connect(m_courseApi, &CourseHttpHelper::signalCreatePlayRecordIdNetError, this,
            &ClassroomWindow::OnCreatePlayRecordIdNetError);
    connect(WebSocketJobDispatcher::instance(), &WebSocketJobDispatcher::forceLogoutNotify, this,
            &ClassroomWindow::slotForceLogout);

    using W = ZoneFrameWrapper;
    W* w = m_roomWrapper;
    connect(w, &W::signal_on_connect_notify, this, &ClassroomWindow::OnConnectNotify);
    connect(w, &W::signal_on_disconnect_notify, this, &ClassroomWindow::OnDisconnectNotify);
    connect(w, &W::signal_on_reconnect_notify, this, &ClassroomWindow::OnReconnectNotify);
    connect(w, &W::signal_on_local_user_add, this, &ClassroomWindow::OnAddLocalUser);
    connect(w, &W::signal_on_remote_user_add, this, &ClassroomWindow::OnAddRemoteUser);
    connect(w, &W::signal_on_del_user, this, &ClassroomWindow::OnDelUser);
    connect(w, &W::signal_on_open_local_mic_notify, this, &ClassroomWindow::OnOpenLocalMicNotify);
    connect(w, &W::signal_on_close_local_mic_notify, this, &ClassroomWindow::OnCloseLocalMicNotify);
    connect(w, &W::signal_on_open_remote_mic_notify, this, &ClassroomWindow::OnOpenRemoteMicNotify);
    connect(w, &W::signal_on_close_remote_mic_notify, this, &ClassroomWindow::OnCloseRemoteMicNotify);
    connect(w, &W::signal_on_mic_queue_notify, this, &ClassroomWindow::OnMicQueueNotify);
    connect(w, &W::signal_on_ctrl_message, this, &ClassroomWindow::OnCtrlMessage);
    connect(w, &W::signal_on_chat_message, this, &ClassroomWindow::OnChatMessage);
    connect(w, &W::signal_on_blob_data, this, &ClassroomWindow::OnBlobData);
    connect(w, &W::signal_on_blob_data_progress, this, &ClassroomWindow::OnBlobDataProgress);
    connect(w, &W::signal_on_room_state_init_notify, this, &ClassroomWindow::OnRoomStateInitNotify);
    connect(w, &W::signal_on_room_state_change_notify, this, &ClassroomWindow::OnRoomStateChangeNotify);
    connect(w, &W::signal_on_user_mic_state_change, this, &ClassroomWindow::OnUserMicStateChange);
    connect(w, &W::signal_on_user_stage_state_change, this, &ClassroomWindow::OnUserStageStateChange);
    connect(w, &W::signal_on_user_chat_state_change, this, &ClassroomWindow::OnUserChatStateChange);
    connect(w, &W::signal_on_user_kick_state_change, this, &ClassroomWindow::OnUserKickStateChange);
    connect(w, &W::signal_on_user_auth_state_change, this, &ClassroomWindow::OnUserAuthStateChange);
    connect(w, &W::signal_on_user_head_state_change, this, &ClassroomWindow::OnUserHeadStateChange);
    connect(w, &W::signal_on_kickout_notify, this, &ClassroomWindow::OnKickoutNotify);
    connect(w, &W::signal_on_error, this, &ClassroomWindow::OnError);
    connect(w, &W::signal_on_lock_notify, this, &ClassroomWindow::OnLockNotify);
    connect(w, &W::signal_on_graph_data, this, &ClassroomWindow::OnGraphData);
    // The lambda uses nothing of the window. Passing the window as context still ties the
    // connection to its life, so a second window doesn't leave the refused record handled twice.
    connect(w, &W::signal_on_graph_refused, this, [](const QByteArray& record) {
        BoardViewManager::getInstance()->handleRefusedGraphEvent(record, localUserInfo().uid);
    });
    connect(w, &W::signal_on_graph_sync_data, this, &ClassroomWindow::OnGraphSyncData);
    connect(w, &W::signal_on_kv_op_notify, this, &ClassroomWindow::OnKVOpNotify);
    connect(w, &W::signal_on_kv_sync_notify, this, &ClassroomWindow::OnKVSyncNotify);
    connect(w, &W::signal_on_publish_notify, this, &ClassroomWindow::OnPublishNotify);
    connect(w, &W::signal_on_state_info, this, &ClassroomWindow::OnStateInfo);
    connect(w, &W::signal_on_vch_connect_notify, this, &ClassroomWindow::OnVchConnectNotify);
    connect(w, &W::signal_on_vch_state, this, &ClassroomWindow::OnVchState);
    connect(w, &W::signal_on_vch_error_notify, this, &ClassroomWindow::OnVchErrorNotify);
    connect(w, &W::signal_on_vch_disconnect_notify, this, &ClassroomWindow::OnVchDisconnectNotify);
    connect(w, &W::signal_on_vch_start_record, this, &ClassroomWindow::OnVchStartRecord);
    connect(w, &W::signal_on_vch_stop_record, this, &ClassroomWindow::OnVchStopRecord);
    connect(w, &W::signal_on_vch_start_play, this, &ClassroomWindow::OnVchStartPlay);
    connect(w, &W::signal_on_vch_stop_play, this, &ClassroomWindow::OnVchStopPlay);
    connect(w, &W::signal_on_vch_adjust, this, &ClassroomWindow::OnVchAdjust);
    connect(w, &W::signal_on_dev_state_changed, this, &ClassroomWindow::OnDevStateChanged);
    connect(w, &W::signal_on_dev_added, this, &ClassroomWindow::OnDevAdded);
    connect(w, &W::signal_on_dev_removed, this, &ClassroomWindow::OnDevRemoved);
    connect(w, &W::signal_on_default_device_changed, this, &ClassroomWindow::OnDefaultDeviceChanged);
    connect(w, &W::signal_on_open_mic_failed, this, &ClassroomWindow::OnOpenMicFailed);
    connect(w, &W::signal_on_open_speaker_failed, this, &ClassroomWindow::OnOpenSpeakerFailed);
    connect(w, &W::signal_on_recording_error, this, &ClassroomWindow::OnRecordingError);
    connect(w, &W::signal_on_playing_error, this, &ClassroomWindow::OnPlayingError);
    connect(w, &W::signal_on_class_over, this, &ClassroomWindow::OnClassOver);
    connect(w, &W::signal_on_rep_read_notify, this, &ClassroomWindow::OnReplayReadNotify);
    connect(w, &W::signal_on_rep_reading, this, &ClassroomWindow::OnReplayReading);
    connect(w, &W::signal_on_rep_playing, this, &ClassroomWindow::OnReplayPlaying);
    connect(w, &W::signal_on_rep_seeking, this, &ClassroomWindow::OnReplaySeeking);
    connect(w, &W::signal_on_rep_seek_notify, this, &ClassroomWindow::OnReplaySeekNotify);
    connect(w, &W::signal_on_rep_finished_notify, this, &ClassroomWindow::OnReplayFinishedNotify);
    connect(w, &W::signal_on_rep_media_unreadable_notify, this, &ClassroomWindow::OnReplayMediaUnreadable);
    connect(w, &W::signal_on_atomic_id_notify, this, &ClassroomWindow::OnAtomicIdNotify);
    connect(m_canvasFrame, &CanvasBGView::signal_canvasPosChanged, this, &ClassroomWindow::OnCanvasPosChanged);
    connect(PStageManager::getInstance(), &PStageManager::sigRotateErrorHappend, this,
            &ClassroomWindow::onRotateErrorHappend);
    wireLifeSignals();
}

void ClassroomWindow::setScreenGeometry(ScreenGeometry geometry)
{
    // An empty function brings back the default. The change shows at the next InitSize, so windows
    // that are already open keep their size.
    screenGeometry() = geometry ? std::move(geometry) : ScreenGeometry(defaultScreenGeometry);
}

void ClassroomWindow::InitSize()
{
    // Switching the strip's layout there and back forces its first layout.
    if (m_cameraView) {
        runHook(classroomFactories().setCameraLayoutMode, m_cameraView, 1);
        runHook(classroomFactories().setCameraLayoutMode, m_cameraView, 0);
    }

    const QRect available = screenGeometry()(this);
    const int titleHeight = m_titleBar ? getTitlebarSize().height() : 0;
    const int stripHeight = m_cameraView ? m_cameraView->height() : 0;
    // Height leads: the canvas gets what title bar and strip leave, and the width follows from the
    // ratio. With 1920 by 1040 available, a 40 px bar and a 120 px strip, the height is 1020, the
    // canvas 860 and the width 1528, as integer division drops the fraction.
    int height = available.height() - kScreenMargin;
    int canvasHeight = height - titleHeight - stripHeight;
    int width = canvasHeight * kLogicalWidth / kLogicalHeight;
    // On a narrow screen the width leads instead. With 1200 by 1040 available and the same bar and
    // strip, 1528 doesn't fit, so the width becomes 1180, the canvas 663 and the height 663 + 160
    // = 823.
    if (width > available.width()) {
        width = available.width() - kScreenMargin;
        canvasHeight = width * kLogicalHeight / kLogicalWidth;
        height = stripHeight + titleHeight + canvasHeight;
    }
    VXLOG_INFO(QStringLiteral("camera_view_->height()=%1").arg(stripHeight));
    VXLOG_INFO(QStringLiteral("title_bar_->height()=%1").arg(titleHeight));
    VXLOG_INFO(QStringLiteral("view_height=%1").arg(canvasHeight));
    resize(width, height);
    // Adding the area's own origin centres the window on a screen that doesn't start at 0, 0, and
    // clear of a taskbar at the top or left.
    move(available.x() + (available.width() - width) / 2, available.y() + (available.height() - height) / 2);
}

// ---------------------------------------------------------------------------
// Entry

ClassroomWindow* ClassroomWindow::currentWindow() { return s_current.data(); }

void ClassroomWindow::closeEvent(QCloseEvent* event)
{
    // The close steps run while the window is still current and its widgets are intact.
    runCloseSteps();
    MovableFramelessDlg::closeEvent(event);
    // Accepting after the base class has run overrides a refusal it may have made, so a window
    // whose close steps are done doesn't stay open.
    event->accept();
    // A closed window is only waiting for its deletion: the next entry opens a new one.
    if (event->isAccepted() && s_current == this)
        s_current = nullptr;
}

bool ClassroomWindow::hasCurrentWindow() { return !s_current.isNull(); }

// Returns true on both paths. A refused entry is not reported through the result: the window
// itself tells the user with a message box and then closes.
bool ClassroomWindow::EnterRoom(const CourseInfo& course_info, const QString& conn_param, bool replay)
{
    // The connection string is a secret: its length is all the log may know.
    VXLOG_INFO(QStringLiteral("course_info.course_id=%1,conn_param_length=%2,replay=%3")
                   .arg(course_info.course_id)
                   .arg(conn_param.size())
                   .arg(replay ? 1 : 0));
    // Both managers are initialised for every entry, also when an open window is reused, and
    // before any window code that could read them.
    PUserManager::getInstance()->init();
    PStageManager::getInstance()->init();

    // The replay argument only chooses the mode of a new window; an open one keeps the mode it was
    // built with.
    if (ClassroomWindow* open = currentWindow()) {
        open->EnterRoomImpl(course_info, conn_param);
        return true;
    }
    auto* window = new ClassroomWindow(replay ? kCourseModeReplay : kCourseModeLive);
    // Set before the entry, so code that runs during EnterRoomImpl and asks for the current window
    // gets this one.
    s_current = window;
    window->setAttribute(Qt::WA_DeleteOnClose);
    ClassroomWindowNotifier::getInstance()->setCurrentWindow(window);
    window->EnterRoomImpl(course_info, conn_param);
    // The window appears only after the entry was attempted, with its title and course already
    // set. This holds for a refused entry too, whose message box has the window as its parent.
    window->show();
    window->activateWindow();
    return true;
}

void ClassroomWindow::EnterRoomImpl(const CourseInfo& course_info, const QString& conn_param)
{
    // Stored first, because enterLiveRoom builds its room parameters from the member and not from
    // an argument.
    m_courseInfo = course_info;
    VXLOG_INFO(QStringLiteral("course_info.havegroupflag=%1").arg(course_info.havegroupflag));
    PCourseManager* courses = PCourseManager::getInstance();
    courses->setCurrentCourseId(course_info.course_id);
    courses->setHaveGroupFlag(course_info.havegroupflag);
    courses->setCurrentCourseEnterType(m_courseMode == kCourseModeLive);
    Log::GetInstance()->SetLogOrderId(course_info.course_id);

    // A replay makes no use of the connection string and returns before the live entry is reached.
    if (m_courseMode == kCourseModeReplay) {
        m_title = course_info.course_name + QStringLiteral(" - ") + text("IDS_COURSE_REPLAY");
        setWindowTitle(m_title);
        m_titleBar->setTitle(m_title);
        m_canvasView->SetCourseInfo(course_info);
        enterReplayRoom();
        return;
    }
    m_title = course_info.course_name;
    // The invitation code is added to the title bar only; the system's window title gets the plain
    // course name.
    if (course_info.classmode == kInvitationClassMode)
        m_title += text("IDS_CLASSROOM_INVITE_CODE_TITLE").arg(course_info.invitationCode);
    setWindowTitle(course_info.course_name);
    m_titleBar->setTitle(m_title);
    // The canvas learns the course before the room is entered, so notices that follow the entry
    // find it set.
    m_canvasView->SetCourseInfo(course_info);
    enterLiveRoom(conn_param);
}

void ClassroomWindow::enterLiveRoom(const QString& conn_param)
{
    // Zero means the room accepted the entry; any other value takes the refused path below.
    const int result = m_roomWrapper->EnterRoom(buildRoomParam(m_courseInfo, conn_param));
    // An accepted entry is left once more; a refused one is left right here.
    m_left = result != 0;
    // Both flags are written on every live entry, so a reused window doesn't carry over the values
    // of an earlier one.
    m_exiting = result != 0;
    if (result != 0) {
        VXLOG_WARNING("the room refused the entry", result);
        m_roomWrapper->LeaveRoom();
        // The box is asynchronous and this method returns at once. The window may be gone by the
        // time the button is pressed, hence the QPointer instead of a plain this.
        QPointer<ClassroomWindow> self(this);
        CustomMsgBox::showAsync(
            this, text("IDS_TIP"), text("IDS_ENTER_CLASSROOM_FAILED"),
            [self] {
                if (self)
                    self->close();
            },
            nullptr, CustomMsgBox::OkButton);
    }
    // Praise counts and the entry time whatever the room said.
    if (m_courseInfo.praiseEnabled)
        PUserManager::getInstance()->requestPraise();
    m_entryTime = QDateTime::currentDateTime();
}

OrvixSdk::RoomParam ClassroomWindow::buildRoomParam(const CourseInfo& course_info, const QString& conn_param)
{
    OrvixSdk::RoomParam param;
    UserConfig* user = UserConfig::GetInstance();
    // Without a user configuration the user fields keep the defaults of RoomParam, while the
    // course fields are still filled.
    if (user) {
        param.uid = user->GetUid();
        // An empty nickname is replaced by the account name. Text is converted to UTF-8, as the
        // room parameters hold std::string.
        const QString nick = user->GetNickName().isEmpty() ? user->GetAccount() : user->GetNickName();
        param.nick_name = nick.toUtf8().toStdString();
        param.group_id = user->GetGroupId();
        param.group_name = user->GetGroupName().toUtf8().toStdString();
    }
    param.room_id = course_info.room_id;
    param.course_id = course_info.course_id.toUtf8().toStdString();
    param.course_name = course_info.course_name.toUtf8().toStdString();
    param.connection_string = conn_param.toUtf8().toStdString();
    // Fixed values, since this serves the live entry; a replay goes through enterReplayRoom
    // instead.
    param.live = true;
    param.replay = false;
    return param;
}

// ---------------------------------------------------------------------------
// What the hosted parts ask

int ClassroomWindow::getRoomId() const { return m_zoneFrame ? m_zoneFrame->GetRoomId() : 0; }

QWidget* ClassroomWindow::canvasWidget() { return m_canvasView; }

QSize ClassroomWindow::getCanvasSize() const { return m_canvasView ? m_canvasView->size() : QSize(); }

QPoint ClassroomWindow::getCanvasPos() const
{
    // mapTo adds up the offsets of the frames between canvas and window, giving window
    // coordinates. A missing canvas also yields 0, 0, so the position alone can't tell the two
    // cases apart.
    return m_canvasView ? m_canvasView->mapTo(this, QPoint(0, 0)) : QPoint(0, 0);
}

// A default QSize is invalid, which tells callers the part is missing. ClassOverNotificationWidget
// tests for this and falls back to a fixed height.
QSize ClassroomWindow::getTitlebarSize() const { return m_titleBar ? m_titleBar->size() : QSize(); }

QSize ClassroomWindow::getCameraViewSize() const { return m_cameraView ? m_cameraView->size() : QSize(); }

void ClassroomWindow::uploadSnapshot(int objectId, quint16 coursewareId, const QString& icon)
{
    if (m_canvasView)
        m_canvasView->uploadSnapshot(objectId, coursewareId, icon);
}

void ClassroomWindow::updateCourseInfo(const CourseInfo& info)
{
    // Needs an existing canvas. While it updates, m_courseInfo still holds the previous course.
    // The titles, the group flag and the log's order id are left as EnterRoomImpl set them.
    m_canvasView->updateCourseInfo(info);
    m_courseInfo = info;
    PCourseManager::getInstance()->setCurrentCourseId(info.course_id);
}

// Counterpart of takeCameraView: to swap strips, take the old one out first, as this only adds. A
// null view changes nothing.
void ClassroomWindow::setCameraView(QWidget* view)
{
    if (!view)
        return;
    m_cameraView = view;
    // The window takes ownership here. insertWidget then moves the view on to the back frame that
    // carries the layout, which is itself a child of the window.
    view->setParent(this);
    runHook(classroomFactories().setCameraLayoutMode, view, 0);
    // Under the title bar when there is one.
    m_innerLayout->insertWidget(m_titleBar ? 1 : 0, view);
    // Changing the parent hides a widget, so it has to be shown again explicitly.
    view->show();
}

QWidget* ClassroomWindow::initCameraView()
{
    m_cameraView = makeWidget(classroomFactories().cameraStrip, this);
    // A strip of another type is still used as a plain widget; only a CameraView gets the
    // connections.
    if (auto* strip = qobject_cast<CameraView*>(m_cameraView)) {
        // The signals carry a QPointer, which gives null once the peer view has been deleted.
        // onPeerViewForward and onPeerViewDirectMove test for that before they touch the canvas.
        connect(strip, &CameraView::signal_peerViewForward, this,
                [this](QPointer<PeerView> view) { onPeerViewForward(view.data()); });
        connect(strip, &CameraView::signal_peerViewDirectMove, this,
                [this](QPointer<PeerView> view, QRect geometry) { onPeerViewDirectMove(view.data(), geometry); });
        connect(strip, &CameraView::signal_userPraisedChanged, this, &ClassroomWindow::signal_userPraiseCountChanged);
    }
    return m_cameraView;
}

void ClassroomWindow::onPeerViewForward(PeerView* view)
{
    if (view && m_canvasView)
        m_canvasView->reservePeerView(view, false);
}

void ClassroomWindow::onPeerViewDirectMove(PeerView* view, QRect geometry)
{
    if (view && m_canvasView)
        m_canvasView->onPeerViewDirectMove(view, geometry);
}

// Hands the strip to the caller, who then owns it, since a widget without a parent is not deleted
// with the window. Returns null when there is none.
QWidget* ClassroomWindow::takeCameraView()
{
    QWidget* view = m_cameraView;
    if (view) {
        m_innerLayout->removeWidget(view);
        view->setParent(nullptr);
    }
    // From here on InitSize and getCameraViewSize treat the strip as absent, even though the
    // widget lives on with its new owner.
    m_cameraView = nullptr;
    return view;
}

// ---------------------------------------------------------------------------
// Slots. The echo, blob, chat, publish, video-state and user-state notices wired here need
// nothing of the window; the room events, members, microphones, video channel and devices
// are handled in classroomwindowroomevents.cpp; the others are filled by the connection,
// replay and window-behaviour handling.

void ClassroomWindow::OnReportEchoResponse(QSharedPointer<VX::CourseBaseResponse>) {}
// These empty bodies must stay while wireSignals connects to them, since it names them by member
// pointer and the program wouldn't link without their definitions.
void ClassroomWindow::OnReportEchoNetError(int, QString) {}
void ClassroomWindow::OnChatMessage(uint, uint, uchar, QByteArray, uint) {}
void ClassroomWindow::OnBlobData(uint, uint, ushort, QByteArray) {}
void ClassroomWindow::OnBlobDataProgress(int, uint, ushort, int, int) {}
void ClassroomWindow::OnUserMicStateChange(uint, bool) {}
void ClassroomWindow::OnUserStageStateChange(uint, bool) {}
void ClassroomWindow::OnUserChatStateChange(uint, bool) {}
void ClassroomWindow::OnUserKickStateChange(uint, bool) {}
void ClassroomWindow::OnPublishNotify(uchar, QByteArray) {}
void ClassroomWindow::OnVchConnectNotify(int) {}
void ClassroomWindow::OnVchState(uint, uint) {}
// Nothing has to be stored when the canvas moves, because getCanvasPos works out the position anew
// on each call.
void ClassroomWindow::OnCanvasPosChanged(QRect) {}

} // namespace VX
