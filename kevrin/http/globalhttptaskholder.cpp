/*
 * Passes reply links from the threads that post requests to the one that runs them, with a mutex
 * around each access to the deque.
 */
#include "kevrin/http/globalhttptaskholder.h"

namespace VX {

GlobalHttpTaskHolder* GlobalHttpTaskHolder::instance()
{
    static GlobalHttpTaskHolder holder;
    return &holder;
}

void GlobalHttpTaskHolder::addTask(HttpReply* reply)
{
    if (!reply)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tasks.push_back(reply->link());
}

bool GlobalHttpTaskHolder::isEmpty() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tasks.empty();
}

std::shared_ptr<HttpReplyLink> GlobalHttpTaskHolder::takeFirst()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Tested under the same lock as the pop, because an earlier isEmpty() answer may be out of
    // date by now.
    if (m_tasks.empty())
        return nullptr;
    std::shared_ptr<HttpReplyLink> task = std::move(m_tasks.front());
    m_tasks.pop_front();
    return task;
}

} // namespace VX
