#pragma once

#include <QString>

namespace VX {

// Sequence header of an envelope.
struct WebSocketJobHeader {
    int sequenceId = 0;
    int channel = 0;
};

// One received push envelope: {"msgid", "uid", "seq", "channel", "msgdata"}.
class WebSocketJob {
public:
    virtual ~WebSocketJob() = default;

    // Null for an empty text.
    static WebSocketJob* create(const QString& text);

    void parse(const QString& text);

    int msgId() const { return m_msgId; }
    int sequenceId() const { return m_header.sequenceId; }
    int channel() const { return m_header.channel; }
    QString msgData() const { return m_msgData; }
    bool isDispatchable() const { return m_dispatchable; }
    void setDispatchable(bool dispatchable) { m_dispatchable = dispatchable; }
    bool isIncomplete() const { return m_incomplete; }
    bool isReliable() const { return m_header.channel == 2 || m_header.channel == 3; }

    // Acknowledges, filters, orders and dispatches the job. Consumes it: afterwards the
    // job has been dispatched (and deleted), is held for later, or has been deleted.
    void doJob();

    // First accepted sequence number per channel (0..3); 1 at start.
    static int startSequence(int channel);

private:
    void applyStartSequence();

    int m_msgId = -1;
    WebSocketJobHeader m_header;
    QString m_msgData;
    bool m_dispatchable = true;
    bool m_incomplete = false;
};

} // namespace VX
