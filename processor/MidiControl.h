#pragma once

#include "dsp/common/LatestValue.h"
#include "processor/MidiMappingStore.h"
#include "processor/MidiMappings.h"
#include "processor/RequestMailbox.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace amp_ui
{

// The player's MIDI mappings at work. On the message thread it keeps the table (loaded from and
// saved to its store), learns and forgets; on the audio thread it turns the control changes of a
// block into parameter values before the block reads its parameters, as a host's automation at
// that block would have set them, and hands actions and the host's notification to the mailbox.
//
// A value from MIDI is stored on the audio thread into the parameter and its raw value, which is
// what the block reads; the parameter's listeners take locks, so everyone else (the host, the
// window's controls, the saved state's tree, the processor's listener) hears of it afterwards on
// the message thread, through the mailbox.
//
// The table reaches the audio thread as a copy in fixed storage behind a sequence count: the
// audio thread takes a new copy at the start of a block unless it is being written just then, in
// which case it keeps the previous one for that block. No heap call and no lock there.
class MidiControl : public juce::ChangeBroadcaster
{
public:
    static constexpr int capacity = 128;

    // What the actions do; each runs on the message thread.
    struct Actions
    {
        std::function<void (int direction)> stepPreset;
        // 1 shows the tuner, 0 hides it, -1 flips it.
        std::function<void (int request)> tuner;
        // A parameter set from MIDI, for the processor's own parameter listener, as the value
        // tree state would have called it.
        std::function<void (const juce::String& parameterID, float value)> parameterSet;
    };

    // Sets its mailbox handlers: before the mailbox starts. Both outlive this.
    MidiControl (juce::AudioProcessorValueTreeState& parameters, RequestMailbox& mailbox, Actions actions);

    // Message thread. Reads the store's table; an entry that cannot be read or names no target
    // is skipped and reported; a table that cannot be read at all changes nothing. False then.
    bool useStore (MidiMappingStore store);
    bool reload();
    juce::StringArray getProblems() const { return problems; }

    const std::vector<MidiMapping>& getMappings() const noexcept { return mappings; }
    // Keeps at most `capacity` mappings, saves them and puts them to work.
    void setMappings (std::vector<MidiMapping> newMappings);
    void forget (const juce::String& target);
    bool hasMapping (const juce::String& target) const;
    // The next control change received is assigned to the target, replacing its mappings.
    void startLearning (const juce::String& target);
    void cancelLearning();
    juce::String getLearningTarget() const { return learningTarget; }

    // The mapping a newly learnt control change gets for a target: the parameter's whole range,
    // absolute for knobs and choices, toggle for switches and actions.
    MidiMapping defaultMappingFor (const juce::String& target, int channel, int cc) const;
    bool isTarget (const juce::String& target) const;

    // Audio thread: before the block's parameters are read.
    void process (const juce::MidiBuffer& midi) noexcept;

private:
    enum class TargetKind : uint8_t
    {
        continuous,
        choice,
        toggle,
        action
    };

    struct Target
    {
        juce::RangedAudioParameter* parameter = nullptr;
        std::atomic<float>* rawValue = nullptr;
        TargetKind kind = TargetKind::continuous;
        float start = 0.0f, end = 1.0f;
    };

    // One mapping as the audio thread reads it.
    struct Compiled
    {
        uint8_t channel = 0, cc = 0;
        MidiMapping::Mode mode = MidiMapping::Mode::absolute;
        // A parameter's index, or a MidiAction after the parameters.
        uint16_t target = 0;
        float low = 0.0f, high = 1.0f;
    };

    static constexpr int numChannels = 16;
    static constexpr int numControllers = 128;

    int targetIndexOf (const juce::String& target) const;
    void install();
    void learnt (int32_t channelAndController);
    void notifyHost();

    void takeTable() noexcept;
    void control (int channel, int controller, int value) noexcept;
    void applyToParameter (const Compiled& mapping, int value, bool rising) noexcept;
    void fire (MidiAction action, const Compiled& mapping, int value, bool rising, bool changed) noexcept;

    juce::AudioProcessorValueTreeState& apvts;
    RequestMailbox& requests;
    Actions actions;
    MidiMappingStore store;
    std::vector<Target> targets;
    std::vector<MidiMapping> mappings;
    juce::StringArray problems;
    juce::String learningTarget;

    // Written by the message thread, read by the audio thread.
    std::atomic<uint32_t> tableVersion { 0 };
    std::atomic<int> tableSize { 0 };
    std::array<std::array<std::atomic<uint64_t>, 2>, capacity> tableWords {};
    std::atomic<bool> learning { false };
    std::unique_ptr<std::atomic<bool>[]> hostToBeTold;

    // The audio thread's own.
    uint32_t takenVersion = 0;
    int takenSize = 0;
    // The copy in use and the one a new table is read into, which becomes the one in use only
    // when it was read whole.
    std::array<std::array<Compiled, capacity>, 2> copies {};
    int inUse = 0;
    std::array<bool, numChannels * numControllers> controllerHigh {};
    std::vector<float> pendingValues;
    std::vector<uint8_t> isPending;
    std::vector<uint16_t> pendingOrder;
};

} // namespace amp_ui
