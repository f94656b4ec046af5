/*
 * Pins down what a newly built processor holds and how soon it is heard. The preset and session
 * tests read raw parameter values and compare them with a factory preset, a hand-written state
 * block or the parameters' defaults. The FirstBlock tests render one block straight after
 * prepareToPlay and compare it sample for sample with a second processor that was given time to
 * load its cabinets first. Prepare, wait, process is therefore the order for the reference, and
 * the processor under test must skip the wait.
 */
#include "processor/KorvaxAmpProcessor.h"
#include "processor/KorvaxFactoryPresets.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

using Slot = amp_dsp::DualIRLoader::Slot;

namespace
{
// Gives the value in the parameter's own units, not the normalised 0 to 1. The ID must exist, as
// the returned pointer is read without a check.
float raw (KorvaxAmpProcessor& processor, const juce::String& id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}

// Walks the preset's own values, so a parameter the preset doesn't list isn't compared. The
// tolerance is absolute, 1e-4 in the parameter's units.
void expectPlays (KorvaxAmpProcessor& processor, const amp_ui::Preset& preset)
{
    for (const auto& [id, value] : preset.getValues())
        EXPECT_NEAR (raw (processor, id), value, 1.0e-4f) << id;
}

// Renders a single block, so what comes back is the very start of playback. The caller must have
// prepared the processor with the same rate and block size, and decides whether to wait for the
// cabinets before calling.
juce::AudioBuffer<float> firstBlock (KorvaxAmpProcessor& processor, double rate, int blockSize)
{
    juce::AudioBuffer<float> block (2, blockSize);
    gravlok_test::fillTestSignal (block, rate, 0.25f);
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);
    return block;
}
} // namespace

TEST (FreshInstance, StartsOnGravlokDefaultWhileTheParameterDefaultsStayAsTheyAre)
{
    KorvaxAmpProcessor processor;
    auto& presets = processor.getPresets();
    const auto index = presets.findFactoryPreset (korvaxFreshPresetName);
    // Stops here if the name isn't found, since the index is used below to fetch the preset.
    ASSERT_GE (index, 0);

    EXPECT_EQ (processor.getCurrentProgram(), index);
    EXPECT_EQ (presets.getCurrentName(), "Gravlok Default");
    EXPECT_FALSE (presets.isChangedSinceLoaded());
    expectPlays (processor, presets.getFactoryPreset (index).preset);

    // The output level is where the preset and the default differ: the default stays 0 dB.
    auto* output = processor.apvts.getParameter ("output_level");
    EXPECT_FLOAT_EQ (output->convertFrom0to1 (output->getDefaultValue()), 0.0f);
    // Shows that the preset really was applied: had the instance stayed on its defaults, this
    // would read 0 dB.
    EXPECT_LT (raw (processor, "output_level"), -10.0f);
}

// What a host does with a fresh instance: choosing program 0 is a change from the current one,
// which JUCE's VST3 wrapper passes on only then.
TEST (FreshInstance, EveryFactoryProgramIsAChangeTheHostCanMake)
{
    for (int program = 0; program < KorvaxAmpProcessor().getNumPrograms(); ++program)
    {
        // A new processor for each program, so values left by the program before can't make a
        // later one pass.
        KorvaxAmpProcessor processor;
        const auto& preset = processor.getPresets().getFactoryPreset (program).preset;
        SCOPED_TRACE (preset.getName().toStdString());

        // The program a fresh instance already reports is not chosen again, so for that one the
        // check below covers what the constructor set up by itself.
        if (processor.getCurrentProgram() != program)
            processor.setCurrentProgram (program);

        EXPECT_EQ (processor.getCurrentProgram(), program);
        expectPlays (processor, preset);
    }
}

// A session plays exactly what it saved: a block with no preset named and fewer parameters than
// today (saved before they existed, when they played at their defaults) restores those
// parameters to their defaults, not to the fresh instance's preset.
TEST (FreshInstance, ARestoredSessionReplacesTheFreshPresetAndLeftOutParametersTakeTheirDefaults)
{
    // Carries just two parameters, both given values to look for, and two empty file paths. All
    // other parameters are left out on purpose.
    const auto block = gravlok_test::stateBlockAround (
        R"(<?xml version="1.0" encoding="UTF-8"?>)"
        R"(<VORLANE_STATE irAPath="" irBPath=""><PARAM id="kx_gain" value="3.0"/><PARAM id="post_lpf" value="9000.0"/></VORLANE_STATE>)");

    KorvaxAmpProcessor processor;
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

    EXPECT_FLOAT_EQ (raw (processor, "kx_gain"), 3.0f);
    EXPECT_FLOAT_EQ (raw (processor, "post_lpf"), 9000.0f);

    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged->paramID != "kx_gain" && ranged->paramID != "post_lpf")
        {
            // getDefaultValue is normalised while the raw value is in real units, so the default
            // is converted before the two are compared.
            EXPECT_FLOAT_EQ (raw (processor, ranged->paramID), ranged->convertFrom0to1 (ranged->getDefaultValue()))
                << ranged->paramID;
        }
    }

    EXPECT_EQ (processor.getPresets().getCurrentName(), juce::String()) << "the session named no preset";
}

// The cabinets play from the first block after preparation: it equals the first block of an
// identical processor whose loads had all the time they needed.
class FirstBlock : public testing::TestWithParam<double>
{
};

TEST_P (FirstBlock, OfAFreshProcessorPlaysBothStockCabinets)
{
    const auto rate = GetParam();
    constexpr int blockSize = 512;

    // The dry processor is the control: with its cabinet bypassed it shows what the block sounds
    // like without any impulse response.
    KorvaxAmpProcessor fresh, settled, dry;
    gravlok_test::bypassCabinet (dry);

    fresh.prepareToPlay (rate, blockSize);
    // Nothing may wait between prepareToPlay and this block. A pause would let a late cabinet load
    // finish and hide the very fault the test looks for.
    const auto freshBlock = firstBlock (fresh, rate, blockSize);

    settled.prepareToPlay (rate, blockSize);
    ASSERT_TRUE (gravlok_test::cabinetsInstalled (settled));
    const auto settledBlock = firstBlock (settled, rate, blockSize);

    dry.prepareToPlay (rate, blockSize);
    const auto dryBlock = firstBlock (dry, rate, blockSize);

    // Exact equality is meant: a cabinet that came in late or faded in would change at least some
    // samples.
    EXPECT_EQ (gravlok_test::largestDifference (freshBlock, settledBlock), 0.0f);
    // Without this, the test would also pass if neither processor played its cabinets.
    EXPECT_GT (gravlok_test::largestDifference (settledBlock, dryBlock), 1.0e-3f) << "the settled block plays the cabinets";
}

// The cast drops the decimals, so 44100.0 becomes "44100Hz"; googletest allows no dots in test
// names.
INSTANTIATE_TEST_SUITE_P (Rates, FirstBlock, testing::Values (48000.0, 44100.0, 96000.0),
                          [] (const testing::TestParamInfo<double>& rate)
                          { return std::to_string (static_cast<int> (rate.param)) + "Hz"; });

TEST (FirstBlock, OfARestoredSessionPlaysItsFileAndTheStockCabinet)
{
    // The random name keeps test runs that share the temp folder apart.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("gravlok-first-block-" + juce::Uuid().toString());
    folder.createDirectory();
    const auto file = gravlok_test::writeImpulseWav (folder.getChildFile ("room.wav"), 7);

    juce::MemoryBlock session;
    {
        // The source lives in its own scope, so the processors below have just the saved block and
        // the WAV file to work from.
        KorvaxAmpProcessor source;
        ASSERT_TRUE (source.getIRLoader().loadIRFile (Slot::B, file));
        // At a blend of 0.5 both slots are heard, so a late file in B or a late stock cabinet in A
        // would show up in the comparison.
        gravlok_test::setParameter (source.apvts, "ir_blend", 0.5f);
        source.getStateInformation (session);
    }

    constexpr double rate = 44100.0;
    constexpr int blockSize = 256;
    KorvaxAmpProcessor restored, settled;

    for (auto* processor : { &restored, &settled })
        processor->setStateInformation (session.getData(), static_cast<int> (session.getSize()));

    restored.prepareToPlay (rate, blockSize);
    const auto restoredBlock = firstBlock (restored, rate, blockSize);

    settled.prepareToPlay (rate, blockSize);
    ASSERT_TRUE (gravlok_test::cabinetsInstalled (settled));
    // Makes sure the reference itself plays the saved file. Otherwise two processors that both
    // lost it could still agree.
    EXPECT_EQ (settled.getIRLoader().getIRFilePath (Slot::B), file.getFullPathName());
    EXPECT_EQ (gravlok_test::largestDifference (restoredBlock, firstBlock (settled, rate, blockSize)), 0.0f);

    // The file has to stay on disk until both processors have loaded it, so the folder goes last.
    folder.deleteRecursively();
}
