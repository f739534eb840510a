/*
 * Lists sound devices, reads WAV files, plays a sound and measures an input, all through a table
 * of libpulse functions filled on first use. listPulseDevices() runs an asynchronous main loop on
 * the caller's thread until its answers are in or the deadline passes. PulsePlayer and PulseMeter
 * each run a blocking stream on their own thread, which also frees that stream. Caller and thread
 * share only atomics: the stop flag, the level and, for the player, the volume. start() first
 * calls stop(), so an object has at most one stream.
 */
#include "sdk/orvix/pulsedevices.h"

#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/simple.h>

#include <dlfcn.h>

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

// The libpulse functions used here, X(name) for pa_<name>.
#define ORVIX_PULSE_FUNCTIONS(X)                                                                     \
    X(mainloop_new) X(mainloop_free) X(mainloop_get_api) X(mainloop_prepare) X(mainloop_poll)       \
    X(mainloop_dispatch) X(context_new) X(context_connect) X(context_get_state) X(context_disconnect) \
    X(context_unref) X(context_get_server_info) X(context_get_sink_info_list)                      \
    X(context_get_source_info_list) X(operation_get_state) X(operation_cancel) X(operation_unref)  \
    X(usec_to_bytes)
#define ORVIX_PULSE_SIMPLE_FUNCTIONS(X) X(simple_new) X(simple_free) X(simple_write) X(simple_read) X(simple_flush)

// libpulse, loaded on first use rather than with the program: it and the libraries it brings
// are a good part of a start, and a client that never lists or tests a sound device does
// without them.
struct PulseApi {
// decltype takes the exact signature from the libpulse headers without creating a link-time
// reference to the function.
#define ORVIX_PULSE_MEMBER(name) decltype(&::pa_##name) name = nullptr;
    ORVIX_PULSE_FUNCTIONS(ORVIX_PULSE_MEMBER)
    ORVIX_PULSE_SIMPLE_FUNCTIONS(ORVIX_PULSE_MEMBER)
#undef ORVIX_PULSE_MEMBER
};

// Succeeds only when both libraries and every listed function are found, so callers need not test
// single entries of the table.
const PulseApi* loadPulse()
{
    // Never closed: streams and their threads may outlive any one caller.
    void* pulse = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
    void* simple = pulse ? dlopen("libpulse-simple.so.0", RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!simple)
        return nullptr;
    static PulseApi api;
    bool complete = true;
// Once one lookup has failed, complete stays false for the remaining names.
#define ORVIX_PULSE_RESOLVE(library, name)                                                     \
    api.name = reinterpret_cast<decltype(api.name)>(dlsym(library, "pa_" #name));             \
    complete = complete && api.name;
#define ORVIX_PULSE_RESOLVE_MAIN(name) ORVIX_PULSE_RESOLVE(pulse, name)
#define ORVIX_PULSE_RESOLVE_SIMPLE(name) ORVIX_PULSE_RESOLVE(simple, name)
    ORVIX_PULSE_FUNCTIONS(ORVIX_PULSE_RESOLVE_MAIN)
    ORVIX_PULSE_SIMPLE_FUNCTIONS(ORVIX_PULSE_RESOLVE_SIMPLE)
#undef ORVIX_PULSE_RESOLVE_SIMPLE
#undef ORVIX_PULSE_RESOLVE_MAIN
#undef ORVIX_PULSE_RESOLVE
    return complete ? &api : nullptr;
}

// Null when the library is missing: then no server answers, as far as callers can tell.
const PulseApi* pulseApi()
{
    // The static initialiser runs once even when threads race here. A failed load is remembered
    // too and is not tried again.
    static const PulseApi* const api = loadPulse();
    return api;
}

// Shared by the three requests of one listing: pending counts those still without a final answer.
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
    // Counted down even without info: the default names then stay empty and the listing can still
    // succeed.
    --state->pending;
}

// Called once for each sink with eol 0, then a last time with eol positive at the end or negative
// on an error. Only that last call settles the request.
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
bool iterate(const PulseApi* api, pa_mainloop* loop, std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        return false;
    // A round waits at most 100 ms, given in microseconds. The cap also keeps a long remaining
    // time within an int.
    if (api->mainloop_prepare(loop, static_cast<int>(std::min<int64_t>(left.count(), 100000))) < 0)
        return false;
    if (api->mainloop_poll(loop) < 0)
        return false;
    return api->mainloop_dispatch(loop) >= 0;
}

// Least significant byte first: 80 BB 00 00 gives 48000.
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

// The timeout covers connecting and all three requests together. On failure out is left empty,
// never half filled.
bool listPulseDevices(PulseDeviceList* out, int timeoutMs)
{
    if (!out)
        return false;
    *out = PulseDeviceList();
    const PulseApi* api = pulseApi();
    if (!api)
        return false;
    pa_mainloop* loop = api->mainloop_new();
    if (!loop)
        return false;
    pa_context* context = api->context_new(api->mainloop_get_api(loop), kClientName);
    bool ok = false;
    if (context && api->context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        pa_context_state_t state = api->context_get_state(context);
        // Ends when the context is ready, when it has failed or terminated, or when the time is
        // up; only the first goes on to ask.
        while (state != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state) && iterate(api, loop, deadline))
            state = api->context_get_state(context);
        if (state == PA_CONTEXT_READY) {
            ListState list;
            list.out = out;
            list.pending = 3;
            pa_operation* ops[] = {
                api->context_get_server_info(context, onServerInfo, &list),
                api->context_get_sink_info_list(context, onSink, &list),
                api->context_get_source_info_list(context, onSource, &list),
            };
            // A request that could not be made will never call back, so it is settled here;
            // otherwise the loop below would wait for it until the deadline.
            for (pa_operation* op : ops) {
                if (!op)
                    --list.pending, list.failed = true;
            }
            while (list.pending > 0 && iterate(api, loop, deadline)) {
            }
            // The callbacks hold a pointer to list, which lives on this stack. Requests still
            // running are cancelled so that none of them writes to it later.
            for (pa_operation* op : ops) {
                if (op) {
                    if (api->operation_get_state(op) == PA_OPERATION_RUNNING)
                        api->operation_cancel(op);
                    api->operation_unref(op);
                }
            }
            ok = list.pending == 0 && !list.failed;
        }
        // The context works through the loop's API, so it is disconnected and released before the
        // loop is freed.
        api->context_disconnect(context);
    }
    if (context)
        api->context_unref(context);
    api->mainloop_free(loop);
    if (!ok)
        *out = PulseDeviceList();
    return ok;
}

// Walks the chunks until the first data chunk, which must come after a valid format chunk. out is
// written only on success.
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
            // The fields read below need 16 bytes; the upper limit keeps a damaged size from
            // causing a large allocation.
            if (size < 16 || size > 1024)
                return false;
            std::vector<char> format(size);
            if (!file.read(format.data(), size))
                return false;
            const uint16_t tag = readLe16(format.data());
            sound.channels = static_cast<uint8_t>(readLe16(format.data() + 2));
            sound.rate = readLe32(format.data() + 4);
            const uint16_t bits = readLe16(format.data() + 14);
            // Tag 1 is plain PCM.
            if (tag != 1 || bits != 16 || sound.channels < 1 || sound.channels > 2 || sound.rate < 8000 || sound.rate > 192000)
                return false;
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            const uint32_t frame = 2u * (haveFormat ? sound.channels : 1u);
            if (!haveFormat || size == 0 || size > kMaxWavBytes)
                return false;
            // Cut to whole frames: 1003 bytes of stereo become 1000, as one frame is 4 bytes. The
            // player's wrap-around relies on this to keep the channels in place.
            sound.samples.resize(size - size % frame);
            if (sound.samples.empty() || !file.read(sound.samples.data(), std::streamsize(sound.samples.size())))
                return false;
            *out = std::move(sound);
            return true;
        } else {
            file.seekg(std::streamoff(size), std::ios::cur);
        }
        // RIFF chunks are padded to an even length, and the padding byte is not part of the size.
        if (size & 1u)
            file.seekg(1, std::ios::cur);
    }
    return false;
}

// Destroying a std::thread that is still joinable would terminate the process, so the thread is
// joined first.
PulsePlayer::~PulsePlayer() { stop(); }

bool PulsePlayer::start(const std::string& sink, WavSound sound)
{
    stop();
    const PulseApi* api = pulseApi();
    if (sound.samples.empty() || !api)
        return false;
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = sound.rate;
    spec.channels = sound.channels;
    // A short buffer, so a stop is heard at once.
    pa_buffer_attr attr;
    // The value -1 leaves a field to the server's default.
    attr.maxlength = uint32_t(-1);
    // 100 ms of sound; at 44100 Hz stereo that is 4410 frames or 17640 bytes.
    attr.tlength = static_cast<uint32_t>(api->usec_to_bytes(100000, &spec));
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(-1);
    int error = 0;
    pa_simple* stream = api->simple_new(nullptr, kClientName, PA_STREAM_PLAYBACK, sink.empty() ? nullptr : sink.c_str(),
                                      "speaker test", &spec, nullptr, &attr, &error);
    if (!stream)
        return false;
    // stop() left the flag set, so it must be cleared before the new thread looks at it.
    m_stop.store(false);
    // 20 ms for each write, 3528 bytes at 44100 Hz stereo. This sets how soon a stop or a new
    // volume is noticed.
    const size_t chunk = std::max<size_t>(api->usec_to_bytes(20000, &spec), 4);
    // The thread takes over the samples and the stream; nothing else touches them afterwards.
    m_thread = std::thread([this, api, stream, chunk, samples = std::move(sound.samples)] {
        size_t at = 0;
        int error = 0;
        std::vector<int16_t> scaled;
        while (!m_stop.load()) {
            // The last piece before the end may be shorter; clearing the low bit keeps it to whole
            // 16-bit samples.
            const size_t n = std::min(chunk, samples.size() - at) & ~size_t(1);
            if (n == 0)
                break;
            const int volume = m_volume.load();
            scaled.resize(n / 2);
            std::memcpy(scaled.data(), samples.data() + at, n);
            int peak = 0;
            for (int16_t& sample : scaled) {
                // Computed as int, so the product cannot overflow: 10000 at volume 128 gives 5019,
                // and 255 changes nothing.
                sample = static_cast<int16_t>(sample * volume / 255);
                peak = std::max(peak, std::abs(int(sample)));
            }
            if (api->simple_write(stream, scaled.data(), n, &error) < 0)
                break;
            // Said as it is handed over: the sound server plays it within the buffer's 100 ms.
            m_level.store(std::min(100, peak * 100 / 32767));
            // Reaching the end gives 0, which starts the sound again.
            at = (at + n) % samples.size();
        }
        // Drops what is buffered but not yet played, so the sound doesn't run on after a stop.
        api->simple_flush(stream, &error);
        api->simple_free(stream);
        m_level.store(0);
    });
    return true;
}

// The flag is set before the join, or the thread would play on and the join would not return.
// Calling this with nothing playing is harmless.
void PulsePlayer::stop()
{
    m_stop.store(true);
    if (m_thread.joinable())
        m_thread.join();
    m_level.store(0);
}

PulseMeter::~PulseMeter() { stop(); }

bool PulseMeter::start(const std::string& source)
{
    stop();
    const PulseApi* api = pulseApi();
    if (!api)
        return false;
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = 16000;
    spec.channels = 1;
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(-1);
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    // 50 ms at 16000 Hz mono is 800 samples or 1600 bytes, the same as the block read below, so
    // the level changes about 20 times a second.
    attr.fragsize = static_cast<uint32_t>(api->usec_to_bytes(50000, &spec));
    int error = 0;
    pa_simple* stream = api->simple_new(nullptr, kClientName, PA_STREAM_RECORD, source.empty() ? nullptr : source.c_str(),
                                      "microphone test", &spec, nullptr, &attr, &error);
    if (!stream)
        return false;
    m_stop.store(false);
    m_level.store(0);
    m_thread = std::thread([this, api, stream] {
        std::vector<int16_t> block(800);
        int error = 0;
        while (!m_stop.load()) {
            // Blocks until the whole block is filled, so stop() may have to wait for the read in
            // progress.
            if (api->simple_read(stream, block.data(), block.size() * sizeof(int16_t), &error) < 0)
                break;
            int peak = 0;
            for (int16_t sample : block)
                peak = std::max(peak, std::abs(int(sample)));
            m_level.store(std::min(100, peak * 100 / 32767));
        }
        api->simple_free(stream);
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
