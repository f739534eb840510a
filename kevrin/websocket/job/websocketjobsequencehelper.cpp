/*
 * Compares each channel 3 number with the expected one: an equal number advances it and leaves the
 * dispatch to the caller, a higher one is held with its flag cleared. After that dispatch the
 * caller runs releaseHeld(), which sends out the consecutive run now due. A single-shot timer
 * limits how long a gap can block the held jobs.
 */
#include "kevrin/websocket/job/websocketjobsequencehelper.h"

#include "base/logfront.h"
#include "kevrin/websocket/job/websocketjob.h"
#include "kevrin/websocket/websocketjobdispatcher.h"

namespace VX {

namespace {

constexpr int kDefaultGapTimeoutMs = 3000;

} // namespace

WebSocketJobSequenceHelper* WebSocketJobSequenceHelper::instance()
{
    static WebSocketJobSequenceHelper helper;
    return &helper;
}

WebSocketJobSequenceHelper::WebSocketJobSequenceHelper()
{
    m_gapTimer.setSingleShot(true);
    m_gapTimer.setInterval(kDefaultGapTimeoutMs);
    connect(&m_gapTimer, &QTimer::timeout, this, &WebSocketJobSequenceHelper::onGapTimeout);
}

WebSocketJobSequenceHelper::~WebSocketJobSequenceHelper()
{
    for (auto& held : m_held)
        delete held.second;
}

void WebSocketJobSequenceHelper::setGapTimeoutMs(int ms)
{
    m_gapTimer.setInterval(qMax(1, ms));
}

bool WebSocketJobSequenceHelper::holds(const WebSocketJob* job) const
{
    if (!job)
        return false;
    const auto it = m_held.find(job->sequenceId());
    return it != m_held.end() && it->second == job;
}

int WebSocketJobSequenceHelper::doSequence(WebSocketJob* job)
{
    if (!job)
        return -1;
    const int channel = job->channel();
    // A job the reliable helper refused must not advance the expected number.
    if (channel != 3 || !job->isDispatchable())
        return channel;
    const int jobSeqId = job->sequenceId();
    VXLOG_INFO("sequence", m_expectId, jobSeqId);
    if (jobSeqId == m_expectId) {
        ++m_expectId;
    } else if (jobSeqId > m_expectId) {
        // With 5 expected, 7 is held; 5 and then 6 are dispatched on arrival, and the release
        // after 6 sends 7 and leaves 8 expected.
        job->setDispatchable(false);
        // A job that is not stored here, as a repeat or over the limit, fails holds() and is
        // deleted by doJob().
        if (m_held.count(jobSeqId) == 0) {
            if (int(m_held.size()) >= kHeldLimit) {
                VXLOG_WARNING("too many held jobs, job dropped", jobSeqId);
            } else {
                m_held[jobSeqId] = job;
                VXLOG_INFO("Job Set Dispatchable For seqid > m_expectId");
                updateGapTimer();
            }
        }
    }
    VXLOG_INFO("Web Socket expectId : ", m_expectId);
    return channel;
}

void WebSocketJobSequenceHelper::releaseHeld()
{
    WebSocketJobDispatcher* dispatcher = WebSocketJobDispatcher::instance();
    while (!m_held.empty() && m_held.begin()->first == m_expectId) {
        WebSocketJob* job = m_held.begin()->second;
        // Unlinked before the dispatch, which deletes the job, so the map never keeps a dangling
        // pointer.
        m_held.erase(m_held.begin());
        ++m_expectId;
        job->setDispatchable(true);
        dispatcher->dispatchJob(job);
    }
    if (m_held.empty())
        m_gapTimer.stop();
    else
        m_gapTimer.start();
}

void WebSocketJobSequenceHelper::onGapTimeout()
{
    if (m_held.empty())
        return;
    // The missing numbers are given up: go on from the oldest held job.
    VXLOG_WARNING("sequence gap timed out", m_expectId, m_held.begin()->first);
    // Makes the release loop match at once: with 5 expected and 7, 8, 10 held, 7 and 8 go out and
    // 10 waits for 9 through a new interval.
    m_expectId = m_held.begin()->first;
    releaseHeld();
}

void WebSocketJobSequenceHelper::discardHeldBelow(int seq)
{
    while (!m_held.empty() && m_held.begin()->first < seq) {
        delete m_held.begin()->second;
        m_held.erase(m_held.begin());
    }
}

void WebSocketJobSequenceHelper::resetStartSeq(int start)
{
    // Jobs held under the old numbering have no place in the new one.
    if (start == 1) {
        for (auto& held : m_held)
            delete held.second;
        m_held.clear();
    }
    m_expectId = start;
    discardHeldBelow(m_expectId);
    updateGapTimer();
}

void WebSocketJobSequenceHelper::updateGapTimer()
{
    // A running timer is left alone, so further early jobs cannot prolong the wait.
    if (m_held.empty())
        m_gapTimer.stop();
    else if (!m_gapTimer.isActive())
        m_gapTimer.start();
}

} // namespace VX
