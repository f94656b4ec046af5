#pragma once

#include <cstddef>

namespace gravlok_test
{

// Counts the heap allocations made by the current thread while an instance is alive.
// Other threads (JUCE's loaders, the cabinet worker) are not counted, so a test can watch the
// audio-thread calls it makes while background work goes on.
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

    std::size_t allocations() const;

private:
    std::size_t countAtStart;
    bool wasCounting;
};

} // namespace gravlok_test
