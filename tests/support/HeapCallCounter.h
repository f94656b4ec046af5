#pragma once

#include <cstddef>

namespace gravlok_test
{

// Counts the current thread's calls into the C heap (malloc, calloc, realloc, the aligned
// allocations and free) while an instance is alive. operator new ends up there too, and so do
// the allocations of JUCE's buffers and of third-party libraries such as FFT packages.
//
// The test executable that links HeapCallCounter.cpp routes the whole process's C heap through
// it (glibc only; under AddressSanitizer it counts through the sanitizer's allocator hooks); other
// threads and code outside a counting scope are not affected.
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
