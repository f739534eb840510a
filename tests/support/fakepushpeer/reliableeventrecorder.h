/*
 * Turns the library's callbacks into short texts such as "connect:0" and keeps them in order, with
 * the thread each came from. Most callbacks go straight to note, which stores the event and then
 * runs the hook; messages and heartbeat requests store their details first. One mutex guards all
 * the state, and readers get copies, so a result stays valid while the worker goes on recording.
 */
#pragma once

// Records what the reliable library reports through IReliableEvent; safe to
// read from the test thread while the library's worker writes.

#include "reliable.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>
#include <mutex>

namespace VX::Test {

class ReliableEventRecorder : public IReliableEvent {
public:
    void on_connect(int result) override { note(QStringLiteral("connect:%1").arg(result)); }
    void on_disconnect() override { note(QStringLiteral("disconnect")); }
    void on_reconnect(int code) override { note(QStringLiteral("reconnect:%1").arg(code)); }
    void on_error(int code) override { note(QStringLiteral("error:%1").arg(code)); }
    void on_message(unsigned short msgid, const char* data, unsigned int len) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_messages.append(qMakePair(msgid, QByteArray(data, int(len))));
            // Reads the byte just past the payload, so the caller's buffer must hold len + 1
            // bytes. One missing terminator keeps the flag false from then on.
            m_terminated = m_terminated && data[len] == '\0';
        }
        // Outside the lock, since note takes the same non-recursive mutex. The payload is stored
        // by now, so a hook that sees the event can already fetch the message.
        note(QStringLiteral("message:%1").arg(msgid));
    }
    // Notes no event, so the hook does not run for it. Each request is kept as the buffer size and
    // whether the buffer arrived empty with a zero length.
    void get_heartbeat(char* buf, int size, unsigned short* len) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_heartbeatAsks.append(qMakePair(size, bool(buf[0] == '\0' && *len == 0)));
        // Cut to the buffer, with no terminator added: "hello" with size 3 gives "hel" and a
        // length of 3.
        const QByteArray text = m_heartbeatText.left(size);
        memcpy(buf, text.constData(), size_t(text.size()));
        *len = static_cast<unsigned short>(text.size());
    }

    void setHeartbeatText(const QByteArray& text)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_heartbeatText = text;
    }
    // Runs after every recorded callback, on the thread that raised it.
    void setHook(std::function<void(const QString&)> hook)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hook = std::move(hook);
    }

    QStringList events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    // Compares whole texts, so "connect:0" does not count "reconnect:0".
    int count(const QString& event) const { return events().count(event); }
    QList<QPair<quint16, QByteArray>> messages() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }
    int messageCount() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages.size();
    }
    bool allTerminated() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_terminated;
    }
    // Thread each event came from, in event order.
    QList<QThread*> threads() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads;
    }
    QList<QPair<int, bool>> heartbeatAsks() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_heartbeatAsks;
    }
    // The heartbeat text, the hook and the terminator flag survive a clear.
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.clear();
        m_messages.clear();
        m_threads.clear();
        m_heartbeatAsks.clear();
    }

private:
    void note(const QString& event)
    {
        std::function<void(const QString&)> hook;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.append(event);
            m_threads.append(QThread::currentThread());
            // Copied under the lock and called after it, so a hook may use the readers, or even
            // replace itself, without a deadlock.
            hook = m_hook;
        }
        if (hook)
            hook(event);
    }

    mutable std::mutex m_mutex;
    QStringList m_events;
    QList<QThread*> m_threads;
    QList<QPair<quint16, QByteArray>> m_messages;
    QList<QPair<int, bool>> m_heartbeatAsks;
    QByteArray m_heartbeatText;
    bool m_terminated = true;
    std::function<void(const QString&)> m_hook;
};

} // namespace VX::Test
