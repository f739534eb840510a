#pragma once

#include "base/crashhandler.h"

namespace VX {

// Crash handling for Linux: SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT are caught on an
// alternate stack; the handler writes "<yyyy_MM_dd_hh_mm_ss>_<pid>.dmp" into the folder
// (signal, fault address, backtrace, module map), calls the callback and re-raises the
// signal with its default action. Everything else is left to the next start.
class CrashHandlerLinux : public CrashHandler {
public:
    CrashHandlerLinux();
    ~CrashHandlerLinux() override;
    CrashHandlerLinux(const CrashHandlerLinux&) = delete;
    CrashHandlerLinux& operator=(const CrashHandlerLinux&) = delete;

    bool Install(const std::string& folder, Callback callback) override;
    void Uninstall() override;
    bool IsInstalled() const { return m_installed; }

    // The name the handler gives a dump written now ("2021_11_02_20_44_05_1234.dmp").
    static std::string DumpFileNameNow();

private:
    bool m_installed = false;
};

} // namespace VX
