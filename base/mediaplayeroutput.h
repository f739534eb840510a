#pragma once

// Qt Multimedia's GStreamer player looks for a native video sink for its window and widget
// outputs each time a QMediaPlayer is made. On X11 without one of the X video sinks it falls
// back to kmssink, whose probe of absent DRM devices blocks the caller for seconds. Our players
// draw through video surfaces only, so those outputs are turned off before a player is made.
namespace VX::MediaPlayerOutput {

// Call before making a QMediaPlayer; a sink the user names in the environment is kept.
void prepare();

} // namespace VX::MediaPlayerOutput
