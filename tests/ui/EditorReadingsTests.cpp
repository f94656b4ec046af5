/*
 * Checks the path of live readings from the processor to the window. A test publishes readings as
 * the audio side would, calls the editor's timer callback by hand in place of a running timer, and
 * looks at what the window then shows or repaints. Readings must be published before the tick that
 * is to show them.
 */
#include "tests/ui/EditorTestSupport.h"
#include "ui/EditorLayout.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using namespace amp_ui;
using namespace gravlok_test;

// Records every area of the window asked to be repainted, in the window's coordinates.
struct RepaintRecorder : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        wholeWindow = true;
        return true;
    }
    // Returning true lets JUCE carry on with the repaint as usual, so recording does not change
    // what it observes.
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

    // The input peak, 0.25, is about -12 dBFS and must leave its own lamp dark.
    readings.publish ({ .inputPeak = 0.25f, .outputPeak = 1.122f }); // +1 dBFS
    editor.timerCallback();
    EXPECT_TRUE (outputMeter.isClipLit());
    EXPECT_FALSE (editor.utilityPanel().inputMeterComponent().isClipLit());

    // The click has to reach the processor's flag as well as the lamp, or the next tick would
    // light the lamp again.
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
        // JUCE drops repaints of an invisible component, so without this nothing would be
        // recorded.
        editor.setVisible (true);
        // The editor takes ownership of the recorder and deletes it, so the pointer is good only
        // while the editor lives.
        auto* recorder = new RepaintRecorder();
        editor.setCachedComponentImage (recorder);

        // The first tick fills the status lines; from then on they repaint only when they change.
        editor.timerCallback();
        recorder->areas.clear();
        recorder->wholeWindow = false;

        fixture.processor->getReadings().publish ({ .inputPeak = 0.3f, .outputPeak = 0.9f, .sagDb = -2.0f });
        editor.timerCallback();

        // At 150 % the input meter's { 176, 298, 14, 96 } becomes { 264, 447, 21, 144 }. Fractions
        // round outwards, and the checks below allow one pixel more.
        const auto inWindow = [&] (juce::Rectangle<int> base)
        { return base.toFloat().transformedBy (juce::AffineTransform::scale (scale / 100.0f)).getSmallestIntegerContainer(); };
        const auto utility = editor_layout::utilityPanel (editor_layout::baseWidth, 5);
        const juce::Rectangle<int> expected[] = { inWindow (editor_layout::levelMeterBeside (utility.front())),
                                                  inWindow (editor_layout::levelMeterBeside (utility.back())),
                                                  inWindow (editor_layout::sagMeterArea) };

        EXPECT_FALSE (recorder->wholeWindow);
        EXPECT_EQ (recorder->areas.size(), std::size (expected)) << scale << " %";

        // The check runs both ways: no recorded area may lie outside the expected ones, and each
        // expected one must be covered in full.
        for (const auto& area : recorder->areas)
            EXPECT_TRUE (
                std::any_of (std::begin (expected), std::end (expected), [&] (auto e) { return e.expanded (1).contains (area); }))
                << scale << " %: " << area.toString();

        for (const auto& e : expected)
            EXPECT_TRUE (std::any_of (recorder->areas.begin(), recorder->areas.end(),
                                      [&] (auto area) { return area.expanded (1).contains (e); }))
                << scale << " %: " << e.toString() << " was not repainted";
    }
}

TEST (EditorReadings, TheCpuReadingIsTheLoadOverTheLastHalfSecond)
{
    ProcessorWithEditor fixture;
    auto& editor = dynamic_cast<AmpEditorBase&> (*fixture.editor);
    auto& readings = fixture.processor->getReadings();

    // The readings of one 50 ms tick: the blocks of that time, busy for the given share of it.
    const auto tick = [&] (double load, int times)
    {
        for (int i = 0; i < times; ++i)
        {
            // A load of 0.02 makes 1 ms busy out of 50 ms of audio. Ten such ticks fill the half
            // second.
            readings.publish ({ .busySeconds = 0.05 * load, .audioSeconds = 0.05 });
            editor.timerCallback();
        }
    };

    EXPECT_NE (labelWithText (editor, "CPU 0 %"), nullptr);
    tick (0.02, 10);
    EXPECT_NE (labelWithText (editor, "CPU 2 %"), nullptr);
    // Five old ticks remain in the window: (5 * 2 + 5 * 10) / 10 = 6 %.
    tick (0.10, 5);
    EXPECT_NE (labelWithText (editor, "CPU 6 %"), nullptr) << "half the window at 2 %, half at 10 %";
    tick (0.10, 5);
    EXPECT_NE (labelWithText (editor, "CPU 10 %"), nullptr);
    tick (0.0, 10);
    EXPECT_NE (labelWithText (editor, "CPU 0 %"), nullptr) << "no audio, no load";
}

} // namespace
