#include "processor/KorvaxAmpProcessor.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
std::vector<float> rawValues (KorvaxAmpProcessor& processor)
{
    std::vector<float> values;

    for (auto* parameter : processor.getParameters())
        values.push_back (dynamic_cast<juce::RangedAudioParameter&> (*parameter).convertFrom0to1 (parameter->getValue()));

    return values;
}

void setSomeValues (KorvaxAmpProcessor& processor)
{
    gravlok_test::setParameter (processor.apvts, "kx_gain", 3.05f);
    gravlok_test::setParameter (processor.apvts, "kx_master_bypass", 1.0f);
    gravlok_test::setParameter (processor.apvts, "os_factor", 2.0f);
    gravlok_test::setParameter (processor.apvts, "os_mode", 1.0f);
    gravlok_test::setParameter (processor.apvts, "post_lpf", 5000.0f);
    gravlok_test::setParameter (processor.apvts, "gate_threshold", -55.5f);
}

TEST (State, SavedStateRestoresEveryParameterIntoAFreshProcessor)
{
    KorvaxAmpProcessor saved, restored;
    setSomeValues (saved);

    juce::MemoryBlock block;
    saved.getStateInformation (block);
    restored.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

    EXPECT_EQ (rawValues (restored), rawValues (saved));
    KorvaxAmpProcessor defaults;
    EXPECT_NE (rawValues (restored), rawValues (defaults));
}

std::vector<juce::MemoryBlock> badBlocks()
{
    KorvaxAmpProcessor source;
    juce::MemoryBlock good;
    source.getStateInformation (good);

    auto wrongMagic = good;
    static_cast<char*> (wrongMagic.getData())[0] ^= 0x5a;

    juce::MemoryBlock wrongRoot;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("OTHER_STATE"), wrongRoot);

    const auto withText = [] (const char* text, int lengthField)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt (lengthField);
        out.write (text, std::strlen (text));
        out.writeByte (0);
        return out.getMemoryBlock();
    };

    const auto notXml = withText ("this is no state", 16);
    const auto negativeLength = withText ("<VORLANE_STATE/>", -16);

    return { juce::MemoryBlock (good.getData(), 8), juce::MemoryBlock (good.getData(), 3), wrongMagic, wrongRoot,
             notXml, negativeLength, juce::MemoryBlock() };
}

TEST (State, UnreadableBlocksChangeNothing)
{
    KorvaxAmpProcessor processor;
    setSomeValues (processor);
    const auto before = rawValues (processor);

    for (const auto& block : badBlocks())
    {
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        EXPECT_EQ (rawValues (processor), before) << "block of " << block.getSize() << " bytes";
    }

    processor.setStateInformation (nullptr, 100);
    EXPECT_EQ (rawValues (processor), before);
}

} // namespace
