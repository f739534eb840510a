/*
 * Provides the default millisecond clock, one shared stateless object whose zero point is
 * arbitrary, so only differences between two readings carry meaning.
 */
#include "screentaperclock.h"

#include <chrono>

namespace MediaFileRecorder {

namespace {

class SteadyClock final : public RecorderClock {
public:
    int64_t NowMs() const override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
};

} // namespace

const RecorderClock& SteadyRecorderClock()
{
    static const SteadyClock clock;
    return clock;
}

} // namespace MediaFileRecorder
