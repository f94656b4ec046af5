/*
 * Checks the tuner as the window drives it: opening and closing it, its effect on the processor's
 * tuner, and the preferences kept between windows. Whether the tuner is shown and mutes is held by
 * the processor, so the tests read it there and not only in the view. The preference test swaps
 * the application's settings for a property set of its own.
 */
#include "tests/ui/EditorTestSupport.h"
#include "ui/EditorLayout.h"
#include "ui/TunerView.h"
#include "ui/UiScale.h"

#include <gtest/gtest.h>

namespace
{
using namespace amp_ui;
using namespace gravlok_test;

// A processor as the standalone wrapper makes it, so that its window keeps its preferences in
// the application's settings, here a property set of the test's own.
struct StandaloneProcessorWithSettings
{
    StandaloneProcessorWithSettings()
    {
        makeProcessor();
        amp_ui::PlayerSettings::useApplicationSettings (&settings);
    }

    // Runs before the members go, so the shared settings pointer is cleared while the property set
    // still exists.
    ~StandaloneProcessorWithSettings() { amp_ui::PlayerSettings::useApplicationSettings (nullptr); }

    void makeProcessor()
    {
        // The window refers to the processor and must go before it is replaced. References from
        // openWindow are dead after this.
        editor.reset();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        processor = std::make_unique<KorvaxAmpProcessor>();
        // Set back at once, so that processors made later do not count as standalone too.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    }

    AmpEditorBase& openWindow()
    {
        // The new window is built before reset deletes the old one; a reference to the old one is
        // then no longer valid.
        editor.reset (processor->createEditor());
        return dynamic_cast<AmpEditorBase&> (*editor);
    }

    // Declared first, so destroyed last, after the window and the processor.
    juce::PropertySet settings;
    std::unique_ptr<KorvaxAmpProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

TEST (EditorTuner, TheHeadersTunerButtonPutsTheTunerInTheAmpControlsPlace)
{
    ProcessorWithEditor fixture;
    auto& editor = dynamic_cast<AmpEditorBase&> (*fixture.editor);
    auto& tap = fixture.processor->getTuner();

    auto* button = buttonWithText (editor, "TUNER");
    ASSERT_NE (button, nullptr);
    EXPECT_EQ (boundsInWindow (editor, *button), editor_layout::tunerButton);
    EXPECT_FALSE (editor.tunerView().isVisible());
    EXPECT_FALSE (tap.isShown());

    button->triggerClick();
    // triggerClick only posts a message, so the loop must run before the click has any effect.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (button->getToggleState());
    EXPECT_TRUE (editor.tunerView().isVisible());
    EXPECT_FALSE (editor.ampControlPanel().isVisible());
    EXPECT_EQ (boundsInWindow (editor, editor.tunerView()), editor_layout::ampPanelArea (editor_layout::baseWidth));
    EXPECT_TRUE (tap.isShown());

    button->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FALSE (editor.tunerView().isVisible());
    EXPECT_TRUE (editor.ampControlPanel().isVisible());
    EXPECT_FALSE (tap.isShown());
}

TEST (EditorTuner, ClosingTheWindowWithTheTunerOnLeavesTheOutputUnmuted)
{
    ProcessorWithEditor fixture;
    dynamic_cast<AmpEditorBase&> (*fixture.editor).showTuner (true);
    ASSERT_TRUE (fixture.processor->getTuner().isShown());

    // The shown state outlives the window in the processor. Unless closing clears it, the output
    // would stay muted with no window to turn the tuner off.
    fixture.editor.reset();
    EXPECT_FALSE (fixture.processor->getTuner().isShown());
}

TEST (EditorTuner, TheReferenceAndTheMutingAreRememberedForTheNextWindow)
{
    StandaloneProcessorWithSettings fixture;
    {
        auto& editor = fixture.openWindow();
        EXPECT_EQ (editor.tunerView().getReferenceHz(), TunerView::defaultReferenceHz);
        EXPECT_TRUE (fixture.processor->getTuner().isMutingWhileShown()) << "muting is on by default";

        editor.showTuner (true);
        auto* reference = childrenOfType<juce::Slider> (editor.tunerView()).front();
        reference->setValue (432.0, juce::sendNotificationSync);
        auto* mute = childrenOfType<juce::ToggleButton> (editor.tunerView()).front();
        ASSERT_EQ (mute->getButtonText(), "Mute while tuning");
        mute->triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_FALSE (fixture.processor->getTuner().isMutingWhileShown());
    }

    EXPECT_EQ (fixture.settings.getIntValue (AmpEditorBase::tunerReferenceKey), 432);
    // The fallback of 1 makes a missing key fail here; with 0 it would pass as if the choice had
    // been stored.
    EXPECT_EQ (fixture.settings.getIntValue (AmpEditorBase::tunerMutesKey, 1), 0);

    // A fresh processor with the same settings: the window brings both back.
    fixture.makeProcessor();
    auto& editor = fixture.openWindow();
    EXPECT_EQ (editor.tunerView().getReferenceHz(), 432);
    EXPECT_FALSE (fixture.processor->getTuner().isMutingWhileShown());

    // A stored reference outside 415…466 Hz (an edited settings file) comes back clamped.
    fixture.settings.setValue (AmpEditorBase::tunerReferenceKey, 1000);
    // The stored value is read when a window is built, so a new one is opened; 1000 comes back as
    // the upper end, 466.
    EXPECT_EQ (fixture.openWindow().tunerView().getReferenceHz(), 466);
}

} // namespace
