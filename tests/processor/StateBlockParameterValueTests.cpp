// Stored parameter values that are not finite floats. JUCE's clamping lets NaN through and an
// infinity or a value beyond float's range would overflow on conversion, so such a value is
// dropped and the parameter takes its default, as for a parameter the block does not store.
// Finite values outside a range are clamped as before.

#include "processor/KorvaxAmpProcessor.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace
{
// The value is spliced into the XML unescaped, so pass only text that may stand inside a quoted
// attribute. kx_bass is stored after it as a control: its 2.0 must arrive even when the gain
// before it is dropped.
juce::MemoryBlock blockWithGainValue (const std::string& value)
{
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <VORLANE_STATE irAPath=\"\" irBPath=\"\">"
                            "<PARAM id=\"kx_gain\" value=\""
                            + value + "\"/><PARAM id=\"kx_bass\" value=\"2.0\"/></VORLANE_STATE>";
    return gravlok_test::stateBlockAround (xml);
}

float rawValue (KorvaxAmpProcessor& processor, const char* id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}

void restore (KorvaxAmpProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

// The context goes into the failure message. The cast to a reference throws std::bad_cast should a
// parameter not be a ranged one, so none is skipped silently.
void expectEveryParameterWithinItsRange (KorvaxAmpProcessor& processor, const std::string& context)
{
    for (auto* parameter : processor.getParameters())
    {
        auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*parameter);
        const auto raw = rawValue (processor, ranged.paramID.toRawUTF8());
        // Written as two comparisons that must both hold, because each is false for NaN. Testing
        // for "below start or above end" instead would let a NaN pass.
        EXPECT_TRUE (raw >= ranged.getNormalisableRange().start && raw <= ranged.getNormalisableRange().end)
            << context << ": " << ranged.paramID << " = " << raw;
    }
}
} // namespace

TEST (StateBlockParameterValue, aValueThatIsNotAFiniteFloatGivesTheDefault)
{
    // 1e39 is finite as a double but beyond float's largest value, about 3.4e38, while 1e400
    // overflows a double as well.
    for (const auto* value :
         { "nan", "-nan", "inf", "-inf", "1e39", "-1e39", "1e400", "nan-1e6", "-1e66666666666666", "0e-66666666666666" })
    {
        KorvaxAmpProcessor processor;
        // Moves the gain off its default first: a restore that left the parameter alone would read
        // 3, not the expected 6.5.
        gravlok_test::setParameter (processor.apvts, "kx_gain", 3.0f);
        restore (processor, blockWithGainValue (value));

        EXPECT_FLOAT_EQ (rawValue (processor, "kx_gain"), 6.5f) << value;
        EXPECT_FLOAT_EQ (rawValue (processor, "kx_bass"), 2.0f) << value;
        expectEveryParameterWithinItsRange (processor, value);
    }
}

TEST (StateBlockParameterValue, finiteValuesOutsideTheRangeAreClamped)
{
    // -3.4e38 still fits in a float, so it counts as finite and is clamped to the lower end, 0,
    // rather than replaced by the default 6.5.
    for (const auto& [value, expected] :
         { std::pair { "1e6", 10.0f }, std::pair { "-3.4e38", 0.0f }, std::pair { "10.05", 10.0f } })
    {
        KorvaxAmpProcessor processor;
        restore (processor, blockWithGainValue (value));
        EXPECT_FLOAT_EQ (rawValue (processor, "kx_gain"), expected) << value;
    }
}

TEST (StateBlockParameterValue, theBlockFoundByFuzzingLeavesEveryParameterInRangeAndTheOutputFinite)
{
    std::ifstream in (std::string (GRAVLOK_FUZZ_REGRESSIONS_DIR) + "/state_block/nan_parameter_value.bin", std::ios::binary);
    const std::string bytes { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
    // A file that cannot be opened reads as no bytes, which would otherwise let the test run
    // without its block.
    ASSERT_FALSE (bytes.empty());

    KorvaxAmpProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    processor.setStateInformation (bytes.data(), (int) bytes.size());
    expectEveryParameterWithinItsRange (processor, "found block");

    juce::AudioBuffer<float> buffer (2, 4800);
    gravlok_test::fillSine (buffer, 220.0, 48000.0, 0.5f);
    EXPECT_TRUE (gravlok_test::allFinite (gravlok_test::processInBlocks (processor, buffer, 256)));
}
