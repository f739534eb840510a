#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QtGlobal>

namespace VX {

// One student taking part in an answer sheet, on the page of that number.
struct AnswerSheetParticipant {
    quint32 uid = 0;
    int page = 0;
    QString name;
    QString groupName;
};
using AnswerSheetParticipants = QList<AnswerSheetParticipant>;

namespace AnswerSheetKeys {
constexpr quint32 kUserBase = 0x08000000u; // | page
constexpr quint32 kBoard = 0x080003E8u;
constexpr quint32 kAction = 0x080003E9u;
constexpr int kMaxPages = 100;
constexpr int kFirstBoardId = 1000;
constexpr int kLastBoardId = 65535;
} // namespace AnswerSheetKeys

enum AnswerSheetAction { AnswerSheetNone = 0, AnswerSheetAnswering = 1, AnswerSheetChecking = 2 };

// The board id seed: -1 until a sheet started or a synchronised board record set it.
void answerSheetBoardSeed(int seed);
int answerSheetBoardSeedValue();
// The next sheet's board id, which becomes the seed.
int nextAnswerSheetBoardId();

// The students in the room now, in ascending uid, one page each.
AnswerSheetParticipants collectAnswerSheetParticipants();
// Takes pens and authorisations away from everybody in the room.
void revokePensAndAuthorizations();
// The user records, the board record, then room flag 4 on.
void writeAnswerSheetStart(int boardId, const AnswerSheetParticipants& participants);
void writeAnswerSheetAction(int page, int action);
// The user records and the action record deleted, room flag 4 off.
void writeAnswerSheetClose(const AnswerSheetParticipants& participants);

// Checks of records read from the store; false with a log line.
bool answerSheetPageValid(int page);
bool answerSheetBoardIdValid(int boardId);
bool answerSheetActionValid(int page, int action, int participantCount);

} // namespace VX

Q_DECLARE_METATYPE(VX::AnswerSheetParticipant)
