#include "tests/support/LockCounter.h"

#include <atomic>

#include <dlfcn.h>
#include <pthread.h>

// The executable's own definitions of the two lock functions take precedence over libc's, so
// every lock in the process passes through here on its way to the real function.
namespace
{
thread_local bool counting = false;
thread_local std::size_t lockCount = 0;

using LockFunction = int (*) (pthread_mutex_t*);

// Looked up on first use, without a guarded static: locks may be taken before main() runs.
LockFunction realFunction (std::atomic<LockFunction>& cache, const char* name)
{
    auto function = cache.load (std::memory_order_relaxed);
    if (function == nullptr)
    {
        function = reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, name));
        cache.store (function, std::memory_order_relaxed);
    }
    return function;
}

std::atomic<LockFunction> realLock { nullptr };
std::atomic<LockFunction> realTryLock { nullptr };
} // namespace

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    if (counting)
        ++lockCount;

    return realFunction (realLock, "pthread_mutex_lock") (mutex);
}

extern "C" int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    if (counting)
        ++lockCount;

    return realFunction (realTryLock, "pthread_mutex_trylock") (mutex);
}

namespace gravlok_test
{
ScopedLockCounter::ScopedLockCounter()
    : countAtStart (lockCount),
      wasCounting (counting)
{
    counting = true;
}

ScopedLockCounter::~ScopedLockCounter()
{
    counting = wasCounting;
}

std::size_t ScopedLockCounter::locks() const
{
    return lockCount - countAtStart;
}
} // namespace gravlok_test
