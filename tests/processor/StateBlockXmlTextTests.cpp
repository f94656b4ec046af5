// State blocks whose XML text JUCE's parser cannot take safely: text that is not valid UTF-8 or
// ends in an unfinished reference (the parser reads past the end of its buffer), and comments or
// processing instructions followed by text inside an element (the parser loops for ever). Such blocks are refused and change
// nothing; the blocks JUCE writes are unaffected.

#include "processor/KorvaxAmpProcessor.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
// A state that sets kx_gain to 9, which a block that is wrongly taken would show.
std::string stateText (const std::string& insideRoot, const std::string& gainId = "kx_gain")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <VORLANE_STATE irAPath=\"\" irBPath=\"\">"
           "<PARAM id=\""
           + gainId + "\" value=\"9.0\"/>" + insideRoot + "</VORLANE_STATE>";
}

juce::MemoryBlock fileBlock (const std::string& name)
{
    std::ifstream in (std::string (GRAVLOK_FUZZ_REGRESSIONS_DIR) + "/state_block/" + name, std::ios::binary);
    const std::string bytes { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
    return { bytes.data(), bytes.size() };
}

juce::MemoryBlock saved (juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void restore (juce::AudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

struct RefusedCase
{
    const char* name;
    juce::MemoryBlock block;
};

std::vector<RefusedCase> refusedCases()
{
    return {
        { "invalid UTF-8 in an attribute", gravlok_test::stateBlockAround (stateText ("", "kx_gain\xff\xff\xff")) },
        { "a lead byte cut off by the end of the text", gravlok_test::stateBlockAround (stateText ("") + "\xf0") },
        { "a comment followed by text", gravlok_test::stateBlockAround (stateText ("<!-- note -->text")) },
        { "a processing instruction followed by text", gravlok_test::stateBlockAround (stateText ("<?pi x?>text")) },
        { "a second XML declaration", gravlok_test::stateBlockAround (stateText ("<?xml version=\"1.0\"?>>")) },
        { "an unfinished character reference at the end", gravlok_test::stateBlockAround (stateText ("") + "text&#x") },
        { "an unknown named reference", gravlok_test::stateBlockAround (stateText ("&nbsp;")) },
        { "found by fuzzing: an unfinished reference", fileBlock ("unfinished_character_reference.bin") },
        { "found by fuzzing: invalid UTF-8", fileBlock ("invalid_utf8_in_a_parameter_id.bin") },
        { "found by fuzzing: a processing instruction", fileBlock ("processing_instruction_followed_by_text.bin") },
    };
}

// Restores every refused block into a fresh processor with a watchdog: a parser that loops for
// ever is cut short by the alarm. Exits 0 when nothing changed.
[[noreturn]] void restoreRefusedBlocksUnderAWatchdog()
{
    alarm (20);
    KorvaxAmpProcessor processor;
    const auto before = saved (processor);
    auto unchanged = true;

    for (const auto& [name, block] : refusedCases())
    {
        restore (processor, block);
        unchanged = unchanged && saved (processor) == before;
    }

    std::exit (unchanged ? 0 : 1);
}
} // namespace

TEST (StateBlockXmlTextDeathTest, blocksTheXmlParserCannotTakeAreRefusedAndChangeNothing)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (restoreRefusedBlocksUnderAWatchdog(), ::testing::ExitedWithCode (0), "");
}

TEST (StateBlockXmlText, blocksAsJuceWritesThemAreStillTaken)
{
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    const std::string state = "<VORLANE_STATE irAPath=\"/tmp/Gr\xc3\xb6\xc3\x9f"
                              "e &lt;?x?&gt; &lt;!-- &amp;&quot;&apos;&#9;&#x41; \xe2\x80\x93.wav\" irBPath=\"\">"
                              "<PARAM id=\"kx_gain\" value=\"9.0\"/></VORLANE_STATE>";

    KorvaxAmpProcessor source;
    gravlok_test::setParameter (source.apvts, "kx_gain", 9.0f);

    const std::vector<std::pair<const char*, juce::MemoryBlock>> taken {
        { "text with a declaration", gravlok_test::stateBlockAround (declaration + state) },
        { "text without a declaration", gravlok_test::stateBlockAround (state) },
        { "a block saved by the processor", saved (source) },
    };

    for (const auto& [name, block] : taken)
    {
        KorvaxAmpProcessor processor;
        restore (processor, block);
        EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("kx_gain")->load(), 9.0f) << name;
    }
}
