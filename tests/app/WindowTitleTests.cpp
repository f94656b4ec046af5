#include "app/WindowTitle.h"
#include "tests/app/FakeAudioDevices.h"

#include <gtest/gtest.h>

namespace
{
using namespace gravlok_test;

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
    EXPECT_EQ (amp_ui::makeWindowTitle (&open.device, "ASIO", 24),
               "Gravlok  |  ASIO  |  48000 Hz / 128 smp  |  I/O: 6.7 ms, DSP: 0.5 ms");
}

TEST (WindowTitle, RoundsTheRateAndShowsZeroLatencyWithoutARate)
{
    OpenFakeDevice fractional ({ "system", true, { 256 }, 2, 0, 256 }, 44099.6, 256);
    EXPECT_EQ (amp_ui::makeWindowTitle (&fractional.device, "JACK", 0),
               "Gravlok  |  JACK  |  44100 Hz / 256 smp  |  I/O: 5.8 ms, DSP: 0.0 ms");

    OpenFakeDevice noRate ({ "odd", true, { 64 }, 2, 10, 10 }, 0.0, 64);
    EXPECT_EQ (amp_ui::makeWindowTitle (&noRate.device, "ALSA", 24),
               "Gravlok  |  ALSA  |  0 Hz / 64 smp  |  I/O: 0.0 ms, DSP: 0.0 ms");
}

TEST (WindowTitle, SaysSoWithoutADevice)
{
    EXPECT_EQ (amp_ui::makeWindowTitle (nullptr, "ALSA", 24), "Gravlok  [No Audio Device]");
}

} // namespace
