#include "processor/PresetChangeFade.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace amp_dsp
{
namespace
{
float stepFor (double sampleRate, double seconds)
{
    return 1.0f / static_cast<float> (std::max (1.0, std::round (sampleRate * seconds)));
}
} // namespace

PresetChangeFade::Change::Change (PresetChangeFade& fadeToUse)
    : fade (fadeToUse)
{
    fade.changeStarted();
}

PresetChangeFade::Change::~Change()
{
    fade.changeFinished();
}

void PresetChangeFade::changeStarted()
{
    // Either the audio thread sees the new count before it reads, and holds the old values, or it
    // is reading now (the old values: nothing has been written yet), and the writes wait for it.
    changesStarted.fetch_add (1);

    while (readingParameters.load())
        std::this_thread::yield();
}

void PresetChangeFade::changeFinished() noexcept
{
    changesFinished.fetch_add (1, std::memory_order_release);
}

void PresetChangeFade::prepare (double sampleRate)
{
    fadeOutStep = stepFor (sampleRate, fadeOutSeconds);
    fadeInStep = stepFor (sampleRate, fadeInSeconds);
    settleLength = static_cast<int> (std::round (sampleRate * settleSeconds));

    // The preparation reads the parameters next, with no glide: a change complete by now needs no
    // fade. One still being written is taken by the first block.
    const auto started = changesStarted.load();

    if (changesFinished.load (std::memory_order_acquire) == started)
        changesTaken = started;

    reset();
}

void PresetChangeFade::reset() noexcept
{
    phase = Phase::playing;
    level = 1.0f;
    settleRemaining = 0;
    playedSinceReset = false;
}

PresetChangeFade::StepDecision PresetChangeFade::nextStep() noexcept
{
    const auto started = changesStarted.load();

    if (started != changesTaken && (phase == Phase::playing || phase == Phase::settling || phase == Phase::fadingIn))
    {
        // Nothing heard yet since the audio started: the new sound can start right away.
        if (! playedSinceReset)
            level = 0.0f;

        phase = level > 0.0f ? Phase::fadingOut : Phase::holding;
    }

    if (phase == Phase::fadingOut)
        return held;

    if (phase == Phase::holding)
    {
        if (changesFinished.load (std::memory_order_acquire) != started)
            return held;

        changesTaken = started;

        if (playedSinceReset)
        {
            phase = Phase::settling;
            settleRemaining = settleLength;
        }
        else
        {
            phase = Phase::playing;
            level = 1.0f;
        }

        return readAndStartAfresh;
    }

    return read;
}

void PresetChangeFade::apply (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto numSamples = block.getNumSamples();

    if (numSamples > 0)
        playedSinceReset = true;

    if (phase == Phase::playing)
        return;

    const auto numChannels = block.getNumChannels();

    for (size_t i = 0; i < numSamples; ++i)
    {
        switch (phase)
        {
            case Phase::fadingOut:
                level = std::max (0.0f, level - fadeOutStep);
                if (level == 0.0f)
                    phase = Phase::holding;
                break;
            case Phase::holding:
                break;
            case Phase::settling:
                settleRemaining = std::max (0, settleRemaining - 1);
                if (settleRemaining == 0 && ! waitingForCabinet)
                    phase = Phase::fadingIn;
                break;
            case Phase::fadingIn:
                level = std::min (1.0f, level + fadeInStep);
                if (level == 1.0f)
                    phase = Phase::playing;
                break;
            case Phase::playing:
                break;
        }

        for (size_t channel = 0; channel < numChannels; ++channel)
            block.getChannelPointer (channel)[i] *= level;
    }
}

} // namespace amp_dsp
