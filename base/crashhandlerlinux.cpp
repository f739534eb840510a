/*
 * Turns a fatal signal into a dump file and then lets the process die of that same signal. Install
 * prepares static state (folder, callback, alternate stack, previous signal actions) in normal
 * context, because the handler must not allocate or lock. On a crash the handler builds the path
 * and report in static buffers, writes report, backtrace and module map, runs the callback and
 * re-raises. Uninstall puts the previous actions back before it clears what the handler reads.
 */
#include "base/crashhandlerlinux.h"

#include "base/signalsafetext.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace VX {

namespace {

// The position in this list is also the index into g_previous, so Install and Uninstall must walk
// it in the same order.
const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
const int kSignalCount = int(sizeof(kSignals) / sizeof(kSignals[0]));
const size_t kPathSize = 1024;
const size_t kReportSize = 1024;
const int kMaxFrames = 128;
// Large enough for the handler's own frames plus backtrace().
const size_t kAltStackSize = 256 * 1024;

// Everything the handler touches is prepared at install time.
std::atomic<CrashHandlerLinux*> g_handler{nullptr};
// Set by the first thread that crashes; it keeps the single set of static buffers below to one
// writer.
std::atomic<bool> g_handling{false};
char g_folder[kPathSize];
CrashHandler::Callback g_callback = nullptr;
struct sigaction g_previous[kSignalCount];
alignas(16) char g_altStack[kAltStackSize];
stack_t g_previousAltStack;
bool g_altStackSet = false;
char g_dumpPath[kPathSize];
char g_report[kReportSize];
void* g_frames[kMaxFrames];

const char* signalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "unknown";
    }
}

void appendDumpName(SignalSafeText& text)
{
    const SignalSafeTime t = SignalSafeLocalTime();
    text.appendNumber(t.year, 4).append("_").appendNumber(t.month, 2).append("_").appendNumber(t.day, 2);
    text.append("_").appendNumber(t.hour, 2).append("_").appendNumber(t.minute, 2);
    text.append("_").appendNumber(t.second, 2).append("_").appendNumber(getpid()).append(".dmp");
}

// Reads and writes in chunks through a stack buffer, since stdio could allocate. An interrupted
// read is retried; any other error ends the copy with what was written so far.
void copyModuleMap(int out)
{
    const int in = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return;
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(in, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        SignalSafeWriteAll(out, chunk, size_t(n));
    }
    close(in);
}

void resetToDefault()
{
    for (int sig : kSignals) {
        struct sigaction action;
        memset(&action, 0, sizeof(action));
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, nullptr);
    }
}

void onCrashSignal(int sig, siginfo_t* info, void*)
{
    // The exchange lets exactly one caller through. Later ones pause up to 200 times for 10 ms,
    // about 2 s, before they end the process.
    if (g_handling.exchange(true)) {
        // Another thread is writing the dump; give it time, then die the same way.
        for (int i = 0; i < 200 && g_handler.load(); ++i) {
            struct timespec pause = {0, 10 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
        resetToDefault();
        raise(sig);
        return;
    }

    SignalSafeText path(g_dumpPath, sizeof(g_dumpPath));
    path.append(g_folder).append("/");
    appendDumpName(path);

    SignalSafeText report(g_report, sizeof(g_report));
    report.append("Unhandled signal: ").appendNumber(sig).append(" (").append(signalName(sig)).append(")\n");
    report.append("Signal code: ").appendNumber(info ? info->si_code : 0).append("\n");
    report.append("Fault address: ").appendHex(info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0).append("\n");
    report.append("Process: ").appendNumber(getpid()).append("\n");
    report.append("Thread: ").appendNumber(long(syscall(SYS_gettid))).append("\n");

    const int fd = open(g_dumpPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        // The signal details go out before the stack is unwound, so they are already in the file
        // if unwinding a damaged stack faults again.
        SignalSafeWriteAll(fd, report.data(), report.size());
        static const char stackTitle[] = "\nBacktrace:\n";
        SignalSafeWriteAll(fd, stackTitle, sizeof(stackTitle) - 1);
        const int frames = backtrace(g_frames, kMaxFrames);
        // Writes straight to the descriptor; backtrace_symbols() would call malloc, whose state
        // may be what broke.
        backtrace_symbols_fd(g_frames, frames, fd);
        static const char modulesTitle[] = "\nLoaded modules:\n";
        SignalSafeWriteAll(fd, modulesTitle, sizeof(modulesTitle) - 1);
        copyModuleMap(fd);
        close(fd);
    }

    // Runs even when the dump could not be opened, so the path may name a file that does not
    // exist.
    if (g_callback)
        g_callback(g_report, g_dumpPath);

    resetToDefault();
    // The signal is blocked while its handler runs, so this one stays pending until the return and
    // then meets the default action just restored.
    raise(sig);
}

} // namespace

CrashHandlerLinux::CrashHandlerLinux() = default;

CrashHandlerLinux::~CrashHandlerLinux() { Uninstall(); }

std::string CrashHandlerLinux::DumpFileNameNow()
{
    char buffer[128];
    SignalSafeText text(buffer, sizeof(buffer));
    appendDumpName(text);
    return std::string(text.data(), text.size());
}

bool CrashHandlerLinux::Install(const std::string& folder, Callback callback)
{
    // The signal actions and buffers belong to the whole process, so a second instance is refused
    // while one is installed.
    if (m_installed || g_handler.load())
        return false;
    // Leaves room for the slash, the dump name and the terminator: a folder has at most 959 bytes,
    // and the name adds about 30.
    if (folder.size() >= kPathSize - 64)
        return false;
    memset(g_folder, 0, sizeof(g_folder));
    memcpy(g_folder, folder.data(), folder.size());
    g_callback = callback;
    CaptureLocalTimeOffset();
    // backtrace() loads its unwinder on first use; do that now, not inside the handler.
    backtrace(g_frames, 1);

    stack_t stack;
    memset(&stack, 0, sizeof(stack));
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof(g_altStack);
    // Without a separate stack a stack overflow could not be handled, as no room is left for the
    // handler's frame. The setting applies to the calling thread only.
    g_altStackSet = sigaltstack(&stack, &g_previousAltStack) == 0;

    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction action;
        memset(&action, 0, sizeof(action));
        action.sa_sigaction = onCrashSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(kSignals[i], &action, &g_previous[i]);
    }
    g_handler.store(this);
    m_installed = true;
    return true;
}

void CrashHandlerLinux::Uninstall()
{
    // An instance whose Install was refused stops here, so its destructor leaves the active
    // handler alone.
    if (!m_installed)
        return;
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kSignals[i], &g_previous[i], nullptr);
    if (g_altStackSet) {
        sigaltstack(&g_previousAltStack, nullptr);
        g_altStackSet = false;
    }
    memset(g_folder, 0, sizeof(g_folder));
    g_callback = nullptr;
    g_handler.store(nullptr);
    m_installed = false;
}

} // namespace VX
