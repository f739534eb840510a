#include "base/mediaplayeroutput.h"

#include <QByteArray>

namespace VX::MediaPlayerOutput {

void prepare()
{
    // A name no element has: Qt then offers no window or widget output of its own, and a
    // QVideoWidget renders through its surface.
    for (const char* variable : {"QT_GSTREAMER_WINDOW_VIDEOSINK", "QT_GSTREAMER_WIDGET_VIDEOSINK"}) {
        if (qEnvironmentVariableIsEmpty(variable))
            qputenv(variable, "none");
    }
}

} // namespace VX::MediaPlayerOutput
