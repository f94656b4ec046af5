/*
 * Checks how a KorvaxAmpProcessor carries out parameter changes: a stock cabinet choice must reach
 * the IR loader, and an oversampling choice must reach the latency reported to the host. Changes
 * arrive either through the value tree on the test's own thread or by a direct parameterChanged
 * call from a second thread. Expected latencies come from a separate reference oversampler, and
 * results that arrive later are awaited by pumping the message loop. That pumping means the tests
 * have to run on the message thread.
 */
#include "processor/KorvaxAmpProcessor.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/support/HeapCallCounter.h"
#include "tests/support/LockCounter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using Slot = amp_dsp::DualIRLoader::Slot;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 128;

// The stage count is an exponent, so 2 stages mean 4x. The final false leaves the latency
// fractional, which is why it is rounded here to the whole number of samples a host can be told.
int roundedLatency (juce::dsp::Oversampling<float>::FilterType type, size_t stages)
{
    juce::dsp::Oversampling<float> reference (2, stages, type, true, false);
    reference.initProcessing (blockSize);
    return static_cast<int> (std::lround (reference.getLatencyInSamples()));
}

// Pumps the message loop until the condition holds; false after a bound that only keeps a broken
// processor from hanging the suite.
template <typename Condition>
bool messageLoopUntil (Condition&& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);

    // The condition is tested before any pumping, so one that already holds returns true without
    // dispatching a message.
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

// Runs one silent block, which gives the processor the chance to adopt settings changed since the
// last one.
void processOneBlock (juce::AudioProcessor& processor)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}
} // namespace

TEST (ParameterEvents, StockCabinetChosenOnTheMessageThreadIsSelectedAtOnceEvenWithAudioStopped)
{
    KorvaxAmpProcessor processor;
    ASSERT_EQ (processor.getIRLoader().getIRDisplayName (Slot::A), "4x12 Closed Heavy");

    // The name is read straight after the change, with no wait in this test, so a selection
    // deferred to a later turn would fail here.
    gravlok_test::setParameter (processor.apvts, "ir_a_stock", 1.0f);
    EXPECT_EQ (processor.getIRLoader().getIRDisplayName (Slot::A), "1x12 Open Alnico");

    gravlok_test::setParameter (processor.apvts, "ir_b_stock", 0.0f);
    EXPECT_EQ (processor.getIRLoader().getIRDisplayName (Slot::B), "1x12 Open Ceramic");
}

TEST (ParameterEvents, ReportedLatencyFollowsAnOversamplingChangeWithinOneMessageLoopTurn)
{
    using FilterType = juce::dsp::Oversampling<float>::FilterType;
    const auto iir4x = roundedLatency (FilterType::filterHalfBandPolyphaseIIR, 2);
    const auto fir4x = roundedLatency (FilterType::filterHalfBandFIREquiripple, 2);
    const auto fir8x = roundedLatency (FilterType::filterHalfBandFIREquiripple, 3);
    // Were two of these latencies equal, the waits below could succeed without any update having
    // happened.
    ASSERT_NE (iir4x, fir4x);
    ASSERT_NE (fir4x, fir8x);

    KorvaxAmpProcessor processor;
    processor.prepareToPlay (rate, blockSize);
    ASSERT_EQ (processor.getLatencySamples(), iir4x);

    // Audio stopped: no block adopts the choice, the update reports it all the same.
    gravlok_test::setParameter (processor.apvts, "os_mode", 1.0f);
    EXPECT_TRUE (messageLoopUntil ([&] { return processor.getLatencySamples() == fir4x; }));

    // Audio running.
    processOneBlock (processor);
    // Index 2 is 8x, the three-stage case. The linear-phase mode set earlier still applies, so the
    // FIR latency is the one to expect.
    gravlok_test::setParameter (processor.apvts, "os_factor", 2.0f);
    processOneBlock (processor);
    EXPECT_TRUE (messageLoopUntil ([&] { return processor.getLatencySamples() == fir8x; }));
}

TEST (ParameterEvents, DestroyingAProcessorWithALatencyUpdateQueuedIsHarmless)
{
    using FilterType = juce::dsp::Oversampling<float>::FilterType;
    const auto fir2x = roundedLatency (FilterType::filterHalfBandFIREquiripple, 1);

    KorvaxAmpProcessor survivor;
    auto doomed = std::make_unique<KorvaxAmpProcessor>();
    survivor.prepareToPlay (rate, blockSize);
    doomed->prepareToPlay (rate, blockSize);

    for (auto* processor : { &survivor, doomed.get() })
    {
        gravlok_test::setParameter (processor->apvts, "os_mode", 1.0f);
        gravlok_test::setParameter (processor->apvts, "os_factor", 0.0f);
    }

    // The loop has not been pumped since the changes above, so the processor goes away before its
    // update is dispatched. Waiting for the survivor then gives anything left behind a chance to
    // run.
    doomed.reset();
    EXPECT_TRUE (messageLoopUntil ([&] { return survivor.getLatencySamples() == fir2x; }));
}

TEST (ParameterEvents, AutomationOnAnotherThreadNeitherAllocatesNorLocksAndIsCarriedOutSoon)
{
    using FilterType = juce::dsp::Oversampling<float>::FilterType;
    const auto fir2x = roundedLatency (FilterType::filterHalfBandFIREquiripple, 1);

    KorvaxAmpProcessor processor;
    processor.prepareToPlay (rate, blockSize);

    // A host writes the values, then tells the listener on its own thread.
    processor.apvts.getRawParameterValue ("os_mode")->store (1.0f);
    processor.apvts.getRawParameterValue ("os_factor")->store (0.0f);

    // The value tree state hands the listener the parameter's own ID string: made here, outside
    // the counted calls.
    const juce::String stockB { "ir_b_stock" }, stockA { "ir_a_stock" }, mode { "os_mode" }, factor { "os_factor" };

    // Written on the automation thread and read only after join, which orders the accesses without
    // a lock.
    std::size_t allocations = 0, locks = 0;
    std::thread automation (
        [&]
        {
            // The counters start inside the thread, so the cost of creating it is not counted, and
            // the totals are copied out while both are still in scope.
            gravlok_test::ScopedHeapCallCounter heapCounter;
            gravlok_test::ScopedLockCounter lockCounter;
            // The oversampling values were stored beforehand, but the cabinet indices travel only
            // in these calls: the tree still holds 2 for A and 1 for B.
            processor.parameterChanged (stockB, 2.0f);
            processor.parameterChanged (stockA, 0.0f);
            processor.parameterChanged (mode, 1.0f);
            processor.parameterChanged (factor, 0.0f);
            allocations = heapCounter.calls();
            locks = lockCounter.locks();
        });
    automation.join();

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (locks, 0u);

    auto& loader = processor.getIRLoader();
    // The three results may land in different turns of the loop, so they are awaited together.
    EXPECT_TRUE (messageLoopUntil (
        [&]
        {
            return loader.getIRDisplayName (Slot::B) == "4x12 Closed Heavy"
                   && loader.getIRDisplayName (Slot::A) == "1x12 Open Ceramic" && processor.getLatencySamples() == fir2x;
        }));
}

TEST (ParameterEvents, ALaterSelectionOnTheMessageThreadWinsOverAnOlderDeferredOne)
{
    KorvaxAmpProcessor processor;

    std::thread automation ([&] { processor.parameterChanged ("ir_a_stock", 0.0f); });
    automation.join();

    gravlok_test::setParameter (processor.apvts, "ir_a_stock", 1.0f);
    // The deferred choice's timer has had its turn.
    ASSERT_TRUE (gravlok_test::messageThreadTimersHaveRun (amp_ui::RequestMailbox::intervalMs));
    // The deferred choice was index 0, so applying it late would show "1x12 Open Ceramic" here.
    EXPECT_EQ (processor.getIRLoader().getIRDisplayName (Slot::A), "1x12 Open Alnico");
}
