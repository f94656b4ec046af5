#include "processor/SavedState.h"

#include "processor/RawParameterValues.h"

namespace amp_ui::savedState
{
namespace
{
using Slot = amp_dsp::DualIRLoader::Slot;

const juce::Identifier irAPathKey { "irAPath" };
const juce::Identifier irBPathKey { "irBPath" };

// A stored file wins over the stored stock choice, as long as it is still there to be loaded.
// Saved paths are always absolute; anything else cannot name the file that was saved.
void restoreSlot (Slot slot, const juce::String& path, const std::atomic<float>* stockParameter,
                  amp_dsp::DualIRLoader& cabinet, DeferredParameterEvents& events)
{
    if (juce::File::isAbsolutePath (path) && cabinet.loadIRFile (slot, juce::File (path)))
        return;

    if (stockParameter != nullptr)
        events.selectStockCabNow (slot, amp_dsp::choiceIndex (stockParameter->load()));
}
} // namespace

void write (juce::AudioProcessorValueTreeState& apvts, const amp_dsp::DualIRLoader& cabinet, juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    state.setProperty (irAPathKey, cabinet.getIRFilePath (Slot::A), nullptr);
    state.setProperty (irBPathKey, cabinet.getIRFilePath (Slot::B), nullptr);

    if (const auto xml = state.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destData);
}

void restore (const void* data, int sizeInBytes, juce::AudioProcessorValueTreeState& apvts,
              amp_dsp::DualIRLoader& cabinet, DeferredParameterEvents& events,
              const std::array<const std::atomic<float>*, 2>& stockParameters)
{
    if (data == nullptr)
        return;

    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (stateType))
        return;

    const auto state = juce::ValueTree::fromXml (*xml);

    if (! state.isValid())
        return;

    const auto pathA = state.getProperty (irAPathKey).toString();
    const auto pathB = state.getProperty (irBPathKey).toString();

    apvts.replaceState (state);

    restoreSlot (Slot::A, pathA, stockParameters[0], cabinet, events);
    restoreSlot (Slot::B, pathB, stockParameters[1], cabinet, events);
}

} // namespace amp_ui::savedState
