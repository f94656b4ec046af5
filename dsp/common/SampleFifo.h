#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

namespace amp_dsp
{

// A single-producer single-consumer queue of samples, its storage allocated once at
// construction: the audio thread pushes, one other thread pops. Neither side waits or allocates;
// when the consumer falls behind, what does not fit is not written and push says how much went in.
//
// Positions only grow (wrapping as unsigned numbers) and each is written by one side alone. The
// producer stores its position with release after writing the samples, and the consumer loads it
// with acquire before reading them; the consumer stores its position with release after reading,
// and the producer loads it with acquire before writing over those places.
class SampleFifo
{
public:
    // Room for at least `minimumCapacity` samples (rounded up to a power of two).
    explicit SampleFifo (size_t minimumCapacity)
        : samples (roundUpToPowerOfTwo (minimumCapacity), 0.0f),
          mask (samples.size() - 1)
    {
    }

    SampleFifo (const SampleFifo&) = delete;
    SampleFifo& operator= (const SampleFifo&) = delete;

    size_t capacity() const noexcept { return samples.size(); }

    // Producer. Asks `write (destination, first, count)` to fill `count` places with the samples
    // `first` to `first + count` of what is pushed (called once, or twice where the storage wraps);
    // returns how many of `count` fit.
    template <typename Write>
    size_t push (size_t count, Write&& write) noexcept
    {
        const auto writePos = writePosition.load (std::memory_order_relaxed);
        const auto free = capacity() - (writePos - readPosition.load (std::memory_order_acquire));
        const auto toWrite = std::min (count, free);

        forEachRun (writePos, toWrite,
                    [&] (size_t index, size_t first, size_t run) { write (samples.data() + index, first, run); });
        writePosition.store (writePos + toWrite, std::memory_order_release);
        return toWrite;
    }

    // Consumer. Hands everything pushed so far to `read (samples, count)`, once or twice, in order;
    // returns how many samples it handed over.
    template <typename Read>
    size_t popAll (Read&& read)
    {
        const auto readPos = readPosition.load (std::memory_order_relaxed);
        const auto ready = writePosition.load (std::memory_order_acquire) - readPos;

        forEachRun (readPos, ready,
                    [&] (size_t index, size_t, size_t run) { read (static_cast<const float*> (samples.data() + index), run); });
        readPosition.store (readPos + ready, std::memory_order_release);
        return ready;
    }

    // Consumer: drops everything pushed so far.
    void discardAll() noexcept { readPosition.store (writePosition.load (std::memory_order_acquire), std::memory_order_release); }

    // Either side; at once out of date.
    size_t numReady() const noexcept
    {
        return writePosition.load (std::memory_order_acquire) - readPosition.load (std::memory_order_acquire);
    }

private:
    static size_t roundUpToPowerOfTwo (size_t value)
    {
        size_t power = 1;
        while (power < value)
            power <<= 1;
        return power;
    }

    // The places from `position` on, split where the storage wraps.
    template <typename Run>
    void forEachRun (size_t position, size_t count, Run&& run) const
    {
        const auto start = position & mask;
        const auto firstRun = std::min (count, capacity() - start);

        if (firstRun > 0)
            run (start, size_t { 0 }, firstRun);

        if (count > firstRun)
            run (size_t { 0 }, firstRun, count - firstRun);
    }

    std::vector<float> samples;
    size_t mask;
    alignas (64) std::atomic<size_t> writePosition { 0 };
    alignas (64) std::atomic<size_t> readPosition { 0 };
};

} // namespace amp_dsp
