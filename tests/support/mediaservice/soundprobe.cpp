#include "soundprobe.h"

#include <pulse/simple.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace VX::Test {

QVector<qint16> recordSource(const QString& source, double seconds, const QString& server)
{
    pa_sample_spec spec {};
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = kProbeRate;
    spec.channels = 1;
    int error = 0;
    const QByteArray address = server.toUtf8();
    pa_simple* stream = pa_simple_new(
        address.isEmpty() ? nullptr : address.constData(), "soundprobe", PA_STREAM_RECORD, source.toUtf8().constData(), "probe", &spec, nullptr, nullptr, &error);
    if (!stream)
        return {};
    QVector<qint16> samples(int(kProbeRate * seconds));
    std::vector<qint16> leadIn(kProbeRate / 4);
    const bool ok = pa_simple_read(stream, leadIn.data(), leadIn.size() * sizeof(qint16), &error) >= 0
        && pa_simple_read(stream, samples.data(), size_t(samples.size()) * sizeof(qint16), &error) >= 0;
    pa_simple_free(stream);
    return ok ? samples : QVector<qint16>();
}

int peakOf(const QVector<qint16>& samples)
{
    int peak = 0;
    for (qint16 s : samples)
        peak = std::max(peak, std::abs(int(s)));
    return peak;
}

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
