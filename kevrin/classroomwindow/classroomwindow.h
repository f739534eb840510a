#pragma once

#include "base/widgets/movableframelessdlg.h"
#include "kevrin/classroomwindow/board/ble/blepenitem.h"
#include "kevrin/http/classroomregistry.h"
#include "kevrin/http/courseinfo.h"
#include "kevrin/http/courseresponse.h"
#include "kevrin/model/course/qthttproomservice.h"
#include "kevrin/pen/irobotpenenginelistener.h"
#include "kevrin/pen/ispcdpenenginelistener.h"
#include "kevrin/room/zoneframewrapper.h"
#include "sdk/orvix/orvixsdk.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QMultiMap>
#include <QPointer>
#include <QRect>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>

class QComboBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QPropertyAnimation;
class QTimer;
class QVBoxLayout;

namespace VX {

class CanvasBGView;
class CanvasView;
class ClassroomMonitor;
class PeerView;
class ClassroomWndTitlebar;
class CourseHttpHelper;
class CustomMsgBox;
class DeviceSeletionWidget;
class DownloadHelper;
class GadgetHttpHelper;
class MMMaskLayer;
class MovieLabel;
class ReplayDownloadFailPanel;
class ReplayDownloadPanel;
class ReplayRecord;
class RobotPen;
class BlePenView;

// The in-class window: title bar, camera strip and canvas frame, top to bottom. At most one
// exists; it is opened and re-entered only through EnterRoom, enters the room (or shows a
// replay) and receives every room event.
class ClassroomWindow : public MovableFramelessDlg,
                        public ClassroomWindowAccess,
                        public IRobotPenEngineListener,
                        public ISPCDPenEngineListener {
    Q_OBJECT
    Q_CLASSINFO("VxWindowRole", "ClassroomWindow")
public:
    // Available geometry of the screen that holds a window; replaceable for tests.
    using ScreenGeometry = std::function<QRect(const QWidget* window)>;

    explicit ClassroomWindow(int courseMode, QWidget* parent = nullptr);
    ~ClassroomWindow() override;

    // Opens the window or re-enters through the open one; always true.
    static bool EnterRoom(const CourseInfo& course_info, const QString& conn_param, bool replay);
    static ClassroomWindow* currentWindow();
    static bool hasCurrentWindow();
    static void setScreenGeometry(ScreenGeometry geometry);
    // The room entry record of a live class.
    static OrvixSdk::RoomParam buildRoomParam(const CourseInfo& course_info, const QString& conn_param);

    CourseInfo getCourseInfo() const override { return m_courseInfo; }
    int getCourseMode() const override { return m_courseMode; }
    int getRoomId() const override;
    QWidget* classroomWidget() override { return this; }
    QWidget* canvasWidget() override;
    QSize getCanvasSize() const override;
    QPoint getCanvasPos() const override;
    QSize getTitlebarSize() const override;
    QSize getCameraViewSize() const override;
    void uploadSnapshot(int objectId, quint16 coursewareId, const QString& icon) override;

    void updateCourseInfo(const CourseInfo& info);
    // The camera strip back into its place under the title bar, and out of it.
    void setCameraView(QWidget* view);
    QWidget* takeCameraView();

    CanvasView* canvasView() const { return m_canvasView; }
    CanvasBGView* canvasFrame() const { return m_canvasFrame; }
    QWidget* cameraView() const { return m_cameraView; }
    QComboBox* sampleLabelBox() const { return m_sampleLabelBox; }
    // The title the title bar shows: the course name, and for an invitation class its code.
    QString title() const { return m_title; }
    QDateTime entryTime() const { return m_entryTime; }
    // A short notice on the window, 20 pixels below the top of the canvas frame.
    void showToastWidget(const QString& text, int display_time);
    // What the title bar's student count shows.
    int studentCount() const { return m_studentCount; }
    GadgetHttpHelper* gadgetApi() const { return m_gadgetApi; }

    // Connection life and window behaviour (classroomwindowlife.cpp).
    ClassroomWndTitlebar* titleBar() const { return m_titleBar; }
    ClassroomMonitor* classMonitor() const { return m_classMonitor; }
    QFrame* rebuildMask() const { return m_rebuildMask; }
    QLabel* networkStateLabel() const { return m_networkStateLabel; }
    QtHttpRoomService* reconnectService() const { return m_reconnectService; }
    int windowState() const { return m_windowState; }
    bool hasLeftRoom() const { return m_left; }
    // After the full sync that found the mask up: fades it out and deletes it.
    void fadeOutRebuildMask();
    void enterFullScreen();
    void leaveFullScreen();
    void restoreNormalWindow();
    void reportPlayProgress(bool periodic);
    // Delay before the first repeat of a failed reconnection request and its ceiling; the
    // delay doubles up to the ceiling, with up to a quarter of jitter.
    static void setReconnectBackoff(int firstMs, int maxMs);
    // The USB pen engine of a live window; null in a replay and after the close.
    RobotPen* robotPen() const { return m_robotPen.get(); }
    // The pen list under the title bar's pen button; null until the button is first clicked.
    BlePenView* blePenView() const { return m_blePenView; }

    // Pen engines' notices, on the engines' threads: they only emit or post.
    void onPenFound(const std::string& name) override;
    void onPenConnected(const std::string& device) override;
    void onPenConnectFailed() override;
    void onPenDisconnected() override;
    void onPenValue(int value) override;
    void onPenDown(int x, int y) override;
    void onPenUp(int x, int y) override;
    void onPenMove(const PenSegment& segment) override;
    void onPenChanged(int status) override;
    void onPenConnected(const std::string& penId, const std::string& name, int a, int b, int c, int d) override;
    void onPenDisconnected(const std::string& penId, int a, int b, int c) override;
    void onPenUp() override;
    void onPenDown() override;

signals:
    void signal_close();
    void signal_endClass();
    void signal_forceLogout_close();
    void signal_spcdPenConnected();
    void signal_spcdPenDisconnected();
    void signal_robotPenFound(QString dev_name);
    void signal_robotPenConnected();
    void signal_robotPenConnectFailed();
    void signal_robotPenDisconnected();
    void signal_robotPenChanged(int status);
    void signal_userPraiseCountChanged(int uid, int praiseCount);
    void signal_enterFullScreen();
    void signal_leaveFullScreen();
    void signal_prepareRebuild();
    void signal_restoreNormalWindow();

public slots:
    void OnReportEchoResponse(QSharedPointer<VX::CourseBaseResponse> response);
    void OnReportEchoNetError(int code, QString msg);
    void OnCreatePlayRecordIdResponse(QSharedPointer<VX::CreatePlayRecordIdResponse> response);
    void OnCreatePlayRecordIdNetError(int code, QString msg);
    void slotForceLogout();
    void OnTitleBarMinimizeClicked();
    void OnTitleBarMaximizeClicked();
    void OnBlePenClicked(QPoint pos, QSize size);
    void OnDevSelectClicked(QPoint pos, QSize size);
    void OnConnectNotify(uint result);
    void OnDisconnectNotify();
    void OnReconnectNotify(qulonglong notify_code);
    void OnAddLocalUser(VX::UserInfo user_info);
    void OnAddRemoteUser(VX::UserInfo user_info);
    void OnDelUser(VX::UserInfo user_info);
    void OnOpenLocalMicNotify();
    void OnCloseLocalMicNotify();
    void OnOpenRemoteMicNotify(uint uid);
    void OnCloseRemoteMicNotify(uint uid);
    void OnMicQueueNotify(QVector<uint> ids_vec);
    void OnCtrlMessage(uint sender_id, uint reciver_id, uchar pri, QByteArray txt);
    void OnChatMessage(uint sender_id, uint reciver_id, uchar pri, QByteArray txt, uint sender_gid);
    void OnBlobData(uint sender_id, uint receiver_id, ushort token, QByteArray data);
    void OnBlobDataProgress(int type, uint id, ushort token, int progress, int estimate_len);
    void OnRoomStateInitNotify(uint room_id, ushort room_mode, ushort room_state);
    void OnRoomStateChangeNotify(uint room_id, ushort room_mode, ushort room_state);
    void OnUserMicStateChange(uint uid, bool set);
    void OnUserStageStateChange(uint uid, bool set);
    void OnUserChatStateChange(uint uid, bool set);
    void OnUserKickStateChange(uint uid, bool set);
    void OnUserAuthStateChange(uint uid, bool set);
    void OnUserHeadStateChange(uint uid, bool set);
    void OnKickoutNotify(uint uid);
    void OnError(uint code);
    void OnLockNotify();
    void OnGraphData(uint uid, QByteArray graph_data);
    void OnGraphSyncData(QMultiMap<qint32, QByteArray> data);
    void OnKVOpNotify(uint operation, uint key, QByteArray data);
    void OnKVSyncNotify(QMap<uint, QByteArray> kv_data);
    void OnPublishNotify(uchar key, QByteArray val);
    void OnStateInfo(QString info);
    void OnVchConnectNotify(int res);
    void OnVchState(uint recv_bandwidth, uint send_bandwidth);
    void OnVchErrorNotify(int res);
    void OnVchDisconnectNotify();
    void OnVchStartRecord(uchar pic_id);
    void OnVchStopRecord(uchar pic_id);
    void OnVchStartPlay(uint uid, uchar pic_id);
    void OnVchStopPlay(uint uid, uchar pic_id);
    void OnVchAdjust(uchar pic_id, uint rate, int flag);
    void OnDevStateChanged(QString dev_name, uint new_state);
    void OnDevAdded(QString dev_name);
    void OnDevRemoved(QString dev_name);
    void OnDefaultDeviceChanged(QString dev_name, uint flow, uint role);
    void OnOpenMicFailed();
    void OnOpenSpeakerFailed();
    void OnRecordingError();
    void OnPlayingError();
    void OnClassOver();
    void OnReplayReadNotify(uint replay_times, qlonglong replay_start_ts);
    void OnReplayReading(uint process);
    void OnReplayPlaying(uint curr_time);
    void OnReplaySeeking(uint process);
    void OnReplaySeekNotify(uint result);
    void OnReplayFinishedNotify();
    void OnReplayMediaUnreadable();
    void OnAtomicIdNotify(uint type, uint intbase, uint limit);
    void OnCanvasPosChanged(QRect rect);
    void onShowClassOverNotification(int remainingSecs);
    // A tile from the strip onto the canvas: dropped there, or sent to a geometry.
    void onPeerViewForward(VX::PeerView* view);
    void onPeerViewDirectMove(VX::PeerView* view, QRect geometry);
    void onRotateErrorHappend(int type);
    void slotOnRobotPenFound(QString dev_name);
    void slotOnRobotPenConnected();
    void slotOnRobotPenConnectFailed();
    void slotOnRobotPenDisconnected();
    void slotOnRobotPenChanged(int status);
    void slotOnSPCDPenConnected();
    void slotOnSPCDPenDisconnected();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void InitUI();
    void initSampleLabelBox();
    void wireSignals();
    void InitSize();
    void EnterRoomImpl(const CourseInfo& course_info, const QString& conn_param);
    void enterLiveRoom(const QString& conn_param);
    void initTitleBar();
    // Makes the camera strip, keeps it and follows its tiles onto the canvas.
    QWidget* initCameraView();
    void wireLifeSignals();
    // Leaves the room, hands the log over and forgets the members; once per entry.
    void leaveRoomOnce();
    // The message box whose confirmation closes the window.
    CustomMsgBox* showClosingBox(const QString& text);
    // The host of a class that is over reads in the class-over box why its replay could not be
    // saved, when the service says so.
    void tellLostReplay(CustomMsgBox* box);
    void runCloseSteps();
    void raiseRebuildMask();
    void continueRebuild();
    void sendReconnectRequest();
    void cancelReconnect();
    void onReconnectResponse(QSharedPointer<VX::ConnectRoomResponse> response);
    void onReconnectNetError(int code, QString msg);
    void connectPenDevice();
    // Clears the engine's listener (waiting out running notices) before the canvas can go.
    void releasePens();

    // Device pop-up (classroomwindowdevices.cpp).
    void initDevicePopup();

    // Room events.
    bool isLiveWindow() const;
    // Control messages act only from the members allowed to send them.
    bool ctrlSenderAllowed(const BaseCmd& cmd, uint sender_id) const;
    void dispatchCtrlCommand(const std::shared_ptr<BaseCmd>& cmd, uint sender_id);
    void sendEchoReport();
    void applyRoomMode(ushort room_mode, bool initial);
    void resetVideoChannel();
    // The camera's capture size for the local member, from the big-head bit and identity.
    static OrvixSdk::Rect captureRectFor(bool bigHead, uint identity);
    void showStudentCount(int count);
    // Kicked out of the room: the leave sequence and the closing box.
    void onKickedOut();

    static QPointer<ClassroomWindow> s_current;

    bool m_firstShow = true;
    bool m_forceLogout = false;
    const int m_courseMode;
    CourseInfo m_courseInfo;
    int m_windowState = 1;
    QRect m_normalGeometry;
    QVBoxLayout* m_innerLayout = nullptr;
    // The replay panels, mask and store exist only in a replay window; elsewhere they stay null
    // and every use is skipped.
    ClassroomWndTitlebar* m_titleBar = nullptr;
    QWidget* m_cameraView = nullptr;
    CanvasView* m_canvasView = nullptr;
    CanvasBGView* m_canvasFrame = nullptr;
    ZoneFrameWrapper* m_roomWrapper = nullptr;
    OrvixSdk::IZoneFrame* m_zoneFrame = nullptr;
    DeviceSeletionWidget* m_deviceWidget = nullptr;
    CourseHttpHelper* m_courseApi = nullptr;
    QFrame* m_rebuildMask = nullptr;
    QLabel* m_rebuildText = nullptr;
    MovieLabel* m_rebuildMovie = nullptr;
    OrvixSdk::IReplayPlayer* m_replayPlayer = nullptr;
    bool m_replaySeeking = false;
    bool m_replayFinished = false;
    int m_replayPosition = 0;
    DownloadHelper* m_replayDownloader = nullptr;
    ReplayDownloadPanel* m_downloadPanel = nullptr;
    ReplayDownloadFailPanel* m_downloadFailPanel = nullptr;
    MMMaskLayer* m_replayMask = nullptr;
    ReplayRecord* m_replayRecord = nullptr;
    GadgetHttpHelper* m_gadgetApi = nullptr;
    QDateTime m_entryTime;
    ClassroomMonitor* m_classMonitor = nullptr;
    QLabel* m_networkStateLabel = nullptr;
    QComboBox* m_sampleLabelBox = nullptr;
    int m_playRecordId = -1;
    QDateTime m_lastPlayRecordTime;
    QString m_title;
    int m_studentCount = 0;
    // Set once the leave sequence ran; an accepted entry clears it.
    bool m_left = false;
    // A way out (class over, kick-out, lock, refusal, close) was taken: no rebuild goes on.
    bool m_exiting = false;
    QPointer<QtHttpRoomService> m_reconnectService;
    QTimer* m_reconnectTimer = nullptr;
    int m_reconnectDelayMs = 0;
    bool m_reconnectInFlight = false;
    QPointer<QPropertyAnimation> m_maskFade;
    bool m_closeDone = false;
    // Pen list (classroomwindowblepen.cpp): the pens found, the row being connected or
    // connected, and that row's state.
    void onBlePenSearchClicked();
    void searchBlePens();
    void onBlePenItemClicked(int index);
    void setBlePenState(int state);
    QVector<BlePenInfo> m_blePens;
    BlePenView* m_blePenView = nullptr;
    int m_blePenIndex = -1;
    int m_blePenState = BlePenInfo::NotConnected;
    std::shared_ptr<RobotPen> m_robotPen;
    // What the pen notices read on the engines' threads.
    std::atomic<CanvasView*> m_penCanvas{nullptr};

    // ---- Replay (classroomwindowreplay.cpp) ----
public:
    // Opens the record file for the window; the room object's OpenReplay unless replaced.
    using ReplayOpener = std::function<OrvixSdk::IReplayPlayer*(OrvixSdk::IZoneFrame*, const OrvixSdk::RoomParam&)>;
    static void setReplayOpener(ReplayOpener opener);
    // Download panel, failure panel and replay mask over everything below the title bar.
    void relayoutOverlays();
    // Pauses a playing replay, resumes a paused one; nothing in any other state.
    void toggleReplayPlay();
    // Where this course's record file lives (and is downloaded to).
    QString replayFilePath() const;
    ReplayDownloadPanel* replayDownloadPanel() const { return m_downloadPanel; }
    ReplayDownloadFailPanel* replayDownloadFailPanel() const { return m_downloadFailPanel; }
    MMMaskLayer* replayMask() const { return m_replayMask; }
    ReplayRecord* replayRecord() const { return m_replayRecord; }
    OrvixSdk::IReplayPlayer* replayPlayer() const { return m_replayPlayer; }
    bool isReplaySeeking() const { return m_replaySeeking; }
    bool isReplayFinished() const { return m_replayFinished; }
    int replayPosition() const { return m_replayPosition; }
    int playRecordId() const { return m_playRecordId; }

public slots:
    void OnReplayMaskPlayClicked();
    void OnReplayMaskPauseClicked();
    void OnReplayMaskPosChanged(int pos);
    void OnDownloadReplayFileProgress(QString file_path, qlonglong bytes_sents, qlonglong bytes_total);
    void OnDownloadReplayFileSucceed(QString file_path);
    void OnDownloadReplayFileNetError(QString file_path, int code, QString msg);
    void OnReDownloadReplayFile();
    void onReplayStageChanged(int status);

protected:
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void setupReplay();
    void enterReplayRoom();
    void downloadReplayFile(const QString& url);
    void openReplayFile(const QString& path);
    // Starts a seek unless one runs; a refused seek is handled as a failed one.
    void seekReplay(int seconds);
    // A seek that failed: flag cleared, controls back, the mask as before, a toast.
    void onReplaySeekFailed();
    // The close keeps the position (or forgets it after the end) once the replay was read.
    void saveReplayPosition();

    // The mask's state when the running seek began.
    int m_replayStateBeforeSeek = 0;
    // The record file was read: the position is worth keeping.
    bool m_replayReady = false;
};


} // namespace VX
