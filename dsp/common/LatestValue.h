#pragma once

#include <atomic>
#include <type_traits>

namespace amp_dsp
{

// The latest value one thread wrote, for any thread to read: a reading for display, a choice the
// audio thread follows. A small value is stored whole, so a reader never sees half of one write
// and half of the next (two atomics written one after the other would allow that).
//
// The write releases and the read acquires: whatever the writer set up before storing a value is
// visible to the reader that loads it. Nothing waits; a reader may see a value a write later.
template <typename Value>
class LatestValue
{
public:
    static_assert (std::is_trivially_copyable_v<Value>);
    static_assert (std::atomic<Value>::is_always_lock_free, "the audio thread may read or write it");

    constexpr LatestValue() noexcept = default;
    constexpr explicit LatestValue (Value initial) noexcept
        : value (initial)
    {
    }

    void store (Value newValue) noexcept { value.store (newValue, std::memory_order_release); }
    Value load() const noexcept { return value.load (std::memory_order_acquire); }
    // Takes the value, leaving `replacement` in its place: one reader consumes what was written.
    Value exchange (Value replacement) noexcept { return value.exchange (replacement, std::memory_order_acq_rel); }

private:
    std::atomic<Value> value {};
};

} // namespace amp_dsp
