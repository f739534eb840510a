#pragma once

#include "kevrin/classroomwindow/canvas/base/coursewarebasewidget.h"
#include "kevrin/classroomwindow/canvas/screenshare/sharerect.h"
#include "kevrin/http/courseinfo.h"
#include "kevrin/http/filesystem/filesystemrecords.h"
#include "kevrin/room/basecmd.h"
#include "kevrin/room/zoneframewrapper.h"
#include "sdk/orvix/orvixsdk.h"

#include <QFrame>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QVector>

class OEScreenshot;
class QDateTime;
class QPushButton;

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace VX {

struct ClassRole;
class AnswerCard;
class AnswerSheetView;
struct AnswerSheetParticipant;
class PKObject;
class ScoreBaseObject;
struct AnswerCardGadgetStatus;
class CoursewareSourceWidget;
class DownloadHelper;
class MainTabbarView;
class MainToolbarView;
struct FileItem;
class MainBottombarView;
struct PenSegment;
class PeerView;
class ScreenShareSelectWnd;
class ScreenShareView;

// The central area of the class window: it owns one courseware view per tab, decides which
// is in front, makes views by kind, applies the local member's rights and carries pen input
// to the front view. It lies in the canvas frame and hosts the panels around the views.
class CanvasView : public QFrame, public OrvixSdk::IRemoteVideoFilter {
    Q_OBJECT
public:
    // Entries of the answer-sheet participant list.
    struct AnswerSheetParticipant {
        quint32 uid = 0;
        int page = 0;
        QString nickName;
        QString groupName;
    };
    // A picture put on a board whose file is being uploaded.
    struct SnapshotUpload {
        int objectId = -1;
        int boardId = -1;
    };

    CanvasView(int mode, QWidget* parent);
    ~CanvasView() override;

    void SetCourseInfo(const CourseInfo& info);
    void updateCourseInfo(const CourseInfo& info);
    CourseInfo courseInfo() const { return course_info_; }
    int classMode() const { return mode_; }
    void setFullScreen(bool fullscreen) { fullscreen_ = fullscreen; }
    bool isFullScreen() const { return fullscreen_; }

    // The view factory: null for a kind outside 1..7 or one nobody makes.
    CoursewareBaseWidget* createCoursewareView(const CoursewareInfo& info);
    // A courseware opened here: the next id and depth, with the canvas's rights.
    CoursewareInfo newCoursewareInfo() const;
    void switchToCourseware(CoursewareBaseWidget* widget);
    // The courseware with the highest depth, the lowest id among equals; null when none.
    CoursewareBaseWidget* frontmostCourseware() const;
    // Opening a courseware picked in class: the kind from the file name; sound and video go
    // onto the current board, pictures too, the rest opens as a tab. False for an unknown kind.
    bool HandleCWOpen(CoursewareInfo info);
    void OpenTabbarCW(CoursewareInfo info);
    void OpenAndSyncCW(const CoursewareInfo& info);
    void publishCoursewareMeta(const CoursewareInfo& info);
    void metaToCoursewareInfo(const CWMetaSyncCmd& meta, CoursewareInfo& out) const;
    static int coursewareTypeOfFile(const QString& name);
    // The courseware picker, made on first use and forgotten when it closes.
    CoursewareSourceWidget* coursewareSourceWidget();
    CoursewareSourceWidget* currentSourceWidget() const;

    // Closes one courseware here only; the room keeps its state.
    void closeCourseware(ushort id);
    void onTabClosed(ushort id);

    void applyPermissions(uint state_bits, bool is_teacher);
    void updateTabBarVisibility(bool show);
    void relayoutBars();

    // Pen input from the pen engines' threads, in logical canvas units.
    void postPenPoint(const PenSegment& segment);
    void postPenDown();
    void postPenUp();

    // After a successful room connection: the objects of the local member's role. Filled by
    // the canvas panels; until then it only logs.
    void setupRoleObjects();
    // Before the room is entered again.
    void reset();
    // The room connection is lost: the floating panels of the class go.
    void onRoomDisconnected();
    void closeWebContexts();
    // The main board (id 1) and the course's main courseware (id 2), made and published here.
    CoursewareInfo mainCoursewareInfo(quint16 id, quint32 flags);
    void createMainBoard();
    void CreateMainCW();
    // Teacher only: the main courseware follows a course whose main file changed.
    void refreshMainCW();

    // Records of the room's key-value store, as the class window routes them.
    // Meta (4) and state (5) records set or changed.
    void HandleCWCmd(const std::shared_ptr<BaseCmd>& cmd);
    // The room's courseware id counter (6).
    void handleTotalStateCommand(const std::shared_ptr<BaseCmd>& cmd);
    void handleKVDelete(uint key);
    // The first full image of the store: opens the coursewares, restores their states and
    // the counters, and in a live class makes what the room lacks.
    void handleFirstKVSync(const QVector<std::shared_ptr<BaseCmd>>& metas,
                           const QVector<std::shared_ptr<BaseCmd>>& states, const std::shared_ptr<BaseCmd>& total);
    // The front board is activated now, or as soon as it is ready.
    void activateFrontBoard();
    QVector<std::shared_ptr<BaseCmd>> pendingAnswerSheetEvents() const { return pending_answer_sheet_events_; }

    // Receivers of the video tiles, panels and contests: they come with those panels and
    // until then log and drop what they get.
    void HandlePeerViewSyncCmd(const std::shared_ptr<BaseCmd>& cmd);
    void clearCameraPlacement();
    void showPraiseRanking();
    void closePraiseRanking();
    void handleAnswerSheetCmd(const std::shared_ptr<BaseCmd>& cmd);
    void restoreAnswerSheet(const QVector<std::shared_ptr<BaseCmd>>& users, const std::shared_ptr<BaseCmd>& board,
                            const std::shared_ptr<BaseCmd>& action);
    // A board event or removal for the answer sheet's board; false when no sheet took it.
    bool answerSheetBoardSync(int syncType, uint key, const std::shared_ptr<BaseCmd>& event);
    void scheduleAnswerSheetDeletion();
    // The open answer sheet, or one made for the local member's role.
    AnswerSheetView* answerSheetView();
    AnswerSheetView* answerSheet() const;
    // Tool 105: the sheet for the room's students, unless something stands against it.
    void openAnswerSheet();
    void updateForAnswerSheet();
    void handlePKMeta(const std::shared_ptr<BaseCmd>& cmd);
    void handlePKPackage(uint key, const QByteArray& bytes);
    void finishContest();
    // The red-versus-blue contest: the teacher's start button and the controller.
    PKObject* pkObject() const;
    QPushButton* pkButton() const;
    void createPKButton();
    void placePKButton();
    void setPKButtonRunning(bool running);
    void requestStartPK();
    void finishPK();
    void createPKObject();
    // Scores and rewards: the controller of the local member's role, when the course gives
    // scores; the tool bar's reward button opens its panel.
    void createScoreObject();
    ScoreBaseObject* scoreObject() const;
    void openScorePanel();
    // The answer card's state as the service keeps it: the first one after sign-in makes the
    // card of the local member's role (teacher, assistant or student; none for others).
    void handleAnswerCardCmd(const AnswerCardGadgetStatus& status);
    AnswerCard* answerCard() const;

    // A slide trigger or media command (type 30) from a member, to the deck it names.
    void HandlePPTTriggerCmd(const std::shared_ptr<BaseCmd>& cmd, uint sender_id);
    // The room's record of the last web-element click (key 0x65000000), to the deck it names.
    void handlePPTH5TriggerCmd(const std::shared_ptr<BaseCmd>& cmd);
    void setReplayPause(bool pause);
    void Pause();
    void Resume();
    BoardView* getCurrentBoardView() const;

    CoursewareBaseWidget* currentCourseware() const { return current_cw_; }
    QMap<quint16, CoursewareBaseWidget*> coursewares() const { return coursewares_; }
    QWidget* container() const { return container_; }
    MainTabbarView* tabBar() const { return tab_bar_; }
    QWidget* userListView() const { return user_list_view_; }
    QWidget* handupView() const { return handup_view_; }
    QWidget* chatView() const { return chat_view_; }
    QWidget* uploadWidget() const { return upload_widget_; }
    bool isOperable() const { return operable_; }
    bool isPenOperable() const { return pen_operable_; }
    bool isSynced() const { return synced_; }
    QHash<QString, SnapshotUpload> snapshotUploads() const { return snapshot_uploads_; }

    // Panels: member notices, the praise ranking, and the role the local member's identity
    // gives (see kevrin/model/user/classrole.h).
    void showMemberNotice(const QString& text);
    QWidget* praiseRanking() const { return praise_ranking_; }
    const ClassRole& localClassRole() const;

    // Called on the room library's video thread.
    void on_remote_video(unsigned int uid, unsigned char stream, const OrvixSdk::VideoFrame& frame) override;

    // The bars: the main tool bar and the bottom bar (live class only), and the chat panel
    // placed above the bottom bar's chat button.
    MainToolbarView* toolBar() const { return tool_bar_; }
    MainBottombarView* bottomBar() const { return bottom_bar_; }
    void placeChatPanel();

public slots:
    void OnAddLocalUser(VX::UserInfo user_info);
    void OnAddRemoteUser(VX::UserInfo user_info);
    void OnRemoveRemoteUser(VX::UserInfo user_info);
    void OnUserStageStateChange(uint uid, bool set);
    void OnUserMicStateChange(uint uid, bool set);
    void OnUserAuthStateChange(uint uid, bool set);
    void OnUserPenStateChange(uint uid, bool set);
    void OnUserHandup(uint uid);
    void OnSyncAnswerCard(VX::AnswerCardSyncCmd cmd);
    void OnVchStartRecord(uchar pic_id);
    void OnVchStartPlay(uint uid, uchar pic_id);
    void OnVchStopPlay(uint uid, uchar pic_id);
    void OnUserChatStateChange(uint uid, bool set);
    void OnChatMessage(uint sender_id, uint reciver_id, uchar pri, QByteArray txt, uint sender_gid);
    void onAnswerSheetAuthorizationError();
    void onPraiseRankingWidgetDestroyed();
    void onPraiseRankingWidgetClosed();
    // The main tool bar's button ids turned into board tools, class tools and panels.
    void onToolbarButtonClicked(int id);
    void onChatProhibitButtonClicked(bool prohibit);
    void onPKButtonClicked();
    void onPKResultTimeout();
    void stackPKUnderTabBar();
    void stackTabBarUnderPK();

    void OnOpenFileSysFile(const VX::FileItem* item);
    void onWebCoursewareSelected(QString url, QString courseName);
    void onDownloadFileSucceed(QString file_path);
    // The bottom bar: 1 raise the hand, 2 the chat panel, other ids the user list.
    void onBottombarButtonClicked(int id);

private slots:
    void onTabbarAdded();
    void onTabbarTabClicked(short id);
    void onCoursewareShouldClose(short id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void customEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void postPenEvent(int action, const QPointF& from, const QPointF& to, int value, double pressure);
    bool penInputAllowed() const;
    void postRoomRequest(const QString& url);
    // Closes and deletes a view and its tab without touching the room.
    void dropCourseware(quint16 id);
    // A board file of the cloud drive: from the cache, else downloaded into it first.
    void openBoardFile(const QString& url);
    void reapplyLocalPermissions(uint uid);
    void applyCoursewareMetas(const QVector<std::shared_ptr<BaseCmd>>& metas);
    void applyCoursewareStates(const QVector<std::shared_ptr<BaseCmd>>& states);
    // A received meta record for an id open here that names another file: the room's wins.
    bool sameCourseware(const CoursewareInfo& open, const CoursewareInfo& record) const;
    void openReceivedCourseware(const CoursewareInfo& info);
    // Closes the card's windows and deletes it.
    void dropAnswerCard();
    QList<VX::AnswerSheetParticipant> answerSheetParticipantList() const;
    bool routePenToAnswerSheet(QEvent* event);
    void relayoutContest();
    void dropContest();

    QList<AnswerSheetParticipant> answer_sheet_participants_;
    QVector<std::shared_ptr<BaseCmd>> pending_answer_sheet_events_;
    const int mode_;
    CourseInfo course_info_;
    bool fullscreen_ = false;
    bool synced_ = false;
    bool operable_ = false;
    bool pen_operable_ = false;
    CoursewareBaseWidget* current_cw_ = nullptr;
    QMap<quint16, CoursewareBaseWidget*> coursewares_;
    QWidget* container_ = nullptr;
    QWidget* user_list_view_ = nullptr;
    QWidget* handup_view_ = nullptr;
    QPointer<QWidget> chat_view_;
    QWidget* upload_widget_ = nullptr;
    MainTabbarView* tab_bar_ = nullptr;
    // The main tool bar and the bottom bar, on the canvas frame.
    MainToolbarView* tool_bar_ = nullptr;
    MainBottombarView* bottom_bar_ = nullptr;
    QSize last_size_{-1, -1};
    QHash<QString, SnapshotUpload> snapshot_uploads_;
    QPointer<CoursewareSourceWidget> source_widget_;
    QPointer<AnswerCard> answer_card_;
    QPointer<AnswerSheetView> answer_sheet_;
    QPointer<PKObject> pk_object_;
    QPointer<ScoreBaseObject> score_object_;
    QPointer<QPushButton> pk_button_;
    QString m_dataLocalDefalutPath;
    DownloadHelper* download_helper_ = nullptr;
    QString m_currentDownloadWBDataPath;
    OrvixSdk::IZoneFrame* zone_frame_ = nullptr;
    // Panels.
    QPointer<QWidget> praise_ranking_;

    // What the pen threads read: copies written on the GUI thread.
    std::atomic<bool> m_penAllowed{false};
    std::atomic<bool> m_answerSheetOpen{false};
    std::atomic<bool> m_appActive{false};

    // ---- video tiles on the canvas and where they lie ----
public:
    // Puts a tile on the canvas; unless bSync, the teacher's client publishes the placement.
    void reservePeerView(PeerView* view, bool bSync);
    void removePeerView(PeerView* view);
    // A tile asked to be laid onto the canvas at a geometry (a received placement).
    void onPeerViewDirectMove(PeerView* view, QRect geometry);
    // Teacher only: the placement of the tiles on the canvas, or the key deleted without tiles.
    void publishCameraPlacement(bool include_state);
    std::shared_ptr<UserCameraStateCmd> buildCameraStateCmd(bool include_state) const;
    QMap<uint32_t, QPointer<PeerView>> peerViews() const { return peer_views_; }
    std::shared_ptr<UserCameraStateCmd> cameraState() const { return camera_state_; }
    bool applyingCameraSync() const { return applying_camera_sync_; }

private slots:
    void onPeerViewMoved();
    void onPeerViewRemoved();
    void onRealTeacherAdded(uint32_t uid);
    void onNewPeerViewAdded(uint32_t uid, PeerView* view);
    void OnPeerViewRaiseDone(PeerView* peer_view);
    void OnPeerViewRestorePos(PeerView* peer_view);

private:
    // The tile manager is made again after a lost connection: its signals are followed anew.
    void connectPeerViewManager();
    // A received entry in canvas pixels, held inside the canvas.
    QRect cameraEntryGeometry(const UserCameraState& entry) const;
    void resizePeerViews(const QSize& size);
    void resetPeerViews();

    // The entry of a tile on the canvas, as the placement record carries it.
    UserCameraState cameraEntryOf(uint32_t uid, const PeerView* view, bool include_state) const;

    QMap<uint32_t, QPointer<PeerView>> peer_views_;
    // Tiles of members who left the room while on the canvas: kept in the placement record,
    // so a member back through a rebuild finds his tile where it was on every screen.
    QMap<uint32_t, UserCameraState> absent_tiles_;
    std::shared_ptr<UserCameraStateCmd> camera_state_;
    bool applying_camera_sync_ = false;

    // Screen sharing (canvasviewscreenshare.cpp).
public:
    // Tool 106: asks the room to publish the screen, unless a member's screen shows here.
    void requestScreenShare();
    // The presenter's picker and sharing frame while it is open; null otherwise.
    ScreenShareSelectWnd* screenShareSelect() const;
    // Another member's shared screen while it plays; null otherwise.
    ScreenShareView* screenShareView() const { return screen_share_view_; }
    // Closes and forgets the presenter's window (the room connection is gone).
    void closeScreenShareWindow();
    // The screen rectangle captured for a picked region of a screen of that size: sides
    // rounded up to multiples of 4 and moved back inside the screen, rounded down only
    // where the screen itself is smaller.
    static OrvixSdk::Rect captureRect(const ShareRect& rect, const QSize& screen);

private slots:
    void onStartShare(ShareRect rect);
    void onStopShare();
    void onShareWindowClosed();

private:
    void fitScreenShareView();
    void dropScreenShareView();

    QPointer<ScreenShareSelectWnd> screen_share_select_;
    // Read on the room library's video thread under frame_mutex_; written on the GUI thread
    // under it. A standard mutex, which the thread sanitizer sees.
    ScreenShareView* screen_share_view_ = nullptr;
    std::mutex frame_mutex_;

    // ---- board files, drops, uploads and screenshots (canvasviewfiles.cpp) ----
public:
    // The file dialogs of saving and loading a board: (parent, title, path, filter) -> the
    // chosen file or empty. Tests put their own in.
    using FileDialog = std::function<QString(QWidget*, const QString&, const QString&, const QString&)>;
    static FileDialog& saveFileDialog();
    static FileDialog& openFileDialog();
    // "<course>_<yyyyMMddhhmmss>": the course name made one plain file name.
    static QString boardFileStem(const QString& courseName, const QDateTime& at);
    // Tools 107 and 108: only with a board in front.
    void doSaveDataRequested();
    void doLoadDataRequested();
    // A board data file into the front board, after the member agreed to clear it.
    void doLoadDataFromFile(const QString& path);
    // Loads the file into the front board, or into the first board when another kind is in
    // front; nothing without a board.
    void loadDataIntoBoard(const QString& path);
    // Where a board file of the cloud drive is kept, ending in ".bs"; empty when the cache
    // folder is unknown or the URL gives no safe name.
    static QString boardFileCachePath(const QString& url);
    QString currentBoardFileDownload() const { return m_currentDownloadWBDataPath; }
    QString boardFileFolder() const { return m_dataLocalDefalutPath; }
    void uploadSnapshot(int objectId, quint16 boardId, const QString& path);
    // Tools 50 and 52 hide the class window while the screenshot tool is open, 51 keeps it.
    void startScreenshot(bool keepWindow);
    OEScreenshot* screenshotTool() const;

public slots:
    // A file uploaded through the canvas's upload widget is ready in the cloud drive.
    void OnUploadSuccess(VX::FSFileResponse resp);
    void onScreenshotTaken(const QPixmap& pixmap);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void connectUploadWidget();

    QPointer<QWidget> screenshot_;
};

} // namespace VX
