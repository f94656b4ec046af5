#include "app/VorlaneStandaloneApp.h"

#include "app/DeviceDefaults.h"
#include "app/WindowTitle.h"
#include "ui/UiScale.h"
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
    mainWindow = nullptr;
}

const juce::String VorlaneStandaloneApp::getApplicationName()
{
    return "Gravlok";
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

    // The editor the window opens reads its scale ("uiScale") from these settings and writes
    // a change into them, so the application's save keeps it.
    ui_scale::Store::useApplicationSettings (settings);

    // JUCE 7's window builds its own holder, which opens the saved or default device and
    // restores the processor's state; the defaults run on it before the window is shown.
    const auto background = juce::LookAndFeel::getDefaultLookAndFeel().findColour (
        juce::ResizableWindow::backgroundColourId);
    mainWindow = std::make_unique<juce::StandaloneFilterWindow> ("Gravlok", background, settings, false);

    auto& holder = *mainWindow->pluginHolder;
    applyDeviceDefaults (holder, settings, hasSavedAudioSetup, upgradedToAsio);
    holder.deviceManager.addChangeListener (this);

    updateWindowTitle();
    mainWindow->setVisible (true);
}

void VorlaneStandaloneApp::applyDeviceDefaults (juce::StandalonePluginHolder& holder, juce::PropertySet* settings,
                                                bool hasSavedAudioSetup, bool upgradedToAsio)
{
    device_defaults::applyDeviceDefaults (holder.deviceManager, device_defaults::typeNamesForThisPlatform(),
                                          settings, hasSavedAudioSetup, upgradedToAsio,
                                          [&holder] { holder.saveAudioDeviceState(); });
}

void VorlaneStandaloneApp::updateWindowTitle()
{
    if (mainWindow == nullptr || mainWindow->pluginHolder == nullptr)
        return;

    auto& holder = *mainWindow->pluginHolder;
    const auto latency = holder.processor != nullptr ? holder.processor->getLatencySamples() : 0;

    mainWindow->setName (makeWindowTitle (holder.deviceManager.getCurrentAudioDevice(),
                                          holder.deviceManager.getCurrentAudioDeviceType(), latency));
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
        juce::Timer::callAfterDelay (quitRetryDelayMs, []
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

    mainWindow = nullptr;
    ui_scale::Store::useApplicationSettings (nullptr);
    appProperties.saveIfNeeded();
}

} // namespace amp_ui

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new amp_ui::VorlaneStandaloneApp();
}
