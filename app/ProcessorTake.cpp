/*
 * Describes a processor's current rate and latency to a take recorder and gives it a callback that
 * saves the processor's sound as a preset.
 */
#include "app/ProcessorTake.h"

#include "processor/AmpPluginProcessorBase.h"
#include "processor/UserPresetStore.h"

namespace amp_ui
{

bool startTakeOf (TakeRecorder& recorder, AmpPluginProcessorBase& processor, int diChannels)
{
    const TakeFormat format { processor.getSampleRate(), diChannels, processor.getLatencySamples() };

    // The callback holds the processor by reference and captures the sound when it is called, so
    // the processor must still exist then.
    return recorder.start (format,
                           [&processor] (const juce::File& folder, const juce::String& name)
                           {
                               UserPresetStore store (folder);
                               const auto sound =
                                   Preset::capture (name, processor.apvts, processor.getIRLoader(), Preset::Oversampling::noted);
                               return store.saveAs (sound, name).message;
                           });
}

} // namespace amp_ui
