#include "tests/ui/EditorTestSupport.h"
#include "ui/EditorLayout.h"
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

float rowOf (float db)
{
    return meterHeight - (meterHeight - barTop) * (db + 60.0f) / 66.0f;
}

float gainOf (float db)
{
    return std::pow (10.0f, db / 20.0f);
}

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

    double now = 100.0;
    LevelMeter meter { [this] { return now; } };
};

void click (juce::Component& component)
{
    const auto centre = component.getLocalBounds().getCentre().toFloat();
    const auto time = juce::Time::getCurrentTime();
    component.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), centre, {}, 1.0f, 0.0f,
                                           0.0f, 0.0f, 0.0f, &component, &component, time, centre, time, 1, false));
}

TEST (LevelMeter, TheBarReachesTheLevelInItsZoneColour)
{
    struct Case
    {
        float db;
        juce::Colour below; // just under the bar's top
    };
    const Case cases[] = {
        { -20.0f, LevelMeter::lowColour },
        { -6.0f, LevelMeter::highColour },
        { 0.0f, LevelMeter::highColour },
        { 6.0f, LevelMeter::overColour },
    };

    for (const auto& c : cases)
    {
        MeterWithClock fixture;
        fixture.meter.showPeak (gainOf (c.db), false);
        const auto image = draw (fixture.meter);
        const auto top = rowOf (c.db);

        EXPECT_TRUE (isClose (image.getPixelAt (column, juce::roundToInt (top) + 2), c.below))
            << c.db << " dBFS: " << image.getPixelAt (column, juce::roundToInt (top) + 2).toDisplayString (true);
        EXPECT_TRUE (isClose (image.getPixelAt (column, meterHeight - 1), LevelMeter::lowColour)) << c.db << " dBFS";

        if (c.db < 6.0f)
        {
            EXPECT_TRUE (isClose (image.getPixelAt (column, juce::roundToInt (top) - 3), LevelMeter::trackColour, 12))
                << c.db << " dBFS: above the bar is the empty track";
        }
    }
}

TEST (LevelMeter, AtSixtyBelowFullScaleAndInSilenceTheBarIsEmpty)
{
    for (const auto peak : { gainOf (-60.0f), 0.0f })
    {
        MeterWithClock fixture;
        fixture.meter.showPeak (peak, false);
        const auto image = draw (fixture.meter);

        for (int row = barTop + 12; row < meterHeight; ++row)
            EXPECT_TRUE (isClose (image.getPixelAt (column, row), LevelMeter::trackColour, 4)) << "row " << row;
    }
}

TEST (LevelMeter, ThePeakLineHoldsForASecondAndAHalfWhileTheBarFalls)
{
    MeterWithClock fixture;
    const auto holdRow = juce::roundToInt (rowOf (0.0f)) - 1;

    fixture.meter.showPeak (1.0f, false);

    fixture.now += 1.0;
    fixture.meter.showPeak (0.0f, false);
    auto image = draw (fixture.meter);
    EXPECT_TRUE (isClose (image.getPixelAt (column, holdRow), LevelMeter::holdColour)) << "held after 1 s";
    EXPECT_TRUE (isClose (image.getPixelAt (column, juce::roundToInt (rowOf (-20.0f))), LevelMeter::trackColour, 12))
        << "the bar has fallen 24 dB";
    EXPECT_TRUE (isClose (image.getPixelAt (column, juce::roundToInt (rowOf (-28.0f))), LevelMeter::lowColour))
        << "down to -24 dBFS";

    fixture.now += 1.0;
    fixture.meter.showPeak (0.0f, false);
    image = draw (fixture.meter);
    EXPECT_FALSE (isClose (image.getPixelAt (column, holdRow), LevelMeter::holdColour, 60)) << "gone after 2 s";
}

TEST (LevelMeter, TheClipLampStaysLitUntilTheMeterIsClicked)
{
    MeterWithClock fixture;
    int cleared = 0;
    fixture.meter.onClipCleared = [&cleared] { ++cleared; };

    fixture.meter.showPeak (gainOf (1.0f), true);
    fixture.now += 5.0;
    fixture.meter.showPeak (0.0f, false);
    EXPECT_TRUE (isClose (draw (fixture.meter).getPixelAt (column, 4), LevelMeter::lampOnColour));

    click (fixture.meter);
    EXPECT_TRUE (isClose (draw (fixture.meter).getPixelAt (column, 4), LevelMeter::lampOffColour));
    EXPECT_EQ (cleared, 1);

    click (fixture.meter);
    EXPECT_EQ (cleared, 1) << "a dark lamp has nothing to clear";
}

// Records every area of the window asked to be repainted, in the window's coordinates.
struct RepaintRecorder : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        wholeWindow = true;
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.push_back (area);
        return true;
    }
    void releaseResources() override {}

    std::vector<juce::Rectangle<int>> areas;
    bool wholeWindow = false;
};

TEST (EditorReadings, AClipInTheProcessorLightsTheLampAndAClickClearsBoth)
{
    ProcessorWithEditor fixture;
    auto& editor = dynamic_cast<AmpEditorBase&> (*fixture.editor);
    auto& readings = fixture.processor->getReadings();
    auto& outputMeter = editor.utilityPanel().outputMeterComponent();

    readings.publish ({ .inputPeak = 0.25f, .outputPeak = gainOf (1.0f) });
    editor.timerCallback();
    EXPECT_TRUE (outputMeter.isClipLit());
    EXPECT_FALSE (editor.utilityPanel().inputMeterComponent().isClipLit());

    click (outputMeter);
    EXPECT_FALSE (outputMeter.isClipLit());
    editor.timerCallback();
    EXPECT_FALSE (outputMeter.isClipLit()) << "the processor's flag was cleared with the lamp";
    EXPECT_FALSE (readings.take().outputClipped);
}

TEST (EditorReadings, TheTimerRepaintsTheMetersAndTheSagBarOnly)
{
    for (const auto scale : { 100, 150 })
    {
        ProcessorWithEditor fixture;
        auto& editor = dynamic_cast<AmpEditorBase&> (*fixture.editor);
        editor.setUiScale (scale);
        editor.setVisible (true);
        auto* recorder = new RepaintRecorder();
        editor.setCachedComponentImage (recorder);

        // The first tick fills the status lines; from then on they repaint only when they change.
        editor.timerCallback();
        recorder->areas.clear();
        recorder->wholeWindow = false;

        fixture.processor->getReadings().publish ({ .inputPeak = 0.3f, .outputPeak = 0.9f, .sagDb = -2.0f });
        editor.timerCallback();

        const auto inWindow = [&] (juce::Rectangle<int> base)
        {
            return base.toFloat().transformedBy (juce::AffineTransform::scale (scale / 100.0f)).getSmallestIntegerContainer();
        };
        const auto utility = editor_layout::utilityPanel (editor_layout::baseWidth, 5);
        const juce::Rectangle<int> expected[] = { inWindow (editor_layout::levelMeterBeside (utility.front())),
                                                  inWindow (editor_layout::levelMeterBeside (utility.back())),
                                                  inWindow (editor_layout::sagMeterArea) };

        EXPECT_FALSE (recorder->wholeWindow);
        EXPECT_EQ (recorder->areas.size(), std::size (expected)) << scale << " %";

        for (const auto& area : recorder->areas)
            EXPECT_TRUE (std::any_of (std::begin (expected), std::end (expected),
                                      [&] (auto e) { return e.expanded (1).contains (area); }))
                << scale << " %: " << area.toString();

        for (const auto& e : expected)
            EXPECT_TRUE (std::any_of (recorder->areas.begin(), recorder->areas.end(),
                                      [&] (auto area) { return area.expanded (1).contains (e); }))
                << scale << " %: " << e.toString() << " was not repainted";
    }
}

} // namespace
