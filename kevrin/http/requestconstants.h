#pragma once

#include <QMap>
#include <QString>

namespace VX {

// Suffix of the file a download is written to before it is moved into place.
extern const QString DownloadTempSuffix;

// Standard header names by number.
enum StandardHeader {
    HeaderContentType = 0,
    HeaderContentLength = 1,
    HeaderConnection = 9,
};
const QMap<int, QString>& standardHeaderNames();

// Routing keys (last path segment of the request URL) that the helpers compare against.
namespace RoutingKey {
extern const QString GetClassMemberScoreGiftInfo;
extern const QString TeacherCommitCourseScoreReward;
extern const QString SendChooseScoreGiftTips;
extern const QString GetAvailableGiftList;
extern const QString GetUserScoreInfo;
extern const QString UserSetTargetReward;
extern const QString PkOverGiveScore;
extern const QString MonitorRtclass;
extern const QString MonitorAddr;
extern const QString OrgConf;
} // namespace RoutingKey

// Flags of the push channel: four integers, each 1 at start. An index outside 0..3 reads
// as 0 and is not written.
constexpr int PushChannelFlagCount = 4;
int pushChannelFlag(int index);
void setPushChannelFlag(int index, int value);
void resetPushChannelFlags();

} // namespace VX
