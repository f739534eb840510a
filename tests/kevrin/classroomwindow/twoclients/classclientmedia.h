#pragma once

// Sound and pictures in the class client program.
//
// With --media-log the room library's lines about its sound and picture streams are printed as
// "media <line>" (e.g. "media picture of 4294977297: live").
//
// The tile line ("tile <uid> ...") ends with "meter <blocks>": how many blocks the tile's level
// meter draws (0 to 8; 0 while the meter is hidden).
//
// Commands: "media-mic <uid> on|off" (the member list's microphone column), "media-listen <uid>" (plays the member's sound whatever the room says, as a
// client that ignores the room would), "media-grab <uid> <file>" (a PNG of the picture the
// member's tile shows; answered by "grabbed <file>" and "tileframe <uid> <w>x<h>", the size of
// the picture it was made from; in a replay then "replayclock <ms> running <0|1>", where the
// player's clock stood), "media-watch <uid>" (in a replay, answered by "watching <uid>"; from
// then on, after each jump of the replay's clock, the first camera picture of the member the
// room library hands to the video filters is told as "jumppicture <uid> jump <jumps> counter
// <the generated camera's counter, -1 on a picture too small for it>"), "media-http <url>" (the
// courseware player plays the medium at the address; a second call replaces the first player).

#include <QStringList>

namespace VX {
class PeerView;
}

namespace ClassClientMedia {

// Prints the room library's stream lines from now on.
void forwardMediaLog();
int meterBlocks(const VX::PeerView* tile);
// False when the command does not apply now.
bool handleMediaCommand(const QStringList& words);

} // namespace ClassClientMedia
