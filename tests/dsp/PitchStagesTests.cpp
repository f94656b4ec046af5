#include "dsp/pitch/ChordCheck.h"
#include "dsp/pitch/NoteHold.h"
#include "dsp/pitch/SampleHistory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <vector>

namespace
{
using amp_dsp::pitch::NoteHold;
using amp_dsp::pitch::Partial;

constexpr double rate = 48000.0;

double centsAbove (double frequency, double cents)
{
    return frequency * std::pow (2.0, cents / 1200.0);
}

// Partials 1 to 12 of equal power, each `offsetCents (n)` off n f1.
std::vector<Partial> series (const std::function<double (int)>& offsetCents)
{
    std::vector<Partial> partials;
    for (int n = 1; n <= 12; ++n)
        partials.push_back ({ n, offsetCents (n), 1.0 });
    return partials;
}

// A stiff string's partials: f_n = n f1 sqrt ((1 + B n^2) / (1 + B)), in cents off n f1.
double stiffCents (int n, double inharmonicity)
{
    return 600.0 * std::log2 ((1.0 + inharmonicity * n * n) / (1.0 + inharmonicity));
}
} // namespace

TEST (PitchStages, StiffStringFitTakesASingleStringAndNotAChord)
{
    // An open E chord read as E1: E2 and E3 are partials 2, 4; B2 and B3 (tempered fifths) partials
    // 3, 6, 12, 1.96 cents flat; G#3 (a tempered major third) partial 10, 13.7 cents sharp.
    std::vector<Partial> openE { { 2, 0.0, 1.0 },  { 3, -1.96, 1.0 },  { 4, 0.0, 1.0 },    { 6, -1.96, 1.0 },
                                 { 8, 0.0, 1.0 },  { 9, -3.91, 1.0 },  { 10, 13.69, 1.0 }, { 12, -1.96, 1.0 },
                                 { 16, 0.0, 1.0 }, { 15, 11.73, 1.0 }, { 20, 13.69, 1.0 } };
    struct Case
    {
        const char* name;
        std::vector<Partial> partials;
        double leastCents, mostCents;
    };
    const std::vector<Case> cases {
        { "harmonic", series ([] (int) { return 0.0; }), 0.0, 1.0e-9 },
        { "all 7 cents sharp (a settling pluck)", series ([] (int) { return 7.0; }), 0.0, 1.0e-9 },
        { "stiff, B 2e-4", series ([] (int n) { return stiffCents (n, 2.0e-4); }), 0.0, 0.05 },
        // Twice the stiffest string the fit allows: what is left over is the chord check's to see.
        { "stiffer than any string, B 1e-3", series ([] (int n) { return stiffCents (n, 1.0e-3); }), 3.0, 1.0e3 },
        // Partials flat of the series: no string's stiffness bends them down.
        { "flattening", series ([] (int n) { return -0.5 * n * n; }), 3.0, 1.0e3 },
        { "open E chord", openE, 3.0, 1.0e3 },
    };

    for (const auto& c : cases)
    {
        const auto residual = amp_dsp::pitch::stiffStringResidual (c.partials.data(), static_cast<int> (c.partials.size()));
        EXPECT_GE (residual, c.leastCents) << c.name;
        EXPECT_LE (residual, c.mostCents) << c.name;
    }
}

TEST (PitchStages, NoteHoldKeepsToAWaveringNotesOwnSwing)
{
    // Each case calls its readings one after the other (as estimates that called them), then asks
    // whether the next reading moves smoothly from the last.
    struct Case
    {
        const char* name;
        std::vector<double> readingsCents; // off 110 Hz
        double nextCents;
        bool smooth;
    };
    const std::vector<Case> cases {
        { "no reading yet", {}, 0.0, false },
        { "a small step from a steady note", { 0.0, 0.0, 0.0 }, 4.0, true },
        { "a larger step from a steady note", { 0.0, 0.0, 0.0 }, 6.0, false },
        { "within twice its swing", { 0.0, 8.0, 0.0, 8.0 }, 8.0 - 15.0, true },
        { "beyond twice its swing", { 0.0, 8.0, 0.0, 8.0 }, 8.0 - 17.0, false },
        // The swing's memory fades by a fifth per reading: three steady readings after a step of 8
        // cents, 0.8^3 of it, 4.1 cents, is left, and twice that is 8.2.
        { "a swing that faded", { 0.0, 8.0, 8.0, 8.0, 8.0 }, 8.0 + 9.0, false },
        { "never beyond the widest step", { 0.0, 30.0, 0.0, 30.0 }, 30.0 - 41.0, false },
        { "a jump out of the hold range forgets the swing", { 0.0, 8.0, 0.0, 60.0 }, 60.0 + 6.0, false },
    };

    for (const auto& c : cases)
    {
        NoteHold hold;
        hold.prepare (rate);
        for (const auto cents : c.readingsCents)
            hold.process ({ centsAbove (110.0, cents), false, true, centsAbove (110.0, cents) });
        EXPECT_EQ (hold.movesSmoothly (centsAbove (110.0, c.nextCents)), c.smooth) << c.name;
    }
}

TEST (PitchStages, NoteHoldCallsOnlyANoteNearTheLastOneCalled)
{
    NoteHold hold;
    hold.prepare (rate);
    const auto period = [] (double frequency) { return rate / frequency; };
    EXPECT_FALSE (hold.isNearCalledNote (period (110.0)));

    hold.process ({ 110.0, false, true, 110.0 });
    EXPECT_TRUE (hold.isNearCalledNote (period (centsAbove (110.0, 45.0))));
    EXPECT_FALSE (hold.isNearCalledNote (period (centsAbove (110.0, -55.0))));
    EXPECT_LT (NoteHold::clarityNeeded (true), NoteHold::clarityNeeded (false));

    // A small step stays called at once; a larger one only once the note has been steady for
    // 150 ms, and only if it moves smoothly.
    EXPECT_TRUE (hold.staysCalled (centsAbove (110.0, 4.0), 0, false));
    EXPECT_FALSE (hold.staysCalled (centsAbove (110.0, 10.0), static_cast<int> (0.2 * rate), false));
    EXPECT_FALSE (hold.staysCalled (centsAbove (110.0, 10.0), static_cast<int> (0.1 * rate), true));
    EXPECT_TRUE (hold.staysCalled (centsAbove (110.0, 10.0), static_cast<int> (0.2 * rate), true));

    // A reading too early to judge keeps the note called; one that calls nothing lets it go.
    hold.process ({ 0.0, true, false, 0.0 });
    EXPECT_TRUE (hold.isNearCalledNote (period (110.0)));
    hold.process ({ 220.0, false, false, 0.0 });
    EXPECT_FALSE (hold.isNearCalledNote (period (110.0)));

    hold.process ({ 110.0, false, true, 110.0 });
    hold.reset();
    EXPECT_FALSE (hold.isNearCalledNote (period (110.0)));
}

TEST (PitchStages, SampleHistoryGivesTheNewestSamplesInOrderAcrossItsWrap)
{
    amp_dsp::pitch::SampleHistory history;
    history.allocate (5);
    for (int i = 1; i <= 3; ++i)
        history.write (static_cast<float> (i));
    EXPECT_EQ (history.available(), 3);
    EXPECT_EQ (std::vector<float> (history.newest (5), history.newest (5) + 5), (std::vector<float> { 0, 0, 1, 2, 3 }));

    for (int i = 4; i <= 12; ++i)
        history.write (static_cast<float> (i));
    EXPECT_EQ (history.available(), 5);
    EXPECT_EQ (std::vector<float> (history.newest (5), history.newest (5) + 5), (std::vector<float> { 8, 9, 10, 11, 12 }));
    EXPECT_EQ (std::vector<float> (history.newest (2), history.newest (2) + 2), (std::vector<float> { 11, 12 }));

    history.clear();
    EXPECT_EQ (history.available(), 0);
    EXPECT_EQ (history.newest (1)[0], 0.0f);
}
