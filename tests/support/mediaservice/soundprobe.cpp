/*
 * Records short mono clips from a PulseAudio source and measures their loudness or pitch.
 * recordSource builds a fresh ProbeStream for each clip, so no connection or buffered sound
 * carries over from one clip to the next. waitForPeak repeats recordSource and peakOf until the
 * level fits or time runs out, while dominantFrequency works on samples alone. A clip is whole or
 * empty: a read that misses its deadline yields no samples.
 */
#include "soundprobe.h"

#include "testtime.h"

#include <QDeadlineTimer>
#include <QTest>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <vector>

namespace VX::Test {

namespace {

// A record stream on a main loop of its own, run with a deadline: pa_simple_read waits for good
// when the server stops sending (seen with the machine loaded); here a read gives up instead.
class ProbeStream {
public:
    ProbeStream()
        : m_loop(pa_mainloop_new())
    {
    }
    ~ProbeStream()
    {
        // Stream, context and loop go in that order, as each is built on the next. The first two
        // are null when record gave up early.
        if (m_stream) {
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
        }
        if (m_context) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        pa_mainloop_free(m_loop);
    }
    ProbeStream(const ProbeStream&) = delete;
    ProbeStream& operator=(const ProbeStream&) = delete;

    // `bytes` of `source` after `skip` bytes, or false when the deadline passes first.
    bool record(const QByteArray& server, const QByteArray& source, size_t skip, char* out, size_t bytes,
        std::chrono::steady_clock::time_point deadline)
    {
        // One call per object: a second would overwrite m_context and m_stream, which the
        // destructor releases.
        m_context = pa_context_new(pa_mainloop_get_api(m_loop), "soundprobe");
        if (!m_context
            || pa_context_connect(m_context, server.isEmpty() ? nullptr : server.constData(), PA_CONTEXT_NOFLAGS, nullptr)
                < 0)
            return false;
        // The state changes only while the loop is run, so each check is paired with a step.
        while (pa_context_get_state(m_context) != PA_CONTEXT_READY) {
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)) || !step(deadline))
                return false;
        }
        pa_sample_spec spec {};
        spec.format = PA_SAMPLE_S16LE;
        spec.rate = kProbeRate;
        spec.channels = 1;
        m_stream = pa_stream_new(m_context, "probe", &spec, nullptr);
        if (!m_stream || pa_stream_connect_record(m_stream, source.constData(), nullptr,
                   pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE))
                < 0)
            return false;
        size_t done = 0;
        // This loop also waits for the stream to be set up. Until then the readable size comes
        // back as size_t(-1), which passes the test above zero, and it is the failing peek that
        // ends the inner loop.
        while (done < bytes) {
            if (!PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)) || !step(deadline))
                return false;
            const void* data = nullptr;
            size_t size = 0;
            while (done < bytes && pa_stream_readable_size(m_stream) > 0 && pa_stream_peek(m_stream, &data, &size) == 0
                && size > 0) {
                size_t at = 0;
                // Lead-in is dropped across fragments: with skip 8000 and fragments of 3000 bytes,
                // two go entirely (take is 0) and the third is copied from byte 2000. Holes count
                // towards the skip too.
                if (skip > 0) {
                    at = std::min(skip, size);
                    skip -= at;
                }
                const size_t take = std::min(size - at, bytes - done);
                // A hole in the stream (no data pointer) is silence.
                if (data)
                    std::memcpy(out + done, static_cast<const char*>(data) + at, take);
                else
                    std::memset(out + done, 0, take);
                done += take;
                // Each peeked fragment must be dropped, or the next peek returns it again. Bytes
                // left uncopied are lost, which happens only once `out` is full.
                pa_stream_drop(m_stream);
            }
        }
        return true;
    }

private:
    // Runs one round of the main loop, waiting at most 0.1 s or until the deadline. True does not
    // mean that something arrived, so callers check their own condition again.
    bool step(std::chrono::steady_clock::time_point deadline)
    {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        return pa_mainloop_prepare(m_loop, int(std::min<qint64>(left.count(), 100000))) >= 0
            && pa_mainloop_poll(m_loop) >= 0 && pa_mainloop_dispatch(m_loop) >= 0;
    }

    pa_mainloop* m_loop;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
};

} // namespace

QVector<qint16> recordSource(const QString& source, double seconds, const QString& server)
{
    // 0.3 s gives 4800 samples, or 9600 bytes; the lead-in is 4000 samples, or 8000 bytes.
    QVector<qint16> samples(int(kProbeRate * seconds));
    const size_t leadIn = size_t(kProbeRate / 4) * sizeof(qint16);
    // The deadline covers connecting, lead-in and recording together: 0.3 s of sound may take
    // 10300 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000) + 10000);
    ProbeStream stream;
    const bool ok = stream.record(server.toUtf8(), source.toUtf8(), leadIn, reinterpret_cast<char*>(samples.data()),
        size_t(samples.size()) * sizeof(qint16), deadline);
    return ok ? samples : QVector<qint16>();
}

bool waitForPeak(const QString& source, const QString& server, PeakCheck check, int threshold, int ms)
{
    const QDeadlineTimer deadline(scaledTimeout(ms));
    for (;;) {
        const QVector<qint16> samples = recordSource(source, 0.3, server);
        const int peak = samples.isEmpty() ? -1 : peakOf(samples);
        // The test for -1 keeps a failed read from passing as quiet under PeakCheck::Below.
        if (peak >= 0 && (check == PeakCheck::Above ? peak > threshold : peak < threshold))
            return true;
        // Checked only after a look, so there is at least one even with `ms` 0, and a look under
        // way is not cut short.
        if (deadline.hasExpired()) {
            qWarning("%s: peak %d after %d ms, wanted %s %d", qPrintable(source), peak, scaledTimeout(ms),
                     check == PeakCheck::Above ? "above" : "below", threshold);
            return false;
        }
        QTest::qWait(50);
    }
}

// Widens to int before taking the absolute value, so -32768 counts as 32768. No samples give 0,
// the same as silence, which is why waitForPeak checks for an empty clip itself.
int peakOf(const QVector<qint16>& samples)
{
    int peak = 0;
    for (qint16 s : samples)
        peak = std::max(peak, std::abs(int(s)));
    return peak;
}

// Correlates the samples with a cosine and a sine at each candidate; the sum of squares does not
// depend on the tone's phase. The cost is 1601 passes over the samples. On a tie the lower
// frequency stays, and silence or no samples give 200.
double dominantFrequency(const QVector<qint16>& samples)
{
    double best = 0;
    double bestPower = -1;
    for (double f = 200; f <= 1000; f += 0.5) {
        double re = 0, im = 0;
        const double step = 2 * M_PI * f / kProbeRate;
        for (int i = 0; i < samples.size(); ++i) {
            re += samples[i] * std::cos(step * i);
            im += samples[i] * std::sin(step * i);
        }
        const double power = re * re + im * im;
        if (power > bestPower) {
            bestPower = power;
            best = f;
        }
    }
    return best;
}

} // namespace VX::Test
