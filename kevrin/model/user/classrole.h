#pragma once

// What each room identity gets in class: the one table every place that decides by identity
// reads (the canvas, the class tools, the answer cards, sheets, contests and scores). Header
// only, so the libraries below the canvas read the same rows.

#include "sdk/orvix/orvixsdk.h"

namespace VX {

struct ClassRole {
    // Which answer-card, score and contest objects the member's client makes.
    enum CardKind { NoCard, TeacherCard, AdminCard, StudentCard };
    enum ScoreKind { NoScore, TeacherScore, StudentScore };
    enum ContestKind { TeacherContest, StudentContest };
    // The answer-sheet role; a student is a participant only when the sheet lists him.
    enum SheetRole { SheetTeacher = 1, SheetParticipant = 2, SheetOther = 3, SheetParticipantIfListed = -1 };

    unsigned int identity;
    bool userListOperable;
    bool teacherToolBar;
    bool chatTeacherMode;
    int gadgetRole; // 1 controller, 2 participant, 3 observer
    CardKind answerCard;
    ScoreKind score;
    ContestKind contest;
    int answerSheetRole;
    // Raised hands shown, the contest button, writes of the camera placement and ranking keys.
    bool teacherOnly;
};

inline constexpr ClassRole kClassRoles[] = {
    {OrvixSdk::IDENTITY_TEACHER, true, true, true, 1, ClassRole::TeacherCard, ClassRole::TeacherScore,
     ClassRole::TeacherContest, ClassRole::SheetTeacher, true},
    {OrvixSdk::IDENTITY_ASSISTANT, true, false, true, 3, ClassRole::AdminCard, ClassRole::NoScore,
     ClassRole::StudentContest, ClassRole::SheetOther, false},
    {OrvixSdk::IDENTITY_STUDENT, false, false, false, 2, ClassRole::StudentCard, ClassRole::StudentScore,
     ClassRole::StudentContest, ClassRole::SheetParticipantIfListed, false},
    {OrvixSdk::IDENTITY_OBSERVER, false, false, false, 3, ClassRole::NoCard, ClassRole::NoScore,
     ClassRole::StudentContest, ClassRole::SheetOther, false},
};

// The row of an identity; one the room never hands out gets the observer's row.
constexpr const ClassRole& classRoleOf(unsigned int identity)
{
    for (const ClassRole& role : kClassRoles) {
        if (role.identity == identity)
            return role;
    }
    return kClassRoles[3];
}

} // namespace VX
