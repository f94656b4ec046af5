#include "tests/ui/EditorTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

namespace
{
using namespace gravlok_test;
using Slot = amp_dsp::DualIRLoader::Slot;

class EditorDrop : public ::testing::Test
{
protected:
    juce::File writeWav (const juce::String& name)
    {
        auto file = directory.getChildFile (name);
        juce::AudioBuffer<float> impulse (1, 256);
        impulse.clear();
        impulse.setSample (0, 0, 1.0f);

        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::FileOutputStream (file), 48000.0, 1, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (impulse, 0, impulse.getNumSamples());
        return file;
    }

    juce::FileDragAndDropTarget& target() { return dynamic_cast<juce::FileDragAndDropTarget&> (*fixture.editor); }
    juce::String nameIn (Slot slot) { return fixture.processor->getIRLoader().getIRDisplayName (slot); }

    juce::File directory = []
    {
        auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getNonexistentChildFile ("gravlok_drop", {}, false);
        dir.createDirectory();
        return dir;
    }();
    ProcessorWithEditor fixture;

    void TearDown() override { directory.deleteRecursively(); }
};

TEST_F (EditorDrop, AWavDroppedOnEitherHalfOfTheCabinetPanelLoadsIntoThatSlot)
{
    const auto left = writeWav ("left_cab.wav");
    const auto right = writeWav ("right_cab.WAV");
    ASSERT_TRUE (target().isInterestedInFileDrag ({ left.getFullPathName() }));

    target().filesDropped ({ left.getFullPathName() }, 200, 480);
    EXPECT_EQ (nameIn (Slot::A), "left_cab");
    EXPECT_EQ (nameIn (Slot::B), "1x12 Open Alnico");

    target().filesDropped ({ right.getFullPathName() }, 700, 480);
    EXPECT_EQ (nameIn (Slot::A), "left_cab");
    EXPECT_EQ (nameIn (Slot::B), "right_cab");
    EXPECT_EQ (fixture.processor->getIRLoader().getIRFilePath (Slot::B), right.getFullPathName());
}

TEST_F (EditorDrop, TextFilesAndDropsOutsideTheCabinetPanelChangeNothing)
{
    const auto text = directory.getChildFile ("notes.txt");
    ASSERT_TRUE (text.replaceWithText ("not audio"));
    const auto wav = writeWav ("cab.wav");

    EXPECT_FALSE (target().isInterestedInFileDrag ({ text.getFullPathName() }));
    target().filesDropped ({ text.getFullPathName() }, 200, 480);
    target().filesDropped ({ wav.getFullPathName() }, 200, 200);
    target().filesDropped ({ directory.getChildFile ("missing.wav").getFullPathName() }, 700, 480);

    EXPECT_EQ (nameIn (Slot::A), "4x12 Closed Heavy");
    EXPECT_EQ (nameIn (Slot::B), "1x12 Open Alnico");
}

TEST_F (EditorDrop, TheFirstWavAmongSeveralDroppedFilesIsTheOneLoaded)
{
    const auto text = directory.getChildFile ("readme.txt");
    ASSERT_TRUE (text.replaceWithText ("x"));
    const auto first = writeWav ("first.wav");
    const auto second = writeWav ("second.wav");

    ASSERT_TRUE (target().isInterestedInFileDrag ({ text.getFullPathName(), first.getFullPathName() }));
    target().filesDropped ({ text.getFullPathName(), first.getFullPathName(), second.getFullPathName() }, 700, 520);
    EXPECT_EQ (nameIn (Slot::B), "first");
}

} // namespace
