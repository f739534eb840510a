/*
 * Finds the media module on disk, opens it and keeps the engine it gives for the life of the
 * process. The first mediaEngine() call runs load() under a once_flag, so callers arriving
 * meanwhile wait, and a failure is remembered rather than tried again. The engine also goes into
 * an atomic, which loadedMediaEngine() reads without waiting.
 */
#include "sdk/orvix/mediaengine.h"

#include <atomic>
#include <dlfcn.h>
#include <mutex>
#include <unistd.h>

namespace OrvixSdk {

namespace {

constexpr char kModuleName[] = "liborvixmedia.so";

std::string programFolder()
{
    char path[4096];
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return std::string();
    const std::string exe(path, size_t(n));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

struct Loaded {
    IMediaEngine* engine = nullptr;
    std::string error;
};

Loaded load()
{
    Loaded loaded;
    std::vector<std::string> candidates {programFolder() + "/" + kModuleName};
#ifdef ORVIX_MEDIA_MODULE_PATH
    candidates.emplace_back(ORVIX_MEDIA_MODULE_PATH);
#endif
    for (const std::string& path : candidates) {
        // An unreadable candidate leaves the error as it was, so a reason from an earlier one
        // survives.
        if (::access(path.c_str(), R_OK) != 0)
            continue;
        // RTLD_NOW makes unresolved functions fail here, where dlerror can tell why, not at a
        // later call.
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char* why = ::dlerror();
            loaded.error = "cannot load " + path + ": " + (why ? why : "unknown");
            continue;
        }
        using Entry = IMediaEngine* (*)();
        auto entry = reinterpret_cast<Entry>(::dlsym(module, "orvix_media_engine"));
        loaded.engine = entry ? entry() : nullptr;
        if (loaded.engine) {
            loaded.error.clear();
            return loaded;
        }
        loaded.error = path + " has no media engine (GStreamer did not start)";
    }
    if (loaded.error.empty())
        loaded.error = std::string("no ") + kModuleName;
    return loaded;
}

} // namespace

namespace {
std::atomic<IMediaEngine*> g_loaded{nullptr};
} // namespace

IMediaEngine* loadedMediaEngine() { return g_loaded.load(); }

IMediaEngine* mediaEngine(std::string* error)
{
    static std::once_flag once;
    static Loaded loaded;
    std::call_once(once, [] {
        loaded = load();
        g_loaded.store(loaded.engine);
    });
    // After a successful load this empties the caller's string.
    if (error)
        *error = loaded.error;
    return loaded.engine;
}

} // namespace OrvixSdk
