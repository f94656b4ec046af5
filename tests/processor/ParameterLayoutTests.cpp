/*
 * Pins down what a host sees of the processor: its parameter list, the texts and scaling of the
 * values, and the fixed answers to plugin queries. A table of expected rows is compared by index
 * with the live parameters, while further tests cover default items, factory presets, normalised
 * choice values and skewed cutoff ranges. The last test follows model values through preparation
 * and a processed block into a test engine. Values are written in raw units unless they are called
 * normalised.
 */
#include "processor/KorvaxAmpProcessor.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

namespace
{
// Selects which JUCE parameter class a row must turn out to be.
enum class Kind
{
    Float,
    Choice,
    Bool
};

// One expected parameter. Range and default are in raw units, not normalised, and choices stays
// empty for rows that are not a Choice.
struct ParameterRow
{
    const char* id;
    const char* name;
    Kind kind;
    float start, end, interval, defaultValue;
    const char* label;
    juce::StringArray choices;
};

// Row order is part of the expectation, because row i is compared with the host's parameter i. A
// choice runs from 0 to its last index in steps of 1, so three items give the range 0 to 2 and a
// default of 2 means the third item. A parameter that is added, moved or given another range needs
// the same edit here.
const ParameterRow layoutTable[] = {
    { "kx_gain", "Gain", Kind::Float, 0.0f, 10.0f, 0.05f, 6.5f, "", {} },
    { "kx_bass", "Bass", Kind::Float, 0.0f, 10.0f, 0.05f, 5.5f, "", {} },
    { "kx_middle", "Middle", Kind::Float, 0.0f, 10.0f, 0.05f, 6.0f, "", {} },
    { "kx_treble", "Treble", Kind::Float, 0.0f, 10.0f, 0.05f, 5.8f, "", {} },
    { "kx_hf_drive", "HF Drive", Kind::Float, 0.0f, 10.0f, 0.05f, 5.0f, "", {} },
    { "kx_master", "Master Volume", Kind::Float, 0.0f, 10.0f, 0.05f, 6.0f, "", {} },
    { "kx_master_bypass", "Master Bypass", Kind::Bool, 0.0f, 1.0f, 1.0f, 0.0f, "", {} },
    { "input_gain", "Input Gain", Kind::Float, -24.0f, 24.0f, 0.1f, 0.0f, "dB", {} },
    { "gate_threshold", "Noise Gate", Kind::Float, -80.0f, -20.0f, 0.5f, -80.0f, "dB", {} },
    { "os_factor", "Oversampling", Kind::Choice, 0.0f, 2.0f, 1.0f, 1.0f, "", { "2x", "4x", "8x" } },
    { "os_mode", "AA Filter", Kind::Choice, 0.0f, 1.0f, 1.0f, 0.0f, "", { "IIR (Min-Phase)", "Linear Phase" } },
    { "cab_bypass", "Cab Bypass", Kind::Bool, 0.0f, 1.0f, 1.0f, 0.0f, "", {} },
    { "ir_blend", "IR Blend", Kind::Float, 0.0f, 1.0f, 0.001f, 0.0f, "", {} },
    { "ir_phase_invert", "IR B Phase Invert", Kind::Bool, 0.0f, 1.0f, 1.0f, 0.0f, "", {} },
    { "ir_a_stock",
      "IR A Stock Cab",
      Kind::Choice,
      0.0f,
      2.0f,
      1.0f,
      2.0f,
      "",
      { "1x12 Open Ceramic", "1x12 Open Alnico", "4x12 Closed Heavy" } },
    { "ir_b_stock",
      "IR B Stock Cab",
      Kind::Choice,
      0.0f,
      2.0f,
      1.0f,
      1.0f,
      "",
      { "1x12 Open Ceramic", "1x12 Open Alnico", "4x12 Closed Heavy" } },
    { "post_hpf", "Post HPF", Kind::Float, 40.0f, 200.0f, 0.5f, 80.0f, "Hz", {} },
    { "post_lpf", "Post LPF", Kind::Float, 3000.0f, 18000.0f, 10.0f, 12000.0f, "Hz", {} },
    { "output_level", "Output", Kind::Float, -24.0f, 24.0f, 0.1f, 0.0f, "dB", {} },
    { "bypass", "Bypass", Kind::Bool, 0.0f, 1.0f, 1.0f, 0.0f, "", {} },
    { "ir_a_match_level", "IR A Match Level", Kind::Bool, 0.0f, 1.0f, 1.0f, 0.0f, "", {} },
    { "ir_b_match_level", "IR B Match Level", Kind::Bool, 0.0f, 1.0f, 1.0f, 0.0f, "", {} },
};

TEST (ParameterLayout, HostSeesTheTwentyTwoParametersInOrderWithTheirRangesDefaultsAndTexts)
{
    KorvaxAmpProcessor processor;
    const auto& parameters = processor.getParameters();
    // Has to stop the test on a mismatch, since the loop below indexes the table by the
    // processor's own count.
    ASSERT_EQ (parameters.size(), static_cast<int> (std::size (layoutTable)));

    for (int index = 0; index < parameters.size(); ++index)
    {
        const auto& row = layoutTable[index];
        SCOPED_TRACE (row.id);

        auto* withID = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[index]);
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[index]);
        ASSERT_NE (withID, nullptr);
        ASSERT_NE (ranged, nullptr);

        EXPECT_EQ (withID->getParameterID(), row.id);
        EXPECT_EQ (withID->getVersionHint(), 1);
        // The argument is a maximum length; 100 is well above the longest name in the table, so
        // nothing is cut off.
        EXPECT_EQ (withID->getName (100), row.name);
        EXPECT_EQ (withID->getLabel(), row.label);
        // Looking a parameter up by ID must give the very object the host finds at this index.
        EXPECT_EQ (processor.apvts.getParameter (row.id), parameters[index]);

        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.start);
        EXPECT_FLOAT_EQ (range.end, row.end);
        EXPECT_FLOAT_EQ (range.interval, row.interval);
        // The default is stored normalised and converted back for the comparison: 0 dB in a range
        // of -24 to 24 is held as 0.5.
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getDefaultValue()), row.defaultValue);

        switch (row.kind)
        {
            case Kind::Float:
                EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (ranged), nullptr);
                break;
            case Kind::Bool:
                EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (ranged), nullptr);
                break;
            case Kind::Choice:
                // This declaration has no braces around it, so the case has to stay last: a label
                // after it would jump past the initialisation and not compile.
                auto* choice = dynamic_cast<juce::AudioParameterChoice*> (ranged);
                ASSERT_NE (choice, nullptr);
                EXPECT_EQ (choice->choices, row.choices);
                break;
        }
    }
}

TEST (ParameterLayout, ChoicesReadTheirDefaultItems)
{
    KorvaxAmpProcessor processor;
    // Casting to a reference throws if the parameter is not a choice, which fails the test instead
    // of going on with a null pointer.
    const auto choiceName = [&] (const char* id)
    { return dynamic_cast<juce::AudioParameterChoice&> (*processor.apvts.getParameter (id)).getCurrentChoiceName(); };

    EXPECT_EQ (choiceName ("os_factor"), "4x");
    EXPECT_EQ (choiceName ("os_mode"), "IIR (Min-Phase)");
    EXPECT_EQ (choiceName ("ir_a_stock"), "4x12 Closed Heavy");
    EXPECT_EQ (choiceName ("ir_b_stock"), "1x12 Open Alnico");
}

// A preset value under an ID the processor does not have, or outside its parameter's range, would
// be dropped or clamped when the preset is applied, and the sound would differ without a word.
TEST (ParameterLayout, FactoryPresetsSetOnlyTheProcessorsSoundParametersWithinTheirRanges)
{
    KorvaxAmpProcessor processor;
    const auto& presets = processor.getPresets();
    // Without a preset the loops below would check nothing and still pass.
    ASSERT_GT (presets.getNumFactoryPresets(), 0);

    for (int index = 0; index < presets.getNumFactoryPresets(); ++index)
    {
        const auto& preset = presets.getFactoryPreset (index).preset;
        SCOPED_TRACE (preset.getName().toStdString());

        for (const auto& [id, value] : preset.getValues())
        {
            SCOPED_TRACE (id.toStdString());
            auto* parameter = processor.apvts.getParameter (id);
            ASSERT_NE (parameter, nullptr);
            EXPECT_TRUE (amp_ui::Preset::isSoundParameter (id));

            // Preset values are raw, so they are compared with the range's own ends and not with 0
            // and 1.
            const auto& range = parameter->getNormalisableRange();
            EXPECT_GE (value, range.start);
            EXPECT_LE (value, range.end);

            // A choice (a stock cabinet among them) or a switch is one of its items, not between two.
            if (dynamic_cast<juce::AudioParameterChoice*> (parameter) != nullptr
                || dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
            {
                // A value of 1.0 rounds to itself and passes, while 1.5 rounds to 2 and fails.
                EXPECT_EQ (value, std::round (value));
            }
        }
    }
}

TEST (ParameterLayout, HostNormalisedValuesSelectTheOversamplingFactor)
{
    KorvaxAmpProcessor processor;
    auto& factor = dynamic_cast<juce::AudioParameterChoice&> (*processor.apvts.getParameter ("os_factor"));

    // Three items spread over 0 to 1 put the middle one at 0.5. The rows begin with 8x because the
    // default is 4x, so each row really changes the value.
    const struct
    {
        float normalised;
        int index;
        const char* text;
    } cases[] = {
        { 1.0f, 2, "8x" },
        { 0.5f, 1, "4x" },
        { 0.0f, 0, "2x" },
    };

    for (const auto& c : cases)
    {
        factor.setValueNotifyingHost (c.normalised);
        EXPECT_EQ (factor.getIndex(), c.index);
        EXPECT_EQ (factor.getCurrentChoiceName(), c.text);
        // The raw value is the item's index, not the normalised position: 1.0 from the host is
        // read here as 2.
        EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("os_factor")->load(), static_cast<float> (c.index));
    }
}

TEST (ParameterLayout, CutoffSlidersAreCentredAt90HzAnd8kHz)
{
    KorvaxAmpProcessor processor;

    // The skew is the exponent that brings the centre to 0.5. For the high-pass, 90 Hz lies (90 -
    // 40) / (200 - 40) = 0.3125 of the way up, and for the low-pass, 8000 Hz lies 5000 / 15000 =
    // 1/3 of the way. Raising either fraction to log (0.5) / log (fraction) gives 0.5. Changing an
    // end of either range therefore changes the skew expected here.
    const struct
    {
        const char* id;
        float centre;
        double skew;
    } cases[] = {
        { "post_hpf", 90.0f, std::log (0.5) / std::log (0.3125) },
        { "post_lpf", 8000.0f, std::log (0.5) / std::log (1.0 / 3.0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto* parameter = processor.apvts.getParameter (c.id);
        const auto& range = parameter->getNormalisableRange();

        EXPECT_NEAR (range.skew, c.skew, 1.0e-5);
        EXPECT_FALSE (range.symmetricSkew);
        EXPECT_NEAR (parameter->convertTo0to1 (c.centre), 0.5f, 1.0e-6f);
        EXPECT_FLOAT_EQ (parameter->convertFrom0to1 (0.5f), c.centre);
    }
}

TEST (ProcessorFacts, HostQueriesGetTheModelsFixedAnswers)
{
    // createPluginFilter is the entry point JUCE's plugin wrappers use; it hands over ownership,
    // which the unique_ptr takes.
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    ASSERT_NE (dynamic_cast<KorvaxAmpProcessor*> (processor.get()), nullptr);

    EXPECT_EQ (processor->getName(), "Gravlok");
    EXPECT_DOUBLE_EQ (processor->getTailLengthSeconds(), 2.5);
    // MIDI comes in for program changes; the factory presets are the programs, which keep their names.
    EXPECT_TRUE (processor->acceptsMidi());
    EXPECT_FALSE (processor->producesMidi());
    EXPECT_TRUE (processor->hasEditor());
    EXPECT_EQ (processor->getNumPrograms(), 13);
    EXPECT_EQ (processor->getCurrentProgram(), 11) << "a fresh instance plays Gravlok Default";
    EXPECT_EQ (processor->getProgramName (11), "Gravlok Default");
    EXPECT_EQ (processor->getProgramName (0), "Glass Clean");
    EXPECT_EQ (processor->getProgramName (7), "Tight Low Tuned");
    // With 13 programs the valid indices are 0 to 12, so 13 is the first one past the end and
    // reads as an empty name.
    EXPECT_EQ (processor->getProgramName (13), juce::String());

    // Program 3 differs from the initial 11, so the selection is seen to move, and the attempted
    // rename has to leave the name as it was.
    processor->setCurrentProgram (3);
    processor->changeProgramName (3, "Other");
    EXPECT_EQ (processor->getCurrentProgram(), 3);
    EXPECT_EQ (processor->getProgramName (3), "Rhythm");

    EXPECT_EQ (processor->getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor->getTotalNumOutputChannels(), 2);
    EXPECT_EQ (processor->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor->getBus (false, 0)->getName(), "Output");
}

// The engine's array follows the first seven rows of the layout table, from kx_gain at index 0 to
// kx_master_bypass at index 6.
TEST (ProcessorFacts, ModelValuesReachTheEngineScaledToZeroToOneAndTheBypassRaw)
{
    gravlok_test::ProcessorWithTestEngine processor;
    auto& engine = *processor.engine;

    processor->prepareToPlay (48000.0, 128);
    // Knobs run from 0 to 10 and arrive divided by ten, so the gain default of 6.5 becomes 0.65.
    // These are checked after prepareToPlay alone, before any block has run.
    const std::array<float, 7> defaults { 0.65f, 0.55f, 0.6f, 0.58f, 0.5f, 0.6f, 0.0f };

    for (size_t i = 0; i < defaults.size(); ++i)
        EXPECT_FLOAT_EQ (engine.parameters[i], defaults[i]) << "index " << i;

    gravlok_test::setParameter (processor->apvts, "kx_treble", 10.0f);
    gravlok_test::setParameter (processor->apvts, "kx_gain", 2.35f);
    gravlok_test::setParameter (processor->apvts, "kx_master_bypass", 1.0f);

    juce::AudioBuffer<float> buffer (2, 128);
    buffer.clear();
    juce::MidiBuffer midi;
    // The checks below come after this block, which gives the processor its chance to pass the new
    // values on.
    processor->processBlock (buffer, midi);

    EXPECT_FLOAT_EQ (engine.parameters[3], 1.0f);
    EXPECT_FLOAT_EQ (engine.parameters[0], 0.235f);
    // The switch is not scaled: 1 stays 1 where a knob's 1 would become 0.1.
    EXPECT_FLOAT_EQ (engine.parameters[6], 1.0f);
    // The master volume was not touched, so it must still hold its default.
    EXPECT_FLOAT_EQ (engine.parameters[5], 0.6f);
}

} // namespace
