#pragma once

#include "dsp/AmpEngine.h"
#include "dsp/DualIRLoader.h"
#include "processor/AmpDspState.h"
#include "processor/CommonParameters.h"
#include "processor/DeferredParameterEvents.h"
#include "processor/LatencyCompensatedBypass.h"
#include "processor/MidiControl.h"
#include "processor/PresetChangeFade.h"
#include "processor/PresetManager.h"
#include "processor/ProcessorReadings.h"
#include "processor/RequestMailbox.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace amp_ui
{

// Everything an amp model's processor has in common: the common parameters, the signal path
// around the model's engine, preparation, buses, programs and state. The model supplies its own
// parameters, their hand-over to the engine and its editor.
class AmpPluginProcessorBase : public juce::AudioProcessor, public juce::AudioProcessorValueTreeState::Listener
{
public:
    AmpPluginProcessorBase (const juce::String& pluginName, juce::AudioProcessorValueTreeState::ParameterLayout parameterLayout,
                            std::unique_ptr<amp_dsp::AmpEngine> ampEngine);
    ~AmpPluginProcessorBase() override;

    // Appends the parameters every amp model shares, after the model's own.
    static void addCommonParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout);

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    // A host's own bypass (VST3's bypass flag, LV2's lv2:enabled port, both added by JUCE's
    // wrappers) comes here: into the same latency-compensated fade as the "bypass" parameter, so
    // either one bypasses. The parameter is not handed to the wrappers as theirs (no
    // getBypassParameter): JUCE 7.0.5's LV2 wrapper would write its port into it every block, so
    // the window's switch could never hold, and its VST3 wrapper and host then leave a component
    // restart pending on the plug-in's message thread that can outlive the instance.
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlockBypassed;

    // Back to the state of a processor just made, as the sound change fade takes the output
    // through it, where making a new processor would cut the audio off.
    void resetToDefaultState();

    // Hands the model's parameter values to its engine; called after every parameter read.
    virtual void pushModelParameters() = 0;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // The user's pick of a stock cabinet for a slot, on the message thread. The slot's parameter
    // stays the one record of the choice for hosts and saved states: a new choice goes through it
    // as a gesture. The choice it already holds, picked while a file plays in its place, changes
    // no parameter and so sends no event; that cabinet is selected directly.
    void chooseStockCabinet (amp_dsp::DualIRLoader::Slot slot, int stockIndex);

    using CabinetSlot = amp_dsp::DualIRLoader::Slot;
    using CabinetStatus = amp_dsp::CabinetStatus;

    // The user's file for a slot, on the message thread: a stock choice still waiting from another
    // thread is older and is dropped. False, and nothing changes, unless the file is there to load.
    bool chooseCabinetFile (CabinetSlot slot, const juce::File& file);
    // What the slot plays or loads, for the window.
    CabinetStatus getCabinetStatus (CabinetSlot slot) const;
    // The next (+1) or previous (-1) WAV file, in name order and wrapping, of the folder of the
    // file the slot plays, passing over files that cannot be read. Through the mailbox: at once
    // on the message thread, else at its next tick (from processBlock, hold the slot's
    // stepCabinet kind with the direction instead, so it is never carried out there).
    void stepCabinetFile (CabinetSlot slot, int direction);
    // What the slot's last step passed over, or why it could not step; empty when nothing is to
    // be said. Message thread.
    juce::String getCabinetStepNotice (CabinetSlot slot) const;

    // Every request that must reach the message thread goes through here.
    RequestMailbox& getRequests() noexcept { return requests; }

    // The player's MIDI mappings: kept in the player's settings, not in presets or sessions.
    MidiControl& getMidiControl() noexcept { return midiControl; }
    // Tells when the tuner was switched from MIDI; whether it is shown is the tuner's own state.
    juce::ChangeBroadcaster& getTunerSwitch() noexcept { return tunerSwitch; }

    amp_dsp::DualIRLoader& getIRLoader() noexcept;
    PresetManager& getPresets() noexcept { return presets; }
    float getSagDb() const noexcept;
    // Levels, sag and load for the window, published once per block.
    ProcessorReadings& getReadings() noexcept;
    amp_dsp::TunerTap& getTuner() noexcept;

    juce::AudioProcessorValueTreeState apvts;

protected:
    void readParameters();

    amp_dsp::AmpDspState dsp;

private:
    // The latency of the oversampling choice the parameters ask for now, which the audio path
    // adopts at its next block.
    int32_t requestedLatency() const noexcept;

    template <const amp_dsp::ParameterInfo& parameter>
    std::atomic<float>* rawValue() const noexcept
    {
        return commonValues[amp_dsp::commonParameter::layoutIndex (parameter)];
    }

    juce::String name;
    ProcessorReadings readings;
    amp_dsp::LatencyCompensatedBypass bypass;
    // Audio thread: the block comes through processBlockBypassed.
    bool hostBypassesBlock = false;
    double preparedSampleRate = 0.0;

    // The raw values of the common parameters, in layout order; null where the layout lacks one.
    std::array<std::atomic<float>*, amp_dsp::commonParameter::layoutOrder.size()> commonValues {};

    // Stopped first thing in the destructor, so nothing it carries out meets a processor half gone.
    RequestMailbox requests;
    DeferredParameterEvents deferredEvents { dsp.getCabinet(), requests, [this] { setLatencySamples (requestedLatency()); },
                                             [this] (CabinetSlot slot) { return matchesLevel (slot); } };
    bool matchesLevel (CabinetSlot slot) const noexcept;
    void stepCabinetFileNow (CabinetSlot slot, int direction);
    // Message thread only.
    std::array<juce::String, 2> stepNotices;

    // Every change of the whole sound goes through here: presets, programs, restored states.
    void restoreSound (const juce::ValueTree& state);
    amp_dsp::PresetChangeFade soundChangeFade;
    PresetManager presets { apvts, requests, [this] (const Preset& preset) { restoreSound (preset.stateFor (apvts)); },
                            [this] { return Preset::capture ({}, apvts, dsp.getCabinet()); } };

    void switchTunerFromMidi (int request);
    juce::ChangeBroadcaster tunerSwitch;
    MidiControl midiControl { apvts,
                              requests,
                              { [this] (int direction) { presets.stepInOrder (direction); },
                                [this] (int request) { switchTunerFromMidi (request); },
                                [this] (const juce::String& id, float value) { parameterChanged (id, value); } } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AmpPluginProcessorBase)
};

} // namespace amp_ui
