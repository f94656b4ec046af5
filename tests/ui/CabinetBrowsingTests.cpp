#include "tests/dsp/cabinet/DualIRLoaderTestSupport.h"
#include "tests/ui/EditorTestSupport.h"
#include "ui/CabinetPanel.h"
#include "ui/KorvaxPanel.h"

#include <gtest/gtest.h>

namespace
{
using namespace gravlok_test;
using Slot = amp_dsp::DualIRLoader::Slot;

class CabinetBrowsing : public ::testing::Test
{
protected:
    CabinetBrowsing()
    {
        // Out of name order on purpose, with the broken one between the second and third.
        for (const auto* name : { "c_closed.wav", "a_open.wav", "B_mid.WAV" })
            folder.writeWav (name, { { 1.0f, 0.5f, 0.25f } }, 48000);

        folder.write ("b_zbroken.wav", { 'R', 'I', 'F', 'F', 0, 0 });
        folder.write ("notes.txt", { 'n', 'o' });
    }

    juce::TextButton& button (const char* title)
    {
        for (auto* candidate : childrenOfType<juce::TextButton> (*fixture.editor))
            if (candidate->getTitle() == title)
                return *candidate;

        ADD_FAILURE() << "no button " << title;
        static juce::TextButton none;
        return none;
    }

    // A click, and the window's next tick.
    juce::String clickAndRead (const char* title)
    {
        button (title).triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        dynamic_cast<juce::Timer&> (*fixture.editor).timerCallback();
        return fixture.processor->getIRLoader().getIRDisplayName (Slot::A);
    }

    juce::String statusLineA()
    {
        for (auto* label : childrenOfType<juce::Label> (*fixture.editor))
            if (label->getText().startsWith ("IR A: "))
                return label->getText();

        return {};
    }

    TempFolder folder;
    ProcessorWithEditor fixture;
};

// ◀ ▶ step through the folder's WAV files in name order (case aside), wrap at both ends, and pass
// over the file that cannot be read, saying so in the status line.
TEST_F (CabinetBrowsing, PreviousAndNextStepWrapAndPassOverTheBrokenFileWithAWord)
{
    ASSERT_TRUE (fixture.processor->chooseCabinetFile (Slot::A, folder.file ("a_open.wav")));

    EXPECT_EQ (clickAndRead ("Next IR A file"), "B_mid");
    EXPECT_FALSE (statusLineA().contains ("passed over"));

    EXPECT_EQ (clickAndRead ("Next IR A file"), "c_closed");
    EXPECT_TRUE (statusLineA().contains ("passed over b_zbroken.wav")) << statusLineA();

    EXPECT_EQ (clickAndRead ("Next IR A file"), "a_open") << "wraps at the end";
    EXPECT_FALSE (statusLineA().contains ("passed over")) << statusLineA();

    EXPECT_EQ (clickAndRead ("Previous IR A file"), "c_closed") << "wraps at the start";
    EXPECT_EQ (clickAndRead ("Previous IR A file"), "B_mid");
    EXPECT_TRUE (statusLineA().contains ("passed over b_zbroken.wav")) << statusLineA();

    EXPECT_EQ (fixture.processor->getIRLoader().getIRDisplayName (Slot::B), "1x12 Open Alnico") << "slot B untouched";
}

// With a stock cabinet in the slot there is no folder: nothing changes, and the line says why.
TEST_F (CabinetBrowsing, AStockCabinetHasNoFolderToStepThrough)
{
    EXPECT_EQ (clickAndRead ("Next IR A file"), "4x12 Closed Heavy");
    EXPECT_TRUE (statusLineA().contains ("load a file")) << statusLineA();
}

// The chooser opens in the folder last chosen from for the slot, kept in the settings; without
// one, in the folder of the slot's file.
TEST (CabinetChooserFolder, OpensInTheFolderLastUsedForTheSlot)
{
    TempFolder settingsFolder, irFolder;
    const auto settingsFile = settingsFolder.file ("Gravlok.settings");
    const auto store = amp_ui::ui_scale::Store::inFile (settingsFile);
    store.saveText (amp_ui::CabinetPanel::folderKeyB, irFolder.path().getFullPathName());

    KorvaxAmpProcessor processor;
    amp_ui::AmpLookAndFeel look (amp_ui::korvax_panel::theme());
    amp_ui::CabinetPanel panel (look, processor, amp_ui::korvax_panel::theme(), store);

    EXPECT_EQ (panel.chooserFolderFor (Slot::B), irFolder.path());
    EXPECT_EQ (panel.chooserFolderFor (Slot::A), juce::File()) << "nothing kept for slot A, and it plays a stock cabinet";

    const auto file = irFolder.writeWav ("cab.wav", { { 1.0f } }, 48000);
    ASSERT_TRUE (processor.chooseCabinetFile (Slot::A, file));
    EXPECT_EQ (panel.chooserFolderFor (Slot::A), irFolder.path());
}
} // namespace
