#include "base/mediaplayeroutput.h"

#include "base/logfront.h"

#include <QByteArray>

#include <dlfcn.h>

namespace VX::MediaPlayerOutput {

namespace {

constexpr const char* kSoup3 = "libsoup-3.0.so.0";
constexpr const char* kSoup2 = "libsoup-2.4.so.1";

bool resident(const char* soname)
{
    void* handle = dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

void loadSoup2Once()
{
    static const bool loaded = [] {
        // Loaded already: the room library's media engine binds the HTTP source to it as it starts.
        if (resident(kSoup2))
            return true;
        if (resident(kSoup3)) {
            VXLOG_INFO("media over HTTP uses libsoup 3: it was loaded before the first player");
            return false;
        }
        // Kept for the life of the process; GStreamer finds it loaded and binds to it.
        if (dlopen(kSoup2, RTLD_NOW | RTLD_LOCAL))
            return true;
        VXLOG_WARNING("media over HTTP uses libsoup 3: libsoup 2.4 does not load", QString::fromLocal8Bit(dlerror()));
        return false;
    }();
    Q_UNUSED(loaded)
}

} // namespace

void chooseOutputs()
{
    // A name no element has: Qt then offers no window or widget output of its own, and a
    // QVideoWidget renders through its surface.
    for (const char* variable : {"QT_GSTREAMER_WINDOW_VIDEOSINK", "QT_GSTREAMER_WIDGET_VIDEOSINK"}) {
        if (qEnvironmentVariableIsEmpty(variable))
            qputenv(variable, "none");
    }
}

void prepare()
{
    chooseOutputs();
    loadSoup2Once();
}

} // namespace VX::MediaPlayerOutput
