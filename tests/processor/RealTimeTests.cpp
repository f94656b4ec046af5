#include "tests/processor/ProcessorTestSupport.h"
#include "tests/support/HeapCallCounter.h"
#include "tests/support/LockCounter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace
{
constexpr int blockSize = 128;

// Processes one host block of `length` samples and returns how many heap calls and locks it made.
std::size_t heapCallsAndLocksOfOneBlock (juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer, int length)
{
    juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), 0, length);
    juce::MidiBuffer midi;

    gravlok_test::ScopedHeapCallCounter counter;
    gravlok_test::ScopedLockCounter lockCounter;
    processor.processBlock (view, midi);
    return counter.calls() + lockCounter.locks();
}

// The counters the tests above rely on see what they must, in every build (the sanitizers' too):
// otherwise a test of no heap calls would pass whatever the code did.
TEST (RealTime, TheCountersSeeOperatorNewTheCHeapAndALock)
{
    volatile std::size_t size = 100;
    gravlok_test::ScopedHeapCallCounter viaNew;
    auto values = std::make_unique<std::vector<float>> (size);
    values.reset();
    EXPECT_GE (viaNew.calls(), 2u);

    gravlok_test::ScopedHeapCallCounter viaMalloc;
    void* volatile block = std::malloc (size);
    std::free (block);
    EXPECT_GE (viaMalloc.calls(), 2u);

    std::mutex mutex;
    gravlok_test::ScopedLockCounter locks;
    mutex.lock();
    mutex.unlock();
    EXPECT_EQ (locks.locks(), 1u);
}

TEST (RealTime, ProcessBlockNeitherAllocatesNorLocksAlsoWhenTheOversamplingChoiceSwitches)
{
    gravlok_test::ProcessorWithTestEngine processor;
    gravlok_test::setParameter (processor->apvts, "gate_threshold", -50.0f);
    processor->prepareToPlay (48000.0, blockSize);

    juce::AudioBuffer<float> buffer (2, 4 * blockSize);
    gravlok_test::fillTestSignal (buffer, 48000.0, 0.5f);

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (heapCallsAndLocksOfOneBlock (*processor, buffer, blockSize), 0u);

    // The readings the window shows were published inside the counted blocks.
    const auto readings = processor->getReadings().take();
    EXPECT_GT (readings.inputPeak, 0.1f);
    EXPECT_GT (readings.outputPeak, 0.0f);
    EXPECT_NEAR (readings.audioSeconds, 4 * blockSize / 48000.0, 1.0e-8) << "to the nanosecond per block";
    EXPECT_GT (readings.busySeconds, 0.0);

    const struct
    {
        float mode, factor;
    } choices[] = { { 0, 0 }, { 0, 2 }, { 1, 2 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };

    for (const auto& choice : choices)
    {
        const auto preparations = processor.engine->prepareCount;
        gravlok_test::setParameter (processor->apvts, "os_mode", choice.mode);
        gravlok_test::setParameter (processor->apvts, "os_factor", choice.factor);
        gravlok_test::setParameter (processor->apvts, "post_lpf", 5000.0f + 1000.0f * choice.factor);
        gravlok_test::setParameter (processor->apvts, "input_gain", 3.0f * choice.factor);

        EXPECT_EQ (heapCallsAndLocksOfOneBlock (*processor, buffer, blockSize), 0u);
        EXPECT_EQ (processor.engine->prepareCount, preparations + 1) << "the block did not switch";

        // Through the rest of the 384-sample crossfade, both paths running, and past its end.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (heapCallsAndLocksOfOneBlock (*processor, buffer, blockSize), 0u);
    }

    // A host block longer than prepared goes through in slices, also without allocating.
    EXPECT_EQ (heapCallsAndLocksOfOneBlock (*processor, buffer, 4 * blockSize), 0u);
}

TEST (RealTime, ProcessBlockWithTheAmpEngineNeverAllocatesAlsoAcrossASwitch)
{
    for (const auto& input : { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() })
    {
        SCOPED_TRACE (input.getDescription().toStdString() + " input");
        KorvaxAmpProcessor processor;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (input);
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        ASSERT_TRUE (processor.setBusesLayout (layout));
        processor.prepareToPlay (48000.0, blockSize);

        juce::AudioBuffer<float> buffer (2, blockSize);
        gravlok_test::fillTestSignal (buffer, 48000.0, 0.5f);

        for (const auto factor : { 2.0f, 0.0f, 1.0f })
        {
            gravlok_test::setParameter (processor.apvts, "os_factor", factor);
            gravlok_test::setParameter (processor.apvts, "kx_treble", 2.0f + factor);

            // Both channels the same on every block, so that only the first is oversampled.
            for (int i = 0; i < 4; ++i)
            {
                gravlok_test::fillTestSignal (buffer, 48000.0, 0.5f, i * blockSize);
                EXPECT_EQ (heapCallsAndLocksOfOneBlock (processor, buffer, blockSize), 0u);
            }
        }

        // The channels part: the second takes over the first's filter and circuit states.
        buffer.applyGain (1, 0, blockSize, 0.5f);
        EXPECT_EQ (heapCallsAndLocksOfOneBlock (processor, buffer, blockSize), 0u);
    }
}

// A preset change while audio runs: the fade out on the old values, the start afresh on the new
// ones (the engine prepared again, the cabinet and filters cleared) and the fade in, also when an
// oversampling switch is crossfading as the change comes.
TEST (RealTime, ProcessBlockNeitherAllocatesNorLocksThroughAPresetChange)
{
    gravlok_test::ProcessorWithTestEngine processor;
    processor->getPresets().selectFactoryPreset (0);
    processor->prepareToPlay (48000.0, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    gravlok_test::fillTestSignal (buffer, 48000.0, 0.5f);

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (heapCallsAndLocksOfOneBlock (*processor, buffer, blockSize), 0u);

    for (const auto preset : { 12, 5, 0 })
    {
        gravlok_test::setParameter (processor->apvts, "os_factor", preset == 5 ? 2.0f : 1.0f);
        EXPECT_EQ (heapCallsAndLocksOfOneBlock (*processor, buffer, blockSize), 0u);

        const auto preparations = processor.engine->prepareCount;
        processor->getPresets().selectFactoryPreset (preset);

        // 10 ms out, 5 ms settling, 10 ms in: 25 ms is under ten blocks of 128 samples.
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ (heapCallsAndLocksOfOneBlock (*processor, buffer, blockSize), 0u);

        EXPECT_EQ (processor.engine->prepareCount, preparations + 1) << "the path did not start afresh for preset " << preset;
    }
}

TEST (RealTime, ProcessBlockWithTheTunerShownNeitherAllocatesNorLocksAlsoWhenTheReaderFallsBehind)
{
    for (const auto muting : { true, false })
    {
        SCOPED_TRACE (muting ? "muting" : "not muting");
        KorvaxAmpProcessor processor;
        processor.prepareToPlay (48000.0, blockSize);
        auto& tuner = processor.getTuner();
        tuner.setMuteWhileShown (muting);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        gravlok_test::fillTestSignal (buffer, 48000.0, 0.5f);

        const auto countBlocks = [&] (int numBlocks)
        {
            gravlok_test::ScopedHeapCallCounter heapCalls;
            gravlok_test::ScopedLockCounter locks;
            for (int i = 0; i < numBlocks; ++i)
                processor.processBlock (buffer, midi);
            return std::pair { heapCalls.calls(), locks.locks() };
        };

        tuner.setShown (true);
        for (int reading = 0; reading < 4; ++reading)
        {
            EXPECT_EQ (countBlocks (12), (std::pair<std::size_t, std::size_t> { 0, 0 }));
            tuner.readPitch();
        }

        // Unread, the FIFO fills, and the audio thread drops what does not fit.
        EXPECT_EQ (countBlocks (2 * amp_dsp::TunerTap::fifoCapacity / blockSize), (std::pair<std::size_t, std::size_t> { 0, 0 }));

        tuner.setShown (false);
        EXPECT_EQ (countBlocks (4), (std::pair<std::size_t, std::size_t> { 0, 0 }));
    }
}

// A pedal sweeping a knob with a control change on every sample, a footswitch on a switch and one
// on an action, and a control change that is learnt.
TEST (RealTime, ProcessBlockWithAControlChangeOnEverySampleNeitherAllocatesNorLocks)
{
    KorvaxAmpProcessor processor;
    using Mode = amp_ui::MidiMapping::Mode;
    processor.getMidiControl().setMappings ({ { 0, 11, "kx_gain", 2.0f, 8.0f, Mode::absolute },
                                              { 1, 64, "kx_master_bypass", 0.0f, 1.0f, Mode::toggle },
                                              { 0, 65, "preset_next", 0.0f, 1.0f, Mode::toggle },
                                              { 0, 66, "ir_a_next", 0.0f, 1.0f, Mode::toggle } });
    processor.prepareToPlay (48000.0, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    gravlok_test::fillTestSignal (buffer, 48000.0, 0.5f);
    juce::MidiBuffer midi;
    midi.ensureSize (static_cast<size_t> (blockSize + 8) * 8);

    const auto countBlock = [&]
    {
        gravlok_test::ScopedHeapCallCounter heapCalls;
        gravlok_test::ScopedLockCounter locks;
        processor.processBlock (buffer, midi);
        return heapCalls.calls() + locks.locks();
    };

    for (int block = 0; block < 4; ++block)
    {
        midi.clear();

        for (int i = 0; i < blockSize; ++i)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 11, (block * blockSize + i) % 128), i);

        for (const auto cc : { 64, 65, 66 })
            midi.addEvent (juce::MidiMessage::controllerEvent (1, cc, block % 2 == 0 ? 127 : 0), blockSize - 1);

        if (block == 3)
            processor.getMidiControl().startLearning ("kx_bass");

        EXPECT_EQ (countBlock(), 0u) << "block " << block;
    }

    EXPECT_NEAR (processor.apvts.getRawParameterValue ("kx_gain")->load(), 8.0f, 0.01f);
    EXPECT_TRUE (processor.getRequests().isWaiting (amp_ui::RequestMailbox::Kind::midiLearnt));
}

} // namespace

TEST (RealTime, ProcessBlockNeitherAllocatesNorLocksWhileTheBypassFadesEitherWay)
{
    gravlok_test::ProcessorWithTestEngine processor;
    processor->prepareToPlay (48000.0, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    gravlok_test::fillTestSignal (buffer, 48000.0, 0.5f);
    auto* bypass = processor->apvts.getParameter ("bypass");
    ASSERT_NE (bypass, nullptr);

    for (const auto on : { 1.0f, 0.0f, 1.0f })
    {
        bypass->setValueNotifyingHost (on);

        // The 10 ms fade spans four blocks of 128 samples; two more run after it.
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (heapCallsAndLocksOfOneBlock (*processor, buffer, blockSize), 0u);
    }
}
