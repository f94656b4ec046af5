#include "app/VorlaneStandaloneApp.h"

#include "app/DeviceDefaults.h"
#include "app/WindowTitle.h"
#include "processor/PlayerSettings.h"
#include "ui/UserSettings.h"

namespace amp_ui
{

namespace
{
constexpr int quitRetryDelayMs = 100;
}

VorlaneStandaloneApp::VorlaneStandaloneApp()
{
    appProperties.setStorageParameters (userSettingsOptions());
}

VorlaneStandaloneApp::~VorlaneStandaloneApp()
{
    titleFollower = nullptr;
    mainWindow = nullptr;
}

const juce::String VorlaneStandaloneApp::getApplicationName()
{
    return GRAVLOK_PRODUCT_NAME;
}

// The project's version in CMakeLists.txt, which JUCE hands to every target of the plug-in.
const juce::String VorlaneStandaloneApp::getApplicationVersion()
{
    return JucePlugin_VersionString;
}

void VorlaneStandaloneApp::initialise (const juce::String&)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        return;

    auto* settings = appProperties.getUserSettings();
    const auto hasSavedAudioSetup = settings != nullptr && settings->getXmlValue ("audioSetup") != nullptr;
    const auto upgradedToAsio = settings != nullptr && settings->getBoolValue ("upgradedToAsioDefault", false);

    // The processor the window's holder makes and its editor read the player's settings (the
    // scale, the MIDI mappings, ...) from these and write changes into them, so the application's
    // save keeps them.
    PlayerSettings::useApplicationSettings (settings);

    // JUCE 7's window builds its own holder, which opens the saved or default device and
    // restores the processor's state; the defaults run on it before the window is shown.
    const auto background = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    mainWindow = std::make_unique<StandaloneWindow> (GRAVLOK_PRODUCT_NAME, background, settings);

    auto& holder = *mainWindow->pluginHolder;
    applyDeviceDefaults (holder, settings, hasSavedAudioSetup, upgradedToAsio);
    mainWindow->getGuitarInput().openSavedChoice();
    // From here on a device that stops is reopened when it is back, and a start without one
    // opens JACK once a server runs.
    mainWindow->getDeviceKeeper().startWatching (true);
    holder.deviceManager.addChangeListener (this);

    titleFollower = std::make_unique<WindowTitleFollower> ([this] { return currentWindowTitle(); },
                                                           [this] (const juce::String& title) { mainWindow->setName (title); });
    updateWindowTitle();
    mainWindow->setVisible (true);
}

void VorlaneStandaloneApp::applyDeviceDefaults (juce::StandalonePluginHolder& holder, juce::PropertySet* settings,
                                                bool hasSavedAudioSetup, bool upgradedToAsio)
{
    device_defaults::applyDeviceDefaults (holder.deviceManager, device_defaults::typeNamesForThisPlatform(), settings,
                                          hasSavedAudioSetup, upgradedToAsio, [&holder] { holder.saveAudioDeviceState(); });
}

void VorlaneStandaloneApp::updateWindowTitle()
{
    if (titleFollower != nullptr)
        titleFollower->refresh();
}

juce::String VorlaneStandaloneApp::currentWindowTitle() const
{
    if (mainWindow == nullptr || mainWindow->pluginHolder == nullptr)
        return GRAVLOK_PRODUCT_NAME;

    auto& holder = *mainWindow->pluginHolder;
    const auto latency = holder.processor != nullptr ? holder.processor->getLatencySamples() : 0;

    return makeWindowTitle (holder.deviceManager.getCurrentAudioDevice(), holder.deviceManager.getCurrentAudioDeviceType(),
                            latency);
}

void VorlaneStandaloneApp::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateWindowTitle();
}

void VorlaneStandaloneApp::systemRequestedQuit()
{
    if (mainWindow != nullptr && mainWindow->pluginHolder != nullptr)
        mainWindow->pluginHolder->savePluginState();

    // A modal dialog still open (the settings dialog, a file chooser) is dismissed first; the
    // quit is tried again once it has gone.
    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        juce::Timer::callAfterDelay (quitRetryDelayMs,
                                     []
                                     {
                                         if (auto* app = juce::JUCEApplicationBase::getInstance())
                                             app->systemRequestedQuit();
                                     });
    }
    else
    {
        quit();
    }
}

void VorlaneStandaloneApp::shutdown()
{
    if (mainWindow != nullptr && mainWindow->pluginHolder != nullptr)
        mainWindow->pluginHolder->deviceManager.removeChangeListener (this);

    titleFollower = nullptr;
    mainWindow = nullptr;
    PlayerSettings::useApplicationSettings (nullptr);
    appProperties.saveIfNeeded();
}

} // namespace amp_ui

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new amp_ui::VorlaneStandaloneApp();
}
