/*
 * Checks how the window's scale is chosen, applied and kept. Some tests call plain functions: the
 * nearest step, the largest step a screen holds, the step for a first start and the resolution in
 * the X resources. Others size an editor or write through a Store and read back, and the
 * standalone test joins the two: the editor opens at the size in the settings, and a choice in its
 * header is written to them. That test sets two process-wide values, the application settings and
 * the wrapper type of the next processor, and resets both.
 */
#include "tests/dsp/cabinet/DualIRLoaderTestSupport.h"
#include "tests/ui/EditorTestSupport.h"
#include "ui/DesktopScale.h"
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
        // The base size is 940 by 560, so 75 % gives 705 by 420 and 125 % gives 1175 by 700.
        EXPECT_EQ (editor.getWidth(), juce::roundToInt (940 * scale)) << step << " %";
        EXPECT_EQ (editor.getHeight(), juce::roundToInt (560 * scale)) << step << " %";

        // Every control keeps its place in the scaled window.
        const auto bypass = boundsInWindow (editor, *buttonWithText (editor, "MV BYPASS")).toDouble();
        // One pixel of slack is allowed because a scaled place can have a fraction: a width of 110
        // at 125 % is 137.5.
        EXPECT_NEAR (bypass.getX(), 792 * scale, 1.0) << step << " %";
        EXPECT_NEAR (bypass.getWidth(), 110 * scale, 1.0) << step << " %";
        const auto loadB = boundsInWindow (editor, *buttonWithText (editor, "Load IR B WAV...")).toDouble();
        EXPECT_NEAR (loadB.getBottom(), 504 * scale, 1.0) << step << " %";
    }
}

TEST (WindowScale, AChosenPercentageGoesToTheNearestStep)
{
    // 190 is 10 from 200 but 15 from 175, so it goes up. Values beyond either end take the end
    // step, but 0 and negative ones give 100, not the smallest step.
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
        // The inner block ends this object before the store reads the file, since a PropertiesFile
        // writes its pending changes when it is destroyed.
        juce::PropertiesFile settings (file, userSettingsOptions());
        settings.setValue ("windowX", 40);
        settings.setValue (ui_scale::settingsKey, "not a number");
    }
    EXPECT_EQ (store.load(), 100);

    store.save (175);
    // A second store on the same file shows that the value reached the disk and not just the first
    // store's memory.
    EXPECT_EQ (ui_scale::Store::inFile (file).load(), 175);

    const juce::PropertiesFile settings (file, userSettingsOptions());
    EXPECT_EQ (settings.getIntValue (ui_scale::settingsKey), 175);
    EXPECT_EQ (settings.getIntValue ("windowX"), 40);
}

TEST (WindowScale, TheStandalonesEditorOpensAtItsSettingsScaleAndWritesAChangeBack)
{
    juce::PropertySet settings;
    settings.setValue (ui_scale::settingsKey, 150);
    // The settings are handed over by address, so the pointer is cleared at the end of the test,
    // before they go out of scope.
    amp_ui::PlayerSettings::useApplicationSettings (&settings);

    // The processor's constructor picks the wrapper type up. It is put back right after, or
    // processors made later would count as standalone too.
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

    // The first editor is gone by now, so the size can come only from what it left behind.
    std::unique_ptr<juce::AudioProcessorEditor> reopened (processor.createEditor());
    EXPECT_EQ (reopened->getWidth(), 705) << "the next window opens at the last choice";
    amp_ui::PlayerSettings::useApplicationSettings (nullptr);
}

// The menu offers no scale whose window the screen cannot hold.
TEST (WindowScale, TheLargestStepOfferedIsTheLargestThatFitsTheScreenWithTheWindowsFrame)
{
    // Added to the window's width and height before the comparison with the screen.
    const juce::Point<int> titleBar { 8, 64 };
    const struct
    {
        // Only the size counts, not where the screen lies. At 125 % the window needs 1183 by 764
        // with its frame, which 1366 by 768 holds; 150 % would need 1418 by 904.
        juce::Rectangle<int> screen;
        juce::Point<int> frame;
        int largest;
    } cases[] = {
        { { 0, 0, 1920, 1080 }, titleBar, 175 }, // 200 % is 1120 high
        { { 0, 0, 1920, 1040 }, titleBar, 150 }, // a panel takes 40 of it: 175 % with its title bar is 1044
        { { 0, 0, 1920, 1044 }, titleBar, 175 }, { { 1920, 0, 3840, 2160 }, titleBar, 200 },
        { { 0, 0, 1366, 768 }, titleBar, 125 },  { { 0, 0, 1024, 600 }, titleBar, 75 },
        { { 0, 0, 640, 400 }, titleBar, 75 }, // nothing fits: the smallest step
        { { 0, 0, 1880, 1120 }, {}, 200 }, // exactly the window at 200 %
        { { 0, 0, 1879, 1120 }, {}, 175 },       { {}, titleBar, 200 }, // no screen known
    };

    for (const auto& c : cases)
        EXPECT_EQ (desktop_scale::largestFittingStep (c.screen, c.frame), c.largest) << c.screen.toString();
}

// With no saved scale a HiDPI desktop opens the window at its own scale, and no larger than fits.
TEST (WindowScale, AFirstStartTakesTheDesktopsScaleWhereJuceDoesNotAlreadyDrawAtIt)
{
    // The desktop's scale is the resolution over 96, and JUCE's own scale is divided out of it:
    // 288 gives 3, over 2 is 1.5, hence 150. A result under 100 is raised to 100, and the largest
    // fitting step caps it last, which is how 96 dpi can end at 75.
    const struct
    {
        // Empty when the X resources name no resolution, in which case 100 is expected whatever
        // the display scale.
        std::optional<double> xftDpi;
        double displayScale;
        int largestFitting;
        int expected;
    } cases[] = {
        { 192.0, 1.0, 200, 200 }, // X resources say 2x, JUCE draws at 1x
        { 192.0, 2.0, 200, 100 }, // JUCE already draws at 2x
        { std::nullopt, 2.0, 200, 100 }, { std::nullopt, 1.0, 200, 100 }, { 144.0, 1.0, 200, 150 },
        { 120.0, 1.0, 200, 125 },        { 288.0, 2.0, 200, 150 }, // 3x in all, 2x of it by JUCE
        { 96.0, 1.0, 200, 100 },         { 72.0, 1.0, 200, 100 }, // a low resolution does not shrink the window
        { 192.0, 1.0, 175, 175 }, // no larger than the screen holds
        { 96.0, 1.0, 75, 75 },           { std::nullopt, 0.0, 200, 100 }, // no display scale reported
    };

    for (const auto& c : cases)
        EXPECT_EQ (desktop_scale::firstStartStep (c.xftDpi, c.displayScale, c.largestFitting), c.expected)
            << c.xftDpi.value_or (0.0) << " dpi, display scale " << c.displayScale << ", " << c.largestFitting << " % fits";
}

TEST (WindowScale, TheXResourcesResolutionIsReadFromTheirText)
{
    // The key has to be exactly Xft.dpi, so neither *dpi nor Xft.dpiScale counts. It may stand on
    // any line, blanks around key and value are ignored, the last newline may be missing, and the
    // value has to be a number above zero.
    const std::pair<const char*, std::optional<double>> cases[] = {
        { "Xft.dpi:\t192\n", 192.0 },
        { "Xcursor.size:\t48\nXft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 144.0 },
        { "Xft.dpi: 120.5", 120.5 },
        { "  Xft.dpi  :  168  ", 168.0 },
        { "Xft.antialias:\t1\n", std::nullopt },
        { "Xft.dpi:\t\n", std::nullopt },
        { "Xft.dpi:\tlarge\n", std::nullopt },
        { "Xft.dpi:\t0\n", std::nullopt },
        { "Xft.dpi:\t-96\n", std::nullopt },
        { "*dpi:\t192\nXft.dpiScale:\t2\n", std::nullopt },
        { "", std::nullopt },
    };

    for (const auto& [resources, dpi] : cases)
        EXPECT_EQ (desktop_scale::xftDpiFromResources (resources), dpi) << resources;
}

TEST (WindowScale, ASavedScaleIsKeptApartFromNoneSaved)
{
    juce::PropertySet settings;
    const auto store = ui_scale::Store::inSettings (settings);
    // load() answers 100 when nothing is kept, so only saved() can tell that from a kept 100.
    EXPECT_FALSE (store.saved().has_value());

    store.save (150);
    EXPECT_EQ (store.saved(), 150);

    // Text that is no number counts as nothing saved.
    settings.setValue (ui_scale::settingsKey, "garbage");
    EXPECT_FALSE (store.saved().has_value());
    // A store made without a file or settings has nowhere to keep a scale.
    EXPECT_FALSE (ui_scale::Store().keepsAnything());
}

} // namespace
