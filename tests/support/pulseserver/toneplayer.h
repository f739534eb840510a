#pragma once

#include <QString>

#include <atomic>
#include <thread>

namespace VX::Test {

// Plays a sine (float stereo, 48000 Hz) into a PulseAudio sink with about 40 ms
// of buffering, so a change of level is heard almost at once.
class TonePlayer {
public:
    // An empty sink name plays into the default sink; an empty server address is
    // PULSE_SERVER's server.
    explicit TonePlayer(const QString& sink = QString(), const QString& server = QString());
    ~TonePlayer();
    TonePlayer(const TonePlayer&) = delete;
    TonePlayer& operator=(const TonePlayer&) = delete;

    // How much the sound server holds ahead of the tone (40 ms unless set before start): more
    // keeps a starved machine from playing gaps, less keeps a change of amplitude prompt.
    void setBufferMs(int ms) { m_bufferMs = ms; }
    bool start(double frequency, double amplitude);
    void setAmplitude(double amplitude) { m_amplitude = amplitude; }
    void stop();
    bool isPlaying() const { return m_thread.joinable(); }

private:
    void play(void* stream);

    QString m_sink;
    QString m_server;
    double m_frequency = 1000;
    int m_bufferMs = 40;
    std::atomic<double> m_amplitude{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace VX::Test
