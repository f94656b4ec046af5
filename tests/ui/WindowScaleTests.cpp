#include "tests/dsp/cabinet/DualIRLoaderTestSupport.h"
#include "tests/ui/EditorTestSupport.h"
#include "ui/UiScale.h"
#include "ui/UserSettings.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace amp_ui;
using namespace gravlok_test;

TEST (WindowScale, TheWindowIsTheBaseSizeTimesTheScaleAtEveryStep)
{
    ProcessorWithEditor fixture;
    auto& editor = dynamic_cast<AmpEditorBase&> (*fixture.editor);
    ASSERT_EQ (editor.getUiScale(), 100) << "a processor outside any wrapper keeps no scale";

    for (const auto step : ui_scale::steps)
    {
        editor.setUiScale (step);
        const auto scale = step / 100.0;

        EXPECT_EQ (editor.getUiScale(), step);
        EXPECT_EQ (editor.getWidth(), juce::roundToInt (940 * scale)) << step << " %";
        EXPECT_EQ (editor.getHeight(), juce::roundToInt (560 * scale)) << step << " %";

        // Every control keeps its place in the scaled window.
        const auto bypass = boundsInWindow (editor, *buttonWithText (editor, "MV BYPASS")).toDouble();
        EXPECT_NEAR (bypass.getX(), 792 * scale, 1.0) << step << " %";
        EXPECT_NEAR (bypass.getWidth(), 110 * scale, 1.0) << step << " %";
        const auto loadB = boundsInWindow (editor, *buttonWithText (editor, "Load IR B WAV...")).toDouble();
        EXPECT_NEAR (loadB.getBottom(), 504 * scale, 1.0) << step << " %";
    }
}

TEST (WindowScale, AChosenPercentageGoesToTheNearestStep)
{
    const std::pair<int, int> cases[] = { { 100, 100 }, { 130, 125 }, { 190, 200 }, { 500, 200 },
                                          { 20, 75 },   { 0, 100 },   { -50, 100 } };

    for (const auto& [chosen, step] : cases)
        EXPECT_EQ (ui_scale::nearestStep (chosen), step) << chosen;

    EXPECT_EQ (ui_scale::scaledSize (940, 560, 175), juce::Rectangle<int> (1645, 980));
    EXPECT_EQ (ui_scale::scaledSize (940, 560, 125), juce::Rectangle<int> (1175, 700));
}

TEST (WindowScale, TheSettingsFileKeepsTheScaleAndEveryOtherKey)
{
    TempFolder folder;
    const auto file = folder.file ("Gravlok.settings");
    const auto store = ui_scale::Store::inFile (file);
    EXPECT_EQ (store.load(), 100) << "no file yet";

    {
        juce::PropertiesFile settings (file, userSettingsOptions());
        settings.setValue ("windowX", 40);
        settings.setValue (ui_scale::settingsKey, "not a number");
    }
    EXPECT_EQ (store.load(), 100);

    store.save (175);
    EXPECT_EQ (ui_scale::Store::inFile (file).load(), 175);

    const juce::PropertiesFile settings (file, userSettingsOptions());
    EXPECT_EQ (settings.getIntValue (ui_scale::settingsKey), 175);
    EXPECT_EQ (settings.getIntValue ("windowX"), 40);
}

TEST (WindowScale, TheStandalonesEditorOpensAtItsSettingsScaleAndWritesAChangeBack)
{
    juce::PropertySet settings;
    settings.setValue (ui_scale::settingsKey, 150);
    ui_scale::Store::useApplicationSettings (&settings);

    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    KorvaxAmpProcessor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        EXPECT_EQ (editor->getWidth(), 1410);
        EXPECT_EQ (editor->getHeight(), 840);

        // As the header's scale menu hands over a choice.
        auto& window = dynamic_cast<AmpEditorBase&> (*editor);
        window.headerPanel().onScaleChosen (75);
        EXPECT_EQ (editor->getWidth(), 705);
        EXPECT_EQ (settings.getIntValue (ui_scale::settingsKey), 75);
        EXPECT_NE (buttonWithText (*editor, "75 %"), nullptr) << "the header's button shows the scale";
    }

    std::unique_ptr<juce::AudioProcessorEditor> reopened (processor.createEditor());
    EXPECT_EQ (reopened->getWidth(), 705) << "the next window opens at the last choice";
    ui_scale::Store::useApplicationSettings (nullptr);
}

} // namespace
