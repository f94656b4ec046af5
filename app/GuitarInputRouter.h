#pragma once

#include "app/TakeRecorder.h"
#include "dsp/common/LatestValue.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace amp_ui
{

// The device input the guitar is plugged into, or the first two inputs as one stereo source.
struct GuitarInputChoice
{
    int input = 0; // the device's input channel, from 0
    bool stereoPair = false;

    static GuitarInputChoice single (int input) { return { input, false }; }
    static GuitarInputChoice firstPair() { return { 0, true }; }

    // The device channels the processor gets, in order.
    std::vector<int> channels() const;
    // "1", "2", ... for one input, "1+2" for the pair: the value kept in the settings.
    juce::String toSettingValue() const;
    static std::optional<GuitarInputChoice> fromSettingValue (const juce::String& text);

    bool operator== (const GuitarInputChoice&) const = default;
};

struct GuitarInputMenuEntry
{
    juce::String text;
    GuitarInputChoice choice;
};

// "Input 1", "Input 2", ... one per device input, with the device's own name for it where it has
// one of its own (JACK's port names), then "Inputs 1 + 2 (stereo)" when there are two or more.
std::vector<GuitarInputMenuEntry> guitarInputMenuEntries (const juce::StringArray& deviceInputNames);

// Plays the processor from the audio device with exactly the chosen input as its mono input (or
// the first two as its stereo input), whichever other inputs the device has open: JACK, for one,
// opens every input port something is connected to. It stands in for the plug-in holder's own
// player, whose processor is taken away, and honours the holder's "Mute audio input" switch.
class GuitarInputRouter : public juce::AudioIODeviceCallback, private juce::Value::Listener
{
public:
    static constexpr const char* settingKey = "guitarInput";

    // settings may be null; saveDeviceState writes the device manager's state into them.
    GuitarInputRouter (juce::AudioDeviceManager& deviceManager, juce::PropertySet* settings, juce::Value& muteInput,
                       std::function<void()> saveDeviceState);
    ~GuitarInputRouter() override;

    // The processor played from now on; null stops playing the one before. Message thread.
    void setProcessor (juce::AudioProcessor* processor);
    juce::AudioProcessor* getProcessor() noexcept { return player.getCurrentProcessor(); }

    GuitarInputChoice getChoice() const noexcept;
    // Keeps the choice in the settings and opens exactly its inputs on the device.
    void choose (GuitarInputChoice choice);

    // For a choice saved in the settings, opens exactly its inputs on the device where the device
    // setup has others (the first start's defaults, a device chosen in the settings dialog).
    void openSavedChoice();
    // Opens exactly the current choice's inputs on the device that is open, saved or not: after a
    // device was opened by other means than the settings (its server came back).
    void openChosenInputs();

    // Takes of what the processor hears and plays; the callback feeds it while it records.
    TakeRecorder& getTakeRecorder() noexcept { return takes; }

    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceStopped() override;

private:
    void valueChanged (juce::Value& value) override;
    void openInputsOf (GuitarInputChoice choice);

    // Without a saved choice: the first input the saved device setup has open, so that a setup
    // from before the choice existed plays as it did; the first input when it has none.
    GuitarInputChoice initialChoice (juce::PropertySet* settings) const;

    static constexpr int maxDeviceInputs = 64;

    juce::AudioDeviceManager& devices;
    juce::PropertySet* settings;
    std::function<void()> saveDeviceState;
    juce::Value muteInputValue;
    juce::AudioProcessorPlayer player;

    // Read by the audio callback. The choice is one value, so the callback never pairs the input
    // of one choice with the width of another.
    amp_dsp::LatestValue<GuitarInputChoice> chosen;
    amp_dsp::LatestValue<bool> inputMuted { true };
    amp_dsp::LatestValue<uint64_t> activeInputs { 0 };
    amp_dsp::LatestValue<int> playerInputs { 1 };
    juce::AudioBuffer<float> silence;
    juce::AudioBuffer<float> takeInput;
    TakeRecorder takes;
};

} // namespace amp_ui
