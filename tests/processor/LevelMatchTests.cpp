/*
 * Measures how the per-slot level matching changes the loudness of a cabinet loaded from a file. A
 * stock response is written out as a WAV at full scale, loaded into slot B, and a guitar recording
 * is rendered through the whole processor with the blend on B alone. The resulting RMS levels, or
 * the samples themselves, are then compared with the stock cabinet, the same file without
 * matching, or a restored session. A render must wait for the cabinet load, or it would measure
 * something else.
 */
#include "dsp/StockCabinets.h"
#include "dsp/cabinet/ImpulseResponseReader.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/support/WavFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
using Slot = amp_dsp::DualIRLoader::Slot;
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
// Serves both as the index of the stock response and as the value of the "ir_b_stock" parameter.
constexpr int alnico = 1;

// Cleans up in its destructor, so the folder also goes when a failed ASSERT leaves the test early.
struct TempFolder
{
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }

    juce::File folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("gravlok_level_test_" + juce::Uuid().toString());
};

// The stock Alnico response as IR files usually come: its peak at 0 dBFS, 24-bit.
juce::File writeAlnicoAtFullScale (const juce::File& file)
{
    const auto cab = amp_dsp::getStockCab (alnico);
    // The stream reads the stock data where it lies, as false asks it to make no copy.
    auto read =
        amp_dsp::ImpulseResponseReader::read (std::make_unique<juce::MemoryInputStream> (cab.data, (size_t) cab.size, false));
    auto samples = read.response->samples;
    // Brings the peak just under 1: a peak of 0.5 gets a gain of 1.99998. Staying below full scale
    // leaves the 24-bit samples room to be written without clipping.
    samples.applyGain (0.99999f / samples.getMagnitude (0, 0, samples.getNumSamples()));

    juce::WavAudioFormat format;
    // The writer takes over the stream and completes the file when it is destroyed at the end of
    // this function, so the caller gets a file that is ready to load.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (new juce::FileOutputStream (file), 48000.0, 1, 24, {}, 0));
    writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
    return file;
}

juce::AudioBuffer<float> diInput()
{
    const auto di = gravlok_test::readWavFixture (juce::File (GRAVLOK_DI_EXCERPT));
    // Rounds down to whole blocks, so 1000 samples would become 512. The first channel of the
    // recording then goes to both sides.
    juce::AudioBuffer<float> samples (2, di.getNumSamples() / blockSize * blockSize);

    for (int channel = 0; channel < 2; ++channel)
        samples.copyFrom (channel, 0, di, 0, 0, samples.getNumSamples());

    return samples;
}

// Slot B alone (blend 1) through the whole chain, defaults otherwise, once its load is in.
juce::AudioBuffer<float> renderSlotB (KorvaxAmpProcessor& processor)
{
    // Leaves the blend at 1 and the processor released. It can be called again on the same
    // processor, which prepares it afresh and waits for a load that has been asked for since.
    gravlok_test::setParameter (processor.apvts, "ir_blend", 1.0f);
    processor.prepareToPlay (sampleRate, blockSize);
    EXPECT_TRUE (gravlok_test::cabinetsInstalled (processor));
    auto output = gravlok_test::processInBlocks (processor, diInput(), blockSize);
    processor.releaseResources();
    return output;
}

// Reads the left channel alone, over the whole length, so two levels are comparable when they come
// from the same input.
double rmsDb (const juce::AudioBuffer<float>& buffer)
{
    return juce::Decibels::gainToDecibels (buffer.getRMSLevel (0, 0, buffer.getNumSamples()));
}

// A new processor starts on a factory preset, so its parameters are first put back to their
// defaults. The renders then differ just by what a test sets.
std::unique_ptr<KorvaxAmpProcessor> freshProcessor()
{
    auto processor = std::make_unique<KorvaxAmpProcessor>();
    gravlok_test::setParametersToDefaults (*processor);
    return processor;
}
} // namespace

// The stock Alnico saved at 0 dBFS peak plays some 8 dB louder than the stock Alnico itself; with
// the slot's "Match level" on it plays within 1 dB of it.
TEST (LevelMatch, TheStockAlnicoAtFullScaleMatchedPlaysWithinOneDbOfTheStockAlnico)
{
    TempFolder temp;
    const auto file = writeAlnicoAtFullScale (temp.folder.getChildFile ("alnico-0dBFS.wav"));

    auto stock = freshProcessor();
    gravlok_test::setParameter (stock->apvts, "ir_b_stock", static_cast<float> (alnico));
    const auto stockDb = rmsDb (renderSlotB (*stock));

    auto unmatched = freshProcessor();
    ASSERT_TRUE (unmatched->chooseCabinetFile (Slot::B, file));
    const auto unmatchedDb = rmsDb (renderSlotB (*unmatched));

    auto matched = freshProcessor();
    // The switch is on before the file is chosen, so this covers a first load that is already
    // matched. The next test turns it on afterwards.
    gravlok_test::setParameter (matched->apvts, "ir_b_match_level", 1.0f);
    ASSERT_TRUE (matched->chooseCabinetFile (Slot::B, file));
    const auto matchedDb = rmsDb (renderSlotB (*matched));

    // The gap is expected to be around 8 dB; asking for more than 5 leaves some slack yet still
    // proves that there was something to match.
    EXPECT_GT (unmatchedDb - stockDb, 5.0) << "the file is not louder: the test shows nothing";
    EXPECT_NEAR (matchedDb, stockDb, 1.0);
}

// Turning the switch on for a slot that plays a file loads the file again, matched; stock cabinets
// are never rescaled.
TEST (LevelMatch, TheSwitchRescalesAFileAndNeverAStockCabinet)
{
    TempFolder temp;
    const auto file = writeAlnicoAtFullScale (temp.folder.getChildFile ("alnico-0dBFS.wav"));

    auto stockPlain = freshProcessor();
    gravlok_test::setParameter (stockPlain->apvts, "ir_b_stock", static_cast<float> (alnico));
    const auto plain = renderSlotB (*stockPlain);

    auto stockSwitched = freshProcessor();
    gravlok_test::setParameter (stockSwitched->apvts, "ir_b_stock", static_cast<float> (alnico));
    gravlok_test::setParameter (stockSwitched->apvts, "ir_b_match_level", 1.0f);
    // A difference of exactly zero: even a tiny gain on the stock cabinet would show.
    EXPECT_EQ (gravlok_test::largestDifference (plain, renderSlotB (*stockSwitched)), 0.0f);

    auto fileProcessor = freshProcessor();
    ASSERT_TRUE (fileProcessor->chooseCabinetFile (Slot::B, file));
    const auto beforeDb = rmsDb (renderSlotB (*fileProcessor));
    gravlok_test::setParameter (fileProcessor->apvts, "ir_b_match_level", 1.0f);
    // The status has to report matching right after the switch is set, before the render below
    // prepares the processor again.
    EXPECT_TRUE (fileProcessor->getCabinetStatus (Slot::B).source.matchLevel);
    // Compares the same processor before and after, so the drop in level comes from the switch
    // alone.
    EXPECT_LT (rmsDb (renderSlotB (*fileProcessor)), beforeDb - 5.0);
}

// A session saved before the switch existed names a file and no switch: it plays exactly as it
// did, with no gain, whatever the instance had switched on before it was loaded.
TEST (LevelMatch, ASessionFromBeforePlaysByteForByteAsBefore)
{
    TempFolder temp;
    const auto file = writeAlnicoAtFullScale (temp.folder.getChildFile ("alnico-0dBFS.wav"));

    auto saver = freshProcessor();
    ASSERT_TRUE (saver->chooseCabinetFile (Slot::B, file));
    juce::MemoryBlock block;
    saver->getStateInformation (block);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    ASSERT_NE (xml, nullptr);

    // Takes the switches out of a session saved just now, which gives a block without them. An ID
    // that isn't there is passed over.
    for (const auto* id : { "bypass", "ir_a_match_level", "ir_b_match_level" })
        if (auto* child = xml->getChildByAttribute ("id", id))
            xml->removeChildElement (child, true);

    juce::MemoryBlock older;
    juce::AudioProcessor::copyXmlToBinary (*xml, older);

    // The reference never goes through a session: it loads the file directly with matching at its
    // default.
    auto plainLoad = freshProcessor();
    ASSERT_TRUE (plainLoad->chooseCabinetFile (Slot::B, file));
    const auto asBefore = renderSlotB (*plainLoad);

    auto restored = freshProcessor();
    // Turned on beforehand so that a restore which merely left missing parameters alone would
    // fail.
    gravlok_test::setParameter (restored->apvts, "ir_b_match_level", 1.0f);
    restored->setStateInformation (older.getData(), static_cast<int> (older.getSize()));
    // Gives message-thread timers of this interval the chance to run, so that work put off by the
    // restore is not still waiting when the render starts.
    gravlok_test::messageThreadTimersHaveRun (amp_ui::RequestMailbox::intervalMs);
    const auto played = renderSlotB (*restored);

    // Equal lengths are required first, as the comparison below reads as many bytes from both
    // buffers.
    ASSERT_EQ (played.getNumSamples(), asBefore.getNumSamples());

    // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 are equal as numbers but not
    // here.
    for (int channel = 0; channel < played.getNumChannels(); ++channel)
        EXPECT_EQ (std::memcmp (played.getReadPointer (channel), asBefore.getReadPointer (channel),
                                sizeof (float) * static_cast<size_t> (played.getNumSamples())),
                   0)
            << "channel " << channel;
}
