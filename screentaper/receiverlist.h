#pragma once

// The receivers of a grabber or a capture: not owned, each at most once, called
// under the list's lock so that adding or removing waits for a delivery.

#include <algorithm>
#include <mutex>
#include <vector>

namespace MediaFileRecorder {

template <typename Receiver>
class ReceiverList {
public:
    // 0, or -1 for null or a receiver already in the list.
    int Add(Receiver* receiver)
    {
        if (!receiver)
            return -1;
        std::lock_guard<std::mutex> guard(lock_);
        if (std::find(receivers_.begin(), receivers_.end(), receiver) != receivers_.end())
            return -1;
        receivers_.push_back(receiver);
        return 0;
    }

    // 0, or -1 when it is not in the list.
    int Remove(Receiver* receiver)
    {
        std::lock_guard<std::mutex> guard(lock_);
        const auto it = std::find(receivers_.begin(), receivers_.end(), receiver);
        if (it == receivers_.end())
            return -1;
        receivers_.erase(it);
        return 0;
    }

    template <typename Call>
    void ForEach(Call call)
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (Receiver* receiver : receivers_)
            call(receiver);
    }

private:
    std::mutex lock_;
    std::vector<Receiver*> receivers_;
};

} // namespace MediaFileRecorder
