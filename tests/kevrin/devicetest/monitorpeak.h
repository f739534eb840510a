#pragma once

// What plays on a PulseAudio sink, as its monitor records it.

#include <pulse/simple.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace VX::Test {

// The loudest sample of a source over about half a second, after its first (silent)
// blocks; -1 when it cannot be read.
inline int peakOf(const char* source)
{
    pa_sample_spec spec {};
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = 16000;
    spec.channels = 1;
    int error = 0;
    pa_simple* stream
        = pa_simple_new(nullptr, "devicetest", PA_STREAM_RECORD, source, "probe", &spec, nullptr, nullptr, &error);
    if (!stream)
        return -1;
    std::vector<short> block(800);
    int peak = 0;
    for (int i = 0; i < 20; ++i) {
        if (pa_simple_read(stream, block.data(), block.size() * sizeof(short), &error) < 0) {
            pa_simple_free(stream);
            return -1;
        }
        for (int k = 0; i >= 10 && k < int(block.size()); ++k)
            peak = std::max(peak, std::abs(int(block[size_t(k)])));
    }
    pa_simple_free(stream);
    return peak;
}

} // namespace VX::Test
