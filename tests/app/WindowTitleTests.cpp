/*
 * Checks the title text built from a device, a type name and a latency in samples, and then that a
 * follower passes on a new title when the processor's latency changes. The text tests compare
 * whole strings, so rounding and separators count too. The follower test switches parameters on a
 * real processor, works out the expected latency from a separate oversampler and runs the message
 * loop until the shown title matches.
 */
#include "app/WindowTitle.h"
#include "processor/KorvaxAmpProcessor.h"
#include "tests/app/FakeAudioDevices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <set>

namespace
{
using namespace gravlok_test;

// The log is declared before the device because members are constructed in declaration order and
// the device's constructor is given the log.
struct OpenFakeDevice
{
    explicit OpenFakeDevice (FakeDeviceInfo info, double rate, int bufferSize)
        : device ("ASIO", std::move (info), log)
    {
        device.open (1, 3, rate, bufferSize);
    }

    juce::StringArray log;
    FakeAudioDevice device;
};

TEST (WindowTitle, ShowsTypeRateBufferAndBothLatencies)
{
    OpenFakeDevice open ({ "Focusrite USB ASIO", true, { 128 }, 2, 150, 170 }, 48000.0, 128);
    // The I/O figure is (150 + 170) / 48000 = 6.67 ms, without the buffer added; the DSP figure is
    // 24 / 48000 = 0.5 ms.
    EXPECT_EQ (amp_ui::makeWindowTitle (&open.device, "ASIO", 24),
               "Gravlok  |  ASIO  |  48000 Hz / 128 smp  |  I/O: 6.7 ms, DSP: 0.5 ms");
}

TEST (WindowTitle, RoundsTheRateAndShowsZeroLatencyWithoutARate)
{
    OpenFakeDevice fractional ({ "system", true, { 256 }, 2, 0, 256 }, 44099.6, 256);
    EXPECT_EQ (amp_ui::makeWindowTitle (&fractional.device, "JACK", 0),
               "Gravlok  |  JACK  |  44100 Hz / 256 smp  |  I/O: 5.8 ms, DSP: 0.0 ms");

    // With a rate of zero, samples can't be turned into time, so both latencies must read 0.0
    // although 20 device samples and 24 DSP samples are given.
    OpenFakeDevice noRate ({ "odd", true, { 64 }, 2, 10, 10 }, 0.0, 64);
    EXPECT_EQ (amp_ui::makeWindowTitle (&noRate.device, "ALSA", 24),
               "Gravlok  |  ALSA  |  0 Hz / 64 smp  |  I/O: 0.0 ms, DSP: 0.0 ms");
}

// The title follows the processor's reported latency, which an oversampling switch changes with
// no message from the device.
TEST (WindowTitleFollower, ShowsTheNewLatencyAfterEveryFactorAndModeSwitch)
{
    using Oversampling = juce::dsp::Oversampling<float>;
    OpenFakeDevice open ({ "system", true, { 128 }, 2, 128, 128 }, 48000.0, 128);
    KorvaxAmpProcessor processor;
    processor.prepareToPlay (48000.0, 128);

    juce::String shown;
    amp_ui::WindowTitleFollower follower (
        [&] { return amp_ui::makeWindowTitle (&open.device, "JACK", processor.getLatencySamples()); },
        [&] (const juce::String& title) { shown = title; });

    // From the defaults (IIR 4x) through every factor in each mode and both modes at each factor.
    const struct
    {
        // Each step but the last changes one setting, so a missed mode or factor switch shows up
        // by itself; the last changes both.
        int mode, factorIndex;
    } choices[] = { { 1, 1 }, { 1, 2 }, { 0, 2 }, { 0, 0 }, { 1, 0 }, { 0, 1 } };
    std::set<juce::String> titles;

    for (const auto& choice : choices)
    {
        SCOPED_TRACE (testing::Message() << "mode " << choice.mode << " factor " << choice.factorIndex);
        for (const auto* id : { "os_mode", "os_factor" })
        {
            auto* parameter = processor.apvts.getParameter (id);
            const auto value = static_cast<float> (juce::String (id) == "os_mode" ? choice.mode : choice.factorIndex);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        // The second argument is a power of two: factor index 1 gives two stages, or 4x.
        Oversampling reference (
            2, static_cast<size_t> (choice.factorIndex + 1),
            choice.mode == 0 ? Oversampling::filterHalfBandPolyphaseIIR : Oversampling::filterHalfBandFIREquiripple, true, false);
        reference.initProcessing (128);
        const auto latency = static_cast<int> (std::lround (reference.getLatencyInSamples()));
        const auto expected = amp_ui::makeWindowTitle (&open.device, "JACK", latency);

        // The follower's ticks come when the message loop gets to them; the bound is for failure.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        while (shown != expected && std::chrono::steady_clock::now() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        EXPECT_EQ (shown, expected);
        titles.insert (shown);
    }

    // If all the titles were alike, a follower that never updated could pass the loop above.
    EXPECT_GE (titles.size(), 4u) << "the latencies of the choices differ in the title";
}

TEST (WindowTitle, SaysSoWithoutADevice)
{
    EXPECT_EQ (amp_ui::makeWindowTitle (nullptr, "ALSA", 24), "Gravlok  [No Audio Device]");
}

} // namespace
