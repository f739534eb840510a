#pragma once

// Reads back what the recorder wrote, through libavformat and libavcodec.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QVector>

#include <functional>

namespace VX::Test {

struct ProbedPacket {
    double pts = 0; // seconds
    double dts = 0;
    bool key = false;
    QByteArray data;
};

struct ProbedStream {
    QString kind;  // "video" or "audio"
    QString codec; // "h264", "aac"
    int width = 0;
    int height = 0;
    int sampleRate = 0;
    int channels = 0;
    double duration = 0; // seconds, from the packets
    QVector<ProbedPacket> packets;
};

struct DecodedAudio {
    int sampleRate = 0;
    double start = 0; // seconds of the first sample
    QVector<float> left;
    QVector<float> right;
};

class MediaFileProbe {
public:
    bool open(const QString& path);
    QString error() const { return m_error; }
    const QVector<ProbedStream>& streams() const { return m_streams; }
    // Index of the first stream of that kind, -1 when none.
    int find(const QString& kind) const;

    // Calls frame for every decoded picture (RGB32) with its time; stops when it returns false.
    bool decodeVideo(const std::function<bool(double, const QImage&)>& frame) const;
    DecodedAudio decodeAudio() const;

private:
    QString m_path;
    QString m_error;
    QVector<ProbedStream> m_streams;
};

// Strength of one frequency in a stretch of samples (Goertzel), as an amplitude.
double toneLevel(const float* samples, int count, int sampleRate, double frequency);
double rms(const float* samples, int count);

} // namespace VX::Test
