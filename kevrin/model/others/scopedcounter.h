#pragma once

namespace VX {

// Raises a counter for the lifetime of the guard.
class ScopedCounter {
public:
    explicit ScopedCounter(int& counter) : m_counter(counter) { ++m_counter; }
    ~ScopedCounter() { --m_counter; }
    ScopedCounter(const ScopedCounter&) = delete;
    ScopedCounter& operator=(const ScopedCounter&) = delete;

private:
    int& m_counter;
};

} // namespace VX
