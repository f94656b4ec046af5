/*
 * Turns MIDI control changes into parameter values and actions, and keeps the table that says
 * which does what. On the message thread reload(), setMappings() and learnt() change the list and
 * end in install(), which packs it into atomic words. On the audio thread process() first takes a
 * new table, then passes each control change to control(), which gathers parameter values as
 * pending and hands actions to the mailbox. The pending values are written once the block's events
 * are through, and notifyHost() later tells the listeners. A target is a plain index shared by
 * both threads, so the target list must stay as the constructor built it.
 */
#include "processor/MidiControl.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace amp_ui
{
namespace
{
// The upper half of the 0 to 127 controller range counts as pressed: 63 is low, 64 is high.
constexpr int firstHigh = 64;

// Channel in bits 0 to 7, controller in 8 to 15, toggle flag in 16, target from 24 up; takeTable()
// unpacks the same places, so change both together. Channel 1, CC 7, toggle, target 3 gives
// 0x03010701. The fields are widened before they are shifted, as a target reaches up to bit 39.
uint64_t packHead (uint8_t channel, uint8_t cc, MidiMapping::Mode mode, uint16_t target)
{
    return static_cast<uint64_t> (channel) | static_cast<uint64_t> (cc) << 8
           | static_cast<uint64_t> (mode == MidiMapping::Mode::toggle ? 1 : 0) << 16 | static_cast<uint64_t> (target) << 24;
}

// The floats travel as their bit patterns, low in the lower half and high in the upper, so they
// come out exactly as they went in and fit one lock-free-sized word.
uint64_t packRange (float low, float high)
{
    return static_cast<uint64_t> (std::bit_cast<uint32_t> (low)) | static_cast<uint64_t> (std::bit_cast<uint32_t> (high)) << 32;
}
} // namespace

MidiControl::MidiControl (juce::AudioProcessorValueTreeState& parameters, RequestMailbox& mailbox, Actions actionsToUse)
    : apvts (parameters),
      requests (mailbox),
      actions (std::move (actionsToUse))
{
    for (auto* parameter : apvts.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr)
            continue;

        Target target;
        target.parameter = ranged;
        target.rawValue = apvts.getRawParameterValue (ranged->getParameterID());

        // A parameter that has no raw value in the value tree state is left out, since process()
        // has to write that value for the block to read it.
        if (target.rawValue == nullptr)
            continue;

        target.start = ranged->getNormalisableRange().start;
        target.end = ranged->getNormalisableRange().end;

        if (dynamic_cast<juce::AudioParameterBool*> (ranged) != nullptr)
            target.kind = TargetKind::toggle;
        else if (dynamic_cast<juce::AudioParameterChoice*> (ranged) != nullptr)
            target.kind = TargetKind::choice;

        targets.push_back (target);
    }

    // Everything indexed by parameter is sized here. An index enters pendingOrder at most once per
    // block, so the reserved room suffices and push_back never allocates on the audio thread.
    const auto numParameters = targets.size();
    hostToBeTold = std::make_unique<std::atomic<bool>[]> (numParameters);
    pendingValues.resize (numParameters);
    isPending.resize (numParameters);
    pendingOrder.reserve (numParameters);

    requests.setHandler (RequestMailbox::Kind::midiParameters, [this] (int32_t) { notifyHost(); });
    requests.setHandler (RequestMailbox::Kind::midiPresetStep,
                         [this] (int32_t direction)
                         {
                             if (actions.stepPreset)
                                 actions.stepPreset (direction);
                         });
    requests.setHandler (RequestMailbox::Kind::midiTuner,
                         [this] (int32_t request)
                         {
                             if (actions.tuner)
                                 actions.tuner (request);
                         });
    requests.setHandler (RequestMailbox::Kind::midiLearnt, [this] (int32_t packed) { learnt (packed); });
}

// The new store stays in place even if its table cannot be read; the mappings at work are then
// still the earlier ones.
bool MidiControl::useStore (MidiMappingStore storeToUse)
{
    store = storeToUse;
    return reload();
}

bool MidiControl::reload()
{
    problems.clear();
    const auto text = store.load();

    // Blank text means nothing was saved yet, which is a valid empty table and not an error: the
    // earlier mappings go and the result is true.
    if (text.trim().isEmpty())
    {
        mappings.clear();
        install();
        return true;
    }

    auto parsed = parseMidiMappings (text);
    problems = parsed.problems;

    // Returns before the mappings are touched, so an unreadable table leaves the one at work
    // running. Only the list of problems has changed by then.
    if (! parsed.mappings)
        return false;

    std::vector<MidiMapping> usable;

    for (const auto& mapping : *parsed.mappings)
    {
        // The parser checks only how a target is spelt; whether it exists is decided here. Skipped
        // entries take up no room, so the capacity counts usable mappings alone.
        if (! isTarget (mapping.target))
            problems.add ("mapping of CC " + juce::String (mapping.cc) + " skipped: no target named " + mapping.target);
        else if (static_cast<int> (usable.size()) == capacity)
            problems.add ("mapping of CC " + juce::String (mapping.cc) + " skipped: more than " + juce::String (capacity));
        else
            usable.push_back (mapping);
    }

    mappings = std::move (usable);
    install();
    // False also when some entries were skipped and the rest were installed; getProblems() tells
    // what happened.
    return problems.isEmpty();
}

void MidiControl::setMappings (std::vector<MidiMapping> newMappings)
{
    // install() narrows a target's index to 16 bits, where the -1 of an unknown target would turn
    // into 65535. Unknown targets therefore have to go before it runs.
    newMappings.erase (std::remove_if (newMappings.begin(), newMappings.end(),
                                       [this] (const MidiMapping& mapping) { return ! isTarget (mapping.target); }),
                       newMappings.end());

    if (static_cast<int> (newMappings.size()) > capacity)
        newMappings.resize (static_cast<size_t> (capacity));

    mappings = std::move (newMappings);
    store.save (writeMidiMappings (mappings));
    install();
}

// Goes through setMappings(), so the table is saved and installed again even when the target had
// no mapping.
void MidiControl::forget (const juce::String& target)
{
    auto kept = mappings;
    kept.erase (
        std::remove_if (kept.begin(), kept.end(), [&target] (const MidiMapping& mapping) { return mapping.target == target; }),
        kept.end());
    setMappings (std::move (kept));
}

bool MidiControl::hasMapping (const juce::String& target) const
{
    return std::any_of (mappings.begin(), mappings.end(),
                        [&target] (const MidiMapping& mapping) { return mapping.target == target; });
}

void MidiControl::startLearning (const juce::String& target)
{
    // An unknown target is ignored and leaves any learning already under way as it was.
    if (! isTarget (target))
        return;

    learningTarget = target;
    learning.store (true);
    sendChangeMessage();
}

void MidiControl::cancelLearning()
{
    // The flag goes down first so that the audio thread claims no further control change, then a
    // request already held is withdrawn. With the target emptied, learnt() ignores one that still
    // arrives.
    learning.store (false);
    requests.cancel (RequestMailbox::Kind::midiLearnt);
    learningTarget = {};
    sendChangeMessage();
}

MidiMapping MidiControl::defaultMappingFor (const juce::String& target, int channel, int cc) const
{
    MidiMapping mapping;
    mapping.channel = channel;
    mapping.cc = cc;
    mapping.target = target;
    mapping.mode = MidiMapping::Mode::toggle;

    // An action's index lies past the parameters, so it skips this branch and keeps toggle mode
    // and the mapping's default low and high.
    if (const auto index = targetIndexOf (target); index >= 0 && index < static_cast<int> (targets.size()))
    {
        const auto& found = targets[static_cast<size_t> (index)];
        mapping.low = found.start;
        mapping.high = found.end;

        if (found.kind != TargetKind::toggle)
            mapping.mode = MidiMapping::Mode::absolute;
    }

    return mapping;
}

bool MidiControl::isTarget (const juce::String& target) const
{
    return targetIndexOf (target) >= 0;
}

// Parameters take the first indexes and actions follow: with 40 parameters, the action of value 2
// is 42. control() splits the index the same way. Should a parameter ID equal an action's name,
// the parameter wins.
int MidiControl::targetIndexOf (const juce::String& target) const
{
    for (size_t index = 0; index < targets.size(); ++index)
        if (targets[index].parameter->getParameterID() == target)
            return static_cast<int> (index);

    if (const auto action = midiActionNamed (target))
        return static_cast<int> (targets.size()) + static_cast<int> (*action);

    return -1;
}

void MidiControl::install()
{
    const auto size = static_cast<int> (mappings.size());

    // An odd count tells the audio thread the table is being written.
    tableVersion.fetch_add (1);

    for (int index = 0; index < size; ++index)
    {
        const auto& mapping = mappings[static_cast<size_t> (index)];
        const auto target = static_cast<uint16_t> (targetIndexOf (mapping.target));
        auto& words = tableWords[static_cast<size_t> (index)];
        words[0].store (
            packHead (static_cast<uint8_t> (mapping.channel), static_cast<uint8_t> (mapping.cc), mapping.mode, target),
            std::memory_order_release);
        words[1].store (packRange (mapping.low, mapping.high), std::memory_order_release);
    }

    tableSize.store (size, std::memory_order_release);
    tableVersion.fetch_add (1);
    sendChangeMessage();
}

void MidiControl::learnt (int32_t channelAndController)
{
    // No target means learning was cancelled, or an earlier request already finished it.
    if (learningTarget.isEmpty())
        return;

    // Undoes the packing in control(): channel 2 with CC 7 arrives as 2 * 128 + 7 = 263, and 263 /
    // 128 gives 2 with 7 left over.
    const auto channel = static_cast<int> (channelAndController / numControllers);
    const auto cc = static_cast<int> (channelAndController % numControllers);
    auto kept = mappings;
    // Mappings of the learnt target are replaced, while others on the same controller stay, so one
    // controller can drive several targets.
    kept.erase (std::remove_if (kept.begin(), kept.end(),
                                [this] (const MidiMapping& mapping) { return mapping.target == learningTarget; }),
                kept.end());
    kept.push_back (defaultMappingFor (learningTarget, channel, cc));
    learningTarget = {};
    setMappings (std::move (kept));
}

void MidiControl::notifyHost()
{
    for (size_t index = 0; index < targets.size(); ++index)
    {
        // The flag is cleared before the value is read. If the audio thread stores a newer value
        // after this, it raises the flag again and another pass reports it; clearing afterwards
        // could lose that last change.
        if (! hostToBeTold[index].exchange (false))
            continue;

        // The value is already in place, so the value tree state takes the parameter's message as
        // no change: its tree and the processor's listener are given the value here. The tree is
        // written past the value tree state's own listener, which would set the parameter back to
        // this value should the audio thread have moved it on meanwhile. The host and the
        // window's controls hear of it as one gesture, so a host can record it as automation.
        auto* parameter = targets[index].parameter;
        const auto value = targets[index].rawValue->load();
        // The value tree state listens to its tree through a private base; only a cast of this
        // form names it.
        auto* stateListener = (juce::ValueTree::Listener*) &apvts;
        apvts.state.getChildWithProperty ("id", parameter->getParameterID())
            .setPropertyExcludingListener (stateListener, "value", value, nullptr);

        if (actions.parameterSet)
            actions.parameterSet (parameter->getParameterID(), value);

        parameter->beginChangeGesture();
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
        parameter->endChangeGesture();
    }
}

void MidiControl::takeTable() noexcept
{
    const auto version = tableVersion.load (std::memory_order_acquire);

    // Nothing new, or a write under way. Both counts start at 0, so no table is taken before the
    // first install.
    if (version == takenVersion || (version & 1u) != 0)
        return;

    // Each word is written with release and read with acquire: a reader that sees a word of a
    // newer write also sees the odd count that began it, when it reads the count again below.
    const auto size = std::clamp (tableSize.load (std::memory_order_acquire), 0, capacity);

    for (int index = 0; index < size; ++index)
    {
        const auto& words = tableWords[static_cast<size_t> (index)];
        const auto head = words[0].load (std::memory_order_acquire);
        const auto range = words[1].load (std::memory_order_acquire);
        // Reads into the copy not in use, so giving up halfway does no harm to the mappings
        // control() works with.
        auto& mapping = copies[static_cast<size_t> (1 - inUse)][static_cast<size_t> (index)];
        mapping.channel = static_cast<uint8_t> (head & 0xff);
        mapping.cc = static_cast<uint8_t> ((head >> 8) & 0xff);
        mapping.mode = ((head >> 16) & 1u) != 0 ? MidiMapping::Mode::toggle : MidiMapping::Mode::absolute;
        mapping.target = static_cast<uint16_t> ((head >> 24) & 0xffff);
        mapping.low = std::bit_cast<float> (static_cast<uint32_t> (range & 0xffffffffu));
        mapping.high = std::bit_cast<float> (static_cast<uint32_t> (range >> 32));
    }

    // Written meanwhile: this block keeps the table it had, and the next one tries again.
    if (tableVersion.load (std::memory_order_relaxed) != version)
        return;

    // Reached only when the count stood still through the whole read. The copy, its size and its
    // version change together; an abandoned read leaves the old version, which makes the next
    // block try again.
    inUse = 1 - inUse;
    takenSize = size;
    takenVersion = version;
}

void MidiControl::process (const juce::MidiBuffer& midi) noexcept
{
    takeTable();

    for (const auto event : midi)
    {
        // Control changes only: three bytes with status 0xB0 to 0xBF. The low four bits hold the
        // channel as 0 to 15, which becomes 1 to 16 so that 0 can stand for any channel in a
        // mapping.
        if (event.numBytes < 3 || (event.data[0] & 0xf0) != 0xb0)
            continue;

        control ((event.data[0] & 0x0f) + 1, event.data[1] & 0x7f, event.data[2] & 0x7f);
    }

    if (pendingOrder.empty())
        return;

    // The values land where a host's automation puts them, so this block reads them.
    for (const auto index : pendingOrder)
    {
        auto& target = targets[index];
        target.parameter->setValue (target.parameter->convertTo0to1 (pendingValues[index]));
        // Read back from the parameter and not taken from the pending value, so the raw value
        // agrees with whatever rounding the parameter applied.
        target.rawValue->store (target.parameter->convertFrom0to1 (target.parameter->getValue()));
        isPending[index] = 0;
        // Raised after the raw value is stored, so notifyHost() finds the new value when it sees
        // the flag.
        hostToBeTold[index].store (true);
    }

    pendingOrder.clear();
    requests.hold (RequestMailbox::Kind::midiParameters);
}

void MidiControl::control (int channel, int controller, int value) noexcept
{
    // One flag per channel and controller: channel 2, CC 5 is at 1 * 128 + 5 = 133. It is updated
    // before learning is looked at, so the press that teaches a switch counts as held, and the
    // next rise needs a release first.
    auto& wasHigh = controllerHigh[static_cast<size_t> ((channel - 1) * numControllers + controller)];
    const auto high = value >= firstHigh;
    const auto rising = high && ! wasHigh;
    const auto changed = high != wasHigh;
    wasHigh = high;

    // The cheap load spares the exchange while nobody is learning. The exchange lets just one
    // control change claim the request, and none if a cancel came first. The claimed one does not
    // act on existing mappings.
    if (learning.load (std::memory_order_relaxed) && learning.exchange (false))
    {
        requests.hold (RequestMailbox::Kind::midiLearnt, channel * numControllers + controller);
        return;
    }

    const auto numParameters = targets.size();

    for (int index = 0; index < takenSize; ++index)
    {
        const auto& mapping = copies[static_cast<size_t> (inUse)][static_cast<size_t> (index)];

        // Channel 0 in a mapping matches every channel. The loop goes on after a match, as several
        // mappings may share a controller.
        if (mapping.cc != controller || (mapping.channel != 0 && mapping.channel != channel))
            continue;

        if (mapping.target < numParameters)
            applyToParameter (mapping, value, rising);
        else
            fire (static_cast<MidiAction> (mapping.target - numParameters), mapping, value, rising, changed);
    }
}

void MidiControl::applyToParameter (const Compiled& mapping, int value, bool rising) noexcept
{
    const auto index = mapping.target;
    const auto& target = targets[index];
    float newValue = 0.0f;

    if (mapping.mode == MidiMapping::Mode::toggle)
    {
        // Only the press acts; the release of a momentary switch leaves the parameter alone.
        if (! rising)
            return;

        // A value pending from earlier in the block counts as the current one, so two presses in
        // one block flip the parameter there and back.
        const auto current =
            isPending[index] != 0 ? pendingValues[index] : target.parameter->convertFrom0to1 (target.parameter->getValue());
        // The end it is nearer flips to the other.
        newValue = std::abs (current - mapping.high) <= std::abs (current - mapping.low) ? mapping.low : mapping.high;
    }
    else if (target.kind == TargetKind::toggle)
    {
        newValue = value >= firstHigh ? mapping.high : mapping.low;
    }
    else if (target.kind == TargetKind::choice)
    {
        // The range split evenly among the items from low to high.
        const auto low = static_cast<int> (std::lround (mapping.low));
        const auto high = static_cast<int> (std::lround (mapping.high));
        const auto count = std::abs (high - low) + 1;
        // With low 0 and high 3 there are 4 items of 32 controller values each: 31 gives step 0,
        // 64 gives 64 * 4 / 128 = 2, and 127 gives 3. With low above high the items are counted
        // downwards.
        const auto step = std::min (count - 1, value * count / 128);
        newValue = static_cast<float> (high >= low ? low + step : low - step);
    }
    else
    {
        // For low 0 and high 10 the value 64 gives about 5.04. A low above high turns the
        // direction round.
        newValue = mapping.low + (mapping.high - mapping.low) * static_cast<float> (value) / 127.0f;
    }

    // A mapping's low and high may come from stored text and lie outside the parameter's range.
    // The ends are put in order first because std::clamp needs its lower bound not to exceed the
    // upper.
    pendingValues[index] = std::clamp (newValue, std::min (target.start, target.end), std::max (target.start, target.end));

    if (isPending[index] == 0)
    {
        isPending[index] = 1;
        pendingOrder.push_back (index);
    }
}

void MidiControl::fire (MidiAction action, const Compiled& mapping, int value, bool rising, bool changed) noexcept
{
    if (action == MidiAction::tuner)
    {
        // In absolute mode the tuner follows the controller, asked only when it crosses the
        // middle, so a swept pedal does not send a request for each value. Controllers start out
        // low, so a first value below 64 asks for nothing.
        if (mapping.mode == MidiMapping::Mode::absolute && changed)
            requests.hold (RequestMailbox::Kind::midiTuner, value >= firstHigh ? 1 : 0);
        else if (mapping.mode == MidiMapping::Mode::toggle && rising)
            requests.hold (RequestMailbox::Kind::midiTuner, -1);

        return;
    }

    // The remaining actions fire on the press in either mode; a mapping's low and high play no
    // part in them.
    if (! rising)
        return;

    switch (action)
    {
        case MidiAction::presetNext:
            requests.hold (RequestMailbox::Kind::midiPresetStep, 1);
            break;
        case MidiAction::presetPrevious:
            requests.hold (RequestMailbox::Kind::midiPresetStep, -1);
            break;
        case MidiAction::irANext:
            requests.hold (RequestMailbox::Kind::stepCabinetA, 1);
            break;
        case MidiAction::irAPrevious:
            requests.hold (RequestMailbox::Kind::stepCabinetA, -1);
            break;
        case MidiAction::irBNext:
            requests.hold (RequestMailbox::Kind::stepCabinetB, 1);
            break;
        case MidiAction::irBPrevious:
            requests.hold (RequestMailbox::Kind::stepCabinetB, -1);
            break;
        case MidiAction::tuner:
            break;
    }
}

} // namespace amp_ui
