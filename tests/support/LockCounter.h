#pragma once

#include <cstddef>

namespace gravlok_test
{

// Counts the mutex locks (pthread_mutex_lock and pthread_mutex_trylock, which std::mutex and
// juce::CriticalSection use) taken by the current thread while an instance is alive.
class ScopedLockCounter
{
public:
    ScopedLockCounter();
    ~ScopedLockCounter();

    ScopedLockCounter (const ScopedLockCounter&) = delete;
    ScopedLockCounter& operator= (const ScopedLockCounter&) = delete;

    std::size_t locks() const;

private:
    std::size_t countAtStart;
    bool wasCounting;
};

} // namespace gravlok_test
