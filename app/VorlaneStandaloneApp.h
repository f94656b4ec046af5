#pragma once

#include "app/StandaloneWindow.h"
#include "app/WindowTitle.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

namespace amp_ui
{

// The standalone application: its settings file, the first-start device defaults, the window
// with JUCE's plug-in holder, and the title bar as status line.
class VorlaneStandaloneApp : public juce::JUCEApplication, public juce::ChangeListener
{
public:
    VorlaneStandaloneApp();
    ~VorlaneStandaloneApp() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

private:
    void applyDeviceDefaults (juce::StandalonePluginHolder& holder, juce::PropertySet* settings, bool hasSavedAudioSetup,
                              bool upgradedToAsio);
    void updateWindowTitle();
    juce::String currentWindowTitle() const;

    juce::ApplicationProperties appProperties;
    std::unique_ptr<StandaloneWindow> mainWindow;
    std::unique_ptr<WindowTitleFollower> titleFollower;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VorlaneStandaloneApp)
};

} // namespace amp_ui
