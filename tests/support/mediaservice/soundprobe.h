#pragma once

#include <QString>
#include <QVector>

namespace VX::Test {

// Listening to a PulseAudio source of the test's server (PULSE_SERVER), mono at kProbeRate.
constexpr int kProbeRate = 16000;

// About `seconds` of the source after a quarter second of lead-in; empty when it cannot be read.
// An empty server address is PULSE_SERVER's server.
QVector<qint16> recordSource(const QString& source, double seconds, const QString& server = QString());
// The loudest sample, 0 to 32767.
int peakOf(const QVector<qint16>& samples);
// The strongest frequency from 200 to 1000 Hz in steps of half a hertz.
double dominantFrequency(const QVector<qint16>& samples);

} // namespace VX::Test
