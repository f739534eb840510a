#include "localservice/descriptorlimit.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace LocalService {

namespace {

// Kept out of the caps: an eighth of the limit, at least this many.
constexpr size_t kReserveFloor = 256;
// The smallest caps, however few descriptors there are.
constexpr size_t kFewestHttp = 16;
constexpr size_t kFewestRoom = 16;
constexpr size_t kFewestAwaitingHello = 8;

} // namespace

void fitDescriptorLimit(ApiLimits* api, RoomHostLimits* rooms, const std::function<void(const QString&)>& log)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        log(QStringLiteral("descriptors: limit unknown (%1); connection caps left as they are")
                .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    const rlim_t before = limit.rlim_cur;
    QString failure;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
        else
            failure = QStringLiteral(", not raised: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    const size_t have = size_t(std::min<rlim_t>(limit.rlim_cur, rlim_t(1) << 30));
    const size_t reserve = std::max(kReserveFloor, have / 8);
    const size_t shared = have > reserve ? have - reserve : 0;
    // A quarter of the rest for the HTTP front, half for the room port; the push peer and the
    // peekers live on the last quarter and the reserve.
    api->maxConnections = std::min(api->maxConnections, std::max(kFewestHttp, shared / 4));
    rooms->maxConnections = std::min(rooms->maxConnections, std::max(kFewestRoom, shared / 2));
    rooms->maxAwaitingHello =
        std::min(rooms->maxAwaitingHello, std::max(kFewestAwaitingHello, rooms->maxConnections / 4));
    log(QStringLiteral("descriptors: limit %1 (was %2, hard %3%4); HTTP connections up to %5, room connections up "
                       "to %6 (%7 before their hello), %8 kept for the service's own use")
            .arg(qulonglong(limit.rlim_cur))
            .arg(qulonglong(before))
            .arg(qulonglong(limit.rlim_max))
            .arg(failure)
            .arg(api->maxConnections)
            .arg(rooms->maxConnections)
            .arg(rooms->maxAwaitingHello)
            .arg(reserve));
}

} // namespace LocalService
