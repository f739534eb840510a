/*
 * Turns the steps of an answer sheet into records in the room's key-value store and checks the
 * records that are read back. Page numbers form the user records' keys, so closing a sheet needs
 * the same participants that were written at its start. The board id seed is the one piece of
 * state kept here between calls, and it is shared by the whole process.
 */
#include "kevrin/classroomwindow/gadget/answersheet/answersheetprotocol.h"

#include "base/logfront.h"
#include "kevrin/model/others/pstagemanager.h"
#include "kevrin/room/basecmd.h"
#include "kevrin/room/zoneframewrapper.h"

#include <map>

namespace VX {

namespace {

int s_seed = -1;

std::map<uint32_t, OrvixSdk::UserInfo> roomUsers()
{
    std::map<uint32_t, OrvixSdk::UserInfo> users;
    // Without a zone frame the map stays empty, so the callers' loops simply do nothing.
    if (OrvixSdk::IZoneFrame* frame = ZoneFrameWrapper::getInstance()->getZoneFrame())
        frame->GetUserMap(&users);
    return users;
}

} // namespace

void answerSheetBoardSeed(int seed) { s_seed = seed; }

int answerSheetBoardSeedValue() { return s_seed; }

int nextAnswerSheetBoardId()
{
    // From -1 the first id is 1000 and the next 1001; after a synchronised record has set the seed
    // to 1005, the next is 1006.
    s_seed = s_seed == -1 ? AnswerSheetKeys::kFirstBoardId : s_seed + 1;
    return s_seed;
}

AnswerSheetParticipants collectAnswerSheetParticipants()
{
    AnswerSheetParticipants participants;
    for (const auto& entry : roomUsers()) {
        const OrvixSdk::UserInfo& user = entry.second;
        if (user.identity != OrvixSdk::IDENTITY_STUDENT)
            continue;
        AnswerSheetParticipant p;
        p.uid = user.uid;
        // The size before appending is the page, so students get 0, 1, 2 without gaps; other users
        // were skipped above and use up no number.
        p.page = participants.size();
        p.name = QString::fromStdString(user.nick_name);
        p.groupName = QString::fromStdString(user.group_name);
        participants.append(p);
    }
    return participants;
}

void revokePensAndAuthorizations()
{
    auto* room = ZoneFrameWrapper::getInstance();
    for (const auto& entry : roomUsers()) {
        const OrvixSdk::UserInfo& user = entry.second;
        if (user.state_bits & OrvixSdk::USER_STATE_PEN)
            room->SetUserPenState(user.uid, false);
        if (user.state_bits & OrvixSdk::USER_STATE_AUTH)
            PStageManager::getInstance()->setUserAuthorizeState(user.uid, false);
    }
}

void writeAnswerSheetStart(int boardId, const AnswerSheetParticipants& participants)
{
    auto* room = ZoneFrameWrapper::getInstance();
    for (const AnswerSheetParticipant& p : participants) {
        AnswerSheetUserCmd user;
        user.id = p.uid;
        user.page = p.page;
        // Page 5 gives key 0x08000005. The board key is the base plus 1000, so pages below
        // kMaxPages cannot run into it or the action key.
        room->KVSet(AnswerSheetKeys::kUserBase | quint32(p.page), &user);
    }
    AnswerSheetBoardCmd board;
    board.boardId = boardId;
    // Follows the user records, so that the participants are already written when the board is
    // announced.
    room->KVSet(AnswerSheetKeys::kBoard, &board);
    room->SetAnswerSheetAuthorized(true);
}

void writeAnswerSheetAction(int page, int action)
{
    AnswerSheetActionCmd cmd;
    cmd.page = page;
    cmd.action = action;
    ZoneFrameWrapper::getInstance()->KVSet(AnswerSheetKeys::kAction, &cmd);
}

void writeAnswerSheetClose(const AnswerSheetParticipants& participants)
{
    auto* room = ZoneFrameWrapper::getInstance();
    for (const AnswerSheetParticipant& p : participants)
        room->KVDelete(AnswerSheetKeys::kUserBase | quint32(p.page));
    // The board record is left in the store; only the user and action keys are deleted.
    room->KVDelete(AnswerSheetKeys::kAction);
    room->SetAnswerSheetAuthorized(false);
}

bool answerSheetPageValid(int page)
{
    if (page >= 0 && page < AnswerSheetKeys::kMaxPages)
        return true;
    VXLOG_INFO("answer sheet record refused: page out of range", page);
    return false;
}

bool answerSheetBoardIdValid(int boardId)
{
    // The upper bound is the largest 16-bit value, which matters because the view narrows the id
    // to quint16.
    if (boardId >= AnswerSheetKeys::kFirstBoardId && boardId <= AnswerSheetKeys::kLastBoardId)
        return true;
    VXLOG_INFO("answer sheet record refused: board id out of range", boardId);
    return false;
}

bool answerSheetActionValid(int page, int action, int participantCount)
{
    if (action < AnswerSheetNone || action > AnswerSheetChecking) {
        VXLOG_INFO("answer sheet record refused: unknown action", action);
        return false;
    }
    if (!answerSheetPageValid(page))
        return false;
    // With 3 participants pages 0 to 2 pass and 3 is refused. Page 0 also passes with no
    // participants, because a sheet started in a room without students still writes an action for
    // page 0.
    if (page >= participantCount && !(page == 0 && participantCount == 0)) {
        VXLOG_INFO("answer sheet record refused: page beyond the participants", page, participantCount);
        return false;
    }
    return true;
}

} // namespace VX
