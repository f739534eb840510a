#pragma once

// The sinks and sources of a PulseAudio server, a sound file played on a sink
// and the input level of a source. Plain libpulse, no Qt; every call is safe
// when no server answers (it then reports nothing or fails).

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace OrvixSdk {

struct PulseDeviceList {
    std::vector<std::string> sinks;
    std::vector<std::string> sources;
    std::string defaultSink;
    std::string defaultSource;
};

// Asks the server of this process's environment (no server is spawned);
// false when none answers within timeoutMs.
bool listPulseDevices(PulseDeviceList* out, int timeoutMs = 2000);

// 16-bit PCM of a RIFF/WAVE file.
struct WavSound {
    uint32_t rate = 0;
    uint8_t channels = 0;
    std::vector<char> samples;
};

// False for anything but 16-bit PCM with one or two channels and data.
bool readWav(const std::string& path, WavSound* out);

// Plays a sound on one sink, over and over, on a thread of its own.
class PulsePlayer {
public:
    PulsePlayer() = default;
    ~PulsePlayer();
    PulsePlayer(const PulsePlayer&) = delete;
    PulsePlayer& operator=(const PulsePlayer&) = delete;

    // False when the stream cannot be opened; then nothing plays.
    bool start(const std::string& sink, WavSound sound);
    void stop();
    bool isPlaying() const { return m_thread.joinable(); }
    // 0..255 of the sound as recorded; applies to what is written next, also while playing.
    void setVolume(int volume) { m_volume.store(volume < 0 ? 0 : volume > 255 ? 255 : volume); }
    // 0..100: the peak of what was written last, after the volume.
    int level() const { return m_level.load(); }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_volume{255};
    std::atomic<int> m_level{0};
    std::thread m_thread;
};

// Reads one source on a thread of its own and keeps its level, 0 to 100.
class PulseMeter {
public:
    PulseMeter() = default;
    ~PulseMeter();
    PulseMeter(const PulseMeter&) = delete;
    PulseMeter& operator=(const PulseMeter&) = delete;

    bool start(const std::string& source);
    void stop();
    bool isRunning() const { return m_thread.joinable(); }
    int level() const { return m_level.load(); }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_level{0};
    std::thread m_thread;
};

} // namespace OrvixSdk
