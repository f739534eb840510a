#pragma once

#include <QColor>
#include <QSize>
#include <QString>

// Writes small media files for tests. Each call returns false (with a reason in error) when the
// FFmpeg libraries cannot encode it.
namespace MediaFixture {

struct ClipSpec {
    QSize size{320, 180};
    int frameRate = 25;
    double seconds = 1.5;
    // The first half of the clip is filled with first, the second half with last.
    QColor first{Qt::red};
    QColor last{Qt::blue};
    bool withAudio = true;
    // Grain over the picture makes a big file (about 1.5 MB a second at 320 x 180) that a player
    // cannot hold in its buffers at once; the colours stay recognisable.
    bool grain = false;
};

// A 440 Hz tone; the container follows the suffix: ".wav" (PCM) or ".mp3" (MP3).
bool writeTone(const QString& path, double seconds, QString* error = nullptr);
// An H.264 (+ AAC) clip in MP4.
bool writeClip(const QString& path, const ClipSpec& spec, QString* error = nullptr);

} // namespace MediaFixture
