#include "app/StandaloneWindow.h"
#include "tests/support/TextLegibility.h"
#include "tests/support/WindowManagerAtoms.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using amp_ui::StandaloneWindow;
using gravlok_test::WindowManagerAtoms;

// Waits, running the message loop, until the condition holds (or a generous time has passed).
bool waitFor (const std::function<bool()>& condition)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;

    while (! condition() && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    return condition();
}

juce::AlertWindow* openQuestion()
{
    auto& modal = *juce::ModalComponentManager::getInstance();
    return modal.getNumModalComponents() > 0 ? dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (0)) : nullptr;
}
} // namespace

// "Reset to default state" asks first and changes nothing until the answer is yes; then the
// processor playing goes back to its defaults where it is, played by the guitar-input router
// alone (JUCE's own reset makes a new processor, cutting the audio off meanwhile, and has the
// holder's own player play it too: every block would be heard twice).
TEST (StandaloneWindow, ResetToDefaultStateAsksFirstAndResetsTheProcessorPlaying)
{
    const WindowManagerAtoms atoms;

    if (! atoms.haveDisplay())
        GTEST_SKIP() << "the window needs a display (run under xvfb-run)";

    juce::PropertySet settings;
    StandaloneWindow window ("Gravlok", juce::Colours::black, &settings);
    auto& holder = *window.pluginHolder;
    auto* const processor = holder.processor.get();
    ASSERT_EQ (holder.player.getCurrentProcessor(), nullptr);
    ASSERT_EQ (window.getGuitarInput().getProcessor(), processor);

    // A knob turned away from its default, which the reset brings back.
    auto* knob = processor->getParameters()[0];
    const auto fresh = knob->getDefaultValue();
    const auto turned = fresh < 0.5f ? 1.0f : 0.0f;

    for (const auto answer : { 0, 1 })
    {
        knob->setValueNotifyingHost (turned);
        window.menuItemChosen (StandaloneWindow::resetItem);

        auto* question = openQuestion();
        ASSERT_NE (question, nullptr) << "the reset asks first";
        EXPECT_EQ (knob->getValue(), turned) << "nothing changes before the answer";

        question->exitModalState (answer);
        ASSERT_TRUE (waitFor ([] { return openQuestion() == nullptr; }));
        ASSERT_TRUE (waitFor ([&] { return answer == 0 || knob->getValue() == fresh; }));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        EXPECT_EQ (knob->getValue(), answer == 1 ? fresh : turned) << "answer " << answer;
        EXPECT_EQ (holder.processor.get(), processor) << "the same processor plays on";
        EXPECT_EQ (holder.player.getCurrentProcessor(), nullptr) << "JUCE's own player plays the processor too";
        EXPECT_EQ (window.getGuitarInput().getProcessor(), processor);
    }
}

// The banner is text the app adds over the window: it reads as clearly as the window's own.
TEST (StandaloneWindow, TheNoDeviceBannerIsLargeAndStandsOutFromItsBar)
{
    const WindowManagerAtoms atoms;

    if (! atoms.haveDisplay())
        GTEST_SKIP() << "the window needs a display (run under xvfb-run)";

    juce::PropertySet settings;
    StandaloneWindow window ("Gravlok", juce::Colours::black, &settings);

    if (! window.isNoDeviceBannerShown())
        GTEST_SKIP() << "an audio device opened: no banner to read";

    const auto content = window.getContentComponentBorder().subtractedFrom (window.getLocalBounds());
    const auto image = window.createComponentSnapshot (content.withHeight (30), true, 1.0f);
    const auto ink = gravlok_test::measureInk (image, image.getBounds().reduced (8, 2));

    EXPECT_GE (ink.height, 0.95f * gravlok_test::smallestInkHeight ("No audio device", true, 11.0f));
    EXPECT_GE (ink.contrast, gravlok_test::minimumContrast);
}

TEST (StandaloneWindow, RecWithoutAnAudioDeviceSaysWhyAndStaysUnlit)
{
    const WindowManagerAtoms atoms;

    if (! atoms.haveDisplay())
        GTEST_SKIP() << "the window needs a display (run under xvfb-run)";

    juce::PropertySet settings;
    StandaloneWindow window ("Gravlok", juce::Colours::black, &settings);
    window.pluginHolder->deviceManager.closeAudioDevice();

    window.toggleRecording();

    EXPECT_FALSE (window.getRecordButton().getToggleState());
    EXPECT_EQ (window.getRecordButton().getButtonText(), "REC");
    EXPECT_TRUE (window.getTakeProblemShown().contains ("no audio device")) << window.getTakeProblemShown();
}
