/*
 * Routes operator new and delete through malloc and free so that a test can count one thread's
 * allocations. Both allocation helpers raise a thread-local count while that thread's flag is set.
 * A counter object sets the flag, remembers the count it started from and reports the difference;
 * frees are not counted.
 */
#include "tests/support/AllocationCounter.h"

#include <cstdlib>
#include <new>

// Replacing the global allocation functions counts every allocation of the process, JUCE's and
// the standard library's included. Only the counting thread's allocations are recorded.
namespace
{
thread_local bool counting = false;
thread_local std::size_t allocationCount = 0;

void* allocate (std::size_t size)
{
    if (counting)
        ++allocationCount;

    // malloc (0) may return null, which would pass for a failure here, so an empty request takes
    // one byte.
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (counting)
        ++allocationCount;

    const auto align = static_cast<std::size_t> (alignment);
    // Rounds up to a multiple of the alignment, as aligned_alloc expects: 100 bytes at 64 give 163
    // / 64 * 64 = 128.
    const auto rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;

    if (auto* p = std::aligned_alloc (align, rounded))
        return p;

    throw std::bad_alloc();
}
} // namespace

namespace gravlok_test
{
ScopedAllocationCounter::ScopedAllocationCounter()
    : countAtStart (allocationCount), wasCounting (counting)
{
    counting = true;
}

// Restoring the earlier flag instead of clearing it lets an outer counter go on counting after a
// nested one ends.
ScopedAllocationCounter::~ScopedAllocationCounter() { counting = wasCounting; }

std::size_t ScopedAllocationCounter::allocations() const { return allocationCount - countAtStart; }
} // namespace gravlok_test

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // An exception leaving a noexcept function would terminate the process, so failure becomes
    // null.
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }

void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
