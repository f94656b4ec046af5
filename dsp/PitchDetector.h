#pragma once

#include "dsp/pitch/AnalysisRates.h"
#include "dsp/pitch/ChordCheck.h"
#include "dsp/pitch/CoarsePeriodSearch.h"
#include "dsp/pitch/DetectorInput.h"
#include "dsp/pitch/NoteHold.h"
#include "dsp/pitch/PeriodRefinement.h"

namespace amp_dsp
{

struct PitchEstimate
{
    bool valid = false;
    double frequencyHz = 0.0;
    float confidence = 0.0f;
};

// A monophonic pitch detector for tuning, from a bass's low B (30.87 Hz) to the top of a guitar's
// neck, accurate to a small fraction of a cent once a note is steady.
//
// Its stages live in dsp/pitch/. The period is found coarsely on a copy of the input low-passed
// and decimated to about 12 kHz (CoarsePeriodSearch), then refined at the full rate over as many
// periods as the note has been steady (PeriodRefinement); the partials at multiples of that pitch
// tell a single string from a chord, which is refused rather than read as its notes' common
// sub-pitch (ChordCheck). No estimate is valid before the refinement and that check have run. A
// note already called is held at a lower clarity and is not checked again while its pitch moves
// smoothly (NoteHold).
//
// push() may run on any one thread and makes no heap call; estimate() belongs to the same thread or
// must be kept from running at the same time as push().
class PitchDetector
{
public:
    static constexpr double lowestFrequencyHz = pitch::lowestFrequencyHz;
    static constexpr double highestFrequencyHz = pitch::highestFrequencyHz;

    void prepare (double sampleRate); // allocates; 44.1 to 192 kHz
    void reset(); // forgets all samples
    void push (const float* samples, int numSamples);
    PitchEstimate estimate();

private:
    struct Candidate
    {
        double period = 0.0;
        double clarity = 0.0;
    };

    // What a candidate period reads as; neither called nor refused is too early to tell.
    struct Verdict
    {
        bool called = false;
        bool refused = false;
        double frequencyHz = 0.0;
    };

    Verdict judge (const Candidate& candidate);

    pitch::AnalysisRates rates;
    pitch::DetectorInput input;
    pitch::CoarsePeriodSearch coarseSearch;
    pitch::PeriodRefinement refinement;
    pitch::ChordCheck chordCheck;
    pitch::NoteHold hold;
};

} // namespace amp_dsp
