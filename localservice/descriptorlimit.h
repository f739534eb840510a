#pragma once

// The service's share of open descriptors: as many as the kernel allows it, with the
// connection caps fitted under that and a reserve kept for its own needs.

#include "localservice/api/apiserver.h"
#include "localservice/rooms/roomhost.h"

#include <QString>

#include <functional>

namespace LocalService {

// Raises the soft limit on open descriptors to the hard one and lowers the HTTP front's and the
// room port's connection caps where they would not fit beneath it with a reserve left for the
// media server's calls, files, and the push and peek peers. What it set goes to `log`.
void fitDescriptorLimit(ApiLimits* api, RoomHostLimits* rooms, const std::function<void(const QString&)>& log);

} // namespace LocalService
