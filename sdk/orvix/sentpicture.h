#pragma once

// How a member's pictures are sent: one row per picture, read by the picture sources (their
// rate and size), the in-process room's checks and the media engine's publishers (the coding).

#include "sdk/orvix/orvixsdk.h"

namespace OrvixSdk {

// The camera's small layer, a picture of its own beside the camera and the shared screen: the
// camera's pictures cut down to fit its row's size, a few a second, for those who show them
// small (supervision). A second stream rather than simulcast: webrtcbin 1.22 writes the rids of
// its caps into the offer but no simulcast line and no rid header extension, and a transceiver
// sends the one RTP stream of its pad, so the media server cannot be sent layers of one stream.
constexpr unsigned char kThumbnailPicture = 2;

struct SentPicture {
    unsigned char picture;
    // At most this many pictures a second, of at most maxWidth x maxHeight.
    int frameRate;
    int maxWidth;
    int maxHeight;
    // What the encoder aims at, in bits a second, and the most pictures between two key
    // pictures (a member who starts watching waits for the next).
    int bitrate;
    int keyframeDistance;
};

constexpr SentPicture kSentPictures[] = {
    {PICTURE_CAMERA, 15, 640, 360, 600000, 30},
    {PICTURE_SCREEN, 10, 1280, 720, 600000, 30},
    // A key picture every two seconds, so a watcher that comes later shows it before the played
    // picture's watchdog gives up.
    {kThumbnailPicture, 5, 320, 180, 150000, 10},
};

// The row of a picture; the camera's for one the table does not know.
constexpr const SentPicture& sentPicture(unsigned char picture)
{
    for (const SentPicture& row : kSentPictures) {
        if (row.picture == picture)
            return row;
    }
    return kSentPictures[0];
}

} // namespace OrvixSdk
