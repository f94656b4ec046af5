#pragma once

#include <atomic>

namespace amp_dsp
{

// The highest value written since the reader last took it: a meter's peak. Writers (the audio
// thread) raise the maximum; the reader (the window) takes it and leaves the floor in its place,
// so no peak between two looks is missed and none is shown twice.
//
// Relaxed throughout: the peak is a number on its own, published with nothing else that a reader
// relies on. The compare-and-swap loop ends at its first or second try, since the reader only
// ever lowers the value to the floor.
template <typename Value>
class PeakAccumulator
{
public:
    static_assert (std::atomic<Value>::is_always_lock_free, "the audio thread raises it");

    constexpr explicit PeakAccumulator (Value floorValue = Value {}) noexcept
        : floor (floorValue),
          peak (floorValue)
    {
    }

    void raise (Value candidate) noexcept
    {
        auto current = peak.load (std::memory_order_relaxed);

        while (candidate > current && ! peak.compare_exchange_weak (current, candidate, std::memory_order_relaxed))
        {
        }
    }

    Value take() noexcept { return peak.exchange (floor, std::memory_order_relaxed); }

private:
    Value floor;
    std::atomic<Value> peak;
};

} // namespace amp_dsp
