/*
 * Sends file drops through the editor and checks what each cabinet slot holds afterwards. A drop
 * looks for its target from the component under the point upwards through the parents, and reaches
 * it in the target's own coordinates. Slot names are read straight from the loader, while status
 * lines need a tick first. Only the last test prepares the processor and waits for a load to
 * finish; the others look at what was accepted.
 */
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
    // Only a visible component is found under a point.
    EditorDrop() { fixture.editor->setVisible (true); }

    juce::File writeWav (const juce::String& name) const { return folder.writeWav (name, { { 1.0f, 0.5f, 0.25f } }, 48000); }
    // The content is the same few letters whatever the name, so riff.aif below is an AIFF file by
    // its suffix only.
    juce::File writeText (const juce::String& name) const { return folder.write (name, { 'n', 'o', 't', 'e' }); }

    // The tests read this right after a drop, without waiting, so it has to give the newly chosen
    // name before the load is done.
    juce::String nameIn (Slot slot) { return fixture.processor->getIRLoader().getIRDisplayName (slot); }
    void tick() { dynamic_cast<juce::Timer&> (*fixture.editor).timerCallback(); }

    // As the desktop delivers a drop: to the first component under the point, or above it,
    // that takes files of this kind, in its own coordinates. False when none does.
    bool isInterested (const juce::StringArray& files, juce::Point<int> where) { return targetAt (files, where) != nullptr; }

    // Does nothing when no component takes the files, so tests can also drop where nothing should
    // happen.
    void drop (const juce::StringArray& files, juce::Point<int> where)
    {
        if (auto* target = targetAt (files, where))
        {
            // The target interface is not itself a component, so a cast across to the component
            // side is needed to convert the point.
            const auto local = dynamic_cast<juce::Component&> (*target).getLocalPoint (fixture.editor.get(), where);
            target->filesDropped (files, local.x, local.y);
        }
    }

    juce::FileDragAndDropTarget* targetAt (const juce::StringArray& files, juce::Point<int> where)
    {
        // A component that declines the files passes the search on to its parent, so a label or
        // box lying on the panel does not block a drop.
        for (auto* c = fixture.editor->getComponentAt (where); c != nullptr; c = c->getParentComponent())
            if (auto* target = dynamic_cast<juce::FileDragAndDropTarget*> (c);
                target != nullptr && target->isInterestedInFileDrag (files))
                return target;

        return nullptr;
    }

    // Declared before the fixture, so the files outlive the processor that may still be reading
    // them.
    TempFolder folder;
    ProcessorWithEditor fixture;
};

TEST_F (EditorDrop, AWavDroppedOnEitherHalfOfTheCabinetPanelLoadsIntoThatSlot)
{
    const auto left = writeWav ("left_cab.wav");
    // The upper-case suffix is deliberate: it has to count as a WAV file too.
    const auto right = writeWav ("right_cab.WAV");
    ASSERT_TRUE (isInterested ({ left.getFullPathName() }, { 200, 480 }));

    drop ({ left.getFullPathName() }, { 200, 480 });
    EXPECT_EQ (nameIn (Slot::A), "left_cab");
    // The other slot is checked after each drop as well, so a file loaded into both halves would
    // be noticed.
    EXPECT_EQ (nameIn (Slot::B), "1x12 Open Alnico");

    drop ({ right.getFullPathName() }, { 700, 480 });
    EXPECT_EQ (nameIn (Slot::A), "left_cab");
    EXPECT_EQ (nameIn (Slot::B), "right_cab");
    EXPECT_EQ (fixture.processor->getIRLoader().getIRFilePath (Slot::B), right.getFullPathName());
}

TEST_F (EditorDrop, TheLeftHalfEndsJustBeforeTheMiddleWhichBelongsToSlotB)
{
    const auto left = writeWav ("just_left.wav");
    const auto middle = writeWav ("middle.wav");
    // With a width of 940, mid is 470: x = 469 still belongs to slot A and x = 470 to slot B.
    const auto mid = fixture.editor->getWidth() / 2;

    drop ({ left.getFullPathName() }, { mid - 1, 480 });
    drop ({ middle.getFullPathName() }, { mid, 480 });
    EXPECT_EQ (nameIn (Slot::A), "just_left");
    EXPECT_EQ (nameIn (Slot::B), "middle");
}

TEST_F (EditorDrop, TextFilesAndDropsOutsideTheCabinetPanelChangeNothing)
{
    const auto text = writeText ("notes.txt");
    const auto wav = writeWav ("cab.wav");

    EXPECT_TRUE (isInterested ({ text.getFullPathName() }, { 200, 480 })) << "taken, to say why it does not load";
    EXPECT_FALSE (isInterested ({ wav.getFullPathName() }, { 200, 200 })) << "the amp panel takes no files";
    // Four drops follow one another: a text file on the plate, a WAV on the amp panel, a WAV in
    // the margin and a WAV that does not exist. One check of both names at the end covers them
    // all.
    drop ({ text.getFullPathName() }, { 200, 480 });
    drop ({ wav.getFullPathName() }, { 200, 200 });
    drop ({ wav.getFullPathName() }, { 8, 480 }); // beside the cabinet plate
    drop ({ folder.file ("missing.wav").getFullPathName() }, { 700, 480 });

    EXPECT_EQ (nameIn (Slot::A), "4x12 Closed Heavy");
    EXPECT_EQ (nameIn (Slot::B), "1x12 Open Alnico");
}

TEST_F (EditorDrop, AFileThatIsNotAWavSaysSoInTheStatusLineOfItsHalfInTheWarningColour)
{
    // One point on each side of x = 470, which is also the limit used below to pick the expected
    // prefix and stock name.
    const std::pair<juce::String, juce::Point<int>> drops[] = { { "notes.txt", { 200, 480 } }, { "riff.aif", { 700, 480 } } };

    for (const auto& [name, where] : drops)
    {
        const auto prefix = where.x < 470 ? "IR A: " : "IR B: ";
        const auto playing = where.x < 470 ? "4x12 Closed Heavy" : "1x12 Open Alnico";
        drop ({ writeText (name).getFullPathName() }, where);
        tick();

        auto* line = labelWithText (*fixture.editor, prefix + name + " is not a WAV file, playing " + playing);
        ASSERT_NE (line, nullptr) << name;
        EXPECT_EQ (line->findColour (juce::Label::textColourId), amp_ui::palette::statusWarning) << name;
    }

    EXPECT_EQ (nameIn (Slot::A), "4x12 Closed Heavy");
    EXPECT_EQ (nameIn (Slot::B), "1x12 Open Alnico");

    // The notice gives way to the slot's own status after a while, in the usual colour.
    for (int i = 0; i < amp_ui::CabinetPanel::dropNoticeRefreshes; ++i)
        tick();

    // Slot A's notice had already been through two ticks before the loop, its own and the one for
    // slot B, so dropNoticeRefreshes more are enough to use it up.
    auto* line = labelWithText (*fixture.editor, "IR A: 4x12 Closed Heavy (48000 Hz)");
    ASSERT_NE (line, nullptr);
    EXPECT_EQ (line->findColour (juce::Label::textColourId), amp_ui::palette::statusText);
}

TEST_F (EditorDrop, ADropNoticeGivesWayAtOnceToANewChoiceForItsSlot)
{
    drop ({ writeText ("notes.txt").getFullPathName() }, { 200, 480 });
    tick();
    ASSERT_NE (labelWithText (*fixture.editor, "IR A: notes.txt is not a WAV file, playing 4x12 Closed Heavy"), nullptr);

    // Only one tick follows this drop, so it is the new choice that removes the notice. The file
    // need not have finished loading, as its loading text already takes the line.
    drop ({ writeWav ("cab.wav").getFullPathName() }, { 200, 480 });
    tick();
    EXPECT_NE (labelWithText (*fixture.editor, "IR A: cab (loading...)"), nullptr);
}

TEST_F (EditorDrop, TheFirstWavAmongSeveralDroppedFilesIsTheOneLoaded)
{
    // The text file comes first in the list, so taking simply the first entry would fail here.
    const auto text = writeText ("readme.txt");
    const auto first = writeWav ("first.wav");
    const auto second = writeWav ("second.wav");

    ASSERT_TRUE (isInterested ({ text.getFullPathName(), first.getFullPathName() }, { 700, 520 }));
    drop ({ text.getFullPathName(), first.getFullPathName(), second.getFullPathName() }, { 700, 520 });
    EXPECT_EQ (nameIn (Slot::B), "first");
}

TEST_F (EditorDrop, TheStatusLineShowsALoadedFilesNameAndItsOwnSampleRate)
{
    fixture.processor->prepareToPlay (48000.0, 512);
    // The file's 44100 Hz differs from the processor's 48000 Hz, which brings the word resampled
    // into the line, and its single channel brings mono. The rate shown stays the file's own.
    const auto file = folder.writeWav ("cab.wav", { { 1.0f, 0.5f, 0.25f } }, 44100);

    drop ({ file.getFullPathName() }, { 200, 480 });
    ASSERT_TRUE (waitUntil ([this] { return fixture.processor->getIRLoader().isReady (Slot::A); }));

    dynamic_cast<juce::Timer&> (*fixture.editor).timerCallback();
    EXPECT_NE (labelWithText (*fixture.editor, "IR A: cab (44100 Hz, resampled, mono)"), nullptr);
    fixture.processor->releaseResources();
}

} // namespace
