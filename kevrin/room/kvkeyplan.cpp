/*
 * Builds the 32-bit keys of the room's shared state, takes them apart again, and decides how
 * receivers treat a key or a record. The builders join a kind and an item, and kind() is the one
 * place that turns the top byte back, with the id readers, isRawValue() and deletion() relying on
 * it. Deletions are decided from the key, while set records are routed by their type code, a
 * separate numbering from the kinds. The functions hold no state, so they can be called in any
 * order.
 */
#include "kevrin/room/kvkeyplan.h"

#include "base/logfront.h"

namespace VX {

namespace {
constexpr quint32 kItemMask = 0x00FFFFFFu;
constexpr quint32 kCoursewareIdMask = 0xFFFFu;
constexpr quint32 kObjectIdMask = 0xFFFFu;
// The read-only courseware board object keys pack two 12-bit ids.
constexpr quint32 kPackedIdMask = 0xFFFu;

constexpr quint32 keyOf(KVKeyPlan::Kind kind, quint32 item)
{
    // The mask keeps a large item from spilling into the kind byte. BoardObject with item 5 gives
    // 0x64000005.
    return (quint32(kind) << 24) | (item & kItemMask);
}
} // namespace

quint32 KVKeyPlan::coursewareStateKey(int coursewareId)
{
    // Ids wrap at 16 bits without a warning: 65541 gives the same key as 5, so callers must keep
    // ids within 0 to 65535.
    return keyOf(Kind::CoursewareState, quint32(coursewareId) & kCoursewareIdMask);
}

quint32 KVKeyPlan::coursewareMetaKey(int coursewareId)
{
    return keyOf(Kind::CoursewareMeta, quint32(coursewareId) & kCoursewareIdMask);
}

quint32 KVKeyPlan::boardObjectKey(int objectId)
{
    // Negative ids wrap too: -1 becomes 0x6400FFFF, which objectId() reads back as 65535.
    return keyOf(Kind::BoardObject, quint32(objectId) & kObjectIdMask);
}

std::optional<quint32> KVKeyPlan::answerSheetUserKey(int page)
{
    // Page 999 gives 0x080003E7, and one more would be kAnswerSheetBoardKey.
    if (page < 0 || page >= kAnswerSheetPages) {
        VXLOG_WARNING("answer sheet page out of range", page);
        return std::nullopt;
    }
    return keyOf(Kind::AnswerSheet, quint32(page));
}

std::optional<quint32> KVKeyPlan::contestPackageKey(quint32 number)
{
    // Refused and not masked, because number 0x01000000 would otherwise turn into the key of
    // package 0.
    if (number > kItemMask) {
        VXLOG_WARNING("contest package number out of range", number);
        return std::nullopt;
    }
    return keyOf(Kind::ContestPackage, number);
}

// Lists the known bytes instead of casting, so a byte such as 0x04 gives Unused and not a value
// outside the enum. A new kind needs a case here before the other readers recognise it.
KVKeyPlan::Kind KVKeyPlan::kind(quint32 key)
{
    switch (key >> 24) {
    case 0x00:
        return Kind::CoursewareState;
    case 0x01:
        return Kind::CoursewareMeta;
    case 0x02:
        return Kind::CoursewareTotalState;
    case 0x03:
        return Kind::CoursewareBoardObject;
    case 0x05:
        return Kind::CameraState;
    case 0x06:
        return Kind::RotatingStage;
    case 0x07:
        return Kind::PraiseRanking;
    case 0x08:
        return Kind::AnswerSheet;
    case 0x09:
        return Kind::ContestMeta;
    case 0x0A:
        return Kind::ContestPackage;
    case 0x64:
        return Kind::BoardObject;
    case 0x65:
        return Kind::SlideTrigger;
    default:
        return Kind::Unused;
    }
}

quint32 KVKeyPlan::item(quint32 key)
{
    return key & kItemMask;
}

// Returns 0 for kinds without a courseware id, which looks the same as a real id of 0, so check
// the kind first.
quint16 KVKeyPlan::coursewareId(quint32 key)
{
    switch (kind(key)) {
    case Kind::CoursewareState:
    case Kind::CoursewareMeta:
        return quint16(key & kCoursewareIdMask);
    case Kind::CoursewareBoardObject:
        return quint16(key & kPackedIdMask);
    default:
        return 0;
    }
}

quint16 KVKeyPlan::objectId(quint32 key)
{
    switch (kind(key)) {
    case Kind::BoardObject:
        return quint16(key & kObjectIdMask);
    case Kind::CoursewareBoardObject:
        // The mask also drops the kind byte left after the shift: 0x03005007 holds object 5 and
        // courseware 7.
        return quint16((key >> 12) & kPackedIdMask);
    default:
        return 0;
    }
}

// Tells a reader to leave the value alone before trying to parse it as JSON.
bool KVKeyPlan::isRawValue(quint32 key)
{
    return kind(key) == Kind::ContestPackage;
}

// The result starts as None, and a case that breaks early or has no branch, such as courseware
// metadata or a contest package, leaves it so.
KVKeyPlan::Deletion KVKeyPlan::deletion(quint32 key)
{
    Deletion d;
    switch (kind(key)) {
    case Kind::CoursewareState:
        // Ids are 16 bits; a key with more set was not written by this plan.
        if (item(key) > kCoursewareIdMask)
            break;
        d.action = DeleteAction::CloseCourseware;
        d.coursewareId = coursewareId(key);
        break;
    case Kind::CoursewareBoardObject:
        d.action = DeleteAction::RemoveCoursewareObject;
        d.coursewareId = coursewareId(key);
        d.objectId = objectId(key);
        break;
    case Kind::BoardObject:
        // objectId() keeps only the low 16 bits, so without this test deleting 0x64010005 would
        // remove object 5.
        if (item(key) > kObjectIdMask)
            break;
        d.action = DeleteAction::RemoveBoardObject;
        d.objectId = objectId(key);
        break;
    // The item is not looked at from here on except for the answer sheet, so any key of these
    // kinds triggers the action.
    case Kind::CameraState:
        d.action = DeleteAction::ClearCameraStates;
        break;
    case Kind::RotatingStage:
        d.action = DeleteAction::StopRotatingStage;
        break;
    case Kind::PraiseRanking:
        d.action = DeleteAction::ClosePraiseRanking;
        break;
    case Kind::AnswerSheet:
        // Only the action key stands for the open sheet; page and board keys go with it.
        if (key == kAnswerSheetActionKey)
            d.action = DeleteAction::RemoveAnswerSheet;
        break;
    case Kind::ContestMeta:
        d.action = DeleteAction::EndContest;
        break;
    default:
        break;
    }
    return d;
}

KVKeyPlan::SetRoute KVKeyPlan::setRoute(int type)
{
    switch (type) {
    case 4:
    case 5:
        return SetRoute::Courseware;
    case 6:
        return SetRoute::CoursewareCounter;
    case 9:
        return SetRoute::CameraStates;
    case 10:
        return SetRoute::RotatingStage;
    case 11:
        return SetRoute::PraiseRanking;
    case 31:
        return SetRoute::SlideTrigger;
    case 40:
    case 41:
    case 42:
        return SetRoute::AnswerSheet;
    case 44:
        return SetRoute::Contest;
    default:
        return SetRoute::Ignored;
    }
}

// Apart from 3, these are exactly the types setRoute() sends somewhere, so a new routed type has
// to be added in both places or it will be missing after entry.
bool KVKeyPlan::isKeptOnFullSync(int type)
{
    switch (type) {
    case 3:
    case 4:
    case 5:
    case 6:
    case 9:
    case 10:
    case 11:
    case 31:
    case 40:
    case 41:
    case 42:
    case 44:
        return true;
    default:
        return false;
    }
}

} // namespace VX
