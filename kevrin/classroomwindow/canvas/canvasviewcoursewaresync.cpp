// The canvas's side of the room's courseware records: the main board and main courseware it
// makes, the meta, state and total-state records it applies, deleted keys and the first full
// image of the store.

#include "kevrin/classroomwindow/canvas/canvasview.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "kevrin/classroomwindow/board/core/view/boardview.h"
#include "kevrin/classroomwindow/board/data/boardglobaldata.h"
#include "kevrin/classroomwindow/board/sync/boardsyncevents.h"
#include "kevrin/common/canvas/coursewarecounters.h"
#include "kevrin/room/kvkeyplan.h"
#include "kevrin/settings/userconfig.h"

#include <QFileInfo>

#include <algorithm>

namespace VX {

namespace {

constexpr quint16 kMainBoardId = 1;
constexpr quint16 kMainCoursewareId = 2;
constexpr quint32 kMainBoardFlag = 1;
constexpr quint32 kMainCoursewareFlag = 2;
constexpr int kBoardEventCommand = 1;
constexpr int kFirstAnswerSheetBoard = 1000;

quint32 signedInUid()
{
    UserConfig* user = UserConfig::GetInstance();
    return user ? user->GetUid() : 0;
}

QString text(const char* key) { return Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key)); }

} // namespace

// ---------------------------------------------------------------------------
// Main board and main courseware

// The course's own coursewares: the host's, next in order, with this member's rights.
CoursewareInfo CanvasView::mainCoursewareInfo(quint16 id, quint32 flags)
{
    CoursewareInfo info;
    info.id = id;
    info.zorder = nextZOrder();
    info.flags = flags;
    info.operable = operable_;
    info.pen_operable = pen_operable_;
    info.uid = course_info_.host_uid;
    return info;
}

void CanvasView::createMainBoard()
{
    CoursewareInfo info = mainCoursewareInfo(kMainBoardId, kMainBoardFlag);
    info.type = CoursewareBoard;
    info.file_name = text(course_info_.board != 0 ? "IDS_BLACK_BOARD" : "IDS_WHITE_BOARD");
    switchToCourseware(createCoursewareView(info));
    publishCoursewareMeta(info);
}

void CanvasView::CreateMainCW()
{
    const MateInfo& mate = course_info_.mate_info;
    if (mate.net_path.isEmpty())
        return;
    const QString name = mate.net_path.section(QLatin1Char('/'), -1);
    const int kind = coursewareTypeOfFile(name);
    if (kind == CoursewarePicture) {
        VXLOG_CRITICAL("main cw is picture");
        return;
    }
    CoursewareInfo info = mainCoursewareInfo(kMainCoursewareId, kMainCoursewareFlag);
    info.type = kind;
    info.file_name = name;
    info.net_path = mate.net_path;
    info.original_file_url = mate.origin_url;
    info.converted_file_url = mate.trans_url;
    info.zip_file_url = mate.trans_zip_url;
    if ((kind == CoursewareAudio || kind == CoursewareVideo) && !info.converted_file_url.isEmpty())
        info.original_file_url = info.converted_file_url;
    switchToCourseware(createCoursewareView(info));
    publishCoursewareMeta(info);
}

void CanvasView::refreshMainCW()
{
    if (!ZoneFrameWrapper::getInstance()->IsLocalTeacher())
        return;
    if (CoursewareBaseWidget* main = coursewares_.value(kMainCoursewareId)) {
        if (main->coursewareInfo().net_path == course_info_.mate_info.net_path)
            return;
        main->removeSyncState();
        closeCourseware(kMainCoursewareId);
    }
    CreateMainCW();
}

// ---------------------------------------------------------------------------
// Received records

bool CanvasView::sameCourseware(const CoursewareInfo& open, const CoursewareInfo& record) const
{
    if (open.type != record.type || open.net_path != record.net_path)
        return false;
    // Web coursewares have no net path: their address tells them apart.
    return !open.net_path.isEmpty() || open.original_file_url == record.original_file_url;
}

void CanvasView::openReceivedCourseware(const CoursewareInfo& info)
{
    CoursewareBaseWidget* view = createCoursewareView(info);
    if (currentCoursewareId() < info.id)
        setCurrentCoursewareId(info.id);
    else
        VXLOG_WARNING(QStringLiteral("Handle cw meta data exception, cw id not max!!"), currentCoursewareId(), info.id);
    if (currentZOrder() < info.zorder) {
        setCurrentZOrder(info.zorder);
        switchToCourseware(view);
    } else {
        VXLOG_WARNING(QStringLiteral("Handle cw meta data exception, zorder id not max!!"), currentZOrder(),
                      info.zorder);
    }
}

void CanvasView::HandleCWCmd(const std::shared_ptr<BaseCmd>& cmd)
{
    if (const auto* meta = dynamic_cast<const CWMetaSyncCmd*>(cmd.get())) {
        CoursewareInfo info;
        metaToCoursewareInfo(*meta, info);
        CoursewareBaseWidget* open = coursewares_.value(info.id);
        if (open && sameCourseware(open->coursewareInfo(), info)) {
            open->UpdateMetaData(info);
            return;
        }
        if (open) {
            // Two members took one id: every member shows what the room holds.
            VXLOG_WARNING("courseware id taken twice, the room's record wins", info.id, open->fileName(),
                          info.file_name);
            closeCourseware(info.id);
        }
        openReceivedCourseware(info);
        return;
    }
    const auto* state = dynamic_cast<const CWStateSyncCmd*>(cmd.get());
    if (!state)
        return;
    const quint16 id = static_cast<quint16>(state->cw_id);
    CoursewareBaseWidget* view = coursewares_.value(id);
    if (!view) {
        if (state->cw_cmd_type == kBoardEventCommand)
            answerSheetBoardSync(BoardSyncApply, id, cmd);
        return;
    }
    if (state->cw_cmd_type == kBoardEventCommand) {
        view->handleBoardSyncCommand(cmd);
        return;
    }
    view->HandleSyncCmd(cmd);
    const quint16 zorder = static_cast<quint16>(state->cw_zorder);
    if (currentZOrder() < zorder) {
        setCurrentZOrder(zorder);
        switchToCourseware(view);
    }
}

void CanvasView::handleTotalStateCommand(const std::shared_ptr<BaseCmd>& cmd)
{
    const auto* total = dynamic_cast<const CWTotalStateSyncCmd*>(cmd.get());
    if (!total)
        return;
    // Ids are 16 bits: a wider counter was not written by a member.
    if (total->max_id < 0 || total->max_id > 0xFFFF) {
        VXLOG_WARNING("courseware counter out of range", total->max_id);
        return;
    }
    if (total->max_id >= currentCoursewareId())
        setCurrentCoursewareId(static_cast<quint16>(total->max_id));
}

void CanvasView::handleKVDelete(uint key)
{
    const KVKeyPlan::Deletion deletion = KVKeyPlan::deletion(key);
    switch (deletion.action) {
    case KVKeyPlan::DeleteAction::CloseCourseware:
        // Another member closed it: its state is gone already.
        closeCourseware(deletion.coursewareId);
        break;
    case KVKeyPlan::DeleteAction::RemoveCoursewareObject:
        if (CoursewareBaseWidget* view = coursewares_.value(deletion.coursewareId))
            view->removeBoardObject(deletion.objectId);
        break;
    case KVKeyPlan::DeleteAction::RemoveBoardObject:
        for (CoursewareBaseWidget* view : qAsConst(coursewares_))
            view->removeBoardObject(deletion.objectId);
        answerSheetBoardSync(BoardSyncRemoveOne, key, nullptr);
        break;
    case KVKeyPlan::DeleteAction::ClearCameraStates:
        clearCameraPlacement();
        break;
    case KVKeyPlan::DeleteAction::ClosePraiseRanking:
        closePraiseRanking();
        break;
    case KVKeyPlan::DeleteAction::RemoveAnswerSheet:
        scheduleAnswerSheetDeletion();
        break;
    case KVKeyPlan::DeleteAction::EndContest:
        finishContest();
        break;
    case KVKeyPlan::DeleteAction::StopRotatingStage:
    case KVKeyPlan::DeleteAction::None:
        break;
    }
}

// ---------------------------------------------------------------------------
// First full sync

void CanvasView::applyCoursewareMetas(const QVector<std::shared_ptr<BaseCmd>>& metas)
{
    QVector<CoursewareInfo> infos;
    for (const std::shared_ptr<BaseCmd>& cmd : metas) {
        if (const auto* meta = dynamic_cast<const CWMetaSyncCmd*>(cmd.get())) {
            CoursewareInfo info;
            metaToCoursewareInfo(*meta, info);
            infos.append(info);
        }
    }
    std::stable_sort(infos.begin(), infos.end(),
                     [](const CoursewareInfo& a, const CoursewareInfo& b) { return a.id < b.id; });
    for (const CoursewareInfo& info : qAsConst(infos)) {
        if (CoursewareBaseWidget* view = createCoursewareView(info))
            view->show();
    }
}

void CanvasView::applyCoursewareStates(const QVector<std::shared_ptr<BaseCmd>>& states)
{
    const quint32 local = signedInUid();
    int highestObjectId = -1;
    int highestTagLimit = -1;
    QMap<quint16, QVector<std::shared_ptr<BaseCmd>>> boardEvents;
    for (const std::shared_ptr<BaseCmd>& cmd : states) {
        const auto* state = dynamic_cast<const CWStateSyncCmd*>(cmd.get());
        if (!state)
            continue;
        const quint16 id = static_cast<quint16>(state->cw_id);
        if (state->cw_cmd_type != kBoardEventCommand) {
            if (CoursewareBaseWidget* view = coursewares_.value(id))
                view->applyStateZOrder(cmd);
            continue;
        }
        boardEvents[id].append(cmd);
        const auto* event = dynamic_cast<const BoardSyncEvent*>(cmd.get());
        if (!event || event->creator_id != local)
            continue;
        highestObjectId = std::max(highestObjectId, int(static_cast<quint16>(event->object_id)));
        if (const auto* tag = dynamic_cast<const BoardTagSyncEvent*>(event))
            highestTagLimit = std::max(highestTagLimit, int(tag->limit));
    }

    BoardGlobalData* ids = BoardGlobalData::getInstance();
    ids->setIdRange(highestObjectId, highestTagLimit);
    // A replay only reads the room.
    if (mode_ == ClassModeLive && ZoneFrameWrapper::getInstance()->IsLocalTeacher() && !ids->hasIdRange())
        ZoneFrameWrapper::getInstance()->RequestAtomicIds();

    for (auto it = boardEvents.constBegin(); it != boardEvents.constEnd(); ++it) {
        if (CoursewareBaseWidget* view = coursewares_.value(it.key()))
            view->handleStateCommand(it.value());
        else if (it.key() >= kFirstAnswerSheetBoard)
            pending_answer_sheet_events_ = it.value();
    }
}

void CanvasView::handleFirstKVSync(const QVector<std::shared_ptr<BaseCmd>>& metas,
                                   const QVector<std::shared_ptr<BaseCmd>>& states,
                                   const std::shared_ptr<BaseCmd>& total)
{
    synced_ = true;
    applyCoursewareMetas(metas);
    applyCoursewareStates(states);

    if (!coursewares_.isEmpty()) {
        for (CoursewareBaseWidget* view : qAsConst(coursewares_))
            view->hide();
        CoursewareBaseWidget* front = frontmostCourseware();
        current_cw_ = nullptr;
        switchToCourseware(front);
        setCurrentZOrder(front->zOrder());
    }
    handleTotalStateCommand(total);

    if (mode_ != ClassModeLive)
        return;
    bool hasMainBoard = false;
    bool hasMainCourseware = false;
    for (const std::shared_ptr<BaseCmd>& cmd : metas) {
        if (const auto* meta = dynamic_cast<const CWMetaSyncCmd*>(cmd.get())) {
            hasMainBoard = hasMainBoard || (quint32(meta->cw_flags) & kMainBoardFlag);
            hasMainCourseware = hasMainCourseware || (quint32(meta->cw_flags) & kMainCoursewareFlag);
        }
    }
    if (!hasMainBoard)
        createMainBoard();
    if (hasMainCourseware)
        refreshMainCW();
    else
        CreateMainCW();
}

void CanvasView::activateFrontBoard()
{
    CoursewareBaseWidget* front = frontmostCourseware();
    BoardView* board = front ? front->boardView() : nullptr;
    if (!board)
        return;
    if (board->isReady())
        board->activate();
    else
        connect(board, &BoardView::ready, board, &BoardView::activate,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
}

// ---------------------------------------------------------------------------
// Receivers that come with the panels and contests.

} // namespace VX
