/*
 * Acknowledges the jobs of channels 2 and 3 and clears the dispatchable flag of those already seen
 * or numbered below the start; other channels pass untouched. It deletes no job: the caller acts
 * on the flag. A set of seen numbers per channel serves as the memory and is pruned when a login
 * response brings a new start number.
 */
#include "kevrin/websocket/job/websocketjobreliablehelper.h"

#include "base/logfront.h"
#include "kevrin/settings/userconfig.h"
#include "kevrin/websocket/globalwebsocketmanager.h"
#include "kevrin/websocket/job/websocketjob.h"
#include "kevrin/websocket/websocketmsg.h"

namespace VX {

WebSocketJobReliableHelper* WebSocketJobReliableHelper::instance()
{
    static WebSocketJobReliableHelper helper;
    return &helper;
}

void WebSocketJobReliableHelper::setAckSender(AckSender sender)
{
    m_ackSender = std::move(sender);
}

size_t WebSocketJobReliableHelper::seenCount(int channel) const
{
    const auto it = m_seen.find(channel);
    return it == m_seen.end() ? 0 : it->second.size();
}

bool WebSocketJobReliableHelper::hasSeen(int channel, int seq) const
{
    const auto it = m_seen.find(channel);
    return it != m_seen.end() && it->second.count(seq) > 0;
}

void WebSocketJobReliableHelper::doJobReliable(WebSocketJob* job)
{
    if (!job || !job->isReliable())
        return;
    // Sent before the checks, so repeats and outdated jobs are acknowledged too.
    sendAck(job);
    const int channel = job->channel();
    const int startId = WebSocketJob::startSequence(channel);
    if (job->sequenceId() < startId) {
        job->setDispatchable(false);
        VXLOG_INFO("Job Set Dispatchable For StartSeqId", startId);
        return;
    }
    auto it = m_seen.find(channel);
    if (it == m_seen.end()) {
        m_seen[channel].insert(job->sequenceId());
        return;
    }
    std::set<int>& seen = it->second;
    if (!seen.insert(job->sequenceId()).second) {
        job->setDispatchable(false);
        VXLOG_INFO("Job Set Dispatchable For History ", job->sequenceId());
    }
    // The insert that makes 1024 numbers drops the lowest, so 1023 stay.
    if (seen.size() >= kSeenLimit)
        seen.erase(seen.begin());
}

void WebSocketJobReliableHelper::sendAck(WebSocketJob* job)
{
    UserConfig* cfg = UserConfig::GetInstance();
    if (!cfg || !job)
        return;
    const QByteArray body = WebSocketMsg::ackBody(cfg->GetUid(), job->channel(), job->sequenceId());
    if (m_ackSender)
        m_ackSender(WS_MSG_ACK, body);
    else
        GlobalWebSocketManager::instance()->sendMessage(WS_MSG_ACK, body);
}

void WebSocketJobReliableHelper::resetStartSeq(int start)
{
    if (m_seen.empty())
        return;
    // Numbering begins again at 1, and the old entries would make new jobs look like repeats.
    if (start == 1) {
        m_seen.clear();
        return;
    }
    auto it = m_seen.find(3);
    if (it == m_seen.end())
        return;
    std::set<int>& seen = it->second;
    // With a start of 40, {38, 39, 40, 41} becomes {40, 41}; lower numbers are refused by the
    // start check anyway.
    seen.erase(seen.begin(), seen.lower_bound(start));
}

} // namespace VX
