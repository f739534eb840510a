/*
 * Judges a driver by the four dotted numbers after "Build ", compared from left to right until one
 * differs.
 */
#include "driverversion.h"

#include <cstdlib>
#include <cstring>

namespace FaceBeauty {

bool driver_version_supported(const char* renderer, const char* version)
{
    if (!renderer || !version || !std::strstr(renderer, "Intel"))
        return true;
    const char* build = std::strstr(version, "Build ");
    if (!build)
        return true;
    static const long kMinimum[4] = {9, 17, 10, 4229};
    const char* p = build + 6;
    for (long minimum : kMinimum) {
        // A missing or unreadable number counts as 0.
        char* end = nullptr;
        const long number = std::strtol(p, &end, 10);
        if (number != minimum)
            return number > minimum;
        p = *end == '.' ? end + 1 : end;
    }
    return true;
}

} // namespace FaceBeauty
