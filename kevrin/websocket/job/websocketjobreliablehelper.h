#pragma once

#include <QByteArray>

#include <functional>
#include <map>
#include <set>

namespace VX {

class WebSocketJob;

// Acknowledges reliable jobs and drops repeats and jobs older than the start sequence.
// GUI thread only.
class WebSocketJobReliableHelper {
public:
    using AckSender = std::function<int(int msgid, const QByteArray& body)>;

    static WebSocketJobReliableHelper* instance();

    void doJobReliable(WebSocketJob* job);
    void sendAck(WebSocketJob* job);
    void resetStartSeq(int start);

    // Where acknowledgements go; the push channel manager unless replaced.
    void setAckSender(AckSender sender);
    // Numbers remembered per channel before the lowest are let go.
    static constexpr size_t kSeenLimit = 1024;
    size_t seenCount(int channel) const;
    bool hasSeen(int channel, int seq) const;

private:
    WebSocketJobReliableHelper() = default;

    // Ordered, so trimming lets go of the oldest numbers.
    std::map<int, std::set<int>> m_seen;
    AckSender m_ackSender;
};

} // namespace VX
