#include "dsp/cabinet/ImpulseResponseReader.h"
#include "tests/dsp/cabinet/DualIRLoaderTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using amp_dsp::ImpulseResponseReader;
using namespace gravlok_test;

namespace
{
std::optional<ImpulseResponseReader::ImpulseResponse> readFromMemory (const std::vector<std::uint8_t>& bytes)
{
    return ImpulseResponseReader::read (std::make_unique<juce::MemoryInputStream> (bytes.data(), bytes.size(), true));
}
} // namespace

// Bytes in memory go through the same checks as a file: the same samples and rate, and the same
// refusals.
TEST (ImpulseResponseReader, aStreamReadsLikeTheFileWithTheSameBytes)
{
    TempFolder folder;
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const Channels channels { { 0.5f, nan, -0.25f }, { 0.125f, 0.0f, 1.0e9f }, { 0.3f, 0.3f, 0.3f } };
    const auto bytes = makeWav (channels, 44100, WavEncoding::float32);

    const auto fromFile = ImpulseResponseReader::read (folder.write ("three.wav", bytes));
    const auto fromMemory = readFromMemory (bytes);
    ASSERT_TRUE (fromFile.has_value());
    ASSERT_TRUE (fromMemory.has_value());

    for (const auto* read : { &*fromFile, &*fromMemory })
    {
        EXPECT_EQ (read->sourceRate, 44100.0);
        ASSERT_EQ (read->samples.getNumChannels(), 2);
        ASSERT_EQ (read->samples.getNumSamples(), 3);
        EXPECT_EQ (read->samples.getSample (0, 0), 0.5f);
        EXPECT_EQ (read->samples.getSample (0, 1), 0.0f);
        EXPECT_EQ (read->samples.getSample (1, 2), 1.0e9f);
    }

    for (const auto& [name, malformed] : malformedCases())
    {
        EXPECT_FALSE (readFromMemory (malformed()).has_value()) << name;
        EXPECT_FALSE (ImpulseResponseReader::read (folder.write ("bad.wav", malformed())).has_value()) << name;
    }

    EXPECT_FALSE (ImpulseResponseReader::read (std::unique_ptr<juce::InputStream>()).has_value());
    EXPECT_FALSE (ImpulseResponseReader::read (folder.path()).has_value());
}
