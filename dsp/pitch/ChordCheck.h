#pragma once

#include "dsp/pitch/AnalysisRates.h"
#include "dsp/pitch/SampleHistory.h"

#include <vector>

namespace amp_dsp::pitch
{

// One measured partial of a note.
struct Partial
{
    int number;
    double cents; // off n times the fundamental
    double power;
};

// The power-weighted RMS distance in cents of the partials from the best stiff-string curve,
// a + b n^2 cents with b between 0 and the stiffest string's: a takes in how far the newest periods
// are from the refined pitch (a settling pluck), b the string's stiffness. numPartials > 0, with
// some power.
double stiffStringResidual (const Partial* partials, int numPartials) noexcept;

// Tells one string from a chord. A chord, whose only common period is a sub-pitch of its notes,
// leaves partials at multiples of that pitch off a stiff string's curve (or, a fifth, leaves out
// the partials 1, 5, 7 ... a single string has), and is refused rather than read as that
// sub-pitch. A wavering string is measured again over a longer window, where its beating partials
// settle onto the curve.
class ChordCheck
{
public:
    enum class Outcome
    {
        tooEarly, // the note has not been steady for long enough to tell
        singleNote,
        chord
    };

    // How many of the newest decimated samples the check needs for the lowest note.
    static int historyLength (const AnalysisRates& rates) noexcept;

    // decimatedCapacity: that of the history process() will read.
    void prepare (const AnalysisRates& rates, int decimatedCapacity); // allocates

    // `period` in full-rate samples, steady over the newest `steadySamples`; `wavering`: the pitch
    // moves smoothly from one reading to the next, so a poor fit is measured again over the
    // longer window.
    Outcome process (const SampleHistory& decimated, double period, int steadySamples, bool wavering) noexcept;

private:
    // How well the partials at multiples of the period's frequency fit a single string.
    struct Harmonicity
    {
        bool measured = false;
        double residualCents = 0.0; // their RMS distance from the best stiff-string curve
        double subPitchShare = 0.0; // the share of their power in partials 1, 5, 7, 11 ...
    };

    Harmonicity measure (const SampleHistory& decimated, double period, int steadySamples, double leastPeriods) noexcept;

    AnalysisRates rates;
    std::vector<double> windowed, derivativeWindowed;
};

} // namespace amp_dsp::pitch
