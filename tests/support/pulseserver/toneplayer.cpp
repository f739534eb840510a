/*
 * Generates a sine on a worker thread and pushes it out with blocking writes, so the server's
 * buffer sets the pace. start() opens the stream on the caller's thread, which lets it report
 * failure, then gives it to play(), which frees it. While the thread runs, the caller reaches it
 * through two atomics, the stop flag and the amplitude.
 */
#include "toneplayer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <pulse/simple.h>

namespace VX::Test {

namespace {
constexpr int kRate = 48000;
constexpr int kChunk = 240; // 5 ms
} // namespace

TonePlayer::TonePlayer(const QString& sink, const QString& server)
    : m_sink(sink)
    , m_server(server)
{
}

TonePlayer::~TonePlayer()
{
    stop();
}

bool TonePlayer::start(double frequency, double amplitude)
{
    // Assigning to a std::thread that is still joinable terminates the program, and m_frequency is
    // not atomic, so an earlier thread must be joined first.
    stop();
    m_frequency = frequency;
    m_amplitude = amplitude;
    m_stop = false;
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 2};
    pa_buffer_attr attributes;
    attributes.maxlength = static_cast<uint32_t>(-1);
    // With 40 ms: 40 * 48000 / 1000 / 240 = 8 chunks, giving a tlength of 15360 bytes. Under 5 ms
    // the division yields 0, raised to one chunk.
    const int chunks = std::max(1, m_bufferMs * kRate / 1000 / kChunk);
    attributes.tlength = static_cast<uint32_t>(chunks * kChunk * 2 * sizeof(float));
    attributes.prebuf = static_cast<uint32_t>(-1);
    attributes.minreq = static_cast<uint32_t>(kChunk * 2 * sizeof(float));
    attributes.fragsize = static_cast<uint32_t>(-1);
    const QByteArray sink = m_sink.toUtf8();
    const QByteArray server = m_server.toUtf8();
    int error = 0;
    pa_simple* stream = pa_simple_new(server.isEmpty() ? nullptr : server.constData(), "vx-tone", PA_STREAM_PLAYBACK,
                                      sink.isEmpty() ? nullptr : sink.constData(), "tone", &spec,
                                      nullptr, &attributes, &error);
    if (!stream)
        return false;
    m_thread = std::thread([this, stream] { play(stream); });
    return true;
}

void TonePlayer::play(void* handle)
{
    auto* stream = static_cast<pa_simple*>(handle);
    std::vector<float> chunk(kChunk * 2);
    const double step = 2 * M_PI * m_frequency / kRate;
    double phase = 0;
    while (!m_stop.load()) {
        const double amplitude = m_amplitude.load();
        for (int i = 0; i < kChunk; ++i) {
            const float value = static_cast<float>(amplitude * std::sin(phase));
            chunk[2 * i] = value;
            chunk[2 * i + 1] = value;
            // The phase carries over between chunks, so their joins do not click, and wrapping it
            // keeps precision over long runs.
            phase = std::fmod(phase + step, 2 * M_PI);
        }
        int error = 0;
        if (pa_simple_write(stream, chunk.data(), chunk.size() * sizeof(float), &error) < 0)
            break;
    }
    pa_simple_free(stream);
}

void TonePlayer::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace VX::Test
