#include "dsp/PitchDetector.h"

#include "dsp/common/AudioDefaults.h"

#include <algorithm>
#include <array>
#include <utility>

namespace amp_dsp
{

void PitchDetector::prepare (double sampleRate)
{
    rates = pitch::AnalysisRates::forSampleRate (usableSampleRate (sampleRate));

    coarseSearch.prepare (rates);
    refinement.prepare (rates);

    const auto decimatedLength = std::max (coarseSearch.decimatedLength(), pitch::ChordCheck::historyLength (rates));
    input.prepare (rates,
                   { pitch::PeriodRefinement::historyLength (rates.rate), coarseSearch.lowPassedLength(), decimatedLength });
    chordCheck.prepare (rates, input.decimated().capacity());
    hold.prepare (rates.rate);
}

void PitchDetector::reset()
{
    input.reset();
    hold.reset();
}

void PitchDetector::push (const float* samples, int numSamples)
{
    if (input.isPrepared())
        input.push (samples, numSamples);
}

PitchEstimate PitchDetector::estimate()
{
    if (! input.isPrepared())
        return {};

    const auto coarse = coarseSearch.process (input.decimated(), input.lowPassed());
    if (! coarse.found)
    {
        hold.process ({});
        return {};
    }

    // The period the decimated stage chose, and the one it passed over for the octave below it.
    // A note already called is followed where it is; otherwise the chosen period is judged first,
    // and the one passed over only if the chosen one is refused.
    std::array<Candidate, 2> candidates { { { coarse.periodInFullRateSamples, coarse.clarity },
                                            { coarse.passedOverPeriod, coarse.passedOverClarity } } };
    const auto numCandidates = coarse.passedOverPeriod > 0.0 ? 2u : 1u;
    if (numCandidates == 2 && ! hold.isNearCalledNote (candidates[0].period) && hold.isNearCalledNote (candidates[1].period))
        std::swap (candidates[0], candidates[1]);

    // The pitch followed from one estimate to the next is the one called, or else the first one
    // refined.
    PitchEstimate result;
    auto tooEarly = false;
    auto followed = 0.0;
    for (size_t i = 0; i < numCandidates; ++i)
    {
        const auto verdict = judge (candidates[i]);
        if (followed <= 0.0 || verdict.called)
            followed = verdict.frequencyHz;
        if (verdict.called)
        {
            result = { true, verdict.frequencyHz, static_cast<float> (candidates[i].clarity) };
            break;
        }
        // Until the candidate can be judged, nothing is known yet.
        if (! verdict.refused)
        {
            tooEarly = true;
            break;
        }
    }

    hold.process ({ followed, tooEarly, result.valid, result.frequencyHz });
    return result;
}

PitchDetector::Verdict PitchDetector::judge (const Candidate& candidate)
{
    const auto nearLastNote = hold.isNearCalledNote (candidate.period);
    if (candidate.clarity < pitch::NoteHold::clarityNeeded (nearLastNote))
        return { false, true, 0.0 };

    // Until the note has lasted a few periods only the decimated stage's period is known, which can
    // be a few cents out on the low strings: better no reading than a wrong one. A held note is
    // refined from its last reading: near the noise floor the decimated stage's period wanders
    // further than the refinement searches, while the last reading is a fraction of a cent off.
    auto refined =
        nearLastNote ? refinement.process (input.fullRate(), rates.rate / hold.calledFrequency()) : pitch::RefinedPeriod {};
    if (refined.periodInFullRateSamples <= 0.0)
        refined = refinement.process (input.fullRate(), candidate.period);
    const auto period = refined.periodInFullRateSamples;
    if (period <= 0.0)
        return {};

    // A new note is checked for a chord; one already called stays called while its pitch stays
    // put from one reading to the next, as it stays called at a lower clarity: near the noise floor
    // a decaying string's weak partials measure too noisily for the fit, and the reading would
    // flicker. A chord is not taken for the note that rang before it, since the sub-pitch it reads
    // as lies an octave or more below its lowest note; a pitch that jumps (the next note coming in
    // over the last) is checked afresh.
    const auto frequency = rates.rate / period;
    const auto smooth = hold.movesSmoothly (frequency);
    if (nearLastNote && hold.staysCalled (frequency, refined.steadySamples, smooth))
        return { true, false, frequency };

    switch (chordCheck.process (input.decimated(), period, refined.steadySamples, smooth))
    {
        case pitch::ChordCheck::Outcome::tooEarly:
            // Until a few periods have been steady, nothing tells a note from a chord yet.
            return { false, false, frequency };
        case pitch::ChordCheck::Outcome::chord:
            return { false, true, frequency };
        case pitch::ChordCheck::Outcome::singleNote:
            break;
    }
    return { true, false, frequency };
}

} // namespace amp_dsp
