#include "processor/AmpPluginProcessorBase.h"

#include "dsp/wdf/SampleRate.h"
#include "processor/RawParameterValues.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace amp_ui
{
using Slot = amp_dsp::DualIRLoader::Slot;

namespace
{
constexpr int parameterVersion = 1;

// Root attributes of the saved state: the impulse-response file of each cabinet slot, or "" for
// a stock cabinet.
const juce::Identifier irAPathKey { "irAPath" };
const juce::Identifier irBPathKey { "irBPath" };

// Parameters whose changes need more than a new value on the audio path.
constexpr const char* listenedParameterIDs[] = { "ir_a_stock", "ir_b_stock", "os_factor", "os_mode" };

// Every '&' begins a reference of the kinds JUCE writes: one of XML's five named ones, or a
// character number ended by ';'.
bool referencesAreWellFormed (const juce::String& document)
{
    for (auto at = document.indexOfChar ('&'); at >= 0; at = document.indexOfChar (at + 1, '&'))
    {
        const auto reference = document.substring (at + 1, at + 12);
        const auto isHex = reference.startsWith ("#x");
        const auto digitsStart = isHex ? 2 : 1;
        const auto digits = reference.substring (digitsStart).initialSectionContainingOnly (isHex ? "0123456789abcdefABCDEF"
                                                                                                 : "0123456789");
        const auto isNumber = reference.startsWithChar ('#') && digits.isNotEmpty() && digits.length() <= 8
                           && reference[digitsStart + digits.length()] == ';';
        const auto isNamed = reference.startsWith ("amp;") || reference.startsWith ("quot;") || reference.startsWith ("apos;")
                          || reference.startsWith ("lt;") || reference.startsWith ("gt;");

        if (! isNumber && ! isNamed)
            return false;
    }

    return true;
}

// Whether the text of a state block, as getXmlFromBinary takes it (after the 8-byte header, at
// most the stored length), is safe to give to JUCE's XML parser. It is not, and no block that
// JUCE writes holds it, when the text
// - is not valid UTF-8: the parser steps over the continuation bytes that a lead byte announces
//   without looking for the end of the text, and reads past the end of its buffer;
// - holds a comment, or a processing instruction after the leading XML declaration: where text
//   follows one inside an element, the parser steps back before it and parses the same place
//   again, for ever;
// - holds a reference other than those JUCE writes (XML's five named ones, and character numbers
//   ended by ';'): the parser steps past the end of the text after some unfinished ones.
bool isSafeForXmlParser (const void* data, int sizeInBytes)
{
    constexpr int headerBytes = 8;

    if (sizeInBytes <= headerBytes)
        return false;

    const auto storedLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    const auto* text = static_cast<const char*> (data) + headerBytes;
    const auto length = std::min (sizeInBytes - headerBytes, storedLength);

    if (storedLength <= 0 || ! juce::CharPointer_UTF8::isValidString (text, length))
        return false;

    const auto document = juce::String::fromUTF8 (text, length);
    const auto declarationEnd = document.startsWith ("<?xml") ? document.indexOf ("?>") : 0;
    return ! document.contains ("<!--") && ! document.substring (declarationEnd).contains ("<?")
        && referencesAreWellFormed (document);
}

// A stored value that is not a finite float (NaN, an infinity, or beyond float's range) would
// pass through the parameters' clamping unchanged or overflow on conversion: it is dropped, so the
// parameter takes its default, as for a parameter the block does not store.
void dropNonFiniteValues (juce::ValueTree& state)
{
    const juce::Identifier valueKey { "value" };

    for (auto child : state)
    {
        if (! child.hasProperty (valueKey))
            continue;

        const auto value = (double) child.getProperty (valueKey);

        if (! (std::abs (value) <= (double) std::numeric_limits<float>::max()))
            child.removeProperty (valueKey, nullptr);
    }
}

juce::NormalisableRange<float> skewedRange (float start, float end, float interval, float centre)
{
    juce::NormalisableRange<float> range { start, end, interval };
    range.setSkewForCentre (centre);
    return range;
}

std::unique_ptr<juce::AudioParameterFloat> makeFloat (const char* id, const char* parameterName,
                                                      juce::NormalisableRange<float> range,
                                                      float defaultValue, const char* label)
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, parameterVersion }, parameterName,
                                                        range, defaultValue,
                                                        juce::AudioParameterFloatAttributes().withLabel (label));
}

std::unique_ptr<juce::AudioParameterChoice> makeChoice (const char* id, const char* parameterName,
                                                        const juce::StringArray& items, int defaultIndex)
{
    return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, parameterVersion }, parameterName,
                                                         items, defaultIndex);
}

std::unique_ptr<juce::AudioParameterBool> makeBool (const char* id, const char* parameterName)
{
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, parameterVersion }, parameterName, false);
}

} // namespace

AmpPluginProcessorBase::AmpPluginProcessorBase (const juce::String& pluginName,
                                                juce::AudioProcessorValueTreeState::ParameterLayout parameterLayout,
                                                std::unique_ptr<amp_dsp::AmpEngine> ampEngine)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "VORLANE_STATE", std::move (parameterLayout)),
      dsp (std::move (ampEngine)),
      name (pluginName),
      aliveFlag (std::make_shared<std::atomic<bool>> (true)),
      inputGainParameter (apvts.getRawParameterValue ("input_gain")),
      gateThresholdParameter (apvts.getRawParameterValue ("gate_threshold")),
      osFactorParameter (apvts.getRawParameterValue ("os_factor")),
      osModeParameter (apvts.getRawParameterValue ("os_mode")),
      cabBypassParameter (apvts.getRawParameterValue ("cab_bypass")),
      irBlendParameter (apvts.getRawParameterValue ("ir_blend")),
      irPhaseInvertParameter (apvts.getRawParameterValue ("ir_phase_invert")),
      irAStockParameter (apvts.getRawParameterValue ("ir_a_stock")),
      irBStockParameter (apvts.getRawParameterValue ("ir_b_stock")),
      postHpfParameter (apvts.getRawParameterValue ("post_hpf")),
      postLpfParameter (apvts.getRawParameterValue ("post_lpf")),
      outputLevelParameter (apvts.getRawParameterValue ("output_level"))
{
    for (const auto* id : listenedParameterIDs)
        apvts.addParameterListener (id, this);
}

AmpPluginProcessorBase::~AmpPluginProcessorBase()
{
    aliveFlag->store (false, std::memory_order_release);

    for (const auto* id : listenedParameterIDs)
        apvts.removeParameterListener (id, this);
}

void AmpPluginProcessorBase::addCommonParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    const juce::StringArray factors { "2x", "4x", "8x" };
    const juce::StringArray filterModes { "IIR (Min-Phase)", "Linear Phase" };
    const juce::StringArray stockCabs { "1x12 Open Ceramic", "1x12 Open Alnico", "4x12 Closed Heavy" };

    layout.add (makeFloat ("input_gain", "Input Gain", { -24.0f, 24.0f, 0.1f }, 0.0f, "dB"),
                makeFloat ("gate_threshold", "Noise Gate", { -80.0f, -20.0f, 0.5f }, -80.0f, "dB"),
                makeChoice ("os_factor", "Oversampling", factors, 1),
                makeChoice ("os_mode", "AA Filter", filterModes, 0),
                makeBool ("cab_bypass", "Cab Bypass"),
                makeFloat ("ir_blend", "IR Blend", { 0.0f, 1.0f, 0.001f }, 0.0f, ""),
                makeBool ("ir_phase_invert", "IR B Phase Invert"),
                makeChoice ("ir_a_stock", "IR A Stock Cab", stockCabs, 2),
                makeChoice ("ir_b_stock", "IR B Stock Cab", stockCabs, 1),
                makeFloat ("post_hpf", "Post HPF", skewedRange (40.0f, 200.0f, 0.5f, 90.0f), 80.0f, "Hz"),
                makeFloat ("post_lpf", "Post LPF", skewedRange (3000.0f, 18000.0f, 10.0f, 8000.0f), 12000.0f, "Hz"),
                makeFloat ("output_level", "Output", { -24.0f, 24.0f, 0.1f }, 0.0f, "dB"));
}

const juce::String AmpPluginProcessorBase::getName() const
{
    return name;
}

void AmpPluginProcessorBase::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const auto rate = amp_dsp::usableSampleRate (sampleRate);
    const auto block = std::max (samplesPerBlock, 64);
    const auto numChannels = std::clamp (getTotalNumOutputChannels(), 1, 2);

    readParameters();
    pushModelParameters();

    dsp.prepare ({ rate, static_cast<juce::uint32> (block), static_cast<juce::uint32> (numChannels) });
    setLatencySamples (dsp.latencyInSamples());
}

void AmpPluginProcessorBase::releaseResources()
{
    dsp.release();
}

void AmpPluginProcessorBase::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    const auto numBufferChannels = buffer.getNumChannels();
    const auto numInputs = getTotalNumInputChannels();
    const auto numOutputs = std::min (getTotalNumOutputChannels(), numBufferChannels);

    // Output channels without an input may hold anything (JUCE's VST3 wrapper leaves them
    // uninitialised); a mono input feeds both sides.
    if (numInputs == 1 && numOutputs == 2)
    {
        if (numSamples > 0 && ! buffer.hasBeenCleared())
            buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);
    }
    else
    {
        for (auto channel = numInputs; channel < numOutputs; ++channel)
            buffer.clear (channel, 0, numSamples);
    }

    readParameters();
    pushModelParameters();

    if (! dsp.engineStage.isPrepared())
    {
        // Never prepared: nothing is sized yet, so nothing may run.
        buffer.clear();
    }
    else
    {
        dsp.engineStage.applyRequestedChoice();

        const auto numChannels = std::min ({ numOutputs, 2, static_cast<int> (dsp.spec.numChannels) });

        if (numChannels > 0 && numSamples > 0)
        {
            const auto block = juce::dsp::AudioBlock<float> (buffer).getSubsetChannelBlock (0, static_cast<size_t> (numChannels));

            // A host block longer than the prepared maximum goes through in prepared-size slices.
            const auto sliceLength = static_cast<size_t> (dsp.spec.maximumBlockSize);
            const auto total = static_cast<size_t> (numSamples);

            for (size_t start = 0; start < total; start += sliceLength)
                dsp.process (block.getSubBlock (start, std::min (sliceLength, total - start)));
        }
    }

    sagDb.store (dsp.engine != nullptr ? dsp.engine->getSagDb() : 0.0f, std::memory_order_relaxed);
}

double AmpPluginProcessorBase::getTailLengthSeconds() const { return 2.5; }
bool AmpPluginProcessorBase::acceptsMidi() const { return false; }
bool AmpPluginProcessorBase::producesMidi() const { return false; }
bool AmpPluginProcessorBase::hasEditor() const { return true; }
int AmpPluginProcessorBase::getNumPrograms() { return 1; }
int AmpPluginProcessorBase::getCurrentProgram() { return 0; }
void AmpPluginProcessorBase::setCurrentProgram (int) {}
const juce::String AmpPluginProcessorBase::getProgramName (int) { return "Default"; }
void AmpPluginProcessorBase::changeProgramName (int, const juce::String&) {}

void AmpPluginProcessorBase::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    state.setProperty (irAPathKey, dsp.cabinet.getIRFilePath (Slot::A), nullptr);
    state.setProperty (irBPathKey, dsp.cabinet.getIRFilePath (Slot::B), nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void AmpPluginProcessorBase::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || ! isSafeForXmlParser (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (apvts.state.getType()))
        return;

    auto state = juce::ValueTree::fromXml (*xml);

    if (! state.isValid())
        return;

    dropNonFiniteValues (state);

    const auto pathA = state.getProperty (irAPathKey).toString();
    const auto pathB = state.getProperty (irBPathKey).toString();

    apvts.replaceState (state);

    restoreSlot (Slot::A, pathA, irAStockParameter);
    restoreSlot (Slot::B, pathB, irBStockParameter);
}

// A stored file wins over the stored stock choice, as long as it is still there to be loaded.
// Saved paths are always absolute; anything else cannot name the file that was saved.
void AmpPluginProcessorBase::restoreSlot (Slot slot, const juce::String& path, const std::atomic<float>* stockParameter)
{
    if (juce::File::isAbsolutePath (path) && dsp.cabinet.loadIRFile (slot, juce::File (path)))
        return;

    if (stockParameter != nullptr)
        selectStockCabNow (slot, amp_dsp::choiceIndex (stockParameter->load()));
}

bool AmpPluginProcessorBase::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto isMonoOrStereo = [] (const juce::AudioChannelSet& set)
    {
        return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
    };

    return isMonoOrStereo (layouts.getMainOutputChannelSet()) && isMonoOrStereo (layouts.getMainInputChannelSet());
}

void AmpPluginProcessorBase::parameterChanged (const juce::String& parameterID, float newValue)
{
    const auto isStockA = parameterID == "ir_a_stock";
    const auto isStockB = parameterID == "ir_b_stock";
    const auto isOversampling = parameterID == "os_factor" || parameterID == "os_mode";

    if (! (isStockA || isStockB || isOversampling))
        return;

    // Without any message manager there is no message thread to defer to: the caller is not a
    // real-time thread then, and an oversampling change waits for the next preparation.
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    const auto onMessageThread = messageManager != nullptr && deferredEvents.isMessageThread();

    if (isStockA || isStockB)
    {
        const auto slot = isStockA ? Slot::A : Slot::B;
        const auto index = amp_dsp::choiceIndex (newValue);

        if (onMessageThread || messageManager == nullptr)
            selectStockCabNow (slot, index);
        else
            deferredEvents.requestStockCab (slot, index);
    }
    else if (onMessageThread)
    {
        postLatencyUpdate();
    }
    else if (messageManager != nullptr)
    {
        deferredEvents.requestLatencyUpdate();
    }
}

void AmpPluginProcessorBase::selectStockCabNow (Slot slot, int32_t stockIndex)
{
    // A request still waiting from another thread is older than this one.
    deferredEvents.cancelStockCab (slot);
    dsp.cabinet.selectStockCab (slot, stockIndex);
}

void AmpPluginProcessorBase::postLatencyUpdate()
{
    juce::MessageManager::callAsync ([flag = aliveFlag, this]
    {
        if (flag->load (std::memory_order_acquire))
            setLatencySamples (requestedLatency());
    });
}

int32_t AmpPluginProcessorBase::requestedLatency() const noexcept
{
    if (osFactorParameter == nullptr || osModeParameter == nullptr)
        return dsp.latencyInSamples();

    return dsp.engineStage.latencyForChoice (amp_dsp::choiceIndex (osModeParameter->load()),
                                             amp_dsp::choiceIndex (osFactorParameter->load()));
}

AmpPluginProcessorBase::DeferredParameterEvents::DeferredParameterEvents (AmpPluginProcessorBase& owner)
    : processor (owner)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        messageThread.store (juce::Thread::getCurrentThreadId());

    startTimer (pollIntervalMs);
}

AmpPluginProcessorBase::DeferredParameterEvents::~DeferredParameterEvents() { stopTimer(); }

void AmpPluginProcessorBase::DeferredParameterEvents::requestStockCab (Slot slot, int32_t stockIndex) noexcept
{
    pendingStockIndex[static_cast<size_t> (slot)].store (stockIndex);
}

void AmpPluginProcessorBase::DeferredParameterEvents::cancelStockCab (Slot slot) noexcept
{
    pendingStockIndex[static_cast<size_t> (slot)].store (noRequest);
}

void AmpPluginProcessorBase::DeferredParameterEvents::requestLatencyUpdate() noexcept
{
    latencyUpdatePending.store (true);
}

bool AmpPluginProcessorBase::DeferredParameterEvents::isMessageThread() const noexcept
{
    return juce::Thread::getCurrentThreadId() == messageThread.load();
}

void AmpPluginProcessorBase::DeferredParameterEvents::timerCallback()
{
    messageThread.store (juce::Thread::getCurrentThreadId());

    for (const auto slot : { Slot::A, Slot::B })
    {
        const auto index = pendingStockIndex[static_cast<size_t> (slot)].exchange (noRequest);

        if (index != noRequest)
            processor.dsp.cabinet.selectStockCab (slot, index);
    }

    if (latencyUpdatePending.exchange (false))
        processor.setLatencySamples (processor.requestedLatency());
}

amp_dsp::DualIRLoader& AmpPluginProcessorBase::getIRLoader() noexcept
{
    return dsp.cabinet;
}

float AmpPluginProcessorBase::getSagDb() const noexcept
{
    return sagDb.load (std::memory_order_relaxed);
}

void AmpPluginProcessorBase::readParameters()
{
    if (inputGainParameter != nullptr)
        dsp.setInputGain (inputGainParameter->load());

    if (gateThresholdParameter != nullptr)
        dsp.setGateThreshold (gateThresholdParameter->load());

    if (osFactorParameter != nullptr)
        dsp.engineStage.requestedFactorIndex = amp_dsp::choiceIndex (osFactorParameter->load());

    if (osModeParameter != nullptr)
        dsp.engineStage.requestedModeIndex = amp_dsp::choiceIndex (osModeParameter->load());

    if (cabBypassParameter != nullptr)
        dsp.cabinet.setCabBypassed (cabBypassParameter->load() >= 0.5f);

    if (irBlendParameter != nullptr)
        dsp.cabinet.setBlend (irBlendParameter->load());

    if (irPhaseInvertParameter != nullptr)
        dsp.cabinet.setPhaseInvertB (irPhaseInvertParameter->load() >= 0.5f);

    if (postHpfParameter != nullptr)
        dsp.post.setHighPassFrequency (postHpfParameter->load());

    if (postLpfParameter != nullptr)
        dsp.post.setLowPassFrequency (postLpfParameter->load());

    if (outputLevelParameter != nullptr)
        dsp.post.setOutputLevel (outputLevelParameter->load());
}

} // namespace amp_ui
