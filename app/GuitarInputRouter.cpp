/*
 * Sits between the device manager and an AudioProcessorPlayer and passes on one or two chosen
 * device channels as the player's whole input. On the control side a choice is stored, written to
 * the settings and turned into a channel mask for the device. Applying a new mask restarts the
 * device, and audioDeviceAboutToStart then records which channels are open and how many inputs the
 * player is prepared for. The audio callback combines those values with the choice and the mute
 * switch for each block, points the player at the right buffers or at silence, and feeds the take
 * recorder.
 */
#include "app/GuitarInputRouter.h"

#include <algorithm>
#include <bit>

namespace amp_ui
{
namespace
{
// Long enough for any device block; a longer one is played without input rather than overrun.
constexpr int silenceLength = 8192;

// The device as the player is to see it: the same rate, block size and outputs, and as many
// inputs as the router hands over.
class RoutedDeviceView : public juce::AudioIODevice
{
public:
    // Sets bits 0 to numInputs - 1, so the player counts one or two inputs whatever device
    // channels they come from. The view keeps a reference and must not outlive the device.
    RoutedDeviceView (juce::AudioIODevice& deviceToShow, int numInputs)
        : juce::AudioIODevice (deviceToShow.getName(), deviceToShow.getTypeName()),
          device (deviceToShow)
    {
        inputs.setRange (0, numInputs, true);
    }

    juce::StringArray getOutputChannelNames() override { return device.getOutputChannelNames(); }
    juce::StringArray getInputChannelNames() override { return device.getInputChannelNames(); }
    juce::Array<double> getAvailableSampleRates() override { return device.getAvailableSampleRates(); }
    juce::Array<int> getAvailableBufferSizes() override { return device.getAvailableBufferSizes(); }
    int getDefaultBufferSize() override { return device.getDefaultBufferSize(); }
    // The view only describes the device: opening reports an error, and closing, starting and
    // stopping do nothing, so the real device cannot be disturbed through it.
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return "not a device"; }
    void close() override {}
    bool isOpen() override { return device.isOpen(); }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return device.isPlaying(); }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return device.getCurrentBufferSizeSamples(); }
    double getCurrentSampleRate() override { return device.getCurrentSampleRate(); }
    int getCurrentBitDepth() override { return device.getCurrentBitDepth(); }
    juce::BigInteger getActiveOutputChannels() const override { return device.getActiveOutputChannels(); }
    juce::BigInteger getActiveInputChannels() const override { return inputs; }
    int getOutputLatencyInSamples() override { return device.getOutputLatencyInSamples(); }
    int getInputLatencyInSamples() override { return device.getInputLatencyInSamples(); }

private:
    juce::AudioIODevice& device;
    juce::BigInteger inputs;
};

// A generic channel name says nothing the menu's own "Input n" does not.
bool isOwnName (const juce::String& name, int input)
{
    // Names count from 1 and input from 0: for input 2, "Input 3", "In 3" and "3" are generic, but
    // "Input 4" is kept as a name.
    const auto number = juce::String (input + 1);
    return name.isNotEmpty() && name != "Input " + number && name != "In " + number && name != number;
}
} // namespace

std::vector<int> GuitarInputChoice::channels() const
{
    if (stereoPair)
        return { input, input + 1 };

    return { input };
}

juce::String GuitarInputChoice::toSettingValue() const
{
    return stereoPair ? juce::String (input + 1) + "+" + juce::String (input + 2) : juce::String (input + 1);
}

// Accepts 1 to 64, or exactly "1+2" for the pair; "3+4", "0", "65" and an empty text give nullopt.
// "5" becomes input 4. The length limit keeps long digit strings away from the integer conversion.
std::optional<GuitarInputChoice> GuitarInputChoice::fromSettingValue (const juce::String& text)
{
    const auto trimmed = text.trim();

    if (trimmed == "1+2")
        return firstPair();

    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789") || trimmed.length() > 2)
        return std::nullopt;

    const auto number = trimmed.getIntValue();

    if (number < 1 || number > 64)
        return std::nullopt;

    return single (number - 1);
}

std::vector<GuitarInputMenuEntry> guitarInputMenuEntries (const juce::StringArray& deviceInputNames)
{
    std::vector<GuitarInputMenuEntry> entries;

    // Stops at 64 entries, the highest input number that fromSettingValue accepts and the width of
    // the callback's channel mask.
    for (int input = 0; input < std::min (deviceInputNames.size(), 64); ++input)
    {
        auto text = "Input " + juce::String (input + 1);
        const auto& name = deviceInputNames[input];

        if (isOwnName (name, input))
            text << " (" << name << ")";

        entries.push_back ({ text, GuitarInputChoice::single (input) });
    }

    if (deviceInputNames.size() >= 2)
        entries.push_back ({ "Inputs 1 + 2 (stereo)", GuitarInputChoice::firstPair() });

    return entries;
}

GuitarInputRouter::GuitarInputRouter (juce::AudioDeviceManager& deviceManager, juce::PropertySet* settingsToUse,
                                      juce::Value& muteInput, std::function<void()> saveState)
    : devices (deviceManager),
      settings (settingsToUse),
      saveDeviceState (std::move (saveState))
{
    // The choice and the mute state must be in place before addAudioCallback, which calls
    // audioDeviceAboutToStart at once if a device is already open.
    chosen.store (initialChoice (settings));

    muteInputValue.referTo (muteInput);
    muteInputValue.addListener (this);
    // The listener hears only of later changes, so the present value is read here.
    inputMuted.store (static_cast<bool> (muteInputValue.getValue()));

    devices.addAudioCallback (this);
    // An empty identifier stands for every enabled MIDI input.
    devices.addMidiInputDeviceCallback ({}, &player);
}

GuitarInputRouter::~GuitarInputRouter()
{
    // Both callbacks go first, so that no device thread is still calling the player when its
    // processor is taken away.
    devices.removeMidiInputDeviceCallback ({}, &player);
    devices.removeAudioCallback (this);
    player.setProcessor (nullptr);
    muteInputValue.removeListener (this);
}

void GuitarInputRouter::setProcessor (juce::AudioProcessor* processor)
{
    // The player does not own the processor, so it has to be replaced or set to null here before
    // it is deleted.
    player.setProcessor (processor);
}

GuitarInputChoice GuitarInputRouter::getChoice() const noexcept
{
    return chosen.load();
}

void GuitarInputRouter::choose (GuitarInputChoice choice)
{
    // Stored before the inputs are opened, because the restart reads it to decide how many inputs
    // the player gets.
    chosen.store (choice);

    if (settings != nullptr)
        settings->setValue (settingKey, choice.toSettingValue());

    openInputsOf (choice);
}

void GuitarInputRouter::openSavedChoice()
{
    if (settings == nullptr || devices.getCurrentAudioDevice() == nullptr)
        return;

    // A missing or unreadable setting leaves the device's inputs as they are.
    if (const auto saved = GuitarInputChoice::fromSettingValue (settings->getValue (settingKey)))
        openInputsOf (*saved);
}

void GuitarInputRouter::openChosenInputs()
{
    if (devices.getCurrentAudioDevice() != nullptr)
        openInputsOf (getChoice());
}

void GuitarInputRouter::openInputsOf (GuitarInputChoice choice)
{
    // Opening only the chosen inputs keeps a device from running channels nobody listens to,
    // and has JACK connect just that capture port. Reopening restarts the player with the new
    // number of inputs.
    auto setup = devices.getAudioDeviceSetup();
    juce::BigInteger wanted;

    for (const auto channel : choice.channels())
        wanted.setBit (channel);

    // With the default flag set, the manager picks the channels itself, so even an equal mask has
    // to be applied again. Otherwise an equal mask leaves the device running. Input 2 alone wants
    // binary 100, the pair 11.
    if (setup.useDefaultInputChannels || setup.inputChannels != wanted)
    {
        setup.useDefaultInputChannels = false;
        setup.inputChannels = wanted;
        devices.setAudioDeviceSetup (setup, true);

        if (saveDeviceState != nullptr)
            saveDeviceState();
    }
}

GuitarInputChoice GuitarInputRouter::initialChoice (juce::PropertySet* settingsToRead) const
{
    if (settingsToRead != nullptr)
        if (const auto saved = GuitarInputChoice::fromSettingValue (settingsToRead->getValue (settingKey)))
            return *saved;

    // An open device's active channels count before the setup's mask. With channels 2 and 3 open
    // the result is input 2; with none, findNextSetBit gives -1 and input 0 is taken.
    const auto setup = devices.getAudioDeviceSetup();
    const auto open = devices.getCurrentAudioDevice() != nullptr ? devices.getCurrentAudioDevice()->getActiveInputChannels()
                                                                 : setup.inputChannels;
    const auto first = open.findNextSetBit (0);
    return GuitarInputChoice::single (first >= 0 && first < maxDeviceInputs ? first : 0);
}

void GuitarInputRouter::valueChanged (juce::Value& value)
{
    inputMuted.store (static_cast<bool> (value.getValue()));
}

void GuitarInputRouter::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    const auto active = device->getActiveInputChannels();
    uint64_t mask = 0;

    for (int channel = 0; channel < maxDeviceInputs; ++channel)
        if (active[channel])
            mask |= uint64_t { 1 } << channel;

    activeInputs.store (mask);
    // Buffers are allocated here so that the audio callback never has to. takeInput has two
    // channels to hold either a mono or a stereo choice.
    silence.setSize (1, silenceLength);
    silence.clear();
    takeInput.setSize (2, silenceLength);

    // This width holds until the next start: the player is prepared for it, and a choice made
    // meanwhile must not change the number of inputs it is handed.
    const auto numInputs = chosen.load().stereoPair ? 2 : 1;
    playerInputs.store (numInputs);
    takes.deviceStarted (device->getCurrentSampleRate(), numInputs);
    // A local is enough, as the player reads the device's properties during the call and does not
    // keep the pointer.
    RoutedDeviceView view (*device, numInputs);
    player.audioDeviceAboutToStart (&view);
}

void GuitarInputRouter::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                          float* const* outputChannelData, int numOutputChannels, int numSamples,
                                                          const juce::AudioIODeviceCallbackContext& context)
{
    // The buffers hold silenceLength samples. For a longer block the outputs are cleared, and
    // neither the player nor the take gets anything.
    if (numSamples > silence.getNumSamples())
    {
        for (int channel = 0; channel < numOutputChannels; ++channel)
            juce::FloatVectorOperations::clear (outputChannelData[channel], numSamples);
        return;
    }

    // The device hands over its open inputs only, packed in channel order: device channel c is
    // entry "number of open channels below c".
    const auto mask = activeInputs.load();
    const auto muted = inputMuted.load();
    const auto choice = chosen.load();
    const auto first = choice.input;
    // A new choice can arrive before the device restarts. The smaller width is routed then, and a
    // second input the player still expects stays on silence.
    const auto numRouted = std::min (playerInputs.load(), choice.stereoPair ? 2 : 1);
    const float* routed[2] = { silence.getReadPointer (0), silence.getReadPointer (0) };

    for (int i = 0; i < numRouted; ++i)
    {
        const auto channel = first + i;

        // Skipping leaves the pointer on silence. The range test must come before the shift, since
        // shifting a 64-bit value by 64 or more is undefined.
        if (muted || channel < 0 || channel >= maxDeviceInputs || (mask & (uint64_t { 1 } << channel)) == 0)
            continue;

        // With channels 1 and 3 open the mask is binary 1010. For channel 3 the bits below it
        // leave 0010, whose count is 1, so its samples are in entry 1.
        const auto packed = std::popcount (mask & ((uint64_t { 1 } << channel) - 1));

        if (packed < numInputChannels)
            routed[i] = inputChannelData[packed];
    }

    // The player may reuse the device's buffers: the take keeps the DI as the processor got it.
    const auto recording = takes.isTakeLive();

    // The flag is read once per block, so the push below never sends a copy that was not made in
    // this block.
    if (recording)
        for (int i = 0; i < numRouted; ++i)
            takeInput.copyFrom (i, 0, routed[i], numSamples);

    // The player gets the number of inputs it was prepared for, which can be more than numRouted.
    player.audioDeviceIOCallbackWithContext (routed, playerInputs.load(), outputChannelData, numOutputChannels, numSamples,
                                             context);

    // Comes after the player, so that the output buffers already hold the processed sound.
    if (recording)
        takes.push (takeInput.getArrayOfReadPointers(), numRouted, outputChannelData, numOutputChannels, numSamples);
}

void GuitarInputRouter::audioDeviceStopped()
{
    player.audioDeviceStopped();
}

} // namespace amp_ui
