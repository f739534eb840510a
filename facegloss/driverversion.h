#pragma once

namespace FaceBeauty {

// Whether the driver may be used: Intel's Windows drivers before build 9.17.10.4229 are refused.
// Only a version text carrying "Build " names such a driver; any other text passes.
bool driver_version_supported(const char* renderer, const char* version);

} // namespace FaceBeauty
