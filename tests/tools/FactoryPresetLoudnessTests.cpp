#include "processor/KorvaxAmpProcessor.h"
#include "tests/support/LoudnessAndDistortion.h"
#include "tests/tools/RenderToolTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

using namespace render_test;

namespace
{
std::vector<float> channel (const juce::AudioBuffer<float>& buffer, int index)
{
    const auto* samples = buffer.getReadPointer (index);
    return { samples, samples + buffer.getNumSamples() };
}

// Both channels end to end: the RMS and the peak of the stereo output.
std::vector<float> bothChannels (const juce::AudioBuffer<float>& buffer)
{
    auto samples = channel (buffer, 0);
    const auto right = channel (buffer, 1);
    samples.insert (samples.end(), right.begin(), right.end());
    return samples;
}

juce::AudioBuffer<float> renderPreset (const ScratchFolder& folder, const juce::File& input, const juce::String& preset,
                                       const std::vector<std::string>& more = {})
{
    const auto output = folder.file ("out.wav");
    std::vector<std::string> arguments { input.getFullPathName().toStdString(),
                                         "-o",
                                         output.getFullPathName().toStdString(),
                                         "--tail",
                                         "0",
                                         "--force",
                                         "--preset",
                                         preset.toStdString() };
    arguments.insert (arguments.end(), more.begin(), more.end());
    const auto result = runRenderer (arguments);
    EXPECT_EQ (result.exitStatus, 0) << result.err;
    return readAudio (output).samples;
}

struct Reading
{
    juce::String name;
    double rms, peak, distortion;
};

// Every factory preset rendered from a clean DI: loudness matched and no peak near full scale;
// the clean one below 3 % distortion. Prints the table docs/performance.md carries.
void checkFactoryLoudness (const juce::File& di)
{
    ScratchFolder folder;
    const auto source = readAudio (di);
    ASSERT_GT (source.samples.getNumSamples(), 0) << di.getFullPathName();

    // The same DI 40 dB down: the amp's linear response to it, for the distortion figure.
    auto quiet = source.samples;
    quiet.applyGain (0.01f);
    writeWav (folder.file ("quiet.wav"), quiet, source.sampleRate);

    KorvaxAmpProcessor processor;
    auto& presets = processor.getPresets();
    std::vector<Reading> readings;

    for (int index = 0; index < presets.getNumFactoryPresets(); ++index)
    {
        const auto name = presets.getFactoryPreset (index).preset.getName();
        const auto output = renderPreset (folder, di, name);
        const auto linear = renderPreset (folder, folder.file ("quiet.wav"), name, { "--set", "gate_threshold=-80" });
        const auto samples = bothChannels (output);
        readings.push_back ({ name, gravlok_test::rmsDb (samples), gravlok_test::peakDb (samples),
                              gravlok_test::distortionAgainstLinear (channel (output, 0), channel (linear, 0)) });
    }

    ASSERT_GE (readings.size(), 12u);
    auto levels = std::vector<double>();
    for (const auto& reading : readings)
        levels.push_back (reading.rms);
    std::sort (levels.begin(), levels.end());
    const auto median =
        levels.size() % 2 == 1 ? levels[levels.size() / 2] : 0.5 * (levels[levels.size() / 2 - 1] + levels[levels.size() / 2]);

    std::printf ("%s\n| Preset | RMS (dBFS) | Peak (dBFS) | Distortion |\n|---|---|---|---|\n", di.getFileName().toRawUTF8());

    for (const auto& reading : readings)
    {
        std::printf ("| %s | %.1f | %.1f | %.1f %% |\n", reading.name.toRawUTF8(), reading.rms, reading.peak,
                     100.0 * reading.distortion);
        EXPECT_NEAR (reading.rms, median, 1.5) << reading.name;
        EXPECT_LE (reading.peak, -1.0) << reading.name;
    }

    EXPECT_LT (readings.front().distortion, 0.03) << readings.front().name << " is the clean one";
    EXPECT_GT (readings.back().distortion, 0.3) << readings.back().name << " is the highest gain";
}
} // namespace

// A six-second excerpt of the reference DI ships with the tests (16-bit; see fixtures/README.md).
TEST (FactoryPresets, AreMatchedInLoudnessOnTheShippedExcerptOfTheReferenceDI)
{
    checkFactoryLoudness (juce::File (GRAVLOK_TOOLS_FIXTURES_DIR).getChildFile ("di-clean-riff-excerpt.wav"));
}

// The whole reference DI, where the shared audio sits beside the repository (as on CI).
TEST (FactoryPresets, AreMatchedInLoudnessOnTheWholeReferenceDI)
{
    const auto di = juce::File (GRAVLOK_SHARED_AUDIO_DIR).getChildFile ("di-clean-riff.wav");

    if (! di.existsAsFile())
        GTEST_SKIP() << "no " << di.getFullPathName();

    checkFactoryLoudness (di);
}

// The level of every factory preset's render of the shipped excerpt (RMS of both channels,
// dBFS), as measured before the power stage's speed work: a faster engine must keep the sound,
// so each render stays within 0.1 dB of its figure.
TEST (FactoryPresets, KeepTheirMeasuredLevelOnTheShippedExcerptOfTheReferenceDI)
{
    struct Level
    {
        const char* preset;
        double rmsDb;
    };
    const Level measured[] = {
        { "Glass Clean", -17.571 },  { "Edge of Breakup", -17.501 }, { "Classic Crunch", -17.449 },
        { "Rhythm", -17.889 },       { "Singing Lead", -18.180 },    { "Doom", -18.238 },
        { "Stoner Fuzz", -18.347 },  { "Tight Low Tuned", -18.110 }, { "Dark Voice", -17.384 },
        { "Bright Voice", -17.776 }, { "Blues Drive", -17.470 },     { "Gravlok Default", -17.804 },
        { "Maximum Gain", -18.355 },
    };

    ScratchFolder folder;
    const auto di = juce::File (GRAVLOK_TOOLS_FIXTURES_DIR).getChildFile ("di-clean-riff-excerpt.wav");
    KorvaxAmpProcessor processor;
    auto& presets = processor.getPresets();
    EXPECT_EQ (static_cast<std::size_t> (presets.getNumFactoryPresets()), std::size (measured));

    for (int index = 0; index < presets.getNumFactoryPresets() && static_cast<std::size_t> (index) < std::size (measured);
         ++index)
    {
        const auto name = presets.getFactoryPreset (index).preset.getName();
        const auto rms = gravlok_test::rmsDb (bothChannels (renderPreset (folder, di, name)));
        EXPECT_EQ (name, juce::String (measured[index].preset));
        EXPECT_NEAR (rms, measured[index].rmsDb, 0.1) << name;
    }
}

// The preset's gate takes out the hiss between chugs, which the ungated amp makes loud.
TEST (FactoryPresets, TheLowTunedRhythmGatesTheNoiseBetweenChugs)
{
    ScratchFolder folder;
    constexpr double rate = 48000.0;
    // A 0.2 s chug every 1.6 s over hiss at -66 dBFS.
    const auto period = static_cast<int> (rate * 1.6);
    const auto chugLength = static_cast<int> (rate * 0.2);

    const auto writeChugs = [&] (const juce::String& name, float hiss)
    {
        juce::AudioBuffer<float> chugs (1, period);
        juce::Random random (7);

        for (int i = 0; i < chugs.getNumSamples(); ++i)
        {
            const auto tone =
                i % period < chugLength ? 0.25 * std::sin (juce::MathConstants<double>::twoPi * 61.7 * i / rate) : 0.0;
            chugs.setSample (0, i, static_cast<float> (tone + hiss * (random.nextFloat() * 2.0f - 1.0f)));
        }

        writeWav (folder.file (name), chugs, rate);
        return folder.file (name);
    };

    const auto noisy = writeChugs ("noisy.wav", 0.0005f);
    const auto gated = renderPreset (folder, noisy, "Tight Low Tuned");
    const auto open = renderPreset (folder, noisy, "Tight Low Tuned", { "--set", "gate_threshold=-80" });

    // Late in the first gap: the chug's peak has fallen through the envelope, the hold has passed
    // and the gain has glided down.
    const auto gapStart = static_cast<int> (rate * 1.2);
    const auto gapLength = static_cast<int> (rate * 0.15);
    const auto gapLevel = [&] (const juce::AudioBuffer<float>& output)
    { return juce::Decibels::gainToDecibels (output.getRMSLevel (0, gapStart, gapLength), -200.0f); };

    EXPECT_GT (gapLevel (open), -70.0f) << "ungated, the hiss must be heard for the check to mean anything";
    EXPECT_LT (gapLevel (gated), gapLevel (open) - 40.0f);
}
