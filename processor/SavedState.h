#pragma once

#include "dsp/DualIRLoader.h"
#include "processor/DeferredParameterEvents.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

namespace amp_ui
{

// The processor's state as one block: JUCE's binary wrapping of the value-tree state's XML, the
// parameters as "PARAM" children and the cabinet slots' impulse-response files as the root
// attributes "irAPath" and "irBPath" ("" for a stock cabinet).
namespace savedState
{
// The root tag of every block. Fixed by the sessions already saved: a block with another root is
// not restored, so this text never changes.
inline constexpr const char* stateType = "VORLANE_STATE";

// Replaces destData's contents with the state block.
void write (juce::AudioProcessorValueTreeState& apvts, const amp_dsp::DualIRLoader& cabinet, juce::MemoryBlock& destData);

// Restores the parameters, then each slot: its stored file if that can still be loaded, else the
// stock choice now in its parameter (raw values of "ir_a_stock" and "ir_b_stock"), both through
// `events`, so that no stock choice held back while the parameters were replaced outlasts the
// restore. A block that cannot be read changes nothing.
void restore (const void* data, int sizeInBytes, juce::AudioProcessorValueTreeState& apvts, DeferredParameterEvents& events,
              const std::array<const std::atomic<float>*, 2>& stockParameters);
} // namespace savedState

} // namespace amp_ui
