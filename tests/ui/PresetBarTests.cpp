/*
 * Checks the preset bar against a processor and editor whose user presets live in a scratch home
 * folder. The tests change state through the preset manager, the gain parameter or files in the
 * preset folder, then read the outcome from button texts, menu items or the manager's current
 * preset. Stepping and MIDI program numbers rest on one sequence: the factory presets, then the
 * user presets that can be read. The home folder has to be redirected before the processor is
 * made, and put back after it is gone.
 */
#include "tests/ui/EditorTestSupport.h"
#include "ui/EditorLayout.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// A home folder of the test's own, named uniquely (suites in other processes run beside it): the
// user presets land in a scratch ~/.Gravlok/Presets.
class PresetBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        home.createDirectory();
        // The last argument lets setenv replace a value that is already there. This comes before
        // the processor is made, so that its lookups under the home folder land in the scratch
        // one.
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        processor = std::make_unique<KorvaxAmpProcessor>();
        // The caller owns what createEditor() returns, and the unique_ptr takes it over.
        editor.reset (dynamic_cast<amp_ui::AmpEditorBase*> (processor->createEditor()));
    }

    void TearDown() override
    {
        // The editor goes before the processor it belongs to. The folder is deleted last, when
        // neither is left to use it.
        editor.reset();
        processor.reset();
        setenv ("HOME", previousHome.toRawUTF8(), 1);
        home.deleteRecursively();
    }

    amp_ui::PresetBar& bar() { return editor->presetBar(); }
    amp_ui::PresetManager& presets() { return processor->getPresets(); }

    // Takes the gain in the parameter's own units, while setValueNotifyingHost() expects 0 to 1,
    // hence the conversion.
    void setGain (float raw)
    {
        auto* parameter = processor->apvts.getParameter ("kx_gain");
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (raw));
    }

    // GoogleTest builds a new fixture object for each test, so each gets its own folder and sees
    // no presets of another.
    juce::File home =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("gravlok-bar-" + juce::Uuid().toString());
    juce::String previousHome;
    // Declared before the editor, so that by member order too the editor is destroyed first.
    std::unique_ptr<KorvaxAmpProcessor> processor;
    std::unique_ptr<amp_ui::AmpEditorBase> editor;
};

// A copy of what the tests need from a menu entry, which stays usable after the popup is gone.
struct MenuItem
{
    juce::String text;
    bool enabled, ticked;
};

// Lists the menu's top level in order, without the headers and separators, which cannot be chosen.
std::vector<MenuItem> items (const juce::PopupMenu& menu)
{
    std::vector<MenuItem> found;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSectionHeader && ! it.getItem().isSeparator)
            found.push_back ({ it.getItem().text, it.getItem().isEnabled, it.getItem().isTicked });

    return found;
}

// The result points into the given vector, so it holds only until that vector is changed or
// reassigned. It is null when no entry has the text.
const MenuItem* item (const std::vector<MenuItem>& menu, const juce::String& text)
{
    for (const auto& each : menu)
        if (each.text == text)
            return &each;

    return nullptr;
}
} // namespace

TEST_F (PresetBarTest, ShowsTheNameWithAMarkOnceTheSoundChanges)
{
    ASSERT_NE (gravlok_test::buttonWithText (*editor, "Gravlok Default"), nullptr) << "a fresh instance's preset";

    presets().selectFactoryPreset (2);
    // No message loop runs in this test, so refresh() and the editor's timer callback are called
    // by hand.
    bar().refresh();
    const auto name = presets().getFactoryPreset (2).preset.getName();
    EXPECT_NE (gravlok_test::buttonWithText (*editor, name), nullptr);

    // The mark depends on 9.5 being different from the preset's own gain.
    setGain (9.5f);
    editor->timerCallback();
    EXPECT_NE (gravlok_test::buttonWithText (*editor, name + " *"), nullptr);

    setGain (presets().getFactoryPreset (2).preset.getValues().at ("kx_gain"));
    editor->timerCallback();
    EXPECT_NE (gravlok_test::buttonWithText (*editor, name), nullptr) << "back to the preset's sound, the mark goes";

    // The bar lies in the header's title row, clear of the title and the sag meter.
    const auto area = gravlok_test::boundsInWindow (*editor, *gravlok_test::buttonWithText (*editor, name));
    // The layout constants are in unscaled pixels and the scale is in percent, so they are
    // converted before the comparison: at 150, an x of 100 becomes 150.
    EXPECT_GT (area.getX(), amp_ui::editor_layout::title.getRight() * editor->getUiScale() / 100.0f);
    EXPECT_LT (area.getRight(), amp_ui::editor_layout::sagTrack.getX() * editor->getUiScale() / 100.0f);
}

TEST_F (PresetBarTest, EveryFactoryNameWithItsMarkFitsTheNameButtonOnOneLine)
{
    for (int index = 0; index < presets().getNumFactoryPresets(); ++index)
    {
        presets().selectFactoryPreset (index);
        const auto gain = presets().getFactoryPreset (index).preset.getValues().at ("kx_gain");
        // Moves the gain at least 4 away from the preset's own, so the mark must appear: a preset
        // at 7 goes to 1, one at 3 goes to 9.
        setGain (gain > 5.0f ? 1.0f : 9.0f);
        bar().refresh();

        const auto text = presets().getFactoryPreset (index).preset.getName() + " *";
        auto* button = gravlok_test::buttonWithText (*editor, text);
        ASSERT_NE (button, nullptr) << text;

        // The look and feel insets the text by less than half the button's height on each side.
        const auto font = button->getLookAndFeel().getTextButtonFont (*button, button->getHeight());
        // Two insets of less than half the height take up less than one height together. A button
        // 200 wide and 24 high therefore has to hold a text of at most 176.
        EXPECT_LE (font.getStringWidthFloat (text), static_cast<float> (button->getWidth() - button->getHeight())) << text;
    }
}

TEST_F (PresetBarTest, PreviousAndNextRunThroughFactoryThenReadableUserPresets)
{
    amp_ui::UserPresetStore store (amp_ui::UserPresetStore::defaultFolder());
    // The preset's own name "x" gives way to the name passed to saveAs().
    ASSERT_TRUE (store.saveAs (amp_ui::Preset ("x", { { "kx_gain", 1.0f } }), "Mine"));
    store.getFolder().getChildFile ("Broken.gravlokpreset").replaceWithText ("not a preset");
    const auto last = presets().getNumFactoryPresets() - 1;

    ASSERT_EQ (presets().getCurrentName(), "Gravlok Default");
    // A fresh instance starts on a preset, so having none is brought about by restoring a state
    // with nothing in it.
    presets().restoreSession (juce::ValueTree (processor->apvts.state.getType()), [] {});
    ASSERT_EQ (presets().getCurrentName(), juce::String()) << "a session that named no preset";
    // The presets form a ring: factory 0 to last, then "Mine", then 0 again. The steps below go 0,
    // Mine, last, Mine, 0, which crosses both joins in both directions.
    bar().step (1);
    EXPECT_EQ (presets().getCurrentProgram(), 0) << "from no preset, next is the first";
    bar().step (-1);
    EXPECT_EQ (presets().getCurrentName(), "Mine")
        << "before the first comes the last user preset; the unreadable one is passed over";
    bar().step (-1);
    EXPECT_EQ (presets().getCurrentProgram(), last);
    bar().step (1);
    EXPECT_EQ (presets().getCurrentName(), "Mine");
    bar().step (1);
    EXPECT_EQ (presets().getCurrentProgram(), 0) << "wraps round";
}

TEST_F (PresetBarTest, TheMenuListsBothKindsAndOffersSaveRenameDeleteOnlyForAUserPreset)
{
    amp_ui::UserPresetStore store (amp_ui::UserPresetStore::defaultFolder());
    ASSERT_TRUE (store.saveAs (amp_ui::Preset ("x", {}), "Mine"));
    store.getFolder().getChildFile ("Broken.gravlokpreset").replaceWithText ("not a preset");

    presets().selectFactoryPreset (1);
    auto menu = items (bar().createMenu());

    for (int index = 0; index < presets().getNumFactoryPresets(); ++index)
    {
        const auto* entry = item (menu, presets().getFactoryPreset (index).preset.getName());
        ASSERT_NE (entry, nullptr);
        EXPECT_EQ (entry->ticked, index == 1);
    }

    ASSERT_NE (item (menu, "Broken (unreadable)"), nullptr);
    EXPECT_FALSE (item (menu, "Broken (unreadable)")->enabled);
    EXPECT_TRUE (item (menu, "Mine")->enabled);

    // The three entries stay in the menu for a factory preset, disabled and not left out, so
    // item() finds them here.
    for (const auto* userOnly : { "Save", "Rename...", "Delete" })
        EXPECT_FALSE (item (menu, userOnly)->enabled) << userOnly << " is for user presets";

    EXPECT_TRUE (item (menu, "Save As...")->enabled);
    EXPECT_TRUE (item (menu, "Open Preset Folder")->enabled);

    ASSERT_TRUE (presets().selectUserPreset ("Mine"));
    // A menu shows the state at the time it was built, so the new selection needs a new one.
    // Pointers into the old list end here.
    menu = items (bar().createMenu());
    EXPECT_TRUE (item (menu, "Mine")->ticked);

    for (const auto* userOnly : { "Save", "Rename...", "Delete" })
        EXPECT_TRUE (item (menu, userOnly)->enabled) << userOnly;
}

// The bar's steps and MIDI program numbers count the same presets: with an unreadable file sorting
// first among the user presets, the step after the last factory preset and the first program past
// them are the same preset.
TEST_F (PresetBarTest, TheStepAfterTheFactoryPresetsIsTheFirstMidiProgramPastThem)
{
    amp_ui::UserPresetStore store (amp_ui::UserPresetStore::defaultFolder());
    ASSERT_TRUE (store.saveAs (amp_ui::Preset ("x", { { "kx_gain", 1.0f } }), "Mine"));
    ASSERT_TRUE (store.saveAs (amp_ui::Preset ("x", { { "kx_gain", 2.0f } }), "Other"));
    store.getFolder().getChildFile ("A broken.gravlokpreset").replaceWithText ("not a preset");
    const auto factoryCount = presets().getNumFactoryPresets();

    // With 10 factory presets, for example, the first round compares program 10 with one step from
    // index 9, and the second compares program 11 with two steps from there.
    for (int past = 0; past < 2; ++past)
    {
        ASSERT_TRUE (presets().selectMidiProgram (factoryCount + past));
        const auto byMidi = presets().getCurrentName();

        // Going back to the last factory preset makes the bar's steps alone decide where it ends
        // up, not the MIDI selection just made.
        presets().selectFactoryPreset (factoryCount - 1);
        for (int step = 0; step <= past; ++step)
            bar().step (1);

        EXPECT_EQ (presets().getCurrentName(), byMidi) << "position " << factoryCount + past;
    }
}
