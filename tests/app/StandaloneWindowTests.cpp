#include "app/StandaloneWindow.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace
{
using amp_ui::StandaloneWindow;

// What a window manager provides: JUCE names the window-manager atoms in its windows' properties
// only when they exist, and on a bare X server a window's setup fails without them. They must
// exist before JUCE first talks to the display, and live as long as this connection does.
class WindowManagerAtoms
{
public:
    WindowManagerAtoms()
        : display (XOpenDisplay (nullptr))
    {
        if (display == nullptr)
            return;

        for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                  "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
            XInternAtom (display, name, False);

        XSync (display, False);
    }

    ~WindowManagerAtoms()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    WindowManagerAtoms (const WindowManagerAtoms&) = delete;
    WindowManagerAtoms& operator= (const WindowManagerAtoms&) = delete;

    bool haveDisplay() const noexcept { return display != nullptr; }

private:
    Display* display;
};
} // namespace

// JUCE's "Reset to default state" makes a new processor and has the holder's own player play it.
// The guitar-input router plays it already, and the device adds both players' outputs: every
// block would run the processor twice and be heard twice.
TEST (StandaloneWindow, AfterResetToDefaultStateOnlyTheGuitarInputPlaysTheNewProcessor)
{
    const WindowManagerAtoms atoms;

    if (! atoms.haveDisplay())
        GTEST_SKIP() << "the window needs a display (run under xvfb-run)";

    juce::PropertySet settings;
    StandaloneWindow window ("Gravlok", juce::Colours::black, &settings);
    auto& holder = *window.pluginHolder;
    ASSERT_EQ (holder.player.getCurrentProcessor(), nullptr);
    ASSERT_EQ (window.getGuitarInput().getProcessor(), holder.processor.get());
    // A knob turned away from where a fresh processor has it, which the reset brings back.
    auto* knob = holder.processor->getParameters()[0];
    const auto fresh = knob->getValue();
    knob->setValueNotifyingHost (fresh < 0.5f ? 1.0f : 0.0f);

    window.menuItemChosen (StandaloneWindow::resetItem);

    ASSERT_NE (holder.processor, nullptr);
    EXPECT_EQ (holder.processor->getParameters()[0]->getValue(), fresh) << "the reset makes a fresh processor";
    EXPECT_EQ (holder.player.getCurrentProcessor(), nullptr) << "JUCE's own player plays the processor too";
    EXPECT_EQ (window.getGuitarInput().getProcessor(), holder.processor.get());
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
