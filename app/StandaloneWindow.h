#pragma once

#include "app/AudioDeviceKeeper.h"
#include "app/GuitarInputRouter.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace amp_ui
{

// JUCE's standalone window with what a guitarist needs beyond it: a "Guitar input" choice in the
// Options menu, which plays the processor from exactly that input, and a banner that says what to
// do while no audio device is open, and a keeper that opens the device again when its server
// comes back. A "REC" button beside "Options" (and Ctrl+R) records a take: lit while recording,
// with the take's time on it; why a take stopped by itself shows in a banner.
class StandaloneWindow : public juce::StandaloneFilterWindow,
                         private juce::ChangeListener,
                         private juce::KeyListener,
                         private juce::Timer
{
public:
    static constexpr const char* noDeviceText =
        "No audio device: start JACK or free the ALSA device, then choose one in Options > Audio/MIDI Settings";

    StandaloneWindow (const juce::String& title, juce::Colour background, juce::PropertySet* settings);
    ~StandaloneWindow() override;

    GuitarInputRouter& getGuitarInput() noexcept { return guitarInput; }
    AudioDeviceKeeper& getDeviceKeeper() noexcept { return deviceKeeper; }
    bool isNoDeviceBannerShown() const noexcept { return banner.isVisible(); }

    // Starts a take, or stops the one running: what the REC button and Ctrl+R do.
    void toggleRecording();
    const juce::TextButton& getRecordButton() const noexcept { return recordButton; }
    // Why the last take stopped or could not start, while the banner shows it; else empty.
    juce::String getTakeProblemShown() const;

    void resized() override;

    // What choosing an entry of the Options menu does; the entries keep JUCE's numbers.
    enum MenuItem
    {
        audioSettingsItem = 1,
        saveStateItem = 2,
        loadStateItem = 3,
        resetItem = 4,
        // The window's shortcuts, in the order EditorShortcuts lists them.
        firstShortcutItem = 50,
        firstGuitarInputItem = 100
    };
    void menuItemChosen (int itemId);

private:
    class Banner : public juce::Component
    {
    public:
        static constexpr int height = 30;
        void paint (juce::Graphics& g) override;
        void mouseUp (const juce::MouseEvent&) override;
        void setText (const juce::String& newText);
        const juce::String& getText() const noexcept { return text; }
        // Called on a click; none: a click does nothing.
        std::function<void()> onClick;

    private:
        juce::String text;
    };

    void buttonClicked (juce::Button* button) override;
    // "Reset to default state" asks first, then resets the processor it has through its sound
    // change fade; JUCE's own reset would make a new processor and cut the audio meanwhile.
    void askToReset();
    void resetProcessorToDefaults();
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void updateBanner();
    juce::String bannerText() const;
    void deviceOpened();
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    void timerCallback() override;
    void updateRecordButton();
    void showTakeProblem (const juce::String& text);

    GuitarInputRouter guitarInput;
    AudioDeviceKeeper deviceKeeper;
    Banner banner;
    Banner takeBanner;
    juce::TextButton recordButton { "REC" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneWindow)
};

} // namespace amp_ui
