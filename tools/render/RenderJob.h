#pragma once

#include "processor/Preset.h"
#include "tools/render/Console.h"
#include "tools/render/MidiPerformance.h"
#include "tools/render/ParameterSettings.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <optional>
#include <vector>

namespace gravlok_render
{

// What every file of a run is rendered with; checked once before any job starts.
struct RenderSettings
{
    // A state block as the app saves it, already known to be one, and the impulse-response
    // paths it names for slots A and B.
    std::optional<juce::MemoryBlock> state;
    std::array<juce::String, 2> statePaths;
    // Applied after the state, before the parameters.
    std::optional<amp_ui::Preset> preset;
    std::vector<ParameterSetting> parameters;
    std::optional<juce::File> irA;
    std::optional<juce::File> irB;
    // Played through the processor's MIDI input; without it no mapping is in use.
    std::optional<MidiPerformance> midi;
    std::optional<double> tailSeconds;
    int blockSize = 512;
    int bitsPerSample = 32;
};

struct RenderedFile
{
    double seconds = 0.0;
};

// Renders one DI file through its own processor into output, which is written only when the
// render is complete (through a temporary file beside it). Throws RenderFailure.
RenderedFile renderFile (const RenderSettings& settings, const juce::File& input, const juce::File& output, Console& console,
                         const std::atomic<bool>& cancelled);

} // namespace gravlok_render
