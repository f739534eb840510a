#pragma once

// Keys of the room's shared key-value state. The top byte of a 32-bit key selects the
// kind of state, the low 24 bits the item. Every value is the JSON of one sync command
// except the contest's member packages, which are raw bytes.

#include <QtGlobal>

#include <optional>

namespace VX {

class KVKeyPlan {
public:
    enum class Kind {
        CoursewareState = 0x00,       // + courseware id
        CoursewareMeta = 0x01,        // + courseware id
        CoursewareTotalState = 0x02,  // the room's courseware id counter
        CoursewareBoardObject = 0x03, // + (object id << 12) + courseware id, never written
        CameraState = 0x05,           // video tile placements
        RotatingStage = 0x06,
        PraiseRanking = 0x07,
        AnswerSheet = 0x08,           // + page, or the fixed board and action keys
        ContestMeta = 0x09,
        ContestPackage = 0x0A,        // + package number, raw bytes
        BoardObject = 0x64,           // + object id
        SlideTrigger = 0x65,
        Unused = -1,
    };

    // What receivers do when a key is deleted.
    enum class DeleteAction {
        None,
        CloseCourseware,          // courseware `coursewareId`
        RemoveCoursewareObject,   // object `objectId` from the board of courseware `coursewareId`
        RemoveBoardObject,        // object `objectId` from every board
        ClearCameraStates,
        StopRotatingStage,
        ClosePraiseRanking,
        RemoveAnswerSheet,
        EndContest,
    };

    struct Deletion {
        DeleteAction action = DeleteAction::None;
        quint16 coursewareId = 0;
        quint16 objectId = 0;
    };

    // Where a received record goes when its key is set, by its type code.
    enum class SetRoute {
        Ignored,
        Courseware,        // 4, 5: by cw_id, board events to their board
        CoursewareCounter, // 6
        CameraStates,      // 9
        RotatingStage,     // 10
        PraiseRanking,     // 11
        SlideTrigger,      // 31
        AnswerSheet,       // 40, 41, 42
        Contest,           // 44
    };

    static constexpr quint32 kCoursewareTotalStateKey = 0x02000000u;
    static constexpr quint32 kCameraStateKey = 0x05000000u;
    static constexpr quint32 kRotatingStageKey = 0x06000000u;
    static constexpr quint32 kPraiseRankingKey = 0x07000000u;
    static constexpr quint32 kAnswerSheetBoardKey = 0x080003E8u;
    static constexpr quint32 kAnswerSheetActionKey = 0x080003E9u;
    static constexpr quint32 kContestMetaKey = 0x09000000u;
    static constexpr quint32 kSlideTriggerKey = 0x65000000u;
    static constexpr int kAnswerSheetPages = 1000;

    // Courseware ids are 16 bits on writing and on reading.
    static quint32 coursewareStateKey(int coursewareId);
    static quint32 coursewareMetaKey(int coursewareId);
    // Board object ids are unsigned 16-bit in keys; the id-block record uses its base.
    static quint32 boardObjectKey(int objectId);
    // Pages 0-999; others would land on the fixed answer-sheet keys.
    static std::optional<quint32> answerSheetUserKey(int page);
    // Package numbers fit 24 bits.
    static std::optional<quint32> contestPackageKey(quint32 number);

    static Kind kind(quint32 key);
    // The low 24 bits.
    static quint32 item(quint32 key);
    // Courseware id of a courseware state, metadata or courseware board object key.
    static quint16 coursewareId(quint32 key);
    // Object id of a board object or courseware board object key.
    static quint16 objectId(quint32 key);
    // The value under the key is raw bytes, not a sync command.
    static bool isRawValue(quint32 key);

    // Keys outside the plan (unused kinds, ids wider than 16 bits) ask for nothing.
    static Deletion deletion(quint32 key);
    static SetRoute setRoute(int type);
    // Types kept from the full state a member receives on entry (3 kept and never applied).
    static bool isKeptOnFullSync(int type);
};

} // namespace VX
