/*
 * Holds the strings shared by the request code and the state of the push channel flags. The flags
 * live in an array of atomics that is reached only through the three functions below. Reading and
 * writing by index check the range first, so a bad index is logged and never touches the array.
 */
#include "kevrin/http/requestconstants.h"

#include "base/logfront.h"

#include <atomic>

namespace VX {

const QString DownloadTempSuffix = QStringLiteral(".tmp");

const QMap<int, QString>& standardHeaderNames()
{
    // Built on the first call and shared afterwards, so callers get a reference to one map instead
    // of a copy.
    static const QMap<int, QString> names{
        {HeaderContentType, QStringLiteral("Content-Type")},
        {HeaderContentLength, QStringLiteral("Content-Length")},
        {HeaderConnection, QStringLiteral("Connection")},
    };
    return names;
}

namespace RoutingKey {
const QString GetClassMemberScoreGiftInfo = QStringLiteral("get_class_member_score_gift_info");
const QString TeacherCommitCourseScoreReward = QStringLiteral("teacher_commit_course_score_reward");
const QString SendChooseScoreGiftTips = QStringLiteral("send_choose_score_gift_tips");
const QString GetAvailableGiftList = QStringLiteral("available_gift_list");
const QString GetUserScoreInfo = QStringLiteral("user_score_info");
const QString UserSetTargetReward = QStringLiteral("user_set_target_reward");
const QString PkOverGiveScore = QStringLiteral("pk_over_give_score");
const QString MonitorRtclass = QStringLiteral("rtclass");
const QString MonitorAddr = QStringLiteral("addr");
const QString OrgConf = QStringLiteral("org_conf");
} // namespace RoutingKey

namespace {
std::atomic<int> g_pushChannelFlags[PushChannelFlagCount] = {{1}, {1}, {1}, {1}};
}

int pushChannelFlag(int index)
{
    if (index < 0 || index >= PushChannelFlagCount) {
        VXLOG_WARNING("push channel flag index out of range", index);
        return 0;
    }
    return g_pushChannelFlags[index].load();
}

void setPushChannelFlag(int index, int value)
{
    if (index < 0 || index >= PushChannelFlagCount) {
        VXLOG_WARNING("push channel flag index out of range", index);
        return;
    }
    g_pushChannelFlags[index].store(value);
}

void resetPushChannelFlags()
{
    // Each store is atomic, the loop as a whole is not: a concurrent reader can see some flags
    // already at 1 and others still at their old value.
    for (auto& flag : g_pushChannelFlags)
        flag.store(1);
}

} // namespace VX
