/*
 * Draws a level meter into an image and compares single pixels of its middle column with the
 * palette, which checks the bar, its colour zones, the held peak line and the clip lamp. rowOf
 * turns a level into the row where the bar should end, and gainOf turns it into the linear peak
 * the meter is fed. Time comes from a number the test moves by hand, so holding and falling are
 * checked without waiting; after each move showPeak is called again before drawing.
 */
#include "tests/ui/EditorTestSupport.h"
#include "ui/AmpTheme.h"
#include "ui/LevelMeter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace amp_ui;
using namespace gravlok_test;

// A meter as the window places it: 14 x 96, the lamp in the top 8 rows, the bar from row 12 to
// the bottom, so 84 rows span -60 to +6 dBFS.
constexpr int meterWidth = 14;
constexpr int meterHeight = 96;
constexpr int barTop = 12;
constexpr int column = meterWidth / 2;

// Rows count downwards, so louder levels give smaller numbers: -60 dBFS gives 96, 0 dBFS about
// 19.6 and +6 dBFS 12. The result is fractional, and callers choose how to round it.
float rowOf (float db)
{
    return meterHeight - (meterHeight - barTop) * (db + 60.0f) / 66.0f;
}

// Amplitude ratio, not power: -20 dB gives 0.1 and 0 dB gives 1.
float gainOf (float db)
{
    return std::pow (10.0f, db / 20.0f);
}

// Each colour channel may differ by the tolerance on its own; alpha is not compared.
bool isClose (juce::Colour actual, juce::Colour expected, int tolerance = 8)
{
    return std::abs (actual.getRed() - expected.getRed()) <= tolerance
           && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
           && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance;
}

juce::Image draw (LevelMeter& meter)
{
    return meter.createComponentSnapshot (meter.getLocalBounds(), true, 1.0f);
}

struct MeterWithClock
{
    MeterWithClock() { meter.setSize (meterWidth, meterHeight); }

    // Declared before the meter, so it is already set when the meter is constructed with a clock
    // that reads it. The clock holds a pointer to this object and sees every later change.
    double now = 100.0;
    LevelMeter meter { [this] { return now; } };
};

TEST (LevelMeter, TheBarReachesTheLevelInItsZoneColour)
{
    struct Case
    {
        float db;
        juce::Colour below; // just under the bar's top
    };
    const Case cases[] = {
        { -20.0f, amp_ui::palette::meterLow },
        { -6.0f, amp_ui::palette::meterHigh },
        { 0.0f, amp_ui::palette::meterHigh },
        { 6.0f, amp_ui::palette::meterOver },
    };

    for (const auto& c : cases)
    {
        MeterWithClock fixture;
        fixture.meter.showPeak (gainOf (c.db), false);
        const auto image = draw (fixture.meter);
        const auto top = rowOf (c.db);

        // Two rows below the top and three above keep clear of the edge and the peak line: for 0
        // dBFS the top rounds to row 20, and rows 22 and 17 are looked at.
        EXPECT_TRUE (isClose (image.getPixelAt (column, juce::roundToInt (top) + 2), c.below))
            << c.db << " dBFS: " << image.getPixelAt (column, juce::roundToInt (top) + 2).toDisplayString (true);
        EXPECT_TRUE (isClose (image.getPixelAt (column, meterHeight - 1), amp_ui::palette::meterLow)) << c.db << " dBFS";

        // At +6 dBFS the bar fills its track, and three rows higher would be row 9, outside the
        // bar's area.
        if (c.db < 6.0f)
        {
            EXPECT_TRUE (isClose (image.getPixelAt (column, juce::roundToInt (top) - 3), amp_ui::palette::emptyTrack, 12))
                << c.db << " dBFS: above the bar is the empty track";
        }
    }
}

// Green up to -18 dBFS, amber above: a full-scale bar, looked at on the two pixel rows either
// side of the boundary (each spans about 0.8 dB) and one further out.
TEST (LevelMeter, TheAmberZoneStartsAtMinusEighteenDecibels)
{
    MeterWithClock fixture;
    fixture.meter.showPeak (gainOf (0.0f), false);
    const auto image = draw (fixture.meter);

    const struct
    {
        float db;
        juce::Colour expected;
    } rows[] = {
        { -19.5f, amp_ui::palette::meterLow },
        { -18.5f, amp_ui::palette::meterLow },
        { -17.5f, amp_ui::palette::meterHigh },
        { -16.5f, amp_ui::palette::meterHigh },
    };

    // The boundary lies at about row 42.5, so row 42 holds both colours and is left out. The four
    // levels land on rows 44 and 43 below it, and 41 and 40 above it.
    for (const auto& row : rows)
    {
        // The whole row lies on the level's side of the boundary.
        const auto y =
            row.db < -18.0f ? static_cast<int> (std::floor (rowOf (row.db))) : static_cast<int> (std::ceil (rowOf (row.db))) - 1;
        EXPECT_TRUE (isClose (image.getPixelAt (column, y), row.expected))
            << row.db << " dBFS: " << image.getPixelAt (column, y).toDisplayString (true);
    }
}

TEST (LevelMeter, AtSixtyBelowFullScaleAndInSilenceTheBarIsEmpty)
{
    // A peak at the very bottom of the scale and a peak of zero, which has no finite decibel
    // value, must both leave the track empty.
    for (const auto peak : { gainOf (-60.0f), 0.0f })
    {
        MeterWithClock fixture;
        fixture.meter.showPeak (peak, false);
        const auto image = draw (fixture.meter);

        for (int row = barTop + 12; row < meterHeight; ++row)
            EXPECT_TRUE (isClose (image.getPixelAt (column, row), amp_ui::palette::emptyTrack, 4)) << "row " << row;
    }
}

TEST (LevelMeter, ThePeakLineHoldsForASecondAndAHalfWhileTheBarFalls)
{
    MeterWithClock fixture;
    // Row 19, just above the rounded top of a 0 dBFS bar.
    const auto holdRow = juce::roundToInt (rowOf (0.0f)) - 1;

    fixture.meter.showPeak (1.0f, false);

    fixture.now += 1.0;
    fixture.meter.showPeak (0.0f, false);
    auto image = draw (fixture.meter);
    EXPECT_TRUE (isClose (image.getPixelAt (column, holdRow), amp_ui::palette::meterHold)) << "held after 1 s";
    // After one second the bar ends near row 50, so row 45 at -20 dBFS is empty while row 55 at
    // -28 dBFS is still lit.
    EXPECT_TRUE (isClose (image.getPixelAt (column, juce::roundToInt (rowOf (-20.0f))), amp_ui::palette::emptyTrack, 12))
        << "the bar has fallen 24 dB";
    EXPECT_TRUE (isClose (image.getPixelAt (column, juce::roundToInt (rowOf (-28.0f))), amp_ui::palette::meterLow))
        << "down to -24 dBFS";

    fixture.now += 1.0;
    fixture.meter.showPeak (0.0f, false);
    image = draw (fixture.meter);
    // The wide tolerance makes this check stricter, as even a colour roughly like the peak line's
    // fails it.
    EXPECT_FALSE (isClose (image.getPixelAt (column, holdRow), amp_ui::palette::meterHold, 60)) << "gone after 2 s";
}

TEST (LevelMeter, TheClipLampStaysLitUntilTheMeterIsClicked)
{
    MeterWithClock fixture;
    int cleared = 0;
    fixture.meter.onClipCleared = [&cleared] { ++cleared; };

    fixture.meter.showPeak (gainOf (1.0f), true);
    fixture.now += 5.0;
    // Neither the five seconds nor a peak reported without clipping may put the lamp out; only the
    // click does.
    fixture.meter.showPeak (0.0f, false);
    EXPECT_TRUE (isClose (draw (fixture.meter).getPixelAt (column, 4), amp_ui::palette::clipLampOn));

    click (fixture.meter);
    EXPECT_TRUE (isClose (draw (fixture.meter).getPixelAt (column, 4), amp_ui::palette::clipLampOff));
    EXPECT_EQ (cleared, 1);

    click (fixture.meter);
    EXPECT_EQ (cleared, 1) << "a dark lamp has nothing to clear";
}

} // namespace
