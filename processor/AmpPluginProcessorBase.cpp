#include "processor/AmpPluginProcessorBase.h"

#include "dsp/cabinet/ImpulseResponseReader.h"
#include "dsp/common/AudioDefaults.h"
#include "processor/CabinetFileStepper.h"
#include "processor/CommonParameters.h"
#include "processor/RawParameterValues.h"
#include "processor/SavedState.h"

#include <algorithm>
#include <chrono>

namespace amp_ui
{
using Slot = amp_dsp::DualIRLoader::Slot;

namespace
{
namespace common = amp_dsp::commonParameter;

// Parameters whose changes need more than a new value on the audio path.
constexpr const char* listenedParameterIDs[] = { common::irAStock.id, common::irBStock.id,      common::osFactor.id,
                                                 common::osMode.id,   common::irAMatchLevel.id, common::irBMatchLevel.id };
} // namespace

AmpPluginProcessorBase::AmpPluginProcessorBase (const juce::String& pluginName,
                                                juce::AudioProcessorValueTreeState::ParameterLayout parameterLayout,
                                                std::unique_ptr<amp_dsp::AmpEngine> ampEngine)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, savedState::stateType, std::move (parameterLayout)),
      dsp (std::move (ampEngine)),
      name (pluginName)
{
    for (size_t index = 0; index < commonValues.size(); ++index)
        commonValues[index] = apvts.getRawParameterValue (common::layoutOrder[index]->id);

    for (const auto* id : listenedParameterIDs)
        apvts.addParameterListener (id, this);

    for (const auto slot : { Slot::A, Slot::B })
        requests.setHandler (slot == Slot::A ? RequestMailbox::Kind::stepCabinetA : RequestMailbox::Kind::stepCabinetB,
                             [this, slot] (int32_t direction) { stepCabinetFileNow (slot, direction); });

    midiControl.useStore (MidiMappingStore::forWrapper (wrapperType));
    requests.start();
}

AmpPluginProcessorBase::~AmpPluginProcessorBase()
{
    requests.stop();

    for (const auto* id : listenedParameterIDs)
        apvts.removeParameterListener (id, this);
}

void AmpPluginProcessorBase::addCommonParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    for (const auto* parameter : common::layoutOrder)
        layout.add (amp_dsp::createParameter (*parameter));
}

const juce::String AmpPluginProcessorBase::getName() const
{
    return name;
}

void AmpPluginProcessorBase::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const auto rate = amp_dsp::usableSampleRate (sampleRate);
    const auto block = std::max (samplesPerBlock, amp_dsp::minimumBlockSize);
    const auto numChannels = std::clamp (getTotalNumOutputChannels(), 1, 2);

    soundChangeFade.prepare (rate);
    readParameters();
    pushModelParameters();

    const juce::dsp::ProcessSpec processSpec { rate, static_cast<juce::uint32> (block), static_cast<juce::uint32> (numChannels) };
    dsp.prepare (processSpec);
    bypass.prepare (processSpec, dsp.longestLatency());
    preparedSampleRate = rate;
    setLatencySamples (dsp.latencyInSamples());
}

void AmpPluginProcessorBase::releaseResources()
{
    dsp.reset();
    bypass.reset();
    soundChangeFade.reset();
}

void AmpPluginProcessorBase::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    const auto started = std::chrono::steady_clock::now();
    juce::ScopedNoDenormals noDenormals;

    // Control changes set their parameters before this block reads them.
    midiControl.process (midiMessages);

    // The last program change of the block wins; the message thread applies it.
    for (const auto event : midiMessages)
        if (const auto message = event.getMessage(); message.isProgramChange())
            presets.midiProgramChangeReceived (message.getProgramChangeNumber());

    const auto numSamples = buffer.getNumSamples();
    const auto numBufferChannels = buffer.getNumChannels();
    const auto numInputs = getTotalNumInputChannels();
    const auto numOutputs = std::min (getTotalNumOutputChannels(), numBufferChannels);

    // Output channels without an input may hold anything (JUCE's VST3 wrapper leaves them
    // uninitialised); a mono input feeds both sides, and the signal path, told so, runs what comes
    // before the cabinet on the first channel alone.
    const bool monoInputToStereo = numInputs == 1 && numOutputs == 2;
    if (monoInputToStereo)
    {
        if (numSamples > 0 && ! buffer.hasBeenCleared())
            buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);
    }
    else
    {
        for (auto channel = numInputs; channel < numOutputs; ++channel)
            buffer.clear (channel, 0, numSamples);
    }

    const auto step = soundChangeFade.startBlock (
        [this]
        {
            readParameters();
            pushModelParameters();
        },
        dsp.getCabinet().isChangingResponse(), started);

    // Read every block, whatever holds the other parameters: a bypass must answer at once.
    if (const auto* value = rawValue<common::bypass>())
        bypass.setBypassed (hostBypassesBlock || value->load() >= 0.5f);

    if (! dsp.isPrepared())
    {
        // Never prepared: nothing is sized yet, so nothing may run.
        buffer.clear();
    }
    else
    {
        dsp.startBlock();

        if (step == amp_dsp::PresetChangeFade::Step::startAfresh)
            dsp.restart();

        const auto numChannels = std::min ({ numOutputs, 2, static_cast<int> (dsp.getSpec().numChannels) });

        if (numChannels > 0 && numSamples > 0)
        {
            const auto block = juce::dsp::AudioBlock<float> (buffer).getSubsetChannelBlock (0, static_cast<size_t> (numChannels));

            // A host block longer than the prepared maximum goes through in prepared-size slices.
            const auto sliceLength = static_cast<size_t> (dsp.getSpec().maximumBlockSize);
            const auto total = static_cast<size_t> (numSamples);
            const auto input = monoInputToStereo && numChannels == 2 ? amp_dsp::AmpDspState::Input::firstChannel
                                                                     : amp_dsp::AmpDspState::Input::everyChannel;

            for (size_t start = 0; start < total; start += sliceLength)
            {
                const auto slice = block.getSubBlock (start, std::min (sliceLength, total - start));
                bypass.keepDry (slice);
                dsp.process (slice, input);
                soundChangeFade.apply (slice);
                bypass.mixDry (slice, dsp.latencyInSamples());
                dsp.muteWhileTuning (slice);
            }
        }
    }

    ProcessorReadings::Block reading;
    reading.inputPeak = dsp.takeInputPeak();

    for (int channel = 0; channel < numOutputs; ++channel)
        reading.outputPeak = std::max (reading.outputPeak, buffer.getMagnitude (channel, 0, numSamples));

    reading.sagDb = dsp.getSagDb();
    reading.audioSeconds = preparedSampleRate > 0.0 ? numSamples / preparedSampleRate : 0.0;
    reading.busySeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    readings.publish (reading);
}

double AmpPluginProcessorBase::getTailLengthSeconds() const
{
    return 2.5;
}

bool AmpPluginProcessorBase::acceptsMidi() const
{
    return true;
}

bool AmpPluginProcessorBase::producesMidi() const
{
    return false;
}

bool AmpPluginProcessorBase::hasEditor() const
{
    return true;
}

// The factory presets are the programs. Hosts expect at least one program and a current one
// within range, also before any is chosen.
int AmpPluginProcessorBase::getNumPrograms()
{
    return std::max (1, presets.getNumFactoryPresets());
}

int AmpPluginProcessorBase::getCurrentProgram()
{
    return std::max (0, presets.getCurrentProgram());
}

// A host learns the new parameter values from the program change: JUCE's VST3 wrapper asks it to
// read them all again.
void AmpPluginProcessorBase::setCurrentProgram (int index)
{
    if (presets.selectProgram (index))
        updateHostDisplay (ChangeDetails().withProgramChanged (true));
}

const juce::String AmpPluginProcessorBase::getProgramName (int index)
{
    if (index < 0 || index >= presets.getNumFactoryPresets())
        return index == 0 ? "Default" : juce::String();

    return presets.getFactoryPreset (index).preset.getName();
}

// Factory sounds keep their names.
void AmpPluginProcessorBase::changeProgramName (int, const juce::String&)
{
}

void AmpPluginProcessorBase::getStateInformation (juce::MemoryBlock& destData)
{
    savedState::write (apvts, dsp.getCabinet(), destData, [this] (juce::ValueTree& state) { presets.writeSelection (state); });
}

// The session's own sound is restored, whatever program is current or was asked for before; the
// preset it was made from becomes current again, so a host that sends that program back changes
// nothing.
void AmpPluginProcessorBase::setStateInformation (const void* data, int sizeInBytes)
{
    const auto state = savedState::parseBlock (data, sizeInBytes);

    if (! state.isValid())
        return;

    presets.restoreSession (state, [this, &state] { restoreSound (state); });
}

void AmpPluginProcessorBase::resetToDefaultState()
{
    // The defaults and the starting preset after them are one change of sound, faded once.
    const amp_dsp::PresetChangeFade::Change change (soundChangeFade);
    presets.resetToDefaults ([this] (const juce::ValueTree& state) { restoreSound (state); });
}

void AmpPluginProcessorBase::restoreSound (const juce::ValueTree& state)
{
    const amp_dsp::PresetChangeFade::Change change (soundChangeFade);
    savedState::restoreTree (state, apvts, deferredEvents, { rawValue<common::irAStock>(), rawValue<common::irBStock>() });
}

bool AmpPluginProcessorBase::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto isMonoOrStereo = [] (const juce::AudioChannelSet& set)
    { return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo(); };

    // Under VST3 both buses stay stereo, as the plug-in announces them. JUCE's VST3 wrapper
    // silences a bus whose buffers do not have the channel count of the arrangement it agreed to,
    // and Ardour 7 goes on passing the channels each bus was announced with, whatever it asked for.
    // On a one-channel track with strict I/O it asks for a mono output, and, as the plug-in has an
    // event bus, for a mono input too; from a refused request the wrapper keeps what the plug-in
    // supports, so a mono input alone would be agreed and the two channels passed to it silenced.
    // A host with one channel feeds the left input and takes the left output, which carry the amp.
    if (wrapperType == wrapperType_VST3)
        return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
               && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();

    return isMonoOrStereo (layouts.getMainOutputChannelSet()) && isMonoOrStereo (layouts.getMainInputChannelSet());
}

void AmpPluginProcessorBase::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    hostBypassesBlock = true;
    processBlock (buffer, midiMessages);
    hostBypassesBlock = false;
}

void AmpPluginProcessorBase::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (parameterID == common::irAStock.id)
        deferredEvents.stockCabChosen (Slot::A, amp_dsp::choiceIndex (newValue));
    else if (parameterID == common::irBStock.id)
        deferredEvents.stockCabChosen (Slot::B, amp_dsp::choiceIndex (newValue));
    else if (parameterID == common::osFactor.id || parameterID == common::osMode.id)
        deferredEvents.oversamplingChosen();
    else if (parameterID == common::irAMatchLevel.id)
        deferredEvents.matchLevelChosen (Slot::A);
    else if (parameterID == common::irBMatchLevel.id)
        deferredEvents.matchLevelChosen (Slot::B);
}

void AmpPluginProcessorBase::chooseStockCabinet (Slot slot, int stockIndex)
{
    auto* parameter = apvts.getParameter (slot == Slot::A ? common::irAStock.id : common::irBStock.id);

    if (parameter == nullptr)
        return;

    stepNotices[static_cast<size_t> (slot)].clear();

    if (amp_dsp::choiceIndex (parameter->convertFrom0to1 (parameter->getValue())) == stockIndex)
    {
        deferredEvents.selectStockCabNow (slot, stockIndex);
        return;
    }

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (static_cast<float> (stockIndex)));
    parameter->endChangeGesture();
}

bool AmpPluginProcessorBase::matchesLevel (CabinetSlot slot) const noexcept
{
    const auto* value = slot == Slot::A ? rawValue<common::irAMatchLevel>() : rawValue<common::irBMatchLevel>();
    return value != nullptr && value->load() >= 0.5f;
}

int32_t AmpPluginProcessorBase::requestedLatency() const noexcept
{
    const auto* factor = rawValue<common::osFactor>();
    const auto* mode = rawValue<common::osMode>();

    if (factor == nullptr || mode == nullptr)
        return dsp.latencyInSamples();

    return dsp.latencyForChoice (amp_dsp::choiceIndex (mode->load()), amp_dsp::choiceIndex (factor->load()));
}

bool AmpPluginProcessorBase::chooseCabinetFile (CabinetSlot slot, const juce::File& file)
{
    stepNotices[static_cast<size_t> (slot)].clear();
    return deferredEvents.loadIRFileNow (slot, file);
}

void AmpPluginProcessorBase::stepCabinetFile (CabinetSlot slot, int direction)
{
    if (direction != 0)
        requests.post (slot == Slot::A ? RequestMailbox::Kind::stepCabinetA : RequestMailbox::Kind::stepCabinetB,
                       direction > 0 ? 1 : -1);
}

juce::String AmpPluginProcessorBase::getCabinetStepNotice (CabinetSlot slot) const
{
    return stepNotices[static_cast<size_t> (slot)];
}

void AmpPluginProcessorBase::stepCabinetFileNow (CabinetSlot slot, int direction)
{
    auto& notice = stepNotices[static_cast<size_t> (slot)];
    const auto source = dsp.getCabinet().getStatus (slot).source;

    if (! source.isFile)
    {
        notice = "load a file to step through its folder";
        return;
    }

    juce::StringArray passedOver;
    const auto next = cabinet_file_stepper::step (
        source.file, direction,
        [] (const juce::File& file) { return amp_dsp::ImpulseResponseReader::read (file).response.has_value(); }, &passedOver);

    if (next)
    {
        passedOver = next->passedOver;
        deferredEvents.loadIRFileNow (slot, next->file);
    }

    notice.clear();

    if (! passedOver.isEmpty())
        notice = "passed over " + passedOver.joinIntoString (", ") + " (unreadable)";
    else if (! next)
        notice = "no other WAV file in its folder";
}

AmpPluginProcessorBase::CabinetStatus AmpPluginProcessorBase::getCabinetStatus (CabinetSlot slot) const
{
    return dsp.getCabinet().getStatus (slot);
}

void AmpPluginProcessorBase::switchTunerFromMidi (int request)
{
    auto& tuner = dsp.getTuner();
    tuner.setShown (request < 0 ? ! tuner.isShown() : request > 0);
    tunerSwitch.sendChangeMessage();
}

amp_dsp::DualIRLoader& AmpPluginProcessorBase::getIRLoader() noexcept
{
    return dsp.getCabinet();
}

float AmpPluginProcessorBase::getSagDb() const noexcept
{
    return readings.sagDb();
}

ProcessorReadings& AmpPluginProcessorBase::getReadings() noexcept
{
    return readings;
}

amp_dsp::TunerTap& AmpPluginProcessorBase::getTuner() noexcept
{
    return dsp.getTuner();
}

void AmpPluginProcessorBase::readParameters()
{
    if (const auto* value = rawValue<common::inputGain>())
        dsp.setInputGain (value->load());

    if (const auto* value = rawValue<common::gateThreshold>())
        dsp.setGateThreshold (value->load());

    if (const auto* value = rawValue<common::osFactor>())
        dsp.requestOversamplingFactor (amp_dsp::choiceIndex (value->load()));

    if (const auto* value = rawValue<common::osMode>())
        dsp.requestOversamplingMode (amp_dsp::choiceIndex (value->load()));

    if (const auto* value = rawValue<common::cabBypass>())
        dsp.getCabinet().setCabBypassed (value->load() >= 0.5f);

    if (const auto* value = rawValue<common::irBlend>())
        dsp.getCabinet().setBlend (value->load());

    if (const auto* value = rawValue<common::irPhaseInvert>())
        dsp.getCabinet().setPhaseInvertB (value->load() >= 0.5f);

    if (const auto* value = rawValue<common::postHpf>())
        dsp.setPostHighPass (value->load());

    if (const auto* value = rawValue<common::postLpf>())
        dsp.setPostLowPass (value->load());

    if (const auto* value = rawValue<common::outputLevel>())
        dsp.setOutputLevel (value->load());
}

} // namespace amp_ui
