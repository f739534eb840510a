#pragma once

#include <QString>
#include <QVector>

namespace VX::Test {

// Listening to a PulseAudio source of the test's server (PULSE_SERVER), mono at kProbeRate.
constexpr int kProbeRate = 16000;

// About `seconds` of the source after a quarter second of lead-in; empty when it cannot be read.
// An empty server address is PULSE_SERVER's server.
QVector<qint16> recordSource(const QString& source, double seconds, const QString& server = QString());
// Looks at `source` (0.3 s at a time, events processed between looks) until its loudest sample
// is above `threshold` (PeakCheck::Above) or below it, for `ms` milliseconds scaled by the
// build's time factor and counted on the clock. QTRY_* counts its 50 ms steps instead, and three
// times over on failure: with looks of over half a second it waited many times longer than asked,
// past Qt Test's own limit. On failure the last look's peak is logged (-1: nothing was read).
enum class PeakCheck { Above, Below };
bool waitForPeak(const QString& source, const QString& server, PeakCheck check, int threshold, int ms);
// The loudest sample, 0 to 32767.
int peakOf(const QVector<qint16>& samples);
// The strongest frequency from 200 to 1000 Hz in steps of half a hertz.
double dominantFrequency(const QVector<qint16>& samples);

} // namespace VX::Test
