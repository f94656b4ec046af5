/*
 * Gathers measurements block by block on one thread and hands them to another through separate
 * atomics. publish folds a block in, raising peaks and adding times, while take drains those two
 * and only reads the clip flags and the sag. As each field moves separately, a take that overlaps
 * a publish may get part of that block, and the next take the rest.
 */
#include "processor/ProcessorReadings.h"

#include <cmath>

namespace amp_ui
{

namespace
{
constexpr double nanosecondsPerSecond = 1.0e9;

// Whole nanoseconds let the sums be integer atomics: 0.0000015 s becomes 1500.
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
    inputPeak.raise (block.inputPeak);
    outputPeak.raise (block.outputPeak);

    if (block.inputPeak > 1.0f)
        inputClipped.store (true);

    if (block.outputPeak > 1.0f)
        outputClipped.store (true);

    latestSagDb.store (block.sagDb);
    busyNanoseconds.fetch_add (toNanoseconds (block.busySeconds), std::memory_order_relaxed);
    audioNanoseconds.fetch_add (toNanoseconds (block.audioSeconds), std::memory_order_relaxed);
}

ProcessorReadings::Snapshot ProcessorReadings::take() noexcept
{
    Snapshot snapshot;
    snapshot.inputPeak = inputPeak.take();
    snapshot.outputPeak = outputPeak.take();
    snapshot.inputClipped = inputClipped.load();
    snapshot.outputClipped = outputClipped.load();
    snapshot.sagDb = latestSagDb.load();
    // The exchange reads and zeroes in one step; a load followed by a store would lose time added
    // between them.
    snapshot.busySeconds = static_cast<double> (busyNanoseconds.exchange (0, std::memory_order_relaxed)) / nanosecondsPerSecond;
    snapshot.audioSeconds = static_cast<double> (audioNanoseconds.exchange (0, std::memory_order_relaxed)) / nanosecondsPerSecond;
    return snapshot;
}

void ProcessorReadings::clearInputClip() noexcept
{
    inputClipped.store (false);
}

void ProcessorReadings::clearOutputClip() noexcept
{
    outputClipped.store (false);
}

float ProcessorReadings::sagDb() const noexcept
{
    return latestSagDb.load();
}

} // namespace amp_ui
