/*
 * Fake audio devices for a real juce::AudioDeviceManager, driven by FakeDeviceInfo descriptions in
 * place of hardware. The manager asks a FakeDeviceType for its names and lets it create a
 * FakeAudioDevice, which it then opens and starts. No audio thread exists: a test that wants sound
 * calls runBlock, which runs the callback on the test's own thread. Types and devices write to one
 * log by reference, so the log must outlive them, and it shows the openings of several types in
 * order.
 */
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace gravlok_test
{

// What a test device offers. Opening records the device's name in the shared log.
struct FakeDeviceInfo
{
    juce::String name;
    // When false, the device is still listed and created, but open returns an error text.
    bool opens = true;
    // The last entry is also the default size, so 512 for this list.
    juce::Array<int> bufferSizes { 64, 128, 256, 512 };
    int numInputs = 2;
    int inputLatency = 0;
    int outputLatency = 0;
};

class FakeAudioDevice : public juce::AudioIODevice
{
public:
    // The base class is built first, so it reads deviceInfo.name before the move into info empties
    // it.
    FakeAudioDevice (const juce::String& deviceTypeName, FakeDeviceInfo deviceInfo, juce::StringArray& openLog)
        : juce::AudioIODevice (deviceInfo.name, deviceTypeName),
          info (std::move (deviceInfo)),
          log (openLog)
    {
    }

    // Tells a callback that is still attached that the device has stopped, before the device goes.
    ~FakeAudioDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "Out 1", "Out 2" }; }

    juce::StringArray getInputChannelNames() override
    {
        juce::StringArray names;
        for (int i = 0; i < info.numInputs; ++i)
            names.add ("In " + juce::String (i + 1));
        return names;
    }

    juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return info.bufferSizes; }
    int getDefaultBufferSize() override { return info.bufferSizes.getLast(); }

    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double rate, int size) override
    {
        // Logged before the outcome is known, so failed attempts appear in the log too.
        log.add (info.name);

        if (! info.opens)
            return "cannot open " + info.name;

        activeInputs = inputs;
        // Drops inputs the device does not have: with numInputs 2, a request for inputs 0 to 3
        // leaves 0 and 1.
        activeInputs.setRange (info.numInputs, 64, false);
        activeOutputs = outputs;
        sampleRate = rate;
        bufferSize = size;
        isOpenNow = true;
        return {};
    }

    void close() override
    {
        // Stops first, so the callback hears of the end while the device still counts as open.
        stop();
        isOpenNow = false;
    }

    bool isOpen() override { return isOpenNow; }

    // Like a real device, tells the callback before its first block and after its last.
    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        // The callback may ask the device for its rate and buffer size here, so open must have set
        // them before.
        if (newCallback != nullptr)
            newCallback->audioDeviceAboutToStart (this);

        callback = newCallback;
        playing = true;
    }

    void stop() override
    {
        // The exchange clears the callback before calling it, so a second stop, such as the one in
        // close, does not tell it again.
        if (auto* stopped = std::exchange (callback, nullptr))
            stopped->audioDeviceStopped();

        playing = false;
    }

    // One block of the current size, each open input holding a constant: input channel c (from 0)
    // carries inputLevel (c). Returns the outputs.
    template <typename LevelOfInput>
    juce::AudioBuffer<float> runBlock (LevelOfInput&& inputLevel)
    {
        const auto numInputs = activeInputs.countNumberOfSetBits();
        // Keeps at least one channel even with no input open; the callback is still told the true
        // count, 0.
        juce::AudioBuffer<float> inputs (std::max (numInputs, 1), bufferSize);
        juce::AudioBuffer<float> outputs (activeOutputs.countNumberOfSetBits(), bufferSize);
        // A new AudioBuffer is not zeroed, so without this, outputs that no callback writes would
        // hold arbitrary values.
        outputs.clear();

        // Open inputs are packed without gaps, as the callback expects: with only input 1 open,
        // inputLevel (1) fills buffer channel 0.
        for (int channel = 0, packed = 0; channel < 64; ++channel)
            if (activeInputs[channel])
                juce::FloatVectorOperations::fill (inputs.getWritePointer (packed++), inputLevel (channel), bufferSize);

        if (callback != nullptr)
            callback->audioDeviceIOCallbackWithContext (inputs.getArrayOfReadPointers(), numInputs,
                                                        outputs.getArrayOfWritePointers(), outputs.getNumChannels(), bufferSize,
                                                        {});

        return outputs;
    }
    bool isPlaying() override { return playing; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 24; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return info.outputLatency; }
    int getInputLatencyInSamples() override { return info.inputLatency; }

private:
    FakeDeviceInfo info;
    juce::StringArray& log;
    juce::BigInteger activeInputs, activeOutputs;
    double sampleRate = 48000.0;
    int bufferSize = 512;
    bool isOpenNow = false;
    bool playing = false;
    juce::AudioIODeviceCallback* callback = nullptr;
};

class FakeDeviceType : public juce::AudioIODeviceType
{
public:
    FakeDeviceType (const juce::String& name, std::vector<FakeDeviceInfo> deviceList, juce::StringArray& openLog)
        : juce::AudioIODeviceType (name),
          devices (std::move (deviceList)),
          log (openLog)
    {
    }

    // Nothing to do: getDeviceNames works from the list at each call, so a server that starts or
    // stops shows without a new scan.
    void scanForDevices() override {}

    // Like a sound server that stops: no devices are listed, none can be made.
    void setServerRunning (bool running) { serverRunning = running; }

    // The argument, which asks for input or output names, is ignored because each device here
    // serves both directions.
    juce::StringArray getDeviceNames (bool) const override
    {
        juce::StringArray names;
        for (const auto& device : devices)
            if (serverRunning)
                names.add (device.name);
        return names;
    }

    int getDefaultDeviceIndex (bool) const override { return 0; }

    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override
    {
        // Matches by name, so a device made earlier gives -1 once the server has stopped and the
        // list is empty.
        return device != nullptr ? getDeviceNames (false).indexOf (device->getName()) : -1;
    }

    bool hasSeparateInputsAndOutputs() const override { return false; }

    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
    {
        // The input name counts only when no output name is given.
        const auto& wanted = outputName.isNotEmpty() ? outputName : inputName;

        for (const auto& device : devices)
            if (serverRunning && device.name == wanted)
                return new FakeAudioDevice (getTypeName(), device, log);

        return nullptr;
    }

private:
    std::vector<FakeDeviceInfo> devices;
    juce::StringArray& log;
    bool serverRunning = true;
};

} // namespace gravlok_test
