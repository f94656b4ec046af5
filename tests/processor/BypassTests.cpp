#include "tests/processor/ProcessorTestSupport.h"
#include "tests/support/WavFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
// A block boundary a second in.
constexpr int toggleAt = 187 * blockSize;
// The fade lasts about 10 ms; this is well past it.
constexpr int fadeEnd = toggleAt + 1024;

std::vector<float> di()
{
    return gravlok_test::readWavFixtureSamples (juce::File (GRAVLOK_DI_EXCERPT));
}

struct Render
{
    juce::AudioBuffer<float> output;
    int latency = 0;
};

// How the bypass is switched: through the "bypass" parameter (the window, MIDI, automation), or by
// a host's own bypass, which JUCE's wrappers turn into calls of processBlockBypassed (VST3's
// bypass flag, LV2's lv2:enabled port).
enum class HostBypass
{
    parameter,
    processBlockBypassed
};

// The DI through a fresh processor in host blocks, as a mono or stereo input; the bypass switched
// at the given samples, to the given states.
Render renderDi (const std::vector<float>& input, int numInputs, std::vector<std::pair<int, bool>> toggles,
                 HostBypass how = HostBypass::parameter)
{
    auto processor = createPluginFilter();
    auto layout = processor->getBusesLayout();
    layout.inputBuses.getReference (0) = numInputs == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    EXPECT_TRUE (processor->setBusesLayout (layout));
    processor->prepareToPlay (sampleRate, blockSize);
    EXPECT_TRUE (gravlok_test::cabinetsInstalled (static_cast<KorvaxAmpProcessor&> (*processor)));

    auto* bypass = static_cast<KorvaxAmpProcessor&> (*processor).apvts.getParameter ("bypass");
    EXPECT_NE (bypass, nullptr);

    Render render;
    render.latency = processor->getLatencySamples();
    const auto length = static_cast<int> (input.size()) / blockSize * blockSize;
    render.output.setSize (2, length);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    auto bypassed = false;

    for (int start = 0; start < length; start += blockSize)
    {
        for (const auto& [at, on] : toggles)
            if (at == start)
                bypassed = on;

        if (how == HostBypass::parameter && bypass != nullptr)
            bypass->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);

        block.clear();

        for (int channel = 0; channel < numInputs; ++channel)
            block.copyFrom (channel, 0, input.data() + start, blockSize);

        if (how == HostBypass::processBlockBypassed && bypassed)
            processor->processBlockBypassed (block, midi);
        else
            processor->processBlock (block, midi);

        for (int channel = 0; channel < 2; ++channel)
            render.output.copyFrom (channel, start, block, channel, 0, blockSize);
    }

    processor->releaseResources();
    return render;
}

float largestStep (const float* samples, int from, int to)
{
    float largest = 0.0f;

    for (int i = std::max (from, 1); i < to; ++i)
        largest = std::max (largest, std::abs (samples[i] - samples[i - 1]));

    return largest;
}

// The largest difference from the DI delayed by `latency`, in dB of the DI's peak.
double differenceFromDelayedDiDb (const std::vector<float>& input, const float* output, int latency, int from, int to)
{
    float peak = 0.0f, difference = 0.0f;

    for (int i = from; i < to; ++i)
    {
        const auto dry = i >= latency ? input[static_cast<size_t> (i - latency)] : 0.0f;
        peak = std::max (peak, std::abs (input[static_cast<size_t> (i)]));
        difference = std::max (difference, std::abs (output[i] - dry));
    }

    return juce::Decibels::gainToDecibels (difference / peak, -200.0f);
}
} // namespace

// Bypassed a second in, each output is the DI delayed by the reported latency (which a host
// compensates, so the DI arrives in time) once the fade is over; the fade itself makes no step
// larger than the DI's own largest. Mono in: the DI on both outputs.
TEST (Bypass, ADiBypassedFromOneSecondComesOutOnEveryOutputInTimeWithoutAStep)
{
    const auto input = di();
    ASSERT_GT (static_cast<int> (input.size()), fadeEnd + 48000) << GRAVLOK_DI_EXCERPT;
    const auto diLargestStep = largestStep (input.data(), 0, static_cast<int> (input.size()));

    for (const auto& [numInputs, how] : { std::pair { 1, HostBypass::parameter }, std::pair { 2, HostBypass::parameter },
                                          std::pair { 2, HostBypass::processBlockBypassed } })
    {
        SCOPED_TRACE (numInputs == 1 ? "mono input" : "stereo input");
        SCOPED_TRACE (how == HostBypass::parameter ? "through the parameter" : "through processBlockBypassed");
        const auto render = renderDi (input, numInputs, { { toggleAt, true } }, how);
        const auto length = render.output.getNumSamples();
        EXPECT_GT (render.latency, 0) << "the oversampler's latency is what the dry path must match";

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto* out = render.output.getReadPointer (channel);
            EXPECT_LT (differenceFromDelayedDiDb (input, out, render.latency, fadeEnd, length), -60.0) << "channel " << channel;
            EXPECT_LE (largestStep (out, toggleAt, fadeEnd), diLargestStep) << "channel " << channel;
        }
    }
}

// Bypassed and back: once the fade back is over the output is the one never bypassed, so the
// processed path kept its time throughout.
TEST (Bypass, ComingBackFromBypassPlaysExactlyWhatNeverLeftIt)
{
    const auto input = di();
    ASSERT_GT (static_cast<int> (input.size()), fadeEnd + 2 * 48000) << GRAVLOK_DI_EXCERPT;
    const auto back = toggleAt + 64 * blockSize;

    const auto reference = renderDi (input, 1, {});
    const auto toggled = renderDi (input, 1, { { toggleAt, true }, { back, false } });

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto* a = reference.output.getReadPointer (channel);
        const auto* b = toggled.output.getReadPointer (channel);
        float difference = 0.0f;

        for (int i = back + 1024; i < reference.output.getNumSamples(); ++i)
            difference = std::max (difference, std::abs (a[i] - b[i]));

        EXPECT_LT (difference, 1.0e-6f) << "channel " << channel;
    }
}

// Muting for tuning silences the dry signal of a bypassed amp as it does the amp's own.
TEST (Bypass, TheTunersMuteSilencesABypassedAmpToo)
{
    const auto input = di();
    ASSERT_GT (static_cast<int> (input.size()), 64 * blockSize) << GRAVLOK_DI_EXCERPT;

    auto processor = createPluginFilter();
    processor->prepareToPlay (sampleRate, blockSize);
    auto& korvax = static_cast<KorvaxAmpProcessor&> (*processor);
    korvax.apvts.getParameter ("bypass")->setValueNotifyingHost (1.0f);
    korvax.getTuner().setShown (true);
    korvax.getTuner().setMuteWhileShown (true);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    float loudestOnceMuted = 0.0f, loudestInput = 0.0f;

    for (int start = 0; start < 64 * blockSize; start += blockSize)
    {
        for (int channel = 0; channel < 2; ++channel)
            block.copyFrom (channel, 0, input.data() + start, blockSize);

        processor->processBlock (block, midi);

        // Past the bypass's and the mute's fades.
        if (start >= 16 * blockSize)
        {
            loudestInput = std::max (loudestInput, juce::FloatVectorOperations::findMaximum (input.data() + start, blockSize));
            loudestOnceMuted = std::max (loudestOnceMuted, block.getMagnitude (0, blockSize));
        }
    }

    ASSERT_GT (loudestInput, 0.01f) << "the DI must play for the test to mean anything";
    EXPECT_EQ (loudestOnceMuted, 0.0f);
}

// A session saved before the bypass and the level-match switches existed holds no value for them:
// it loads with them off, whatever the instance had on before.
TEST (Bypass, AnOlderSessionLoadsUnbypassedAndUnmatched)
{
    juce::MemoryBlock older;
    ASSERT_TRUE (juce::File (GRAVLOK_STATE_FIXTURES_DIR).getChildFile ("edited_state.bin").loadFileAsData (older));

    auto processor = createPluginFilter();
    auto& apvts = static_cast<KorvaxAmpProcessor&> (*processor).apvts;

    for (const auto* id : { "bypass", "ir_a_match_level", "ir_b_match_level" })
        apvts.getParameter (id)->setValueNotifyingHost (1.0f);

    processor->setStateInformation (older.getData(), static_cast<int> (older.getSize()));

    for (const auto* id : { "bypass", "ir_a_match_level", "ir_b_match_level" })
        EXPECT_EQ (apvts.getRawParameterValue (id)->load(), 0.0f) << id;
}

// The bypass is the player's live switch: a preset neither stores it nor turns it off.
TEST (Bypass, APresetChangeLeavesTheBypassAsItIs)
{
    auto processor = createPluginFilter();
    auto& korvax = static_cast<KorvaxAmpProcessor&> (*processor);
    korvax.apvts.getParameter ("bypass")->setValueNotifyingHost (1.0f);

    const auto captured = amp_ui::Preset::capture ("Live", korvax.apvts, korvax.getIRLoader());
    EXPECT_EQ (captured.getValues().count ("bypass"), 0u);

    processor->setCurrentProgram (processor->getNumPrograms() - 1);
    gravlok_test::messageThreadTimersHaveRun (amp_ui::RequestMailbox::intervalMs);
    EXPECT_EQ (korvax.apvts.getRawParameterValue ("bypass")->load(), 1.0f);
}
