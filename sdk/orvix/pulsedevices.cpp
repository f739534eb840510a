#include "sdk/orvix/pulsedevices.h"

#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/simple.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace OrvixSdk {

namespace {

constexpr char kClientName[] = "orvix";
// Limits on a sound file the speaker test accepts.
constexpr uint32_t kMaxWavBytes = 64u * 1024 * 1024;

struct ListState {
    PulseDeviceList* out = nullptr;
    int pending = 0;
    bool failed = false;
};

void onServerInfo(pa_context*, const pa_server_info* info, void* data)
{
    auto* state = static_cast<ListState*>(data);
    if (info) {
        state->out->defaultSink = info->default_sink_name ? info->default_sink_name : "";
        state->out->defaultSource = info->default_source_name ? info->default_source_name : "";
    }
    --state->pending;
}

void onSink(pa_context*, const pa_sink_info* info, int eol, void* data)
{
    auto* state = static_cast<ListState*>(data);
    if (eol != 0) {
        state->failed = state->failed || eol < 0;
        --state->pending;
        return;
    }
    if (info && info->name && *info->name)
        state->out->sinks.emplace_back(info->name);
}

void onSource(pa_context*, const pa_source_info* info, int eol, void* data)
{
    auto* state = static_cast<ListState*>(data);
    if (eol != 0) {
        state->failed = state->failed || eol < 0;
        --state->pending;
        return;
    }
    if (info && info->name && *info->name)
        state->out->sources.emplace_back(info->name);
}

// One round of the loop, waiting at most until the deadline; false once it passed.
bool iterate(pa_mainloop* loop, std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        return false;
    if (pa_mainloop_prepare(loop, static_cast<int>(std::min<int64_t>(left.count(), 100000))) < 0)
        return false;
    if (pa_mainloop_poll(loop) < 0)
        return false;
    return pa_mainloop_dispatch(loop) >= 0;
}

uint32_t readLe32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(u[0]) | (uint32_t(u[1]) << 8) | (uint32_t(u[2]) << 16) | (uint32_t(u[3]) << 24);
}

uint16_t readLe16(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return uint16_t(u[0] | (u[1] << 8));
}

} // namespace

bool listPulseDevices(PulseDeviceList* out, int timeoutMs)
{
    if (!out)
        return false;
    *out = PulseDeviceList();
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop)
        return false;
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), kClientName);
    bool ok = false;
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        pa_context_state_t state = pa_context_get_state(context);
        while (state != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state) && iterate(loop, deadline))
            state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY) {
            ListState list;
            list.out = out;
            list.pending = 3;
            pa_operation* ops[] = {
                pa_context_get_server_info(context, onServerInfo, &list),
                pa_context_get_sink_info_list(context, onSink, &list),
                pa_context_get_source_info_list(context, onSource, &list),
            };
            for (pa_operation* op : ops) {
                if (!op)
                    --list.pending, list.failed = true;
            }
            while (list.pending > 0 && iterate(loop, deadline)) {
            }
            for (pa_operation* op : ops) {
                if (op) {
                    if (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
                        pa_operation_cancel(op);
                    pa_operation_unref(op);
                }
            }
            ok = list.pending == 0 && !list.failed;
        }
        pa_context_disconnect(context);
    }
    if (context)
        pa_context_unref(context);
    pa_mainloop_free(loop);
    if (!ok)
        *out = PulseDeviceList();
    return ok;
}

bool readWav(const std::string& path, WavSound* out)
{
    std::ifstream file(path, std::ios::binary);
    char head[12];
    if (!out || !file.read(head, sizeof(head)) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return false;
    bool haveFormat = false;
    WavSound sound;
    char chunk[8];
    while (file.read(chunk, sizeof(chunk))) {
        const uint32_t size = readLe32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16 || size > 1024)
                return false;
            std::vector<char> format(size);
            if (!file.read(format.data(), size))
                return false;
            const uint16_t tag = readLe16(format.data());
            sound.channels = static_cast<uint8_t>(readLe16(format.data() + 2));
            sound.rate = readLe32(format.data() + 4);
            const uint16_t bits = readLe16(format.data() + 14);
            if (tag != 1 || bits != 16 || sound.channels < 1 || sound.channels > 2 || sound.rate < 8000 || sound.rate > 192000)
                return false;
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            const uint32_t frame = 2u * (haveFormat ? sound.channels : 1u);
            if (!haveFormat || size == 0 || size > kMaxWavBytes)
                return false;
            sound.samples.resize(size - size % frame);
            if (sound.samples.empty() || !file.read(sound.samples.data(), std::streamsize(sound.samples.size())))
                return false;
            *out = std::move(sound);
            return true;
        } else {
            file.seekg(std::streamoff(size), std::ios::cur);
        }
        if (size & 1u)
            file.seekg(1, std::ios::cur);
    }
    return false;
}

PulsePlayer::~PulsePlayer() { stop(); }

bool PulsePlayer::start(const std::string& sink, WavSound sound)
{
    stop();
    if (sound.samples.empty())
        return false;
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = sound.rate;
    spec.channels = sound.channels;
    // A short buffer, so a stop is heard at once.
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(100000, &spec));
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(-1);
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, kClientName, PA_STREAM_PLAYBACK, sink.empty() ? nullptr : sink.c_str(),
                                      "speaker test", &spec, nullptr, &attr, &error);
    if (!stream)
        return false;
    m_stop.store(false);
    const size_t chunk = std::max<size_t>(pa_usec_to_bytes(20000, &spec), 4);
    m_thread = std::thread([this, stream, chunk, samples = std::move(sound.samples)] {
        size_t at = 0;
        int error = 0;
        while (!m_stop.load()) {
            const size_t n = std::min(chunk, samples.size() - at);
            if (pa_simple_write(stream, samples.data() + at, n, &error) < 0)
                break;
            at = (at + n) % samples.size();
        }
        pa_simple_flush(stream, &error);
        pa_simple_free(stream);
    });
    return true;
}

void PulsePlayer::stop()
{
    m_stop.store(true);
    if (m_thread.joinable())
        m_thread.join();
}

PulseMeter::~PulseMeter() { stop(); }

bool PulseMeter::start(const std::string& source)
{
    stop();
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = 16000;
    spec.channels = 1;
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(-1);
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(50000, &spec));
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, kClientName, PA_STREAM_RECORD, source.empty() ? nullptr : source.c_str(),
                                      "microphone test", &spec, nullptr, &attr, &error);
    if (!stream)
        return false;
    m_stop.store(false);
    m_level.store(0);
    m_thread = std::thread([this, stream] {
        std::vector<int16_t> block(800);
        int error = 0;
        while (!m_stop.load()) {
            if (pa_simple_read(stream, block.data(), block.size() * sizeof(int16_t), &error) < 0)
                break;
            int peak = 0;
            for (int16_t sample : block)
                peak = std::max(peak, std::abs(int(sample)));
            m_level.store(std::min(100, peak * 100 / 32767));
        }
        pa_simple_free(stream);
        m_level.store(0);
    });
    return true;
}

void PulseMeter::stop()
{
    m_stop.store(true);
    if (m_thread.joinable())
        m_thread.join();
    m_level.store(0);
}

} // namespace OrvixSdk
