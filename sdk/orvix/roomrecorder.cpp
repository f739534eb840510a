/*
 * Turns room events into timed records of a replay file, with one mutex over the writer and its
 * state. start() or resume() opens the writer and fixes the zero point m_startMs, deliver()
 * filters events and appends them with the time since then, and a ClassOver event, finish() or the
 * destructor closes the file.
 */
#include "sdk/orvix/roomrecorder.h"

#include "sdk/orvix/steadyclock.h"

#include <algorithm>
#include <chrono>

namespace OrvixSdk {

RoomRecorder::RoomRecorder(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock(steadyMs))
{
}

RoomRecorder::~RoomRecorder()
{
    finish();
}

bool RoomRecorder::start(const std::string& path, const ReplayHeader& header, std::string* error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ReplayHeader h = header;
    // resume() later counts from this start, so zero is replaced with the time of day before the
    // header is written.
    if (h.startSecs == 0)
        h.startSecs = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    if (!m_writer.open(path, h, error))
        return false;
    m_path = path;
    m_startMs = m_clock();
    m_finished = false;
    m_failed = false;
    return true;
}

bool RoomRecorder::resume(const std::string& path, const ReplayContent& content, size_t wholeEnd, std::string* error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_writer.resume(path, content, wholeEnd, error))
        return false;
    const int64_t sinceStart = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count()
                               - content.header.startSecs * 1000;
    m_path = path;
    // Moves the zero point back so that times go on. With the clock at 5000, a start 90000 ms ago
    // and a last record at 60000, it becomes -85000 and the next record gets 90000. If the time of
    // day was set back, the last record's time wins.
    m_startMs = m_clock() - std::max<int64_t>(sinceStart, m_writer.lastTimeMs());
    m_finished = false;
    m_failed = false;
    return true;
}

void RoomRecorder::setSkipping(bool skipping)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_skipping = skipping;
}

void RoomRecorder::deliver(const RoomEvent& event)
{
    if (!isReplayKind(event.kind))
        return;
    // Messages to one member are not the observer's; only those to everyone are kept.
    if ((event.kind == RoomEventKind::CtrlMessage || event.kind == RoomEventKind::ChatMessage) && event.b != 0)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_writer.isOpen() || m_skipping)
        return;
    const int64_t elapsed = std::max<int64_t>(0, m_clock() - m_startMs);
    // Stops one below kReplayUnfinished, so an elapsed time cannot equal that value.
    const uint32_t timeMs = static_cast<uint32_t>(std::min<int64_t>(elapsed, kReplayUnfinished - 1));
    // One failed append makes the final result false, though later events are still tried.
    if (!m_writer.append(timeMs, event))
        m_failed = true;
    // The mutex is already held here, and finish() would lock it a second time.
    if (event.kind == RoomEventKind::ClassOver)
        finishLocked();
}

bool RoomRecorder::finishLocked()
{
    // A repeated finish returns the first result, so the destructor can call it after ClassOver.
    if (!m_writer.isOpen())
        return m_finished;
    const int64_t elapsed = std::max<int64_t>(0, m_clock() - m_startMs);
    m_finished = m_writer.finish(static_cast<uint32_t>(std::min<int64_t>(elapsed, kReplayUnfinished - 1))) && !m_failed;
    // The writer's reason outlives it.
    if (!m_finished)
        m_writeError = m_writer.writeError();
    return m_finished;
}

bool RoomRecorder::finish()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return finishLocked();
}

bool RoomRecorder::isRecording() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_writer.isOpen();
}

bool RoomRecorder::isFinished() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_finished;
}

size_t RoomRecorder::recordCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_writer.recordCount();
}

} // namespace OrvixSdk

namespace OrvixSdk {

std::string RoomRecorder::writeError() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_writeError.empty() ? m_writer.writeError() : m_writeError;
}

} // namespace OrvixSdk
