#pragma once

#include "kevrin/http/httpreply.h"

#include <QObject>

#include <deque>
#include <memory>
#include <mutex>

namespace VX {

// Replies waiting for the HTTP worker thread, first in, first out. Holds the replies'
// links, not the replies, so a reply deleted while it waits is simply skipped.
class GlobalHttpTaskHolder : public QObject {
    Q_OBJECT
public:
    static GlobalHttpTaskHolder* instance();

    void addTask(HttpReply* reply);
    bool isEmpty() const;
    // The oldest entry, or null when the queue is empty.
    std::shared_ptr<HttpReplyLink> takeFirst();

private:
    GlobalHttpTaskHolder() = default;

    mutable std::mutex m_mutex;
    std::deque<std::shared_ptr<HttpReplyLink>> m_tasks;
};

} // namespace VX
