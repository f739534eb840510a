#pragma once

#include <string>

namespace VX {

// Catches the signals of a crash, writes a dump into a folder and tells a callback.
class CrashHandler {
public:
    // Runs inside the signal handler: only async-signal-safe work is allowed there.
    using Callback = void (*)(const char* report, const char* dumpPath);

    virtual ~CrashHandler() = default;
    virtual bool Install(const std::string& folder, Callback callback) = 0;
    virtual void Uninstall() = 0;
};

} // namespace VX
