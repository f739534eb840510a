#pragma once

#include <QByteArray>

namespace VX {

// Sound the client plays through GStreamer's automatic sink (Qt's media players: board media,
// media tabs, class sounds) goes to the PulseAudio server, or nowhere when none answers: the
// sinks that would open a sound system behind it (ALSA, OpenAL, JACK, OSS, SDL, PipeWire's own)
// are ranked out of the automatic choice, which then falls back to a silent sink that keeps time,
// so a video's pictures still play at their pace. Called first thing in main, before any thread
// and any GStreamer use (GStreamer reads the ranks once, when it starts).
void keepPlayersOnSoundServer();

// The GST_PLUGIN_FEATURE_RANK value that does it, given the one set before: ranks the user named
// come after ours and so win.
QByteArray soundServerOnlyRanks(const QByteArray& current);

} // namespace VX
