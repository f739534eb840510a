// The canvas side of the answer sheet: the overlay of the local member's role, made from the
// tool bar or from the room's records, and the sheet's board records and pen input.

#include "kevrin/classroomwindow/canvas/canvasview.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/model/user/classrole.h"
#include "kevrin/classroomwindow/board/data/boardglobaldata.h"
#include "kevrin/classroomwindow/canvas/main/maintoolbarview.h"
#include "kevrin/classroomwindow/gadget/answersheet/answersheetview.h"
#include "kevrin/common/canvas/penevent.h"

namespace VX {

namespace {

constexpr int kToastMs = 3000;

QString ids(const char* key)
{
    return Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key));
}

OrvixSdk::UserInfo localMember()
{
    OrvixSdk::UserInfo local;
    OrvixSdk::IZoneFrame* frame = ZoneFrameWrapper::getInstance()->getZoneFrame();
    if (!frame || frame->GetLocalUserInfo(&local) != OrvixSdk::RESULT_OK)
        local.identity = 0;
    return local;
}

} // namespace

AnswerSheetView* CanvasView::answerSheet() const { return answer_sheet_; }

AnswerSheetParticipants CanvasView::answerSheetParticipantList() const
{
    AnswerSheetParticipants list;
    for (const AnswerSheetParticipant& p : answer_sheet_participants_) {
        VX::AnswerSheetParticipant entry;
        entry.uid = p.uid;
        entry.page = p.page;
        entry.name = p.nickName;
        entry.groupName = p.groupName;
        list.append(entry);
    }
    return list;
}

AnswerSheetView* CanvasView::answerSheetView()
{
    if (answer_sheet_)
        return answer_sheet_;
    const OrvixSdk::UserInfo local = localMember();
    int role = classRoleOf(local.identity).answerSheetRole;
    if (role == ClassRole::SheetParticipantIfListed) {
        role = ClassRole::SheetOther;
        for (const AnswerSheetParticipant& p : qAsConst(answer_sheet_participants_)) {
            if (p.uid == local.uid)
                role = ClassRole::SheetParticipant;
        }
    }
    answer_sheet_ = new AnswerSheetView(container_);
    answer_sheet_->setRole(role);
    connect(answer_sheet_, &QObject::destroyed, this, [this] {
        // A widget says it is destroyed before its guards clear: forget it first.
        answer_sheet_ = nullptr;
        answer_sheet_participants_.clear();
        updateForAnswerSheet();
    });
    connect(answer_sheet_, &AnswerSheetView::actionChanged, this, [this] {
        updateForAnswerSheet();
        if (answer_sheet_ && answer_sheet_->role() == AnswerSheetView::RoleParticipant && answer_sheet_->isChecking())
            ToastWidget::showToast(this, ids("IDS_ANSWER_SHEET_FINISH"), kToastMs);
    });
    return answer_sheet_;
}

void CanvasView::openAnswerSheet()
{
    if (answer_sheet_)
        return;
    const AnswerSheetParticipants participants = AnswerSheetView::collectParticipants();
    const CoursewareBaseWidget* front = frontmostCourseware();
    const int kind = front ? front->coursewareType() : 0;
    const char* refusal = nullptr;
    if (participants.isEmpty())
        refusal = "IDS_ANSWER_SHEET_LOWER_BOUND";
    else if (participants.size() > AnswerSheetKeys::kMaxPages)
        refusal = "IDS_ANSWER_SHEET_UPPER_BOUND";
    else if (kind == CoursewareHtml || kind == CoursewareAudio || kind == CoursewareVideo)
        refusal = "IDS_CURRENT_CW_CANNOT_USE_ANSWER_SHEET";
    if (refusal) {
        ToastWidget::showToast(this, ids(refusal), kToastMs);
        return;
    }
    AnswerSheetView* sheet = answerSheetView();
    sheet->setParticipants(participants);
    sheet->resize(size());
    sheet->show();
    sheet->raise();
}

void CanvasView::handleAnswerSheetCmd(const std::shared_ptr<BaseCmd>& cmd)
{
    if (const auto* user = dynamic_cast<const AnswerSheetUserCmd*>(cmd.get())) {
        if (!answerSheetPageValid(user->page))
            return;
        OrvixSdk::UserInfo info;
        AnswerSheetParticipant p;
        p.uid = user->id;
        p.page = user->page;
        if (ZoneFrameWrapper::getInstance()->GetUserInfo(user->id, &info))
            p.nickName = QString::fromStdString(info.nick_name);
        answer_sheet_participants_.append(p);
        return;
    }
    if (const auto* board = dynamic_cast<const AnswerSheetBoardCmd*>(cmd.get())) {
        if (!answerSheetBoardIdValid(board->boardId))
            return;
        AnswerSheetView* sheet = answerSheetView();
        sheet->resize(size());
        sheet->show();
        sheet->raise();
        sheet->setParticipants(answerSheetParticipantList());
        sheet->createBoardView(board->boardId);
        // Only a member answering on the sheet writes on its board, so only he asks for ids.
        if (sheet->role() == AnswerSheetView::RoleParticipant && !BoardGlobalData::getInstance()->hasIdRange())
            ZoneFrameWrapper::getInstance()->RequestAtomicIds();
        return;
    }
    if (const auto* action = dynamic_cast<const AnswerSheetActionCmd*>(cmd.get())) {
        if (!answer_sheet_) {
            VXLOG_INFO("answer sheet record dropped: no answer sheet", action->page, action->action);
            return;
        }
        if (!answerSheetActionValid(action->page, action->action, answer_sheet_->participants().size()))
            return;
        answer_sheet_->setAction(action->page, action->action);
        return;
    }
    VXLOG_INFO("answer sheet record dropped: unknown record", cmd ? cmd->type : 0);
}

void CanvasView::restoreAnswerSheet(const QVector<std::shared_ptr<BaseCmd>>& users, const std::shared_ptr<BaseCmd>& board,
                                    const std::shared_ptr<BaseCmd>& action)
{
    const auto* boardCmd = dynamic_cast<const AnswerSheetBoardCmd*>(board.get());
    if (!boardCmd) {
        answerSheetBoardSeed(-1);
        return;
    }
    if (!answerSheetBoardIdValid(boardCmd->boardId))
        return;
    answerSheetBoardSeed(boardCmd->boardId);
    const auto* actionCmd = dynamic_cast<const AnswerSheetActionCmd*>(action.get());
    if (!actionCmd)
        return;
    QList<AnswerSheetParticipant> restored;
    for (const std::shared_ptr<BaseCmd>& cmd : users) {
        const auto* user = dynamic_cast<const AnswerSheetUserCmd*>(cmd.get());
        if (!user || !answerSheetPageValid(user->page))
            continue;
        AnswerSheetParticipant p;
        p.uid = user->id;
        p.page = user->page;
        OrvixSdk::UserInfo info;
        if (ZoneFrameWrapper::getInstance()->GetUserInfo(user->id, &info)) {
            p.nickName = QString::fromStdString(info.nick_name);
            p.groupName = QString::fromStdString(info.group_name);
        } else {
            p.nickName = QStringLiteral("?");
        }
        restored.append(p);
    }
    if (!answerSheetActionValid(actionCmd->page, actionCmd->action, restored.size()))
        return;
    answer_sheet_participants_ = restored;
    AnswerSheetView* sheet = answerSheetView();
    sheet->resize(size());
    sheet->show();
    sheet->raise();
    sheet->setParticipants(answerSheetParticipantList());
    sheet->createBoardView(boardCmd->boardId);
    sheet->setAction(actionCmd->page, actionCmd->action);
    for (const std::shared_ptr<BaseCmd>& cmd : qAsConst(pending_answer_sheet_events_)) {
        if (auto* event = dynamic_cast<BoardSyncEvent*>(cmd.get()))
            sheet->handleBoardSyncEvent(BoardSyncApply, 0, event);
    }
    pending_answer_sheet_events_.clear();
}

bool CanvasView::answerSheetBoardSync(int syncType, uint key, const std::shared_ptr<BaseCmd>& event)
{
    if (!answer_sheet_ || answer_sheet_->boardId() < 0)
        return false;
    if (syncType == BoardSyncApply) {
        auto* record = dynamic_cast<BoardSyncEvent*>(event.get());
        if (!record || int(key) != answer_sheet_->boardId())
            return false;
        answer_sheet_->handleBoardSyncEvent(BoardSyncApply, 0, record);
        return true;
    }
    answer_sheet_->handleBoardSyncEvent(BoardSyncType(syncType), key, nullptr);
    return true;
}

void CanvasView::scheduleAnswerSheetDeletion()
{
    if (!answer_sheet_) {
        VXLOG_INFO("answer sheet removal dropped: no answer sheet");
        return;
    }
    answer_sheet_->deleteLater();
}

void CanvasView::updateForAnswerSheet()
{
    m_answerSheetOpen = answer_sheet_ && answer_sheet_->isActive();
    if (tool_bar_ && answer_sheet_) {
        const bool answering = answer_sheet_->isAnswering();
        if (answer_sheet_->role() == AnswerSheetView::RoleParticipant) {
            tool_bar_->setVisible(answering);
            if (answering)
                tool_bar_->setToolSet(2);
            else
                tool_bar_->selectClickTool();
        } else if (answer_sheet_->role() == AnswerSheetView::RoleTeacher) {
            tool_bar_->setToolsDimmed(answering);
        }
    } else if (tool_bar_) {
        // The sheet is gone: the bar follows the member's own rights again, undimmed unless
        // the front courseware plays.
        tool_bar_->setToolsDimmed(current_cw_ && current_cw_->isPlaying());
        reapplyLocalPermissions(localMember().uid);
    }
    updateTabBarVisibility(true);
}

void CanvasView::onAnswerSheetAuthorizationError()
{
    ToastWidget::showToast(this, ids("IDS_ANSWER_SHEET_AUTHORIZATION_ERROR"), kToastMs);
}

bool CanvasView::routePenToAnswerSheet(QEvent* event)
{
    if (!answer_sheet_ || !answer_sheet_->isActive())
        return false;
    answer_sheet_->handlePenEvent(static_cast<PenEvent*>(event));
    return true;
}

} // namespace VX
