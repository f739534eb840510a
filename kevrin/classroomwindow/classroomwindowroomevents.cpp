// The class window as the one receiver of the room's data events (control messages, the
// key-value store, ink and id grants) and of its member, microphone, video-channel and
// device notices.

#include "kevrin/classroomwindow/classroomwindow.h"
#include "kevrin/classroomwindow/classroomwndtitlebar.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "base/systeminfo.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/classroomwindow/board/data/boardglobaldata.h"
#include "kevrin/classroomwindow/board/handler/boardeventhandler.h"
#include "kevrin/classroomwindow/board/ink/graphwritingwriteevent.h"
#include "kevrin/classroomwindow/board/manager/boardviewmanager.h"
#include "kevrin/classroomwindow/canvas/canvasbgview.h"
#include "kevrin/classroomwindow/canvas/canvasview.h"
#include "kevrin/classroomwindow/canvas/classroomfactories.h"
#include "kevrin/http/coursehttphelper.h"
#include "kevrin/model/course/pcoursemanager.h"
#include "kevrin/model/others/pstagemanager.h"
#include "kevrin/room/gadgethttphelper.h"
#include "kevrin/room/kvkeyplan.h"
#include "kevrin/room/synctypeconvert.h"
#include "kevrin/settings/userconfig.h"

#include <QFrame>
#include <QPair>
#include <QStringList>
#include <QTimer>
#include <QVector>

namespace VX {

namespace {

constexpr int kLiveMode = 0;
constexpr int kToastMs = 3000;
constexpr int kMaskFadeDelayMs = 1000;
// Compared with the top byte of a store key: key 0x0A000102 shifted right by 24 gives 0x0A, so its
// value goes on as raw bytes instead of being parsed as a command.
constexpr int kRawValueKind = 0x0A;
constexpr int kNetTypeWifi = 5;
constexpr int kNetTypeWired = 6;
constexpr int kSystemType = 10;
constexpr int kRoomModeChatProhibited = 0x100;
constexpr int kRoomModeAllMicsOpen = 0x200;
constexpr unsigned char kCameraPicture = 0;
constexpr unsigned char kScreenPicture = 1;
// OnAtomicIdNotify compares the grant type with this; a type with another value is applied as a
// z-order.
constexpr unsigned char kIdBlockGrant = 0;

QString text(const char* key) { return Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key)); }

// Gives 0 when there is no user configuration, so callers that compare uids get a plain mismatch
// with a real member instead of a null dereference.
quint32 signedInUid()
{
    UserConfig* user = UserConfig::GetInstance();
    return user ? user->GetUid() : 0;
}

bool isTeacherSide(uint identity)
{
    return identity == OrvixSdk::IDENTITY_TEACHER || identity == OrvixSdk::IDENTITY_ASSISTANT;
}

} // namespace

bool ClassroomWindow::isLiveWindow() const { return m_courseMode == kLiveMode; }

void ClassroomWindow::showToastWidget(const QString& text, int display_time)
{
    // The toast sits 20 below the top of the canvas frame, or at 20 when that frame does not
    // exist. A frame at y 48 gives 68.
    const int y = (m_canvasFrame ? m_canvasFrame->y() : 0) + 20;
    VXLOG_INFO("toast", y, display_time, text);
    ToastWidget::showToastAtY(this, text, y, display_time);
}

// ---------------------------------------------------------------------------
// Control messages

bool ClassroomWindow::ctrlSenderAllowed(const BaseCmd& cmd, uint sender_id) const
{
    OrvixSdk::UserInfo sender;
    const bool known = m_roomWrapper->GetUserInfo(sender_id, &sender);
    // The lookup result is tested first, so a sender the room does not know never passes as
    // teacher side, whatever the default identity in the record is.
    const bool teacherSide = known && isTeacherSide(sender.identity);
    // Each cast below relies on the type number alone, so parseSyncCmd has to build exactly the
    // struct that belongs to the number. A new type needs its struct, its rule here and its branch
    // in dispatchCtrlCommand kept in step.
    switch (cmd.type) {
    case 2:
        // A hand-up counts only for the member who sent it: uid 7 inside a message from sender 9
        // is refused.
        return static_cast<const HandupCmd&>(cmd).uid == sender_id;
    case 7:
    case 8:
    case 20:
    case 21:
    case 23:
    case 24:
    case 46:
        return teacherSide;
    case 12: {
        // A student commits an answer; the teacher side opens, closes and shows results.
        const int kind = static_cast<const AnswerCardSyncCmd&>(cmd).type;
        if (kind == 1)
            return known && sender.identity == OrvixSdk::IDENTITY_STUDENT;
        return (kind == 0 || kind == 2 || kind == 3) && teacherSide;
    }
    case 13:
        return static_cast<const ScoreSyncCmd&>(cmd).uid == sender_id;
    case 22: {
        const auto& race = static_cast<const RaceGadgetStartCmd&>(cmd);
        // With the student field at 0 the command needs the teacher side; with another value it is
        // a member's own entry, and the uid inside must match the sender.
        return race.student == 0 ? teacherSide : race.uid == sender_id;
    }
    case 30:
        // Members holding the auth state bit may also trigger slides. The bit is read only for a
        // known sender, because otherwise the record was not filled in.
        return teacherSide || (known && (sender.state_bits & OrvixSdk::USER_STATE_AUTH));
    case 43:
        return static_cast<const UserAFKStateChangedCmd&>(cmd).uid == sender_id;
    // Type 45 passes here because dispatchCtrlCommand reports it under sender_id instead of a uid
    // from the message. A type newly handled there needs its own case above, or it is accepted
    // from every sender.
    default:
        // The rest either names its sender itself or does nothing.
        return true;
    }
}

// Works in three steps: parse the bytes, check the sender against the command's type, then
// dispatch. The check has to stay ahead of dispatchCtrlCommand, which acts on the uids inside the
// message without testing them again.
void ClassroomWindow::OnCtrlMessage(uint sender_id, uint reciver_id, uchar pri, QByteArray txt)
{
    VXLOG_INFO(QStringLiteral("sender_id=%1,reciver_id=%2,pri=%3").arg(sender_id).arg(reciver_id).arg(pri));
    const std::shared_ptr<BaseCmd> cmd = parseSyncCmd(txt);
    if (!cmd) {
        VXLOG_CRITICAL(QStringLiteral("parse ctrl json data failed: ") + QString::fromUtf8(txt));
        return;
    }
    VXLOG_INFO(QStringLiteral("base_cmd->type=%1").arg(cmd->type), sender_id, reciver_id, pri);
    if (!ctrlSenderAllowed(*cmd, sender_id)) {
        VXLOG_WARNING(QStringLiteral("ctrl message dropped: type=%1 sender_id=%2").arg(cmd->type).arg(sender_id));
        return;
    }
    dispatchCtrlCommand(cmd, sender_id);
}

void ClassroomWindow::dispatchCtrlCommand(const std::shared_ptr<BaseCmd>& cmd, uint sender_id)
{
    switch (cmd->type) {
    case 2:
        m_roomWrapper->OnUserHandup(static_cast<const HandupCmd&>(*cmd).uid);
        break;
    case 7:
        m_roomWrapper->OnUserPraised(static_cast<const PraiseCmd&>(*cmd).uid);
        break;
    case 8:
        // The message reaches more members than it concerns, so only the one whose uid it names
        // reports, and only in a live class.
        if (isLiveWindow() && static_cast<const ReportEchoCmd&>(*cmd).uid == signedInUid())
            sendEchoReport();
        break;
    case 12:
        emit m_roomWrapper->signal_sync_answer_card(static_cast<const AnswerCardSyncCmd&>(*cmd));
        break;
    case 13:
        emit m_roomWrapper->signal_sync_score(static_cast<const ScoreSyncCmd&>(*cmd));
        break;
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
        // The five gadget types share one hook, which gets the whole command and has to tell them
        // apart by type.
        runHook(classroomFactories().handleGadgetCommand, cmd);
        break;
    case 30:
        m_canvasView->HandlePPTTriggerCmd(cmd, sender_id);
        break;
    case 43: {
        const auto& afk = static_cast<const UserAFKStateChangedCmd&>(*cmd);
        VXLOG_INFO(QStringLiteral("cmd->afkState=%1").arg(afk.state));
        VXLOG_INFO(QStringLiteral("sender_id=%1").arg(sender_id));
        emit m_roomWrapper->signal_on_user_afk_state_changed(afk.uid, static_cast<uint>(afk.state));
        break;
    }
    case 45: {
        const auto& device = static_cast<const UserDeviceAuthorizationStateCmd&>(*cmd);
        VXLOG_INFO(QStringLiteral("cmd->m_stateBits=%1").arg(device.state_bits));
        VXLOG_INFO(QStringLiteral("sender_id=%1").arg(sender_id));
        // The state is filed under the sender of the message, since nothing in the command is
        // consulted for whose device it is.
        emit m_roomWrapper->signal_on_user_dev_auth_state_changed(sender_id, device.state_bits);
        break;
    }
    case 46:
        m_roomWrapper->PreOpenCamera();
        break;
    default:
        break;
    }
}

void ClassroomWindow::sendEchoReport()
{
    EchoReportRequest request;
    request.course_id = m_courseInfo.course_id;
    request.room_id = m_courseInfo.room_id;
    request.teacher_id = m_courseInfo.host_uid;
    // Without a user configuration the request still goes out, with the name and uid left at their
    // defaults.
    if (UserConfig* user = UserConfig::GetInstance()) {
        request.user_name = user->GetNickName();
        request.uid = user->GetUid();
    }
    request.brand = QString::fromStdString(SystemInfo::GetBrand());
    request.model = QString::fromStdString(SystemInfo::GetModel());
    // Any non-zero result from GetWifiInfo is reported as 5, otherwise 6.
    request.net_type = SystemInfo::GetWifiInfo() ? kNetTypeWifi : kNetTypeWired;
    request.sys_type = kSystemType;
    request.headset = true;
    m_courseApi->reportEcho(request);
    showToastWidget(text("IDS_REPORT_ECHO_TIP"), kToastMs);
}

// ---------------------------------------------------------------------------
// Key-value store

void ClassroomWindow::OnKVOpNotify(uint operation, uint key, QByteArray data)
{
    VXLOG_INFO(QStringLiteral("op=%1,key=%2,data=%3").arg(operation).arg(key).arg(QString::fromUtf8(data)));
    // A delete carries no usable value, so it is settled by key alone and must return before
    // anything tries to parse data. The canvas sees every deleted key; the rotating-stage key also
    // switches the stage state off.
    if (operation == OrvixSdk::KV_OPERATION_DELETE) {
        m_canvasView->handleKVDelete(key);
        if (key == KVKeyPlan::kRotatingStageKey)
            PStageManager::getInstance()->setIsRotatingStage(false, false);
        return;
    }
    // Past this point only set operations remain; any other operation is logged above and
    // otherwise ignored.
    if (operation != OrvixSdk::KV_OPERATION_SET)
        return;
    // Raw values have to branch off before parseSyncCmd, which would treat them as JSON and reject
    // them as a parse failure.
    if ((key >> 24) == kRawValueKind) {
        // Shifting left by 8 drops the kind byte and moves the rest up: 0x0A000102 becomes
        // 0x00010200. OnKVSyncNotify applies the same shift, so a package gets the same id live
        // and from the snapshot.
        m_canvasView->handlePKPackage(key << 8, data);
        return;
    }
    const std::shared_ptr<BaseCmd> cmd = parseSyncCmd(data);
    if (!cmd) {
        VXLOG_CRITICAL(QStringLiteral("parse kv json failed: ") + QString::fromUtf8(data));
        return;
    }
    VXLOG_INFO(QStringLiteral("base_sync_cmd->type=%1").arg(cmd->type));
    // The route is chosen by the command's type, not by its key. The snapshot handler sorts by
    // type numbers of its own, so a change to the routes has to be matched in OnKVSyncNotify.
    switch (KVKeyPlan::setRoute(cmd->type)) {
    case KVKeyPlan::SetRoute::Courseware:
        m_canvasView->HandleCWCmd(cmd);
        break;
    case KVKeyPlan::SetRoute::CoursewareCounter:
        m_canvasView->handleTotalStateCommand(cmd);
        break;
    case KVKeyPlan::SetRoute::CameraStates:
        // The cast only confirms the struct behind the type; a command of another class is dropped
        // without reaching the canvas.
        if (dynamic_cast<const UserCameraStateCmd*>(cmd.get()))
            m_canvasView->HandlePeerViewSyncCmd(cmd);
        break;
    case KVKeyPlan::SetRoute::RotatingStage:
        if (const auto* stage = dynamic_cast<const RotateStageData*>(cmd.get())) {
            VXLOG_INFO(QStringLiteral("rotate_stage_data->time_in_seconds=%1").arg(stage->time));
            VXLOG_INFO(QStringLiteral("rotate_stage_data->is_on=%1").arg(stage->is_on));
            PStageManager::getInstance()->setIsRotatingStage(stage->is_on, false);
        }
        break;
    case KVKeyPlan::SetRoute::PraiseRanking:
        m_canvasView->showPraiseRanking();
        break;
    case KVKeyPlan::SetRoute::SlideTrigger:
        m_canvasView->handlePPTH5TriggerCmd(cmd);
        break;
    case KVKeyPlan::SetRoute::AnswerSheet:
        m_canvasView->handleAnswerSheetCmd(cmd);
        break;
    case KVKeyPlan::SetRoute::Contest:
        m_canvasView->handlePKMeta(cmd);
        break;
    case KVKeyPlan::SetRoute::Ignored:
        break;
    }
}

// Restores the room from a full snapshot. The entries arrive in key order, which is not the order
// they must be applied in, so the loop only sorts them into groups and the calls after it apply
// the groups in a fixed sequence.
void ClassroomWindow::OnKVSyncNotify(QMap<uint, QByteArray> kv_data)
{
    // Media sync stays off while the snapshot is replayed and is switched on again in the last
    // line. An early return added in between would leave it off.
    BoardEventHandler::setMediaSyncEnabled(false);
    QVector<std::shared_ptr<BaseCmd>> metas;
    QVector<std::shared_ptr<BaseCmd>> states;
    QVector<std::shared_ptr<BaseCmd>> sheetUsers;
    // The last one met of each kind that keeps one.
    QMap<int, std::shared_ptr<BaseCmd>> last;
    // Every contest package: each holds its own teams' members.
    QVector<QPair<uint, QByteArray>> packages;
    // QMap iterates in ascending key order, so the order of the lists and the choice of the last
    // command of a kind depend on the keys, not on when the values were written.
    for (auto it = kv_data.constBegin(); it != kv_data.constEnd(); ++it) {
        if ((it.key() >> 24) == uint(kRawValueKind)) {
            packages.append({it.key() << 8, it.value()});
            continue;
        }
        const std::shared_ptr<BaseCmd> cmd = parseSyncCmd(it.value());
        if (!cmd) {
            VXLOG_CRITICAL(QStringLiteral("parse kv sync json data failed: ") + QString::fromUtf8(it.value()));
            continue;
        }
        switch (cmd->type) {
        case 4:
            metas.append(cmd);
            break;
        case 5:
            states.append(cmd);
            break;
        case 40:
            sheetUsers.append(cmd);
            break;
        case 6:
        case 9:
        case 10:
        case 11:
        case 31:
        case 41:
        case 42:
        case 44:
            // insert replaces an earlier entry of the same type, so the highest key wins: with
            // type 10 under keys 5 and 9, the value of key 9 is kept.
            last.insert(cmd->type, cmd);
            break;
        default:
            break;
        }
    }

    // Runs before the other restore calls. value(6) yields a null pointer when the snapshot held
    // no type 6 command, so the callee receives null in that case.
    m_canvasView->handleFirstKVSync(metas, states, last.value(6));
    // Called even when the snapshot has no answer-sheet entries; the list is then empty and both
    // pointers are null.
    m_canvasView->restoreAnswerSheet(sheetUsers, last.value(41), last.value(42));
    if (const std::shared_ptr<BaseCmd> camera = last.value(9);
        camera && dynamic_cast<const UserCameraStateCmd*>(camera.get()))
        m_canvasView->HandlePeerViewSyncCmd(camera);
    // A missing type 10 entry gives a null pointer, and dynamic_cast of null is null, so the
    // absent and the wrongly typed case are both skipped by this one test.
    if (const auto* stage = dynamic_cast<const RotateStageData*>(last.value(10).get())) {
        VXLOG_INFO(QStringLiteral("rotate_stage_data->time_in_seconds=%1").arg(stage->time));
        VXLOG_INFO(QStringLiteral("rotate_stage_data->is_on=%1").arg(stage->is_on));
        PStageManager::getInstance()->setIsRotatingStage(stage->is_on, false);
    }
    if (last.contains(11))
        m_canvasView->showPraiseRanking();
    // The packages go in before the type 44 command below, and empty values are left out.
    for (const auto& package : qAsConst(packages)) {
        if (!package.second.isEmpty())
            m_canvasView->handlePKPackage(package.first, package.second);
    }
    if (last.contains(44))
        m_canvasView->handlePKMeta(last.value(44));
    if (last.contains(31))
        m_canvasView->handlePPTH5TriggerCmd(last.value(31));
    // The mask is faded only if it is showing, one second after the replay. The window is the
    // timer's context object, so the callback does not run once the window is destroyed.
    if (m_rebuildMask && m_rebuildMask->isVisible()) {
        QPointer<ClassroomWindow> self(this);
        QTimer::singleShot(kMaskFadeDelayMs, this, [self] {
            if (self)
                self->fadeOutRebuildMask();
        });
    }
    // Comes after all restore calls, so the front board is activated on restored content, and
    // before media sync resumes.
    m_canvasView->activateFrontBoard();
    BoardEventHandler::setMediaSyncEnabled(true);
}

// ---------------------------------------------------------------------------
// Ink and id grants

void ClassroomWindow::OnGraphData(uint uid, QByteArray graph_data)
{
    // One reader widens segments and never reads past the data; what it refuses it logs.
    const QByteArray record = widenReceivedGraphRecord(uid, graph_data);
    // An empty record means the reader refused the data, so nothing reaches the boards.
    if (record.isEmpty())
        return;
    BoardViewManager::getInstance()->handleGraphEvent(record);
}

void ClassroomWindow::OnGraphSyncData(QMultiMap<qint32, QByteArray> data)
{
    // The ink history is applied in every course mode; the gadget status that follows is fetched
    // for live classes only.
    BoardViewManager::getInstance()->synchronizeGraphEvent(data);
    if (!isLiveWindow())
        return;
    if (!m_gadgetApi) {
        // Made and connected once: a reconnection's history must not double the replies.
        m_gadgetApi = new GadgetHttpHelper(m_courseInfo.course_id, this);
        connect(m_gadgetApi, &GadgetHttpHelper::gadgetsStatePrepared, this,
                [](const GadgetsInitialState& state) { runHook(classroomFactories().setGadgetsInitialState, state); });
        connect(m_gadgetApi, &GadgetHttpHelper::answercardStatusUpdated, this,
                [this](const AnswerCardGadgetStatus& status) {
                    if (UserConfig::GetInstance())
                        m_canvasView->handleAnswerCardCmd(status);
                });
    }
    // Stands outside the creation block on purpose of order: the first sync connects the replies
    // and then asks, and each later sync asks again through the same helper.
    m_gadgetApi->fetchAllGadgetStatus();
}

void ClassroomWindow::OnAtomicIdNotify(uint type, uint intbase, uint limit)
{
    // Handles two kinds of grant. A z-order uses intbase alone; an id block uses intbase as its
    // start together with limit, is announced in the key-value store and is then adopted locally.
    BoardGlobalData* ids = BoardGlobalData::getInstance();
    if (type != kIdBlockGrant) {
        ids->applyZOrder(static_cast<int>(intbase));
        return;
    }
    // The claim tells every member whose block this is.
    BoardTagSyncEvent claim;
    claim.to_uid = 0;
    claim.ver = 1;
    // Keeps only the low 16 bits as a signed number: 0x00012345 gives 0x2345, and 40000 gives
    // -25536. The full start of the block travels in claim.base.
    claim.object_id = static_cast<qint16>(intbase & 0xFFFFu);
    claim.creator_id = signedInUid();
    claim.base = static_cast<qint32>(intbase);
    claim.limit = static_cast<qint32>(limit);
    m_roomWrapper->KVSet(KVKeyPlan::boardObjectKey(static_cast<int>(intbase)), &claim);
    // Adopted after the claim has been handed to the store. OnUserAuthStateChange checks
    // hasIdRange before it requests another block.
    ids->setIdRange(static_cast<int>(intbase), static_cast<int>(limit));
}

// ---------------------------------------------------------------------------
// Members

void ClassroomWindow::showStudentCount(int count)
{
    // The count is stored even without a title bar, so the member does not depend on that widget
    // existing.
    m_studentCount = count;
    VXLOG_INFO("student count", count);
    if (m_titleBar)
        m_titleBar->setStudentCount(count);
}

// Joins and departures alike read the total afresh from the room wrapper instead of adding or
// subtracting one, so a repeated notice cannot make the number drift.
void ClassroomWindow::OnAddLocalUser(VX::UserInfo) { showStudentCount(m_roomWrapper->GetStudentCount()); }

void ClassroomWindow::OnAddRemoteUser(VX::UserInfo) { showStudentCount(m_roomWrapper->GetStudentCount()); }

void ClassroomWindow::OnDelUser(VX::UserInfo) { showStudentCount(m_roomWrapper->GetStudentCount()); }

void ClassroomWindow::OnUserAuthStateChange(uint, bool set)
{
    // A block is requested only when the right is granted, the local user is not the teacher and
    // no range is held yet. The answer comes back through OnAtomicIdNotify. Withdrawing the right
    // leaves an existing range alone.
    if (set && !m_roomWrapper->IsLocalTeacher() && !BoardGlobalData::getInstance()->hasIdRange())
        m_roomWrapper->RequestAtomicIds();
}

OrvixSdk::Rect ClassroomWindow::captureRectFor(bool bigHead, uint identity)
{
    OrvixSdk::Rect rect;
    // Teachers get the large picture regardless of the big-head flag. A student gets 320 by 240
    // with the flag and 180 by 136 without it.
    const bool large = bigHead || identity == OrvixSdk::IDENTITY_TEACHER;
    rect.width = large ? 320 : 180;
    rect.height = large ? 240 : 136;
    return rect;
}

void ClassroomWindow::OnUserHeadStateChange(uint uid, bool set)
{
    OrvixSdk::UserInfo local;
    // The frame is tested first because the lookup goes through it. The last test limits the
    // change to this member's own camera; another member's head state does not alter what is
    // captured here.
    if (!m_zoneFrame || m_zoneFrame->GetLocalUserInfo(&local) != OrvixSdk::RESULT_OK || local.uid != uid)
        return;
    m_zoneFrame->SetLocalVideoSize(captureRectFor(set, local.identity));
}

void ClassroomWindow::OnKickoutNotify(uint uid)
{
    // Only a kick-out of this member ends the class here.
    if (uid != signedInUid()) {
        VXLOG_WARNING("kick-out of another member ignored", uid);
        return;
    }
    onKickedOut();
}

// ---------------------------------------------------------------------------
// Microphones and room state

void ClassroomWindow::OnOpenLocalMicNotify()
{
    // A notice that arrives while there is no zone frame is dropped, not kept for later; the other
    // microphone and video notices treat a missing frame the same way.
    if (m_zoneFrame)
        m_zoneFrame->OpenLocalMic();
}

void ClassroomWindow::OnCloseLocalMicNotify()
{
    if (m_zoneFrame)
        m_zoneFrame->CloseLocalMic();
}

void ClassroomWindow::OnOpenRemoteMicNotify(uint uid)
{
    if (m_zoneFrame)
        m_zoneFrame->PlayRemoteAudio(uid);
}

void ClassroomWindow::OnCloseRemoteMicNotify(uint uid)
{
    if (m_zoneFrame)
        m_zoneFrame->StopRemoteAudio(uid);
}

// The queue is only logged, for example as ids_vec=QVector(3, 7); no state changes here.
void ClassroomWindow::OnMicQueueNotify(QVector<uint> ids_vec)
{
    QStringList ids;
    for (uint id : qAsConst(ids_vec))
        ids << QString::number(id);
    VXLOG_INFO(QStringLiteral("ids_vec=QVector(%1)").arg(ids.join(QStringLiteral(", "))));
}

void ClassroomWindow::applyRoomMode(ushort room_mode, bool initial)
{
    // The mode is a set of bits read independently: 0x300 prohibits chat and opens all
    // microphones, 0x100 does only the former.
    const bool chatProhibited = (room_mode & kRoomModeChatProhibited) != 0;
    const bool micsOpen = (room_mode & kRoomModeAllMicsOpen) != 0;
    // The chat view may be absent; the microphone state below is still applied then.
    if (QWidget* chat = m_canvasView->chatView())
        runHook(classroomFactories().setChatGlobalProhibit, chat, chatProhibited, initial);
    PCourseManager::getInstance()->setRoomMicOpenState(micsOpen);
    runHook(classroomFactories().setPeerViewRoomMicOpen, micsOpen);
}

// Differs from the change notice only in the initial flag, which goes to the chat hook and nowhere
// else.
void ClassroomWindow::OnRoomStateInitNotify(uint, ushort room_mode, ushort) { applyRoomMode(room_mode, true); }

void ClassroomWindow::OnRoomStateChangeNotify(uint, ushort room_mode, ushort) { applyRoomMode(room_mode, false); }

// ---------------------------------------------------------------------------
// Video channel

void ClassroomWindow::OnVchStartRecord(uchar pic_id)
{
    // The screen's capture is started by screen sharing.
    if (pic_id != kCameraPicture || !m_zoneFrame)
        return;
    OrvixSdk::UserInfo local;
    if (m_zoneFrame->GetLocalUserInfo(&local) != OrvixSdk::RESULT_OK)
        return;
    // The size is worked out from the current state bits, by the same function
    // OnUserHeadStateChange uses, so a capture started late matches one resized while running.
    m_zoneFrame->StartCameraCapture(
        captureRectFor((local.state_bits & OrvixSdk::USER_STATE_BIG_HEAD) != 0, local.identity));
}

void ClassroomWindow::OnVchStopRecord(uchar pic_id)
{
    if (!m_zoneFrame)
        return;
    // Stopping covers both pictures, while OnVchStartRecord starts only the camera. Other picture
    // ids are ignored.
    if (pic_id == kCameraPicture)
        m_zoneFrame->StopCameraCapture();
    else if (pic_id == kScreenPicture)
        m_zoneFrame->StopScreenCapture();
}

void ClassroomWindow::OnVchStartPlay(uint uid, uchar pic_id)
{
    if (m_zoneFrame)
        m_zoneFrame->StartPlayVideo(uid, pic_id);
}

void ClassroomWindow::OnVchStopPlay(uint uid, uchar pic_id)
{
    if (m_zoneFrame)
        m_zoneFrame->StopPlayVideo(uid, pic_id);
}

// Shared by the disconnect and error notices: playback and capture are reset, then recording is
// stopped for the camera picture.
void ClassroomWindow::resetVideoChannel()
{
    if (!m_zoneFrame)
        return;
    m_zoneFrame->ResetVchPlay();
    m_zoneFrame->ResetVchCapture();
    m_zoneFrame->StopVchRecord(kCameraPicture);
}

void ClassroomWindow::OnVchDisconnectNotify() { resetVideoChannel(); }

void ClassroomWindow::OnVchErrorNotify(int)
{
    // An error does the same reset as a disconnect and also tells the user; a disconnect stays
    // silent. The error code is not used.
    resetVideoChannel();
    showToastWidget(text("IDS_VIDEO_ERROR"), kToastMs);
}

void ClassroomWindow::OnVchAdjust(uchar pic_id, uint rate, int flag)
{
    VXLOG_INFO(QString::asprintf("Vch adjust, pic_id: %u, rate: %u, flag: %d", unsigned(pic_id), rate, flag));
}

// ---------------------------------------------------------------------------
// Devices: logged; a microphone or speaker that is missing when the class needs it is also said
// in the title bar, as the device page and the device pop-up say it ("无设备"), until one comes.

void ClassroomWindow::OnDefaultDeviceChanged(QString dev_name, uint flow, uint role)
{
    VXLOG_WARNING(QString::asprintf("Default device changed, new default dev: %s, flow: %u, role: %u",
                                    dev_name.toUtf8().constData(), flow, role));
}

void ClassroomWindow::OnDevAdded(QString dev_name)
{
    VXLOG_INFO(QString::asprintf("Device added, dev name: %s", dev_name.toUtf8().constData()));
    // Counting devices matters only while something is marked missing, so an ordinary plug-in
    // event ends after the log line.
    if (m_zoneFrame && m_titleBar && (m_titleBar->isMicMissing() || m_titleBar->isSpeakerMissing())) {
        // Each mark survives only if it was already set and the count is still zero or less, so
        // this call can clear marks but not raise them. With both missing, plugging in a lone
        // microphone gives false for the microphone and true for the speaker.
        m_titleBar->setDevicesMissing(m_titleBar->isMicMissing() && m_zoneFrame->GetMicCount() <= 0,
                                      m_titleBar->isSpeakerMissing() && m_zoneFrame->GetSpeakerCount() <= 0);
    }
}

void ClassroomWindow::OnDevRemoved(QString dev_name)
{
    // Removal raises no mark in the title bar; that happens only when opening a microphone or
    // speaker fails.
    VXLOG_INFO(QString::asprintf("Device removed, dev name: %s", dev_name.toUtf8().constData()));
}

void ClassroomWindow::OnDevStateChanged(QString dev_name, uint new_state)
{
    VXLOG_INFO(QString::asprintf("Device state changed, dev name: %s, new state: %u", dev_name.toUtf8().constData(),
                                 new_state));
}

void ClassroomWindow::OnOpenMicFailed()
{
    VXLOG_CRITICAL("Open mic failed");
    // The setter takes both marks at once, so the speaker's current one is read back and passed
    // on; a fixed false would erase an earlier speaker failure.
    if (m_titleBar)
        m_titleBar->setDevicesMissing(true, m_titleBar->isSpeakerMissing());
}

void ClassroomWindow::OnOpenSpeakerFailed()
{
    VXLOG_CRITICAL("Open speaker failed");
    // The mirror case: the microphone's mark is carried over unchanged.
    if (m_titleBar)
        m_titleBar->setDevicesMissing(m_titleBar->isMicMissing(), true);
}

void ClassroomWindow::OnRecordingError() { VXLOG_CRITICAL("Recording error"); }

void ClassroomWindow::OnPlayingError() { VXLOG_CRITICAL("Playing error"); }

} // namespace VX
