#pragma once

// The sound and pictures of the demo's generated classes: a short loop of a
// tone (the teacher's voice) and a scrolling colour-bar picture (the teacher's
// camera), made at build time by makedemomedia and kept beside the service as
// a record file's media section (sdk/orvix/replaymedia.h) of uid 0, covering
// kDemoMediaLoopMs. A generated class repeats it from the teacher's entry to
// its end, under the teacher's uid.

#include "sdk/orvix/replaymedia.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace LocalService {

constexpr uint32_t kDemoMediaLoopMs = 4000;
// The picture: its size and pictures a second; a key picture at least every second, so a
// seek does not wait long for one.
constexpr int kDemoMediaWidth = 320;
constexpr int kDemoMediaHeight = 180;
constexpr int kDemoMediaFrameRate = 10;
constexpr double kDemoMediaTone = 440;
inline const QString kDemoMediaFileName = QStringLiteral("demomedia.vxmd");

// The loop read from `path`; null, with the reason, when the file is missing or is not one
// whole loop of one sound and one camera stream.
std::shared_ptr<const OrvixSdk::ReplayMedia> readDemoMedia(const QString& path, QString* error);

// The loop repeated under `uid` from `fromMs` up to `durationMs`, each repetition starting
// on the loop's first (key) picture.
std::vector<OrvixSdk::ReplayMediaStream> repeatDemoMedia(const OrvixSdk::ReplayMedia& loop, uint32_t uid,
                                                         uint32_t fromMs, uint32_t durationMs);

} // namespace LocalService
