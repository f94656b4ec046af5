#include "tests/dsp/cabinet/DualIRLoaderTestSupport.h"
#include "tests/ui/EditorTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace gravlok_test;
using Slot = amp_dsp::DualIRLoader::Slot;

class EditorDrop : public ::testing::Test
{
protected:
    juce::File writeWav (const juce::String& name) const { return folder.writeWav (name, { { 1.0f, 0.5f, 0.25f } }, 48000); }
    juce::File writeText (const juce::String& name) const { return folder.write (name, { 'n', 'o', 't', 'e' }); }

    juce::FileDragAndDropTarget& target() { return dynamic_cast<juce::FileDragAndDropTarget&> (*fixture.editor); }
    juce::String nameIn (Slot slot) { return fixture.processor->getIRLoader().getIRDisplayName (slot); }

    TempFolder folder;
    ProcessorWithEditor fixture;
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
    const auto text = writeText ("notes.txt");
    const auto wav = writeWav ("cab.wav");

    EXPECT_FALSE (target().isInterestedInFileDrag ({ text.getFullPathName() }));
    target().filesDropped ({ text.getFullPathName() }, 200, 480);
    target().filesDropped ({ wav.getFullPathName() }, 200, 200);
    target().filesDropped ({ folder.file ("missing.wav").getFullPathName() }, 700, 480);

    EXPECT_EQ (nameIn (Slot::A), "4x12 Closed Heavy");
    EXPECT_EQ (nameIn (Slot::B), "1x12 Open Alnico");
}

TEST_F (EditorDrop, TheFirstWavAmongSeveralDroppedFilesIsTheOneLoaded)
{
    const auto text = writeText ("readme.txt");
    const auto first = writeWav ("first.wav");
    const auto second = writeWav ("second.wav");

    ASSERT_TRUE (target().isInterestedInFileDrag ({ text.getFullPathName(), first.getFullPathName() }));
    target().filesDropped ({ text.getFullPathName(), first.getFullPathName(), second.getFullPathName() }, 700, 520);
    EXPECT_EQ (nameIn (Slot::B), "first");
}

TEST_F (EditorDrop, TheStatusLineShowsALoadedFilesNameAndItsOwnSampleRate)
{
    fixture.processor->prepareToPlay (48000.0, 512);
    const auto file = folder.writeWav ("cab.wav", { { 1.0f, 0.5f, 0.25f } }, 44100);

    target().filesDropped ({ file.getFullPathName() }, 200, 480);
    ASSERT_TRUE (waitUntil ([this] { return fixture.processor->getIRLoader().isReady (Slot::A); }));

    dynamic_cast<juce::Timer&> (*fixture.editor).timerCallback();
    EXPECT_NE (labelWithText (*fixture.editor, "IR A: cab (44100 Hz, resampled, mono)"), nullptr);
    fixture.processor->releaseResources();
}

} // namespace
