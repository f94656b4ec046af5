#pragma once

#include <cstddef>

namespace gravlok_test
{

// Counts the current thread's calls into the C heap (malloc, calloc, realloc, the aligned
// allocations and free) while an instance is alive. JUCE's buffers and third-party libraries
// such as FFT packages allocate there, out of sight of a counter of operator new.
//
// The test executable that links HeapCallCounter.cpp routes the whole process's C heap through
// it (glibc only); other threads and code outside a counting scope are not affected.
class ScopedHeapCallCounter
{
public:
    ScopedHeapCallCounter();
    ~ScopedHeapCallCounter();

    ScopedHeapCallCounter (const ScopedHeapCallCounter&) = delete;
    ScopedHeapCallCounter& operator= (const ScopedHeapCallCounter&) = delete;

    std::size_t calls() const;

private:
    std::size_t countAtStart;
    bool wasCounting;
};

} // namespace gravlok_test
