/*
 * Parses a push envelope into a job and runs it through the filters that decide its fate. A login
 * response first rewrites the shared table of start numbers and resets both helpers. The reliable
 * helper then acknowledges the job and may clear its dispatchable flag, the sequence helper may
 * hold it, and whatever is left is dispatched or deleted.
 */
#include "kevrin/websocket/job/websocketjob.h"

#include "base/logfront.h"
#include "kevrin/http/jsonvalueread.h"
#include "kevrin/websocket/job/websocketjobreliablehelper.h"
#include "kevrin/websocket/job/websocketjobsequencehelper.h"
#include "kevrin/websocket/websocketjobdispatcher.h"
#include "kevrin/websocket/websocketmsg.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace VX {

namespace {

constexpr int kChannelCount = 4;

int* startSequenceTable()
{
    static int table[kChannelCount] = {1, 1, 1, 1};
    return table;
}

} // namespace

int WebSocketJob::startSequence(int channel)
{
    if (channel < 0 || channel >= kChannelCount)
        return 1;
    return startSequenceTable()[channel];
}

WebSocketJob* WebSocketJob::create(const QString& text)
{
    if (text.isEmpty())
        return nullptr;
    auto* job = new WebSocketJob;
    job->parse(text);
    return job;
}

void WebSocketJob::parse(const QString& text)
{
    // Text that is no JSON object gives an empty object: the id stays -1 and the job counts as
    // incomplete.
    const QJsonObject obj = QJsonDocument::fromJson(text.toUtf8()).object();
    const auto msgid = obj.constFind(QStringLiteral("msgid"));
    if (msgid != obj.constEnd())
        m_msgId = jsonInt(*msgid);
    if (!obj.contains(QStringLiteral("uid")))
        m_incomplete = true;
    const auto seq = obj.constFind(QStringLiteral("seq"));
    if (seq != obj.constEnd())
        m_header.sequenceId = jsonInt(*seq);
    else
        m_incomplete = true;
    const auto channel = obj.constFind(QStringLiteral("channel"));
    if (channel != obj.constEnd())
        m_header.channel = jsonInt(*channel);
    else
        m_incomplete = true;
    const auto data = obj.constFind(QStringLiteral("msgdata"));
    if (data != obj.constEnd())
        m_msgData = jsonString(*data);
    else
        m_incomplete = true;
}

void WebSocketJob::applyStartSequence()
{
    const QJsonObject obj = QJsonDocument::fromJson(m_msgData.toUtf8()).object();
    const auto it = obj.constFind(QStringLiteral("start_seq"));
    if (it == obj.constEnd())
        return;
    const int start = jsonInt(*it);
    if (start < 1) {
        VXLOG_WARNING("start_seq refused", start);
        return;
    }
    int* table = startSequenceTable();
    // 1 restarts the numbering of all channels; 40 moves channel 3 alone and gives {1, 1, 1, 40}.
    if (start == 1) {
        for (int i = 0; i < kChannelCount; ++i)
            table[i] = 1;
    } else {
        table[3] = start;
    }
    WebSocketJobReliableHelper::instance()->resetStartSeq(start);
    WebSocketJobSequenceHelper::instance()->resetStartSeq(start);
}

void WebSocketJob::doJob()
{
    // Comes before the filters, so that the login response is itself judged by the new start
    // numbers.
    if (m_msgId == WS_MSG_LOGIN_RESPONSE)
        applyStartSequence();
    WebSocketJobReliableHelper::instance()->doJobReliable(this);
    WebSocketJobSequenceHelper* sequence = WebSocketJobSequenceHelper::instance();
    // Kept in a local because dispatchJob() deletes this object before the channel is tested. Held
    // successors are released after that dispatch, so they follow the job that filled the gap.
    const int channel = sequence->doSequence(this);
    if (m_dispatchable) {
        VXLOG_INFO("Web Socket Job SeqId", m_header.sequenceId, m_header.channel);
        WebSocketJobDispatcher::instance()->dispatchJob(this); // deletes this
        if (channel == 3)
            sequence->releaseHeld();
        return;
    }
    // A repeat of a held number is not the held object itself, so it is deleted here.
    if (!sequence->holds(this))
        delete this;
}

} // namespace VX
