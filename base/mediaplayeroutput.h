#pragma once

// Qt Multimedia's GStreamer player looks for a native video sink for its window and widget
// outputs each time a QMediaPlayer is made. On X11 without one of the X video sinks it falls
// back to kmssink, whose probe of absent DRM devices blocks the caller for seconds. Our players
// draw through video surfaces only, so those outputs are turned off before a player is made.
//
// GStreamer's HTTP source binds, as it first loads, to whichever libsoup is already loaded, else
// libsoup 3. Debian 12's libsoup 3.2 can crash on the source's own thread when a request is
// cancelled while its answer is being opened (a seek, a stop, a board closed); libsoup 2.4 checks
// for that case. So 2.4 is loaded before the first player. Live media brings libsoup 3 in; the
// room library's media engine binds the source to 2.4 before it does.
namespace VX::MediaPlayerOutput {

// Turns those outputs off in the environment; a sink the user names there is kept. Writing the
// environment races with any thread reading it (GStreamer's, gettext's), so a program calls this
// as it starts, before its first thread; prepare() then finds it done and writes nothing.
void chooseOutputs();

// Call before making a QMediaPlayer.
void prepare();

} // namespace VX::MediaPlayerOutput
