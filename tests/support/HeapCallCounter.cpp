#include "tests/support/HeapCallCounter.h"

#include <cerrno>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define GRAVLOK_HEAP_OF_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GRAVLOK_HEAP_OF_ADDRESS_SANITIZER 1
#endif
#endif

#if GRAVLOK_HEAP_OF_ADDRESS_SANITIZER
// Under AddressSanitizer the heap is the sanitizer's, operator new included (it does not go
// through malloc): its hooks see every allocation and free.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*onAllocation) (const volatile void*, std::size_t),
                                                          void (*onFree) (const volatile void*));
#else
// glibc's own entry points, which the replacements below forward to.
extern "C"
{
    void* __libc_malloc (std::size_t size);
    void* __libc_calloc (std::size_t count, std::size_t size);
    void* __libc_realloc (void* pointer, std::size_t size);
    void* __libc_memalign (std::size_t alignment, std::size_t size);
    void __libc_free (void* pointer);
}
#endif

namespace
{
// Volatile because the compiler takes malloc and free for its own built-ins, which touch no
// variable of the program: with link-time optimisation it would otherwise drop the flag's stores
// around them and fold the count, and every counter would read zero.
thread_local volatile bool counting = false;
thread_local volatile std::size_t heapCalls = 0;

void noteCall()
{
    if (counting)
        heapCalls = heapCalls + 1;
}
} // namespace

namespace gravlok_test
{
ScopedHeapCallCounter::ScopedHeapCallCounter()
    : countAtStart (heapCalls),
      wasCounting (counting)
{
    counting = true;
}

ScopedHeapCallCounter::~ScopedHeapCallCounter()
{
    counting = wasCounting;
}

std::size_t ScopedHeapCallCounter::calls() const
{
    return heapCalls - countAtStart;
}
} // namespace gravlok_test

#if GRAVLOK_HEAP_OF_ADDRESS_SANITIZER
namespace
{
void noteAllocation (const volatile void*, std::size_t)
{
    noteCall();
}

void noteFree (const volatile void*)
{
    noteCall();
}

[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (noteAllocation, noteFree);
} // namespace
#else
extern "C"
{
    void* malloc (std::size_t size)
    {
        noteCall();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        noteCall();
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, std::size_t size)
    {
        noteCall();
        return __libc_realloc (pointer, size);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        noteCall();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        noteCall();
        return __libc_memalign (alignment, size);
    }

    void* valloc (std::size_t size)
    {
        noteCall();
        return __libc_memalign ((std::size_t) sysconf (_SC_PAGESIZE), size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        noteCall();

        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;

        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : ENOMEM;
    }

    void free (void* pointer)
    {
        if (pointer != nullptr)
            noteCall();

        __libc_free (pointer);
    }
}
#endif
