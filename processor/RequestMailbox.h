#pragma once

#include "dsp/common/LatestValue.h"

#include <juce_events/juce_events.h>

#include <array>
#include <cstdint>
#include <functional>
#include <limits>

namespace amp_ui
{

// The one road by which requests reach the message thread: a host's or MIDI's choices made on the
// audio thread or a host's own, and the window's. Each kind of request has one slot holding its
// latest value (a later request of a kind replaces one still waiting); one timer carries the
// waiting requests out in the order of their kinds. Posting off the message thread only stores
// into the slot: no lock, no allocation, so the audio thread may post. Posting on the message
// thread carries the request out at once, as the timer would.
//
// Whoever makes a choice directly on a thread of its own (a host restoring a session or choosing
// a program off the message thread) holds the choice lock meanwhile; the timer carries requests
// out under it, and leaves them waiting for its next tick while another thread holds it. A choice
// made directly that supersedes a waiting request cancels it under that lock.
//
// A new kind of request: a name in Kind before `count`, and a handler set for it.
class RequestMailbox : private juce::Timer
{
public:
    enum class Kind
    {
        stockCabinetA,
        stockCabinetB,
        midiProgram,
        latencyUpdate,
        matchLevelA,
        matchLevelB,
        stepCabinetA,
        stepCabinetB,
        // MIDI mappings: the host told of parameter values set from control changes, a preset
        // step, the tuner, a learnt control change. IR steps from MIDI use the kinds above.
        midiParameters,
        midiPresetStep,
        midiTuner,
        midiLearnt,
        count
    };

    // Carries out one request, with the value it was posted with, on the message thread under
    // the choice lock.
    using Handler = std::function<void (int32_t)>;

    static constexpr int intervalMs = 40;

    RequestMailbox();
    ~RequestMailbox() override;

    // Before start.
    void setHandler (Kind kind, Handler handler);
    void start();
    // Carries nothing out from here on; the owner's destructor calls it first.
    void stop();

    // Any thread; lock-free and allocation-free off the message thread. Any value but the lowest
    // int32_t, which marks an empty slot.
    void post (Kind kind, int32_t value = 0);
    // As post, but left for the timer on any thread: for the audio thread, which must not carry
    // out the work even where it is the message thread (an offline render, a test).
    void hold (Kind kind, int32_t value = 0) noexcept;
    // Drops the waiting request of the kind; under the choice lock, so that the timer is not
    // carrying it out meanwhile.
    void cancel (Kind kind) noexcept;
    bool isWaiting (Kind kind) const noexcept;

    // Whether the caller is on the message thread, without taking JUCE's lock: the thread is the
    // one the mailbox was made or last ticked on.
    bool isMessageThread() const noexcept;

    juce::CriticalSection& getChoiceLock() noexcept { return choiceLock; }

    // Carries out every waiting request, in the order of their kinds; the timer's tick. Message
    // thread. False when another thread held the choice lock and nothing was carried out.
    bool deliverWaiting();

private:
    static constexpr int32_t noRequest = std::numeric_limits<int32_t>::min();
    static constexpr auto numKinds = static_cast<size_t> (Kind::count);

    void carryOut (Kind kind);
    void timerCallback() override;

    std::array<Handler, numKinds> handlers;
    std::array<amp_dsp::LatestValue<int32_t>, numKinds> waiting;
    juce::CriticalSection choiceLock;
    amp_dsp::LatestValue<juce::Thread::ThreadID> messageThread { nullptr };
};

} // namespace amp_ui
