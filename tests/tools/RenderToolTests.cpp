/*
 * Runs the built renderer as a separate process on audio made in a scratch folder, and judges it
 * by its exit status, its printed text and the files it leaves. Where the right sound cannot be
 * written down in advance, a test compares two renders byte for byte, or drives a
 * KorvaxAmpProcessor in the test process with the same settings and compares samples. Several of
 * these comparisons also check that the settings change the sound at all, since two renders that
 * both ignored them would agree. Exit status 0 means success, 2 bad input and 130 an interrupted
 * run.
 */
#include "processor/KorvaxAmpProcessor.h"
#include "processor/MidiMappings.h"
#include "tests/tools/RenderToolTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

using namespace render_test;

namespace
{
// Counts newline characters, so a last line without one is not counted. The checks for exactly one
// error line therefore also require that the line is ended.
int countLines (const std::string& text)
{
    return (int) std::count (text.begin(), text.end(), '\n');
}

// Compares magnitudes, so a negative peak counts as well. Of several equal peaks the first index
// is returned, and a buffer of zeros gives 0.
int peakIndex (const juce::AudioBuffer<float>& buffer, int channel)
{
    const auto* samples = buffer.getReadPointer (channel);
    return (int) (std::max_element (samples, samples + buffer.getNumSamples(),
                                    [] (float a, float b) { return std::abs (a) < std::abs (b); })
                  - samples);
}

// Looks for NaN and infinity, which a plain level check could let through: comparisons with NaN
// are false.
bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (channel, i)))
                return false;

    return true;
}

// The buffer is cleared first because juce::AudioBuffer does not zero its memory on construction.
// Position has to lie below length.
juce::AudioBuffer<float> impulse (int channels, int length, int position, float height)
{
    juce::AudioBuffer<float> signal (channels, length);
    signal.clear();

    for (int channel = 0; channel < channels; ++channel)
        signal.setSample (channel, position, height);

    return signal;
}

// Saves through the processor's own getStateInformation, so the file holds the bytes a host would
// store. The ASSERT returns from this helper alone; the calling test carries on, marked as failed.
void writeState (const juce::File& file, const std::function<void (KorvaxAmpProcessor&)>& configure)
{
    KorvaxAmpProcessor processor;
    configure (processor);
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    ASSERT_TRUE (file.replaceWithData (state.getData(), state.getSize()));
}

// Takes the value in the parameter's own units. The host interface works in 0 to 1, so the value
// is converted by the parameter's range first. The id has to exist, because the pointer is used
// directly.
void setRaw (KorvaxAmpProcessor& processor, const char* id, float raw)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (raw));
}
} // namespace

//==============================================================================
struct LengthCase
{
    const char* inputName;
    int channels;
    double sampleRate;
    // Passed on as it stands, in the two-argument or the "=" form. When empty, the renderer's
    // default tail applies, which the last case expects to be 2.5 s.
    std::vector<std::string> tailOption;
    double expectedTailSeconds;
};

// Carries no state of its own; it exists so that the cases can be handed to TEST_P.
class RenderedLength : public ::testing::TestWithParam<LengthCase>
{
};

TEST_P (RenderedLength, IsInputPlusTailAtTheInputRateInStereoFloat)
{
    const auto& param = GetParam();
    ScratchFolder folder;
    const auto input = pluckedNote (param.channels, param.sampleRate, 0.3);
    // The input is written with 24 bits while the output is expected in 32-bit float, so the check
    // below shows that the output format does not follow the input's.
    writeWav (folder.file (param.inputName), input, param.sampleRate, 24);

    auto arguments = std::vector<std::string> { folder.path (param.inputName), "-o", folder.path ("out.wav") };
    arguments.insert (arguments.end(), param.tailOption.begin(), param.tailOption.end());
    const auto result = runRenderer (arguments);

    ASSERT_EQ (result.exitStatus, 0) << result.err;
    EXPECT_EQ (result.err, "") << "stderr is not a terminal here: nothing but errors belongs there";
    EXPECT_NE (result.out.find ("s of audio per second"), std::string::npos) << result.out;

    const auto output = readAudio (folder.file ("out.wav"));
    EXPECT_EQ (output.sampleRate, param.sampleRate);
    EXPECT_EQ (output.samples.getNumChannels(), 2);
    EXPECT_TRUE (output.isFloatingPoint);
    EXPECT_EQ (output.bitsPerSample, 32);
    // In the first case 0.3 s at 44100 Hz is 13230 samples and the 0.25 s tail adds 11025, so
    // 24255 are expected. A tail of 0 leaves exactly the input's length.
    EXPECT_EQ (output.samples.getNumSamples(),
               input.getNumSamples() + (int) std::lround (param.expectedTailSeconds * param.sampleRate));
    EXPECT_TRUE (allFinite (output.samples));
    // Measured over the input's length without the tail. Silence of the right length would pass
    // the other checks.
    EXPECT_GT (output.samples.getMagnitude (0, 0, input.getNumSamples()), 0.01f);
    // entries() sorts by name and includes hidden files; "di.wav" and "di.aiff" both come before
    // "out.wav", so the literal list is in the same order.
    EXPECT_EQ (folder.entries(), juce::StringArray ({ param.inputName, "out.wav" })) << "no temporary file is left";
}

// Between them the cases cover mono and stereo, both sample rates, WAV and AIFF input, both
// spellings of the option, a zero tail and the default.
INSTANTIATE_TEST_SUITE_P (MonoAndStereo, RenderedLength,
                          ::testing::Values (LengthCase { "di.wav", 1, 44100.0, { "--tail", "0.25" }, 0.25 },
                                             LengthCase { "di.wav", 2, 48000.0, { "--tail=0.1" }, 0.1 },
                                             LengthCase { "di.aiff", 2, 44100.0, { "--tail", "0" }, 0.0 },
                                             LengthCase { "di.wav", 1, 48000.0, {}, 2.5 }));

//==============================================================================
struct AlignmentCase
{
    // Raw value for os_mode; the suite runs it with 0 and 1.
    float mode;
    // Raw value for os_factor, an index and not the factor itself: other tests here match 0 with
    // "2x" and 2 with "8x".
    float factor;
    double sampleRate;
    // Blocks shorter than the latency too: the first ones are all delay.
    int blockSize = 512;
};

class LatencyCompensation : public ::testing::TestWithParam<AlignmentCase>
{
};

namespace
{
// The processor driven directly, as a host without compensation would: the impulse comes out
// late by the reported latency plus the chain's own smear.
std::pair<int, int> uncompensatedPeakAndLatency (const AlignmentCase& param, const juce::AudioBuffer<float>& input,
                                                 const std::vector<std::pair<const char*, float>>& settings)
{
    // A new processor for each call, so no filter or delay contents carry over from another case.
    KorvaxAmpProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    // The layout is set before prepareToPlay, and mono in with stereo out matches the one-channel
    // click file the renderer gets.
    processor.setBusesLayout (layout);

    for (const auto& [id, raw] : settings)
        setRaw (processor, id, raw);

    // The block stays at 512 whatever the case's blockSize is. That option concerns the renderer,
    // and the position of the peak must not depend on it.
    processor.prepareToPlay (param.sampleRate, 512);
    juce::AudioBuffer<float> output (2, input.getNumSamples());
    output.clear();
    juce::MidiBuffer midi;

    for (int start = 0; start < input.getNumSamples(); start += 512)
    {
        // 6000 samples make 11 blocks of 512 and a last one of 368.
        const auto length = std::min (512, input.getNumSamples() - start);
        // processBlock works in place: channel 0 brings the mono input in, and both channels carry
        // the output back. Clearing keeps stray memory out of channel 1.
        juce::AudioBuffer<float> block (2, length);
        block.clear();
        block.copyFrom (0, 0, input, 0, start, length);
        processor.processBlock (block, midi);
        output.copyFrom (0, start, block, 0, 0, length);
    }

    return { peakIndex (output, 0), processor.getLatencySamples() };
}
} // namespace

// With the cabinet bypassed and a clean setting the chain is close to a wire, so its response
// to an impulse peaks within a few samples of it; the render removes exactly the latency the
// processor reports.
TEST_P (LatencyCompensation, PutsAnImpulseAtItsInputIndex)
{
    const auto& param = GetParam();
    ScratchFolder folder;
    constexpr int position = 3000;
    // The click sits in the middle of 6000 samples, so there is room for a peak that comes out
    // early or late. It is small to keep the amp near its linear range.
    const auto click = impulse (1, 6000, position, 0.05f);
    writeWav (folder.file ("click.wav"), click, param.sampleRate);

    // One list serves both the renderer, as --set options, and the direct processor, as raw
    // values, so the two cannot drift apart.
    const std::vector<std::pair<const char*, float>> settings { { "cab_bypass", 1.0f },       { "kx_gain", 0.5f },
                                                                { "kx_master", 3.0f },        { "post_hpf", 40.0f },
                                                                { "post_lpf", 18000.0f },     { "os_mode", param.mode },
                                                                { "os_factor", param.factor } };
    std::vector<std::string> arguments { folder.path ("click.wav"),       "-o", folder.path ("out.wav"), "--tail", "0", "--block",
                                         std::to_string (param.blockSize) };

    // Each setting becomes two arguments, "--set" and "id=value", for example "post_hpf" with 40
    // as its value.
    for (const auto& [id, raw] : settings)
        arguments.insert (arguments.end(), { "--set", std::string (id) + "=" + juce::String (raw).toStdString() });

    const auto result = runRenderer (arguments);
    ASSERT_EQ (result.exitStatus, 0) << result.err;

    const auto [uncompensatedPeak, latency] = uncompensatedPeakAndLatency (param, click, settings);
    // With no latency there would be nothing to remove, and a renderer that compensated nothing
    // would pass.
    ASSERT_GT (latency, 0);
    // Applies to the cases with blocks of 16 and 3 samples, where whole blocks consist of output
    // to be dropped before the first sample is kept.
    if (param.blockSize < 512)
    {
        ASSERT_GT (latency, param.blockSize) << "the case must have blocks shorter than the latency";
    }
    const auto output = readAudio (folder.file ("out.wav"));

    for (int channel = 0; channel < 2; ++channel)
    {
        // This check is exact: if the direct run peaks at p and reports latency L, the file must
        // peak at p - L. The next one allows 4 samples, because the chain itself may smear the
        // click a little.
        EXPECT_EQ (peakIndex (output.samples, channel), uncompensatedPeak - latency);
        EXPECT_NEAR (peakIndex (output.samples, channel), position, 4);
    }
}

// Both modes are run at 44100 and 48000 Hz with several factors. The last two cases set a short
// block, the others keep the default of 512.
INSTANTIATE_TEST_SUITE_P (IirAndLinearPhase, LatencyCompensation,
                          ::testing::Values (AlignmentCase { 0.0f, 1.0f, 48000.0 }, AlignmentCase { 0.0f, 0.0f, 44100.0 },
                                             AlignmentCase { 1.0f, 1.0f, 48000.0 }, AlignmentCase { 1.0f, 2.0f, 44100.0 },
                                             AlignmentCase { 1.0f, 2.0f, 48000.0, 16 },
                                             AlignmentCase { 0.0f, 2.0f, 44100.0, 3 }));

//==============================================================================
TEST (RenderSettings, StateFileAndSetOptionsGiveIdenticalOutput)
{
    ScratchFolder folder;
    writeWav (folder.file ("di.wav"), pluckedNote (1, 48000.0, 0.3), 48000.0);
    // The state is given raw values and the options below their text forms. Raw 0 for os_factor
    // pairs with "2x", raw 0 for ir_a_stock with "1x12 Open Ceramic", and 6000 for post_lpf with
    // "6k".
    writeState (folder.file ("tone.state"),
                [] (KorvaxAmpProcessor& processor)
                {
                    setRaw (processor, "kx_gain", 8.25f);
                    setRaw (processor, "kx_treble", 3.0f);
                    setRaw (processor, "kx_master_bypass", 1.0f);
                    setRaw (processor, "os_factor", 0.0f);
                    setRaw (processor, "ir_a_stock", 0.0f);
                    setRaw (processor, "ir_blend", 0.4f);
                    setRaw (processor, "post_lpf", 6000.0f);
                    setRaw (processor, "output_level", -6.0f);
                });

    const auto fromState = runRenderer (
        { folder.path ("di.wav"), "-o", folder.path ("state.wav"), "--tail", "0.2", "--state", folder.path ("tone.state") });
    // Covers the ways a value may be written: plain numbers, a choice by its text, even with
    // spaces, a "k" suffix and a unit after a space. The order follows the state above, so a
    // change to one list needs the same change in the other.
    const auto fromSet = runRenderer ({ folder.path ("di.wav"),
                                        "-o",
                                        folder.path ("set.wav"),
                                        "--tail",
                                        "0.2",
                                        "--set",
                                        "kx_gain=8.25",
                                        "--set",
                                        "kx_treble=3",
                                        "--set",
                                        "kx_master_bypass=1",
                                        "--set",
                                        "os_factor=2x",
                                        "--set",
                                        "ir_a_stock=1x12 Open Ceramic",
                                        "--set",
                                        "ir_blend=0.4",
                                        "--set",
                                        "post_lpf=6k",
                                        "--set",
                                        "output_level=-6 dB" });
    const auto defaults = runRenderer ({ folder.path ("di.wav"), "-o", folder.path ("defaults.wav"), "--tail", "0.2" });
    ASSERT_EQ (fromState.exitStatus, 0) << fromState.err;
    ASSERT_EQ (fromSet.exitStatus, 0) << fromSet.err;
    ASSERT_EQ (defaults.exitStatus, 0) << defaults.err;

    // Whole files are compared, headers included, so a render has to be repeatable and the file
    // may hold nothing that differs between runs, such as its own name.
    EXPECT_TRUE (folder.file ("state.wav").hasIdenticalContentTo (folder.file ("set.wav")));
    EXPECT_FALSE (folder.file ("state.wav").hasIdenticalContentTo (folder.file ("defaults.wav")))
        << "the settings must change the sound for the comparison to mean anything";
}

// A preset named or read from its file is the same sound; --set comes after it, and the
// oversampling a state chose stays.
TEST (RenderSettings, PresetByNameOrFileThenSetOptionsOverAState)
{
    ScratchFolder folder;
    writeWav (folder.file ("di.wav"), pluckedNote (1, 48000.0, 0.3), 48000.0);
    // Raw 0 is the factor written "2x" in the options below.
    writeState (folder.file ("two.state"), [] (KorvaxAmpProcessor& processor) { setRaw (processor, "os_factor", 0.0f); });

    KorvaxAmpProcessor processor;
    auto& presets = processor.getPresets();
    const auto doom = presets.getFactoryPreset (5).preset;
    // The index depends on the order of the factory presets. If that changes, the test stops here
    // and does not go on to compare the wrong preset.
    ASSERT_EQ (doom.getName(), "Doom");
    auto edited = doom.getValues();
    // The edited file holds the gain that the render by name sets with --set, so both routes
    // should reach the same sound.
    edited["kx_gain"] = 2.0f;
    folder.file ("edited.gravlokpreset").replaceWithText (amp_ui::Preset ("Edited", edited).toDocument());

    const auto render = [&] (const char* output, std::vector<std::string> options)
    {
        std::vector<std::string> arguments { folder.path ("di.wav"), "-o", folder.path (output), "--tail", "0.1" };
        arguments.insert (arguments.end(), options.begin(), options.end());
        const auto result = runRenderer (arguments);
        EXPECT_EQ (result.exitStatus, 0) << result.err;
        return folder.file (output);
    };

    // The name is given in lower case although the preset is called "Doom", so the lookup has to
    // ignore case. The options must win over the preset for kx_gain to end up at 2.
    const auto byName = render ("name.wav", { "--preset", "doom", "--set", "kx_gain=2", "--set", "os_factor=2x" });
    // Oversampling comes from the state here and from --set in the render by name. They match only
    // if loading the preset leaves the state's os_factor alone.
    const auto byFile =
        render ("file.wav", { "--state", folder.path ("two.state"), "--preset", folder.path ("edited.gravlokpreset") });
    const auto plain = render ("plain.wav", { "--preset", "Doom" });

    EXPECT_TRUE (byName.hasIdenticalContentTo (byFile));
    EXPECT_FALSE (byName.hasIdenticalContentTo (plain))
        << "the gain and oversampling must change the sound for the comparison to mean anything";
}

// A recorded take's preset plays back at the oversampling the take was played at, where a preset
// the player saved keeps the renderer's own; --set still has the last word.
TEST (RenderSettings, ATakesPresetRendersAtTheOversamplingItNotes)
{
    ScratchFolder folder;
    writeWav (folder.file ("di.wav"), pluckedNote (1, 48000.0, 0.3), 48000.0);

    KorvaxAmpProcessor processor;
    setRaw (processor, "kx_gain", 8.0f);
    // Raw 2 is the factor written "8x" in the options below. Together with os_mode 1 it gives the
    // take an oversampling that differs from the renderer's own.
    setRaw (processor, "os_factor", 2.0f);
    setRaw (processor, "os_mode", 1.0f);
    const auto& cabinet = processor.getIRLoader();
    // Both files are captured from one processor in one state. The noted argument is the sole
    // difference, apart from the preset's name.
    folder.file ("take.gravlokpreset")
        .replaceWithText (
            amp_ui::Preset::capture ("Take", processor.apvts, cabinet, amp_ui::Preset::Oversampling::noted).toDocument());
    folder.file ("saved.gravlokpreset")
        .replaceWithText (amp_ui::Preset::capture ("Saved", processor.apvts, cabinet).toDocument());

    const auto render = [&] (const char* output, std::vector<std::string> options)
    {
        std::vector<std::string> arguments { folder.path ("di.wav"), "-o", folder.path (output), "--tail", "0.1" };
        arguments.insert (arguments.end(), options.begin(), options.end());
        const auto result = runRenderer (arguments);
        EXPECT_EQ (result.exitStatus, 0) << result.err;
        return folder.file (output);
    };

    // Given no oversampling options, so the factor and mode can come from nowhere but the preset
    // file.
    const auto take = render ("take.wav", { "--preset", folder.path ("take.gravlokpreset") });
    const auto savedAtTheTakes =
        render ("set.wav", { "--preset", folder.path ("saved.gravlokpreset"), "--set", "os_factor=8x", "--set", "os_mode=1" });
    // The saved preset without options shows the renderer's own oversampling, the baseline the
    // take has to differ from.
    const auto saved = render ("saved.wav", { "--preset", folder.path ("saved.gravlokpreset") });
    const auto takeOverridden =
        render ("over.wav", { "--preset", folder.path ("take.gravlokpreset"), "--set", "os_factor=2x", "--set", "os_mode=0" });
    const auto savedAtTwo =
        render ("two.wav", { "--preset", folder.path ("saved.gravlokpreset"), "--set", "os_factor=2x", "--set", "os_mode=0" });

    // The saved preset with 8x and mode 1 set by hand must equal the take, which shows that the
    // take's note supplied exactly those two values.
    EXPECT_TRUE (take.hasIdenticalContentTo (savedAtTheTakes));
    EXPECT_FALSE (take.hasIdenticalContentTo (saved)) << "the oversampling must change the output for the test to mean anything";
    // With the same two options on both, the note in the take must have no effect left.
    EXPECT_TRUE (takeOverridden.hasIdenticalContentTo (savedAtTwo));
}

// Presets are numbered in one run: the factory presets from 0, then the user presets from the next
// number.
TEST (RenderSettings, ListPresetsNamesTheFactoryPresetsThenTheUserPresets)
{
    ScratchFolder folder;
    const auto previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    // The child inherits this environment, so the renderer and the store below both look under the
    // scratch folder and not in the presets of whoever runs the tests. It has to be set before
    // defaultFolder() is asked.
    setenv ("HOME", folder.path ("").c_str(), 1);
    amp_ui::UserPresetStore store (amp_ui::UserPresetStore::defaultFolder());
    // The preset is made as "x" but saved as "Mine", and the listing has to show the name it was
    // saved under.
    ASSERT_TRUE (store.saveAs (amp_ui::Preset ("x", {}), "Mine"));
    // An unreadable file must still be listed, with its number, and must not make the command
    // fail.
    store.getFolder().getChildFile ("Broken.gravlokpreset").replaceWithText ("no preset");
    const auto result = runRenderer ({ "--list-presets" });
    setenv ("HOME", previousHome.toRawUTF8(), 1);

    ASSERT_EQ (result.exitStatus, 0) << result.err;
    KorvaxAmpProcessor processor;
    const auto factoryCount = processor.getPresets().getNumFactoryPresets();
    // One line for each factory preset, plus one each for Broken and Mine.
    EXPECT_EQ (countLines (result.out), factoryCount + 2) << result.out;

    // The text searched for is the index, two spaces, the name and a colon, so a preset listed
    // under the wrong number is not found.
    for (int index = 0; index < factoryCount; ++index)
        EXPECT_NE (result.out.find (std::to_string (index) + "  " + processor.getProgramName (index).toStdString() + ": "),
                   std::string::npos)
            << result.out;

    // User presets come in alphabetical order although Mine was saved first. With 13 factory
    // presets, Broken is number 13 and Mine is 14.
    EXPECT_NE (result.out.find (std::to_string (factoryCount) + "  Broken (user preset, unreadable)"), std::string::npos)
        << result.out;
    EXPECT_NE (result.out.find (std::to_string (factoryCount + 1) + "  Mine (user preset)"), std::string::npos) << result.out;
}

TEST (RenderSettings, ChosenImpulseResponsePlaysFromTheFirstSample)
{
    ScratchFolder folder;
    constexpr double rate = 48000.0;
    constexpr int delay = 300;
    writeWav (folder.file ("di.wav"), pluckedNote (1, rate, 0.2), rate);
    // Convolving with a single 0.5 at index 300 delays by 300 samples and halves the level. The
    // file has the same rate as the input, so resampling cannot spread the impulse.
    writeWav (folder.file ("delay.wav"), impulse (1, 1024, delay, 0.5f), rate);

    // Bypassing the cabinet gives the signal as it enters the convolution, the reference for the
    // delayed render.
    const auto dry =
        runRenderer ({ folder.path ("di.wav"), "-o", folder.path ("dry.wav"), "--tail", "0.1", "--set", "cab_bypass=1" });
    const auto delayed = runRenderer (
        { folder.path ("di.wav"), "-o", folder.path ("delayed.wav"), "--tail", "0.1", "--ir-a", folder.path ("delay.wav") });
    ASSERT_EQ (dry.exitStatus, 0) << dry.err;
    ASSERT_EQ (delayed.exitStatus, 0) << delayed.err;

    // Everything after the cabinet is linear, so the delayed render is the dry one, delayed and halved.
    const auto a = readAudio (folder.file ("dry.wav")).samples;
    const auto b = readAudio (folder.file ("delayed.wav")).samples;
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    // The tolerance scales with the dry render's peak: for a peak of 0.5 it is 0.00005.
    const auto tolerance = 1.0e-4f * a.getMagnitude (0, 0, a.getNumSamples());
    // Without sound in the first 300 samples, a render that lost its start could not be told from
    // a correct one.
    ASSERT_GT (a.getMagnitude (0, 0, delay), 10.0f * tolerance) << "the dry render must have sound before the delay";

    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        // Index 299 must still be silent, and index 300 must be half of the dry sample 0. A
        // cabinet that faded in or started late would miss here.
        const auto expected = i < delay ? 0.0f : 0.5f * a.getSample (0, i - delay);
        // Asserts and does not merely expect, so a mismatch stops at its first sample and does not
        // print thousands of failures.
        ASSERT_NEAR (b.getSample (0, i), expected, tolerance) << "at sample " << i;
    }
}

// Threads may finish in any order, but the bytes written for a file must depend on that file and
// the settings alone.
TEST (RenderJobs, FourThreadsWriteTheSameBytesAsOne)
{
    ScratchFolder folder;
    // Channel count and sample rate for each file. They change from one file to the next, so
    // anything kept over from the previous file in a thread would show. Five files for four jobs
    // also leave one over once each job has taken its first.
    const std::vector<std::pair<int, double>> files {
        { 1, 44100.0 }, { 2, 48000.0 }, { 1, 48000.0 }, { 2, 44100.0 }, { 1, 96000.0 }
    };
    std::vector<std::string> inputs;

    for (size_t i = 0; i < files.size(); ++i)
    {
        const auto name = "take" + juce::String ((int) i) + ".wav";
        // Lengths grow from 0.2 s to 0.4 s, so the files do not all take the same work.
        writeWav (folder.file (name), pluckedNote (files[i].first, files[i].second, 0.2 + 0.05 * (double) i), files[i].second,
                  16);
        inputs.push_back (folder.path (name));
    }

    for (const auto* jobs : { "1", "4" })
    {
        auto arguments = inputs;
        // Each run writes to its own folder, jobs1 or jobs4, which the test does not create: the
        // renderer has to make it.
        arguments.insert (arguments.end(),
                          { "--out-dir", folder.path (juce::String ("jobs") + jobs), "--jobs", jobs, "--tail", "0.1" });
        const auto result = runRenderer (arguments);
        ASSERT_EQ (result.exitStatus, 0) << result.err;
    }

    for (size_t i = 0; i < files.size(); ++i)
    {
        const auto name = "take" + juce::String ((int) i) + ".wav";
        const auto one = folder.file ("jobs1").getChildFile (name);
        // Asserted on its own so that a file missing from the first run is not reported as a
        // difference in content.
        ASSERT_TRUE (one.existsAsFile()) << name;
        EXPECT_TRUE (one.hasIdenticalContentTo (folder.file ("jobs4").getChildFile (name))) << name;
    }
}

// A bad input (2) and a file that cannot be written (1), in either order: the worse one counts.
TEST (RenderJobs, ExitStatusIsTheWorstOfAllFilesNotTheLast)
{
    ScratchFolder folder;
    writeWav (folder.file ("good.wav"), pluckedNote (1, 48000.0, 0.1), 48000.0);
    folder.file ("bad.wav").replaceWithText ("not audio");

    // No file can be made in /proc: the good input renders and then fails to be written.
    for (const auto& order :
         { std::vector<std::string> { "bad.wav", "good.wav" }, std::vector<std::string> { "good.wav", "bad.wav" } })
    {
        // One job keeps the files in the order given, which is what the two passes vary. With the
        // bad input first, a status taken from the last file would be 1 and not 2.
        const auto result =
            runRenderer ({ folder.path (order[0]), folder.path (order[1]), "--out-dir", "/proc", "--tail", "0", "--jobs", "1" });
        EXPECT_EQ (result.exitStatus, 2) << order[0] << " first: " << result.err;
        // One line for each of the two failures, so the first one must neither end the run nor
        // hide the second.
        EXPECT_EQ (countLines (result.err), 2) << result.err;
        EXPECT_NE (result.err.find ("cannot be written"), std::string::npos) << result.err;
    }
}

TEST (RenderJobs, OneBadInputDoesNotStopTheOthers)
{
    ScratchFolder folder;
    writeWav (folder.file ("good.wav"), pluckedNote (1, 48000.0, 0.1), 48000.0);
    folder.file ("bad.wav").replaceWithText ("not audio");

    // The bad file comes first on a single thread, so the good one is reached only if the run goes
    // on after a failure.
    const auto result = runRenderer (
        { folder.path ("bad.wav"), folder.path ("good.wav"), "--out-dir", folder.path ("out"), "--tail", "0", "--jobs", "1" });

    EXPECT_EQ (result.exitStatus, 2);
    EXPECT_EQ (countLines (result.err), 1) << result.err;
    EXPECT_NE (result.err.find (folder.path ("bad.wav")), std::string::npos) << result.err;
    EXPECT_TRUE (folder.file ("out").getChildFile ("good.wav").existsAsFile());
    // A failed input must leave no empty or partial output under its name.
    EXPECT_FALSE (folder.file ("out").getChildFile ("bad.wav").exists());
}

//==============================================================================
struct BadInputCase
{
    // Becomes part of the test's name, so it has to be unique within the suite and made of letters
    // and digits.
    const char* name;
    // Prepares the folder and returns the arguments; the output is "out/out.wav" unless they say otherwise.
    std::function<std::vector<std::string> (const ScratchFolder&)> arrange;
    // What stderr must name: a path in the folder or an option text.
    const char* named;
    // What it must say is wrong with a file, where it can tell.
    const char* reason = nullptr;
};

// Holds no state; the folder belongs to the test body, so arrange gets a new one in each case.
class BadInput : public ::testing::TestWithParam<BadInputCase>
{
};

TEST_P (BadInput, ExitsWithTwoNamesTheProblemAndWritesNothing)
{
    const auto& param = GetParam();
    ScratchFolder folder;
    // Made up front so that the listings before and after compare the contents of a folder that
    // exists in both.
    folder.file ("out").createDirectory();
    writeWav (folder.file ("di.wav"), pluckedNote (1, 48000.0, 0.1), 48000.0);
    // Runs before the snapshot below, so files a case puts into "out" itself count as already
    // there.
    const auto arguments = param.arrange (folder);
    const auto before = folder.file ("out").findChildFiles (juce::File::findFilesAndDirectories, true);
    const auto existing = folder.file ("out").getChildFile ("out.wav");
    // A missing file reads as empty text. The comparison at the end thus serves both kinds of
    // case: a file that was there keeps its content, and one that was not gains none.
    const auto existingContent = existing.loadFileAsString();

    const auto result = runRenderer (arguments);

    EXPECT_EQ (result.exitStatus, 2) << result.err;
    // The problem has to fit on one ended line, without usage text after it.
    EXPECT_EQ (countLines (result.err), 1) << result.err;
    // Text starting with "-" is looked for as it stands, such as "--set kx_gain=10.5". Anything
    // else is a name in the folder, so "gone.state" is looked for with its full path.
    const auto named = juce::String (param.named).startsWith ("-") ? std::string (param.named) : folder.path (param.named);
    EXPECT_NE (result.err.find (named), std::string::npos) << result.err;
    EXPECT_TRUE (param.reason == nullptr || result.err.find (param.reason) != std::string::npos) << result.err;
    // The search is recursive and includes folders, so a leftover temporary file or subfolder
    // fails the test as well.
    EXPECT_EQ (folder.file ("out").findChildFiles (juce::File::findFilesAndDirectories, true), before);
    EXPECT_EQ (existing.loadFileAsString(), existingContent);
}

namespace
{
// Arguments that would render without trouble, followed by the case's own options, so the refusal
// can be put down to those options.
std::vector<std::string> renderDi (const ScratchFolder& folder, std::vector<std::string> options)
{
    std::vector<std::string> arguments { folder.path ("di.wav"), "-o", folder.path ("out/out.wav"), "--tail", "0" };
    arguments.insert (arguments.end(), options.begin(), options.end());
    return arguments;
}
} // namespace

INSTANTIATE_TEST_SUITE_P (
    EveryKind, BadInput,
    ::testing::Values (
        BadInputCase { "MissingInput",
                       [] (const ScratchFolder& f) {
                           return std::vector<std::string> { f.path ("nothing.wav"), "-o", f.path ("out/out.wav") };
                       },
                       "nothing.wav" },
        BadInputCase { "UnreadableInput",
                       [] (const ScratchFolder& f)
                       {
                           // The path exists and ends in .wav but is a folder, so a check for mere
                           // existence would not catch it.
                           f.file ("folder.wav").createDirectory();
                           return std::vector<std::string> { f.path ("folder.wav"), "-o", f.path ("out/out.wav") };
                       },
                       "folder.wav" },
        BadInputCase { "InputNotAudio",
                       [] (const ScratchFolder& f)
                       {
                           // Begins like a WAV file, so looking at the first four bytes is not
                           // enough to refuse it.
                           f.file ("notes.wav").replaceWithText ("RIFF but not really");
                           return std::vector<std::string> { f.path ("notes.wav"), "-o", f.path ("out/out.wav") };
                       },
                       "notes.wav" },
        BadInputCase { "SixChannelInput",
                       [] (const ScratchFolder& f)
                       {
                           // A well-formed WAV file that reads without error; it is refused for
                           // its channel count, where one and two channels are accepted elsewhere.
                           writeWav (f.file ("surround.wav"), pluckedNote (6, 48000.0, 0.05), 48000.0);
                           return std::vector<std::string> { f.path ("surround.wav"), "-o", f.path ("out/out.wav") };
                       },
                       "surround.wav" },
        BadInputCase { "UnknownParameter",
                       [] (const ScratchFolder& f) {
                           return renderDi (f, { "--set", "kx_volume=3" });
                       },
                       "--set kx_volume=3" },
        BadInputCase { "ValueOutsideRange",
                       [] (const ScratchFolder& f) {
                           return renderDi (f, { "--set", "kx_gain=10.5" });
                       },
                       "--set kx_gain=10.5" },
        BadInputCase { "UnitOfAnotherKind",
                       [] (const ScratchFolder& f) {
                           // The number alone would be accepted, as "post_lpf=6k" is elsewhere.
                           // The unit belongs to levels and does not fit a filter frequency.
                           return renderDi (f, { "--set", "post_lpf=6dB" });
                       },
                       "--set post_lpf=6dB" },
        BadInputCase { "UnknownChoiceText",
                       [] (const ScratchFolder& f) {
                           // The text has the form of a valid choice such as "2x" or "8x" but is
                           // not one of them, so it may not be rounded to the nearest.
                           return renderDi (f, { "--set", "os_factor=16x" });
                       },
                       "--set os_factor=16x" },
        BadInputCase { "MissingStateFile",
                       [] (const ScratchFolder& f) {
                           return renderDi (f, { "--state", f.path ("gone.state") });
                       },
                       "gone.state" },
        BadInputCase { "CorruptStateFile",
                       [] (const ScratchFolder& f)
                       {
                           // Starts with the four bytes JUCE puts before state XML, so the refusal
                           // has to come from what follows them.
                           f.file ("bad.state").replaceWithText ("VC2!garbage that is no state");
                           return renderDi (f, { "--state", f.path ("bad.state") });
                       },
                       "bad.state" },
        BadInputCase { "StateOfAnotherProgram",
                       [] (const ScratchFolder& f)
                       {
                           juce::MemoryBlock block;
                           // Correctly packed by JUCE's own function, with valid XML inside. The
                           // root tag is the thing that does not belong.
                           juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("OTHER_STATE"), block);
                           f.file ("other.state").replaceWithData (block.getData(), block.getSize());
                           return renderDi (f, { "--state", f.path ("other.state") });
                       },
                       "other.state" },
        BadInputCase { "UnknownPreset",
                       [] (const ScratchFolder& f) {
                           return renderDi (f, { "--preset", "Polka Clean" });
                       },
                       "--preset Polka Clean" },
        BadInputCase { "DamagedPresetFile",
                       [] (const ScratchFolder& f)
                       {
                           // This is XML that parses, so the refusal has to come from checking
                           // what the document contains.
                           f.file ("bad.gravlokpreset")
                               .replaceWithText (
                                   "<VORLANE_STATE name=\"x\"><!-- --><PARAM id=\"kx_gain\" value=\"1\"/></VORLANE_STATE>");
                           return renderDi (f, { "--preset", f.path ("bad.gravlokpreset") });
                       },
                       "bad.gravlokpreset" },
        BadInputCase { "MissingImpulseResponse",
                       [] (const ScratchFolder& f) {
                           return renderDi (f, { "--ir-b", f.path ("gone_ir.wav") });
                       },
                       "gone_ir.wav" },
        BadInputCase { "UnreadableImpulseResponse",
                       [] (const ScratchFolder& f)
                       {
                           f.file ("broken_ir.wav").replaceWithText ("this is text, not a cabinet");
                           return renderDi (f, { "--ir-a", f.path ("broken_ir.wav") });
                       },
                       "broken_ir.wav" },
        BadInputCase { "ImpulseResponseNotAWav",
                       [] (const ScratchFolder& f)
                       {
                           // The same text as in the case before, but here the message must also
                           // give the reason.
                           f.file ("notes_ir.wav").replaceWithText ("this is text, not a cabinet");
                           return renderDi (f, { "--ir-a", f.path ("notes_ir.wav") });
                       },
                       "notes_ir.wav", "it is not a WAV file" },
        BadInputCase { "EmptyImpulseResponse",
                       [] (const ScratchFolder& f)
                       {
                           // create() makes a file of zero bytes, which must be reported as empty
                           // and not as some other kind of file.
                           f.file ("empty_ir.wav").create();
                           return renderDi (f, { "--ir-b", f.path ("empty_ir.wav") });
                       },
                       "empty_ir.wav", "it is empty" },
        BadInputCase { "OutputIsTheInput",
                       [] (const ScratchFolder& f) {
                           // The path goes through "out" and back to the input, so comparing the
                           // two arguments as text would not show that they are one file. With
                           // --force an existing file is no ground for refusal, which leaves the
                           // clash with the input.
                           return std::vector<std::string> { f.path ("di.wav"), "-o", f.path ("out/../di.wav"), "--force" };
                       },
                       "di.wav" },
        BadInputCase { "OutputExistsWithoutForce",
                       [] (const ScratchFolder& f)
                       {
                           // The file is written before the snapshot is taken, so the test also
                           // shows that its content survives the refusal.
                           f.file ("out/out.wav").replaceWithText ("the user's own file");
                           return renderDi (f, {});
                       },
                       "out/out.wav" }),
    [] (const ::testing::TestParamInfo<BadInputCase>& testInfo) { return std::string (testInfo.param.name); });

TEST (RenderOutput, AnInterruptedRunLeavesNothingBehind)
{
    ScratchFolder folder;
    folder.file ("out").createDirectory();
    // Thirty seconds of stereo at 8x oversampling keep the renderer busy long enough to be
    // interrupted in the middle.
    writeWav (folder.file ("long.wav"), pluckedNote (2, 48000.0, 30.0), 48000.0, 16);

    // Started without waiting. If an assertion below returns early, the destructor kills the
    // child.
    RendererProcess renderer ({ folder.path ("long.wav"), "--out-dir", folder.path ("out"), "--set", "os_factor=8x" });

    // Interrupted once the output is being written.
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;

    // Looks every 5 ms for up to 20 s. Any file in the folder counts, whatever its name, so this
    // also works if the renderer writes under a temporary name first.
    while (folder.file ("out").getNumberOfChildFiles (juce::File::findFiles) == 0
           && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (5);

    ASSERT_EQ (folder.file ("out").getNumberOfChildFiles (juce::File::findFiles), 1) << "the render never started writing";
    renderer.interrupt();
    const auto result = renderer.wait();

    // 130 is 128 plus 2, the number of SIGINT. wait() gives the same figure for a child that dies
    // of the signal, so the empty folder below is what shows that the renderer cleaned up.
    EXPECT_EQ (result.exitStatus, 130) << result.err;
    EXPECT_EQ (folder.file ("out").getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST (RenderOutput, DrawsAProgressBarOnATerminal)
{
    ScratchFolder folder;
    writeWav (folder.file ("di.wav"), pluckedNote (1, 48000.0, 2.0), 48000.0);

    // wait() is called on a temporary that lives to the end of the statement, which is long enough
    // because the result is returned by value.
    const auto result =
        RendererProcess ({ folder.path ("di.wav"), "-o", folder.path ("out.wav") }, RendererProcess::Stderr::terminal).wait();

    // How far the bar gets while the file renders depends on the machine (ProgressBar tests its
    // content); the bar shown from the start and cleared at the end does not.
    ASSERT_EQ (result.exitStatus, 0) << result.err;
    // The start of the text is the empty bar: 40 dashes, then the percentage padded to four
    // characters, which is why three spaces stand before the 0.
    EXPECT_TRUE (juce::String (result.err).startsWith ("\r[" + juce::String::repeatedString ("-", 40) + "]   0%  0/1 files"))
        << result.err;
    EXPECT_TRUE (juce::String (result.err).endsWith ("\r\033[K")) << "the bar is cleared when the run ends";
    EXPECT_TRUE (folder.file ("out.wav").existsAsFile());
}

TEST (RenderOutput, ForceReplacesAnExistingFile)
{
    ScratchFolder folder;
    writeWav (folder.file ("di.wav"), pluckedNote (1, 48000.0, 0.1), 48000.0);
    // Three bytes of text, so a file left untouched could not be read as audio further down.
    folder.file ("out.wav").replaceWithText ("old");

    const auto result = runRenderer ({ folder.path ("di.wav"), "-o", folder.path ("out.wav"), "--tail", "0", "--force" });

    ASSERT_EQ (result.exitStatus, 0) << result.err;
    // 0.1 s at 48000 Hz is 4800 samples, and the tail is 0.
    EXPECT_EQ (readAudio (folder.file ("out.wav")).samples.getNumSamples(), 4800);
}

struct IntegerCase
{
    // Kept as text because it goes to --bits unchanged; the test turns it into a number for its
    // own check.
    const char* bits;
    // Decibels for output_level: "24" multiplies the amplitude by about 15.8, "-24" by about 0.06.
    const char* outputLevel;
    // Whether the case is loud enough to clip an integer file, which decides what stderr must
    // hold.
    bool overFullScale;
};

class IntegerOutput : public ::testing::TestWithParam<IntegerCase>
{
};

TEST_P (IntegerOutput, IsWrittenAndReportsAPeakOverFullScale)
{
    const auto& param = GetParam();
    ScratchFolder folder;
    writeWav (folder.file ("di.wav"), pluckedNote (2, 44100.0, 0.2), 44100.0);

    const auto result = runRenderer ({ folder.path ("di.wav"), "-o", folder.path ("out.wav"), "--tail", "0", "--bits", param.bits,
                                       "--set", std::string ("output_level=") + param.outputLevel });

    // A peak over full scale is a warning and not a failure: the status is 0 in both cases and the
    // file is written.
    ASSERT_EQ (result.exitStatus, 0) << result.err;
    const auto output = readAudio (folder.file ("out.wav"));
    EXPECT_FALSE (output.isFloatingPoint);
    EXPECT_EQ (output.bitsPerSample, std::atoi (param.bits));
    // 0.2 s at 44100 Hz is 8820 samples, with no tail.
    EXPECT_EQ (output.samples.getNumSamples(), 8820);

    if (param.overFullScale)
    {
        // One line in all, though both channels carry the same overloaded note, and it has to name
        // the level and the file.
        EXPECT_EQ (countLines (result.err), 1) << result.err;
        EXPECT_NE (result.err.find ("dBFS"), std::string::npos) << result.err;
        EXPECT_NE (result.err.find (folder.path ("out.wav")), std::string::npos) << result.err;
    }
    else
    {
        // A render within full scale must say nothing, so the warning cannot simply be printed for
        // integer output in general.
        EXPECT_EQ (result.err, "");
    }
}

INSTANTIATE_TEST_SUITE_P (SixteenAndTwentyFour, IntegerOutput,
                          ::testing::Values (IntegerCase { "24", "24", true }, IntegerCase { "16", "-24", false }));

//==============================================================================
namespace
{
// A MIDI file timed in milliseconds (25 frames of 40 ticks a second).
void writeMidiFile (const juce::File& file, const std::vector<std::pair<int, juce::MidiMessage>>& eventsAtMs)
{
    juce::MidiMessageSequence track;

    for (const auto& [ms, message] : eventsAtMs)
    {
        // The events are const, so the time is set on a copy.
        auto timed = message;
        timed.setTimeStamp (ms);
        track.addEvent (timed);
    }

    juce::MidiFile midi;
    // 25 times 40 is 1000 ticks a second, so a time stamp in milliseconds is already a tick count:
    // an event at 50 lands 50 ms in, with no tempo involved.
    midi.setSmpteTimeFormat (25, 40);
    midi.addTrack (track);
    juce::FileOutputStream stream (file);
    ASSERT_TRUE (stream.openedOk());
    midi.writeTo (stream);
}

// Energy of the difference relative to the reference, in dB. If other is half of the reference,
// the error energy is a quarter and the result is about -6 dB. Reference has to hold offset
// samples more than other, and both need two channels.
double differenceDb (const juce::AudioBuffer<float>& reference, const juce::AudioBuffer<float>& other, int offset)
{
    double signal = 0.0, error = 0.0;

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < other.getNumSamples(); ++i)
        {
            const double a = reference.getSample (channel, i + offset);
            signal += a * a;
            error += (a - other.getSample (channel, i)) * (a - other.getSample (channel, i));
        }

    // The small constant avoids dividing by zero and taking the logarithm of zero. Two silent
    // buffers give 0 dB, so silence does not pass as a match.
    return 10.0 * std::log10 ((error + 1.0e-30) / (signal + 1.0e-30));
}
} // namespace

// A take's pedal moves and program change played against its DI sound as the processor does
// with the same control changes at the same samples.
TEST (RenderMidi, PlaysTheFilesControlAndProgramChangesAsTheProcessorDoesWithThem)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    ScratchFolder folder;
    const auto di = pluckedNote (1, rate, 0.6);
    writeWav (folder.file ("di.wav"), di, rate);

    // Times are in milliseconds. Controller 11 goes down, up and partway back, controller 64 is
    // pressed and released, and a program change follows. The last event uses controller 11 on
    // channel 2, where the mapping below names channel 1, so both sides have to treat it alike.
    const std::vector<std::pair<int, juce::MidiMessage>> events {
        { 50, juce::MidiMessage::controllerEvent (1, 11, 0) },    { 120, juce::MidiMessage::controllerEvent (1, 11, 127) },
        { 200, juce::MidiMessage::controllerEvent (1, 64, 127) }, { 230, juce::MidiMessage::controllerEvent (1, 64, 0) },
        { 260, juce::MidiMessage::controllerEvent (1, 11, 40) },  { 300, juce::MidiMessage::programChange (1, 4) },
        { 450, juce::MidiMessage::controllerEvent (2, 11, 127) },
    };
    writeMidiFile (folder.file ("take.mid"), events);

    using Mode = amp_ui::MidiMapping::Mode;
    const std::vector<amp_ui::MidiMapping> mappings { { 1, 11, "kx_gain", 1.0f, 9.0f, Mode::absolute },
                                                      { 0, 64, "kx_master_bypass", 0.0f, 1.0f, Mode::toggle } };
    // The renderer gets the mappings as a file and the processor gets the same list directly, so
    // writing and reading the table is tested too.
    folder.file ("pedal.xml").replaceWithText (amp_ui::writeMidiMappings (mappings));

    const auto played = runRenderer ({ folder.path ("di.wav"), "-o", folder.path ("out.wav"), "--tail", "0.2", "--midi",
                                       folder.path ("take.mid"), "--midi-map", folder.path ("pedal.xml") });
    // The same render without MIDI, used at the end to show that the events make an audible
    // difference.
    const auto plain = runRenderer ({ folder.path ("di.wav"), "-o", folder.path ("plain.wav"), "--tail", "0.2" });
    ASSERT_EQ (played.exitStatus, 0) << played.err;
    ASSERT_EQ (plain.exitStatus, 0) << plain.err;
    const auto output = readAudio (folder.file ("out.wav")).samples;

    // The same through the processor: the events at their samples, what they ask of the message
    // thread done between blocks, with the cabinet loaded.
    KorvaxAmpProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (processor.setBusesLayout (layout));
    // Set before the first block, since the first event comes at 50 ms.
    processor.getMidiControl().setMappings (mappings);
    processor.prepareToPlay (rate, block);
    const auto latency = processor.getLatencySamples();
    // Rounds up to whole blocks, leaving room for the latency that is skipped in the comparison.
    // The output has 0.8 s, or 38400 samples; with a latency of 100, for example, 38500 / 512 is
    // 75, so 76 blocks or 38912 samples are run.
    const auto length = ((output.getNumSamples() + latency) / block + 1) * block;
    juce::AudioBuffer<float> expected (2, length);
    expected.clear();
    // Only channel 0 gets the input, as the layout is mono in; the samples after it stay zero and
    // let the tail ring out.
    expected.copyFrom (0, 0, di, 0, 0, di.getNumSamples());

    const auto waitForCabinets = [&processor]
    {
        // The deadline keeps a cabinet that does not load from hanging the test; the comparison
        // then runs with whatever is there.
        const auto deadline = juce::Time::getMillisecondCounter() + 30000;
        const auto& loader = processor.getIRLoader();
        while (! (loader.isReady (amp_dsp::DualIRLoader::Slot::A) && loader.isReady (amp_dsp::DualIRLoader::Slot::B))
               && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (1);
    };
    // Without this the first blocks could run before the cabinets are in place and differ from the
    // render by chance.
    waitForCabinets();

    for (int start = 0; start < length; start += block)
    {
        juce::MidiBuffer midi;

        // At 48000 Hz a millisecond is 48 samples. The event at 50 ms is sample 2400, so it goes
        // into the block starting at 2048, at offset 352. Each event falls into exactly one block.
        for (const auto& [ms, message] : events)
            if (const auto position = ms * 48; position >= start && position < start + block)
                midi.addEvent (message, position - start);

        // Refers to the memory of expected and copies nothing, so the processor replaces the input
        // with its output in place.
        juce::AudioBuffer<float> view (expected.getArrayOfWritePointers(), 2, start, block);
        processor.processBlock (view, midi);

        // The program change at 300 ms can ask for other cabinets. Waiting before the next block
        // makes the moment they take effect the same in each run.
        if (processor.getRequests().deliverWaiting())
            waitForCabinets();
    }

    // The direct output is late by the latency and the rendered file is not, hence the offset. At
    // -60 dB the error has a millionth of the signal's energy.
    EXPECT_LT (differenceDb (expected, output, latency), -60.0);
    EXPECT_GT (differenceDb (expected, readAudio (folder.file ("plain.wav")).samples, latency), -40.0)
        << "the MIDI file changed nothing";
}

TEST (RenderMidi, AMappingFileThatIsNoTableOrAMissingMidiFileIsBadInput)
{
    ScratchFolder folder;
    writeWav (folder.file ("di.wav"), pluckedNote (1, 48000.0, 0.1), 48000.0);
    writeMidiFile (folder.file ("take.mid"), { { 10, juce::MidiMessage::controllerEvent (1, 11, 3) } });
    // Valid XML, but not a mapping table. It serves as a broken MIDI file as well.
    folder.file ("broken.xml").replaceWithText ("<MAPPINGS/>");

    const struct
    {
        std::vector<std::string> options;
        // Searched for as part of the message, not as a full path. The last case expects the
        // option itself, because --midi-map is given without --midi.
        const char* named;
    } cases[] = {
        { { "--midi", folder.path ("none.mid") }, "none.mid" },
        { { "--midi", folder.path ("broken.xml") }, "broken.xml" },
        { { "--midi", folder.path ("take.mid"), "--midi-map", folder.path ("broken.xml") }, "broken.xml" },
        { { "--midi-map", folder.path ("broken.xml") }, "--midi-map" },
    };

    for (const auto& testCase : cases)
    {
        std::vector<std::string> arguments { folder.path ("di.wav"), "-o", folder.path ("out.wav") };
        arguments.insert (arguments.end(), testCase.options.begin(), testCase.options.end());
        const auto result = runRenderer (arguments);
        EXPECT_EQ (result.exitStatus, 2) << result.err;
        EXPECT_NE (result.err.find (testCase.named), std::string::npos) << result.err;
        // The cases share one folder, so an output written by one would also fail those after it.
        EXPECT_FALSE (folder.file ("out.wav").exists());
    }
}
