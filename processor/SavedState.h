#pragma once

#include "dsp/DualIRLoader.h"
#include "processor/DeferredParameterEvents.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>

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

inline const juce::Identifier irAPathKey { "irAPath" };
inline const juce::Identifier irBPathKey { "irBPath" };

// Replaces destData's contents with the state block; addAttributes may put more on its root.
void write (juce::AudioProcessorValueTreeState& apvts, const amp_dsp::DualIRLoader& cabinet, juce::MemoryBlock& destData,
            const std::function<void (juce::ValueTree&)>& addAttributes = {});

// The state a block holds, or an invalid tree when it cannot be read: a damaged header, text the
// XML parser cannot take safely, XML that does not parse or has another root. Stored values that
// are not finite floats are dropped, so their parameters take their defaults.
juce::ValueTree parseBlock (const void* data, int sizeInBytes);

// The same for a state document as plain UTF-8 text (a preset file).
juce::ValueTree parseDocument (const char* text, int length);

// Restores the parameters from a parsed state (one it does not hold takes its default, so a session
// saved before a parameter existed restores it off), then each slot: its stored file if that can still
// be loaded, else the stock choice now in its parameter (raw values of "ir_a_stock" and
// "ir_b_stock"), both through `events`, so that no stock choice held back while the parameters
// were replaced outlasts the restore.
void restoreTree (const juce::ValueTree& state, juce::AudioProcessorValueTreeState& apvts, DeferredParameterEvents& events,
                  const std::array<const std::atomic<float>*, 2>& stockParameters);
} // namespace savedState

} // namespace amp_ui
