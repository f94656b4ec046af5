#include "dsp/pitch/NoteHold.h"

#include "dsp/pitch/ClarityThresholds.h"

#include <algorithm>
#include <cmath>

namespace amp_dsp::pitch
{
namespace
{
constexpr double holdRangeCents = 50.0;
// A called note is not checked again while its pitch moves less than this from one reading to the
// next: a pluck settling by 12 cents moves at most 3 cents in a thirtieth of a second, a turning
// peg less.
constexpr double heldNoteStepCents = 5.0;
// Some strings waver: their pitch swings by up to 10 cents some ten times a second (two close
// modes of the string beating), further than that from one reading to the next. Such a note,
// once it has rung steadily since its attack for at least this long, stays called while each
// reading moves no more than twice as far as the readings before it have (their largest step,
// fading by this share per reading), and never more than the widest step. A note that was
// steady and then jumps (the next note fretted on the ringing string) is checked afresh, and so
// is a re-plucked string, whose attack cuts its steady span short.
constexpr double waveringSteadySeconds = 0.15;
constexpr double waveringStepShare = 2.0;
constexpr double waveringFade = 0.8;
constexpr double waveringStepCents = 40.0;
} // namespace

void NoteHold::prepare (double sampleRate)
{
    rate = sampleRate;
    reset();
}

void NoteHold::reset() noexcept
{
    lastValid = false;
    lastFrequency = 0.0;
    followedFrequency = 0.0;
    waverCents = 0.0;
}

void NoteHold::process (const Reading& reading) noexcept
{
    // A note too young to refine, or one whose refinement failed once, keeps what was followed.
    if (reading.followedHz > 0.0 || ! reading.tooEarly)
        follow (reading.followedHz);
    if (! reading.tooEarly)
    {
        lastValid = reading.called;
        lastFrequency = reading.calledHz;
    }
}

bool NoteHold::isNearCalledNote (double period) const noexcept
{
    return lastValid && std::abs (1200.0 * std::log2 (rate / period / lastFrequency)) < holdRangeCents;
}

double NoteHold::clarityNeeded (bool nearCalledNote) noexcept
{
    return nearCalledNote ? clarityToHold : clarityToStart;
}

bool NoteHold::movesSmoothly (double frequency) const noexcept
{
    if (followedFrequency <= 0.0)
        return false;
    const auto step = std::abs (1200.0 * std::log2 (frequency / followedFrequency));
    return step < std::max (heldNoteStepCents, std::min (waveringStepCents, waveringStepShare * waverCents));
}

bool NoteHold::staysCalled (double frequency, int steadySamples, bool smooth) const noexcept
{
    const auto step = std::abs (1200.0 * std::log2 (frequency / lastFrequency));
    const auto steadyForLong = steadySamples >= waveringSteadySeconds * rate;
    return step < heldNoteStepCents || (steadyForLong && smooth);
}

void NoteHold::follow (double frequency) noexcept
{
    const auto near = frequency > 0.0 && followedFrequency > 0.0
                      && std::abs (1200.0 * std::log2 (frequency / followedFrequency)) < holdRangeCents;
    waverCents = near ? std::max (std::abs (1200.0 * std::log2 (frequency / followedFrequency)), waveringFade * waverCents) : 0.0;
    followedFrequency = frequency;
}

} // namespace amp_dsp::pitch
