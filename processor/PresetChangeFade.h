#pragma once

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace amp_dsp
{

// Takes the output through a change of the whole sound (a preset, a program, a restored state)
// without a burst: the old sound fades out on the values it played with, the signal path starts
// again from clean states on the new values with every glide skipped, and the new sound fades in.
//
// Gliding from one sound to the other cannot be made safe: while the knobs glide, a high drive of
// the one meets the high output level of the other, which sets off a burst far above either
// sound. So the audio path stops reading the parameters as soon as a change starts, and reads
// them again only once every write of the change is done.
//
// The new sound comes in on its own cabinets: the fade in waits while the cabinet loads or
// crossfades to a new response, for half a second at the most (a file being read and resampled),
// measured on the clock, as a host renders faster than real time.
//
// A change is made on any thread but the audio thread, inside a Change. The audio thread never
// waits for it; the thread making the change waits only while the audio thread is in the middle of
// reading the parameters (a few microseconds), so that no block starts from a mix of the two
// sounds.
class PresetChangeFade
{
public:
    // Marks the parameter writes of one change of sound, from construction to destruction.
    class Change
    {
    public:
        explicit Change (PresetChangeFade& fadeToUse);
        ~Change();

        Change (const Change&) = delete;
        Change& operator= (const Change&) = delete;

    private:
        PresetChangeFade& fade;
    };

    // What a block does after startBlock.
    enum class Step
    {
        play, // on as before (the parameters were read unless a change holds them)
        startAfresh // the new sound's values were read: start the signal path from clean states
    };

    static constexpr double fadeOutSeconds = 0.01;
    static constexpr double settleSeconds = 0.005;
    static constexpr double fadeInSeconds = 0.01;
    static constexpr std::chrono::milliseconds longestCabinetWait { 500 };

    // Not concurrently with the audio thread. Changes made before it count as taken when the
    // preparation reads the parameters after it.
    void prepare (double sampleRate);
    // Audio stopped: the next block plays at full level, and a change takes effect at once.
    void reset() noexcept;

    // Audio thread, at the start of every block: calls readParameters unless a change holds the
    // old values. cabinetChanging: whether the cabinet is taking in a new response now.
    template <typename ReadParameters>
    Step startBlock (ReadParameters&& readParameters, bool cabinetChanging, std::chrono::steady_clock::time_point now)
    {
        readingParameters.store (true);
        const auto step = nextStep();

        if (step != held)
            readParameters();

        readingParameters.store (false, std::memory_order_release);

        if (step == readAndStartAfresh)
            startedAfresh = now;

        waitingForCabinet = cabinetChanging && now - startedAfresh < longestCabinetWait;
        return step == readAndStartAfresh ? Step::startAfresh : Step::play;
    }

    // Audio thread: the fade's gain on the block's output, sample by sample.
    void apply (const juce::dsp::AudioBlock<float>& block) noexcept;

    // True while the output is faded: from the start of a change until the new sound is back at
    // full level.
    bool isChanging() const noexcept { return phase != Phase::playing; }

private:
    enum class Phase
    {
        playing,
        fadingOut,
        holding,
        settling,
        fadingIn
    };
    enum StepDecision
    {
        read,
        held,
        readAndStartAfresh
    };

    StepDecision nextStep() noexcept;
    void changeStarted();
    void changeFinished() noexcept;

    // Written by the changing threads only.
    std::atomic<std::uint64_t> changesStarted { 0 };
    std::atomic<std::uint64_t> changesFinished { 0 };
    // True while the audio thread reads the parameters.
    std::atomic<bool> readingParameters { false };

    // Audio thread only.
    std::uint64_t changesTaken = 0;
    Phase phase = Phase::playing;
    bool playedSinceReset = false;
    float level = 1.0f;
    float fadeOutStep = 1.0f / 480.0f;
    float fadeInStep = 1.0f / 480.0f;
    int settleLength = 240;
    int settleRemaining = 0;
    std::chrono::steady_clock::time_point startedAfresh {};
    bool waitingForCabinet = false;
};

} // namespace amp_dsp
