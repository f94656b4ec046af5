#include "processor/ProcessorReadings.h"

#include <cmath>

namespace amp_ui
{

namespace
{
constexpr double nanosecondsPerSecond = 1.0e9;

// The window only ever lowers a peak to 0, so the loop ends at its first or second try.
void raiseTo (std::atomic<float>& peak, float value) noexcept
{
    auto current = peak.load (std::memory_order_relaxed);

    while (value > current && ! peak.compare_exchange_weak (current, value, std::memory_order_relaxed))
    {
    }
}

int64_t toNanoseconds (double seconds) noexcept
{
    return static_cast<int64_t> (std::llround (seconds * nanosecondsPerSecond));
}
} // namespace

double ProcessorReadings::Snapshot::load() const noexcept
{
    return audioSeconds > 0.0 ? busySeconds / audioSeconds : 0.0;
}

void ProcessorReadings::publish (const Block& block) noexcept
{
    raiseTo (inputPeak, block.inputPeak);
    raiseTo (outputPeak, block.outputPeak);

    if (block.inputPeak > 1.0f)
        inputClipped.store (true, std::memory_order_relaxed);

    if (block.outputPeak > 1.0f)
        outputClipped.store (true, std::memory_order_relaxed);

    latestSagDb.store (block.sagDb, std::memory_order_relaxed);
    busyNanoseconds.fetch_add (toNanoseconds (block.busySeconds), std::memory_order_relaxed);
    audioNanoseconds.fetch_add (toNanoseconds (block.audioSeconds), std::memory_order_relaxed);
}

ProcessorReadings::Snapshot ProcessorReadings::take() noexcept
{
    Snapshot snapshot;
    snapshot.inputPeak = inputPeak.exchange (0.0f, std::memory_order_relaxed);
    snapshot.outputPeak = outputPeak.exchange (0.0f, std::memory_order_relaxed);
    snapshot.inputClipped = inputClipped.load (std::memory_order_relaxed);
    snapshot.outputClipped = outputClipped.load (std::memory_order_relaxed);
    snapshot.sagDb = latestSagDb.load (std::memory_order_relaxed);
    snapshot.busySeconds = static_cast<double> (busyNanoseconds.exchange (0, std::memory_order_relaxed)) / nanosecondsPerSecond;
    snapshot.audioSeconds = static_cast<double> (audioNanoseconds.exchange (0, std::memory_order_relaxed)) / nanosecondsPerSecond;
    return snapshot;
}

void ProcessorReadings::clearInputClip() noexcept
{
    inputClipped.store (false, std::memory_order_relaxed);
}

void ProcessorReadings::clearOutputClip() noexcept
{
    outputClipped.store (false, std::memory_order_relaxed);
}

float ProcessorReadings::sagDb() const noexcept
{
    return latestSagDb.load (std::memory_order_relaxed);
}

} // namespace amp_ui
