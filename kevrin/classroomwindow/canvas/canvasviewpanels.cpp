// The canvas's panels: members coming and going, chat records, raised hands, the tool bar's
// commands and the praise ranking every client shows while the teacher keeps it open.

#include "kevrin/classroomwindow/canvas/canvasview.h"
#include "kevrin/classroomwindow/canvas/main/maintoolbarview.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "base/widgets/movableframelessdlg.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/model/user/classrole.h"
#include "kevrin/classroomwindow/canvas/classroomfactories.h"
#include "kevrin/classroomwindow/canvas/main/mainbottombarview.h"
#include "kevrin/classroomwindow/canvas/screenshare/screenshareselectwnd.h"
#include "kevrin/classroomwindow/gadget/answercard/answercard.h"
#include "kevrin/classroomwindow/gadget/answersheet/answersheetview.h"
#include "kevrin/room/kvkeyplan.h"
#include "kevrin/room/synctypeconvert.h"

#include <QPushButton>

namespace VX {

namespace {

constexpr int kNoticeMs = 3000;
constexpr int kNoticeTop = 10;
// Above this many students arrivals and departures are no longer announced.
constexpr int kMostStudentsAnnounced = 30;
constexpr int kChatRecordType = 1;

enum ToolbarButton {
    ClickTool = 0,
    LaserTool = 6,
    DiceButton = 101,
    RaceButton = 102,
    TimerButton = 103,
    AnswerCardButton = 104,
    AnswerSheetButton = 105,
    ScreenShareButton = 106,
    ScoreButton = 501,
    PraiseRankingButton = 502,
};

// Board tool modes of the tools click, select, pen, text, shape, eraser and laser pointer.
constexpr int kBoardToolModes[] = {0, 1, 13, 11, 12, 2, 3};

QString ids(const char* key)
{
    return Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key));
}

} // namespace

const ClassRole& CanvasView::localClassRole() const
{
    OrvixSdk::IZoneFrame* frame = ZoneFrameWrapper::getInstance()->getZoneFrame();
    OrvixSdk::UserInfo local;
    if (!frame || frame->GetLocalUserInfo(&local) != OrvixSdk::RESULT_OK)
        return classRoleOf(0);
    return classRoleOf(local.identity);
}

// ---------------------------------------------------------------------------
// Members

void CanvasView::OnAddRemoteUser(VX::UserInfo user_info)
{
    ZoneFrameWrapper* room = ZoneFrameWrapper::getInstance();
    if (mode_ != ClassModeLive || !room->IsRelevantUser(user_info)
        || room->GetStudentCount() > kMostStudentsAnnounced)
        return;
    showMemberNotice(ids("IDS_USER_ENTER_ROOM").arg(QString::fromStdString(user_info.nick_name)));
}

void CanvasView::OnRemoveRemoteUser(VX::UserInfo user_info)
{
    ZoneFrameWrapper* room = ZoneFrameWrapper::getInstance();
    if (mode_ != ClassModeLive || !room->IsRelevantUser(user_info)
        || room->GetStudentCount() > kMostStudentsAnnounced)
        return;
    showMemberNotice(ids("IDS_USER_LEAVE_ROOM").arg(QString::fromStdString(user_info.nick_name)));
}

void CanvasView::showMemberNotice(const QString& text)
{
    // The first full sync replays everybody already in the room: no notices for them.
    if (!synced_)
        return;
    // The toast shows names as plain text.
    auto* toast = new ToastWidget(this, text, kNoticeMs, true);
    toast->move((width() - toast->width()) / 2, kNoticeTop);
    toast->show();
}

// ---------------------------------------------------------------------------
// Chat and raised hands

void CanvasView::OnChatMessage(uint sender_id, uint reciver_id, uchar pri, QByteArray txt, uint sender_gid)
{
    Q_UNUSED(reciver_id);
    Q_UNUSED(pri);
    const std::shared_ptr<BaseCmd> cmd = parseSyncCmd(txt);
    if (!cmd) {
        VXLOG_CRITICAL(QStringLiteral("parse chat json msg failed: ") + QString::fromUtf8(txt));
        return;
    }
    if (cmd->type != kChatRecordType || !chat_view_)
        return;
    // The sender and channel checks live in the one chat function every chat path calls.
    const ClassroomFactories& factories = classroomFactories();
    if (!factories.deliverChat) {
        VXLOG_INFO("chat record dropped: no chat panel", sender_id);
        return;
    }
    // The badge counts what the hidden panel received; a dropped record is no message.
    const bool unseen = chat_view_->isHidden();
    if (!factories.deliverChat(chat_view_, sender_id, txt, sender_gid))
        return;
    // The room sends the member's own chat back too: that is nothing unread.
    OrvixSdk::UserInfo local;
    if (zone_frame_ && zone_frame_->GetLocalUserInfo(&local) == OrvixSdk::RESULT_OK && local.uid == sender_id)
        return;
    if (bottom_bar_ && unseen)
        bottom_bar_->increaseChatCount();
    if (ScreenShareSelectWnd* select = screenShareSelect())
        select->notifyChatMessage();
}

void CanvasView::onChatProhibitButtonClicked(bool prohibit)
{
    ZoneFrameWrapper::getInstance()->SetRoomChatProhibited(prohibit);
}

void CanvasView::OnUserHandup(uint uid)
{
    if (!handup_view_ || !localClassRole().teacherOnly)
        return;
    OrvixSdk::UserInfo member;
    if (!ZoneFrameWrapper::getInstance()->GetUserInfo(uid, &member)) {
        VXLOG_INFO("raised hand dropped: unknown member", uid);
        return;
    }
    runHook(classroomFactories().addHandup, handup_view_, member);
    if (handup_view_->isHidden())
        handup_view_->show();
}

void CanvasView::OnUserMicStateChange(uint uid, bool set)
{
    if (handup_view_ && handup_view_->isVisible())
        runHook(classroomFactories().handupMicChange, handup_view_, uid, set);
}

void CanvasView::OnUserStageStateChange(uint uid, bool set)
{
    if (handup_view_ && handup_view_->isVisible())
        runHook(classroomFactories().handupStageChange, handup_view_, uid, set);
}

// ---------------------------------------------------------------------------
// Tool-bar commands

void CanvasView::onToolbarButtonClicked(int id)
{
    const ClassroomFactories& factories = classroomFactories();
    if (id >= ClickTool && id <= LaserTool) {
        runHook(factories.setBoardToolMode, kBoardToolModes[id]);
        return;
    }
    switch (id) {
    case DiceButton:
        runHook(factories.createGadget, 5);
        return;
    case RaceButton:
        runHook(factories.createGadget, 2);
        return;
    case TimerButton:
        runHook(factories.createGadget, 1);
        return;
    case AnswerCardButton:
        if (answer_card_)
            answer_card_->open();
        return;
    case AnswerSheetButton:
        openAnswerSheet();
        return;
    case ScreenShareButton:
        requestScreenShare();
        return;
    case ScoreButton:
        openScorePanel();
        return;
    case PraiseRankingButton:
        showPraiseRanking();
        return;
    case MainToolbarView::ScreenshotCode:
    case MainToolbarView::ScreenshotHideWindowCode:
        startScreenshot(false);
        return;
    case MainToolbarView::ScreenshotShowWindowCode:
        startScreenshot(true);
        return;
    case MainToolbarView::SaveBoardCode:
        doSaveDataRequested();
        return;
    case MainToolbarView::LoadBoardCode:
        doLoadDataRequested();
        return;
    default:
        VXLOG_INFO("tool-bar command dropped", id);
    }
}

// ---------------------------------------------------------------------------
// Praise ranking

void CanvasView::showPraiseRanking()
{
    if (mode_ != ClassModeLive)
        return;
    if (praise_ranking_) {
        praise_ranking_->show();
        praise_ranking_->raise();
    } else {
        praise_ranking_ = makeWidget(classroomFactories().praiseRanking, this);
        if (!praise_ranking_) {
            VXLOG_INFO("praise ranking dropped: no ranking window");
            return;
        }
        if (auto* dialog = qobject_cast<MovableFramelessDlg*>(praise_ranking_.data()))
            connect(dialog, &MovableFramelessDlg::closed, this, &CanvasView::onPraiseRankingWidgetClosed);
        connect(praise_ranking_, &QObject::destroyed, this, &CanvasView::onPraiseRankingWidgetDestroyed);
        praise_ranking_->show();
    }
    // Receivers cannot tell who wrote the key: the room takes it from teachers and assistants
    // only, and of those only the teacher's client writes it.
    if (localClassRole().teacherOnly) {
        PraiseRankingData shown;
        ZoneFrameWrapper::getInstance()->KVSet(KVKeyPlan::kPraiseRankingKey, &shown);
    }
}

void CanvasView::onPraiseRankingWidgetClosed()
{
    if (!localClassRole().teacherOnly)
        return;
    // The room tells the others; this client closed its window already.
    ZoneFrameWrapper::getInstance()->KVDelete(KVKeyPlan::kPraiseRankingKey);
}

void CanvasView::onPraiseRankingWidgetDestroyed() {}

void CanvasView::closePraiseRanking()
{
    if (!praise_ranking_) {
        VXLOG_INFO("praise ranking close dropped: no ranking window");
        return;
    }
    praise_ranking_->close();
}

// ---------------------------------------------------------------------------
// Connection lost

void CanvasView::onRoomDisconnected()
{
    closeScreenShareWindow();
    dropAnswerCard();
    if (praise_ranking_)
        praise_ranking_->deleteLater();
    praise_ranking_ = nullptr;
    delete answer_sheet_.data();
    if (pk_button_)
        pk_button_->deleteLater();
    pk_button_ = nullptr;
}

} // namespace VX
