#pragma once

#include <QMutex>
#include <QRecursiveMutex>

#include <atomic>

// The one lock behind every PSingleton; recursive so that an instance's constructor
// may itself reach another single instance.
QRecursiveMutex& pSingletonLock();

// Process-wide single instance of T, made on first use and kept until the process ends.
// T makes its constructor private and befriends PSingleton<T>.
template <typename T>
class PSingleton {
public:
    static T* getInstance()
    {
        T* instance = s_instance.load(std::memory_order_acquire);
        if (!instance) {
            QMutexLocker locker(&pSingletonLock());
            instance = s_instance.load(std::memory_order_relaxed);
            if (!instance) {
                instance = new T;
                s_instance.store(instance, std::memory_order_release);
            }
        }
        return instance;
    }

protected:
    PSingleton() = default;
    ~PSingleton() = default;
    PSingleton(const PSingleton&) = delete;
    PSingleton& operator=(const PSingleton&) = delete;

private:
    static inline std::atomic<T*> s_instance{nullptr};
};
