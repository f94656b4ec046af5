#include "processor/KorvaxAmpProcessor.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 128;
constexpr double toneHz = 110.0;

struct Choice
{
    int mode, factorIndex;
};

struct Transition
{
    Choice from, to;
};

std::vector<Transition> everyTransition()
{
    std::vector<Transition> transitions;

    for (int from = 0; from < 6; ++from)
        for (int to = 0; to < 6; ++to)
            if (from != to)
                transitions.push_back ({ { from / 3, from % 3 }, { to / 3, to % 3 } });

    return transitions;
}

std::string transitionName (const testing::TestParamInfo<Transition>& info)
{
    const auto name = [] (Choice c)
    { return std::string (c.mode == 0 ? "Iir" : "Linear") + std::to_string (2 << c.factorIndex) + "x"; };
    return name (info.param.from) + "_to_" + name (info.param.to);
}

// The energy above 6 kHz: four cascaded second-order high-passes (48 dB per octave), run over the
// whole output so that their own start has long settled where the windows are read.
std::vector<float> highPassedAt6k (const juce::AudioBuffer<float>& output)
{
    std::vector<float> filtered (output.getReadPointer (0), output.getReadPointer (0) + output.getNumSamples());
    const auto coefficients = juce::dsp::IIR::Coefficients<float>::makeHighPass (rate, 6000.0);

    for (int section = 0; section < 4; ++section)
    {
        juce::dsp::IIR::Filter<float> filter (coefficients);
        for (auto& sample : filtered)
            sample = filter.processSample (sample);
    }

    return filtered;
}

double energy (const std::vector<float>& signal, int start, int length)
{
    double sum = 0.0;
    for (int i = start; i < start + length; ++i)
        sum += static_cast<double> (signal[static_cast<size_t> (i)]) * signal[static_cast<size_t> (i)];
    return sum;
}

double rms (const juce::AudioBuffer<float>& buffer, int start, int length)
{
    double sum = 0.0;
    for (int i = start; i < start + length; ++i)
        sum += static_cast<double> (buffer.getSample (0, i)) * buffer.getSample (0, i);
    return std::sqrt (sum / length);
}

class OversamplingSwitchClick : public testing::TestWithParam<Transition>
{
};

// A guitarist switching the oversampling while holding a note: the switch is heard as neither a
// tick (a burst of high frequencies) nor a drop in level.
TEST_P (OversamplingSwitchClick, AHeldToneCarriesNoBurstAbove6kHzAndNoDropInLevel)
{
    const auto [from, to] = GetParam();

    KorvaxAmpProcessor processor;
    gravlok_test::bypassCabinet (processor);
    gravlok_test::setParameter (processor.apvts, "os_mode", static_cast<float> (from.mode));
    gravlok_test::setParameter (processor.apvts, "os_factor", static_cast<float> (from.factorIndex));
    processor.prepareToPlay (rate, blockSize);

    // 400 ms to settle (the coupling and the supply sag), then the switch, then 100 ms.
    constexpr int switchBlock = 150;
    constexpr int numBlocks = switchBlock + 38;
    juce::AudioBuffer<float> signal (2, numBlocks * blockSize);
    gravlok_test::fillSine (signal, toneHz, rate, 0.25f);

    juce::MidiBuffer midi;
    for (int b = 0; b < numBlocks; ++b)
    {
        if (b == switchBlock)
        {
            gravlok_test::setParameter (processor.apvts, "os_mode", static_cast<float> (to.mode));
            gravlok_test::setParameter (processor.apvts, "os_factor", static_cast<float> (to.factorIndex));
        }

        juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), 2, b * blockSize, blockSize);
        processor.processBlock (view, midi);
    }

    ASSERT_TRUE (gravlok_test::allFinite (signal));

    const auto switchAt = switchBlock * blockSize;
    const auto window = static_cast<int> (0.020 * rate);
    const auto high = highPassedAt6k (signal);
    const auto before = energy (high, switchAt - window - window / 2, window);
    const auto around = energy (high, switchAt - window / 2, window);
    ASSERT_GT (before, 0.0);
    const auto burstDb = 10.0 * std::log10 (around / before);

    // The level over whole periods of the tone before the switch, and in every window of half a
    // period (over which a sine's power does not depend on its phase) from the switch to 50 ms
    // after it.
    const auto period = static_cast<int> (std::lround (rate / toneHz));
    const auto levelBefore = rms (signal, switchAt - 4 * period, 4 * period);
    auto lowestLevel = levelBefore;
    for (int start = switchAt - period / 2; start < switchAt + static_cast<int> (0.050 * rate); ++start)
        lowestLevel = std::min (lowestLevel, rms (signal, start, period / 2));

    RecordProperty ("burstDb", std::to_string (burstDb));
    RecordProperty ("lowestLevelRatio", std::to_string (lowestLevel / levelBefore));

    EXPECT_LT (std::abs (burstDb), 3.0) << "energy above 6 kHz around the switch against just before, dB";
    EXPECT_GE (lowestLevel, 0.5 * levelBefore) << "lowest level after the switch against before: " << lowestLevel / levelBefore;
    EXPECT_GT (levelBefore, 0.05);
}

INSTANTIATE_TEST_SUITE_P (EveryChange, OversamplingSwitchClick, testing::ValuesIn (everyTransition()), transitionName);

} // namespace
