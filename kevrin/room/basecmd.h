#pragma once

// Sync commands: the small records that members exchange through the room's chat,
// control and key-value channels. Plain data only; see synctypeconvert.h for the JSON form.

#include <QList>
#include <QString>
#include <QVector>
#include <QtGlobal>

namespace VX {

struct BaseCmd {
    BaseCmd() = default;
    virtual ~BaseCmd() = default;
    BaseCmd(const BaseCmd&) = default;
    BaseCmd& operator=(const BaseCmd&) = default;
    BaseCmd(BaseCmd&&) = default;
    BaseCmd& operator=(BaseCmd&&) = default;

    quint32 to_uid = 0; // 0: everybody
    qint32 ver = 1;
    qint32 type = 0;

protected:
    explicit BaseCmd(qint32 code) : type(code) {}
};

struct CWBookmark {
    qint32 pos = 0;
    QString desc;
};

struct UserCameraState {
    quint32 uid = 0;
    qint32 x = 0;
    qint32 y = 0;
    qint32 index = 0;
    qint32 state = 0;
    qint32 width = 0;
    qint32 height = 0;
};

struct PKGroupPraise {
    qint32 id = 0;
    qint32 praise_count = 0;
};

struct BoardShapePoint {
    qint32 p = 0;
    qint32 x = 0;
    qint32 y = 0;
};

// Type 1. msg holds UTF-8 text with a terminating zero, so at most 255 bytes of text.
struct ChatEvent : BaseCmd {
    ChatEvent() : BaseCmd(1) {}
    quint32 uid = 0;
    char msg[256] = {};
};

// Type 2.
struct HandupCmd : BaseCmd {
    HandupCmd() : BaseCmd(2) {}
    quint32 uid = 0;
};

// Type 3: only ever received, and ignored.
struct WindowStateSyncCmd : BaseCmd {
    WindowStateSyncCmd() : BaseCmd(3) {}
    qint32 state = 0;
};

// Type 4.
struct CWMetaSyncCmd : BaseCmd {
    CWMetaSyncCmd() : BaseCmd(4) {}
    qint32 cw_id = 0; // 16 bits used
    qint32 cw_zorder = 0;
    qint32 cw_type = 0;
    qint32 cw_flags = 0;
    quint32 uid = 0;
    QString cw_name;
    QString cw_netpath;
    QString cw_ori_url;
    QString cw_conv_url;
    QString cw_package_url;
    QVector<CWBookmark> bookmark;
};

// Type 5; the subclasses are told apart by cw_cmd_type.
struct CWStateSyncCmd : BaseCmd {
    CWStateSyncCmd() : BaseCmd(5) {}
    qint32 cw_cmd_type = 0;
    qint32 cw_id = 0;
    qint32 cw_zorder = 0;

protected:
    explicit CWStateSyncCmd(qint32 cmdType) : BaseCmd(5), cw_cmd_type(cmdType) {}
    CWStateSyncCmd(qint32 code, qint32 cmdType) : BaseCmd(code), cw_cmd_type(cmdType) {}
};

struct MainViewSyncCommand : CWStateSyncCmd {
    MainViewSyncCommand() : CWStateSyncCmd(2) {}
    qint32 pos = 0;
};

struct PPTSyncCommand : CWStateSyncCmd {
    PPTSyncCommand() : CWStateSyncCmd(3) {}
    qint32 step = -1;
    qint32 slide = -1;
    qint32 flag = 0;
};

struct PDFSyncCommand : CWStateSyncCmd {
    PDFSyncCommand() : CWStateSyncCmd(4) {}
    qint32 page = 0;
    qint32 offset = 0;
};

struct MediaSyncCommand : CWStateSyncCmd {
    MediaSyncCommand() : CWStateSyncCmd(5) {}
    qint32 pos = 0;
    qint32 flag = 0;
    bool necessary = true;
};

struct H5CWSyncCommand : CWStateSyncCmd {
    H5CWSyncCommand() : CWStateSyncCmd(6) {}
    qint32 total_page = 0;
    qint32 curr_page = 0;
    qint32 flag = 0;
};

// Board object events: cw_cmd_type 1, told apart by object_type.
struct BoardSyncEvent : CWStateSyncCmd {
    BoardSyncEvent() : CWStateSyncCmd(1) {}
    qint8 object_type = -1;
    qint32 z = 0;
    qint16 page = 0;
    qint16 object_id = 0;
    quint32 creator_id = 0;
    bool is_live = false; // set by the receiver only, never sent

protected:
    explicit BoardSyncEvent(qint8 objectType) : CWStateSyncCmd(1), object_type(objectType) {}
};

struct BoardTagSyncEvent : BoardSyncEvent {
    BoardTagSyncEvent() : BoardSyncEvent(0) {}
    qint32 base = 0;
    qint32 limit = 0;
};

struct BoardTextSyncEvent : BoardSyncEvent {
    BoardTextSyncEvent() : BoardSyncEvent(1) {}
    qint32 pos_x = 0;
    qint32 pos_y = 0;
    qint16 width = 0;
    qint16 height = 0;
    qint8 color = 0;
    QString value;
    qint8 font_size = 0;
};

struct BoardPictureSyncEvent : BoardSyncEvent {
    BoardPictureSyncEvent() : BoardSyncEvent(2) {}
    qint32 pos_x = 0;
    qint32 pos_y = 0;
    qint16 width = 0;
    qint16 height = 0;
    QString path;
    qint32 angle = 0;
};

// object_type 3 (exactly two points) or 4 (a list of points); the sender sets it.
struct BoardShapeSyncEvent : BoardSyncEvent {
    qint32 type = 0;
    qint32 width = 0;
    qint32 style = 0;
    qint32 color = 0;
    QList<BoardShapePoint> points;
};

struct BoardMultimediaSyncEvent : BoardSyncEvent {
    qint32 key = 0;
    qint32 pos = 0;
    qint32 time = 0;
    bool loop = false;
    bool play = false;
    QString name;
    QString url;
    qint32 pos_x = 0;
    qint32 pos_y = 0;
};

struct BoardAudioSyncEvent : BoardMultimediaSyncEvent {
};

struct BoardVideoSyncEvent : BoardMultimediaSyncEvent {
    QString icon;
};

struct BoardPlayerSyncEvent : BoardMultimediaSyncEvent {
    qint32 mid = 0;
    bool max = false;
    qint16 width = 0;
    qint16 height = 0;
};

struct BoardStickerSyncEvent : BoardSyncEvent {
    BoardStickerSyncEvent() : BoardSyncEvent(8) {}
    qint32 type = 0;
    qint8 color = 0;
    qint16 width = 0;
    qint16 height = 0;
    qint32 pos_x = 0;
    qint32 pos_y = 0;
};

// Type 6.
struct CWTotalStateSyncCmd : BaseCmd {
    CWTotalStateSyncCmd() : BaseCmd(6) {}
    qint32 max_id = 0;
};

// Type 7.
struct PraiseCmd : BaseCmd {
    PraiseCmd() : BaseCmd(7) {}
    quint32 uid = 0;
};

// Type 8.
struct ReportEchoCmd : BaseCmd {
    ReportEchoCmd() : BaseCmd(8) {}
    quint32 uid = 0;
};

// Type 9.
struct UserCameraStateCmd : BaseCmd {
    UserCameraStateCmd() : BaseCmd(9) {}
    QVector<UserCameraState> data;
};

// Type 10.
struct RotateStageData : BaseCmd {
    RotateStageData() : BaseCmd(10) {}
    bool is_on = false;
    qint32 time = 0;
};

// Type 11.
struct PraiseRankingData : BaseCmd {
    PraiseRankingData() : BaseCmd(11) {}
};

// Type 12.
struct AnswerCardSyncCmd : BaseCmd {
    AnswerCardSyncCmd() : BaseCmd(12) {}
    QVector<QString> options;
    QVector<QString> results;
    qint32 type = 0;
};

// Type 13.
struct ScoreSyncCmd : BaseCmd {
    ScoreSyncCmd() : BaseCmd(13) {}
    quint32 uid = 0;
    QString user_name;
    QString item_url;
};

// Type 20.
struct GadgetDestroyCmd : BaseCmd {
    GadgetDestroyCmd() : BaseCmd(20) {}
    qint32 type = 0;
};

// Type 21.
struct DiceGadgetPlayCmd : BaseCmd {
    DiceGadgetPlayCmd() : BaseCmd(21) {}
    quint8 number = 0;
};

// Type 22.
struct RaceGadgetStartCmd : BaseCmd {
    RaceGadgetStartCmd() : BaseCmd(22) {}
    quint32 uid = 0;
    quint8 student = 0;
};

// Type 23. The winner: 0 until one is set, -1 when nobody buzzed, else an unsigned uid.
struct RaceGadgetFinishCmd : BaseCmd {
    RaceGadgetFinishCmd() : BaseCmd(23) {}
    qint64 uid = 0;
};

// Type 24.
struct TimerGadgetStartCmd : BaseCmd {
    TimerGadgetStartCmd() : BaseCmd(24) {}
    qint32 time = 0;
};

// Type 30.
struct PPTTriggerSyncCommand : BaseCmd {
    PPTTriggerSyncCommand() : BaseCmd(30) {}
    qint32 cw_id = -1; // receivers use the low 16 bits
    QString element_id;
    qint32 flag = 0;
    qint32 value = 0;
};

// Type 31. Its own cw_id hides the inherited one, which never travels.
struct PPTH5TriggerSyncCommand : CWStateSyncCmd {
    PPTH5TriggerSyncCommand() : CWStateSyncCmd(31, 31) {}
    QString xpath;
    qint32 cw_id = -1; // receivers use the low 16 bits
    qint32 slide = 0;
};

// Type 40.
struct AnswerSheetUserCmd : BaseCmd {
    AnswerSheetUserCmd() : BaseCmd(40) {}
    quint32 id = 0;
    qint32 page = 0;
};

// Type 41.
struct AnswerSheetBoardCmd : BaseCmd {
    AnswerSheetBoardCmd() : BaseCmd(41) {}
    qint32 boardId = 0;
};

// Type 42.
struct AnswerSheetActionCmd : BaseCmd {
    AnswerSheetActionCmd() : BaseCmd(42) {}
    qint32 page = 0;
    qint32 action = 0;
};

// Type 43: only ever received.
struct UserAFKStateChangedCmd : BaseCmd {
    UserAFKStateChangedCmd() : BaseCmd(43) {}
    quint32 uid = 0;
    qint32 state = 0;
};

// Type 44.
struct PKMetaSyncCmd : BaseCmd {
    PKMetaSyncCmd() : BaseCmd(44) {}
    bool available = true;
    QVector<PKGroupPraise> groups;
    qint32 user_info_length = 7;
};

// Type 45: only ever received.
struct UserDeviceAuthorizationStateCmd : BaseCmd {
    UserDeviceAuthorizationStateCmd() : BaseCmd(45) {}
    quint32 state_bits = 0;
};

// Type 46.
struct PreOpenCameraCmd : BaseCmd {
    PreOpenCameraCmd() : BaseCmd(46) {}
};

} // namespace VX
