/*
 * Pins the pixel geometry of the amp window, then checks that a real window follows it. The first
 * tests call the editor_layout functions with a window width and control counts and compare the
 * rectangles with worked numbers, without building a component. Later ones build a processor with
 * its editor, find components by text or place, and compare their bounds with what the same
 * functions return. The last ones cover parameter binding, the status lines and the tagline. Each
 * test builds its own objects.
 */
#include "tests/ui/EditorTestSupport.h"
#include "ui/EditorLayout.h"
#include "ui/KorvaxPanel.h"

#include <gtest/gtest.h>

namespace
{
using namespace amp_ui;
using namespace gravlok_test;
using Rect = juce::Rectangle<int>;

// The literal rectangles below are worked out for this width: 28 pixels of margin on either side
// leave 940 - 56 = 884 for the columns.
constexpr int windowWidth = 940;

// Integer division drops the rest: 884 / 7 = 126, and the 2 pixels left over stay at the right
// end.
TEST (EditorLayout, TheModelsSevenControlsFillSevenColumnsOf126Pixels)
{
    const auto panel = editor_layout::ampPanel (windowWidth, 0, 6, 1);
    EXPECT_EQ (panel.columnWidth, 126);

    ASSERT_EQ (panel.knobs.size(), 6u);
    for (int c = 0; c < 6; ++c)
    {
        // Column c starts at 28 + 126 * c and a knob is inset by 6 on either side, hence x = 34 +
        // 126 * c and width 126 - 12 = 114. The control starts where the caption ends, 98 + 22 =
        // 120.
        EXPECT_EQ (panel.knobs[(size_t) c].caption, Rect (34 + 126 * c, 98, 114, 22)) << "column " << c;
        EXPECT_EQ (panel.knobs[(size_t) c].control, Rect (34 + 126 * c, 120, 114, 134)) << "column " << c;
    }

    ASSERT_EQ (panel.toggles.size(), 1u);
    // The toggle takes column 6, after the knobs: 28 + 756 = 784, inset by 8 to 792, and 126 - 16
    // = 110 wide.
    EXPECT_EQ (panel.toggles[0], Rect (792, 159, 110, 34));
}

// ampPanel takes only a count per kind, so the order in which a model mixes its controls is
// unknown to it; the caller hands out each kind's rectangles in turn.
TEST (EditorLayout, ColumnsGoByKindChoicesThenKnobsThenToggles)
{
    // (choice P, knob Q, toggle R, knob S): P in column 0, Q in 1, S in 2, R in 3; colW = 221.
    const auto panel = editor_layout::ampPanel (windowWidth, 1, 2, 1);
    EXPECT_EQ (panel.columnWidth, 221);

    ASSERT_EQ (panel.choices.size(), 1u);
    EXPECT_EQ (panel.choices[0].caption, Rect (36, 100, 205, 24));
    // The box is narrower than its column and centred in it: (221 - 126) / 2 = 47, and 28 + 47 =
    // 75.
    EXPECT_EQ (panel.choices[0].control, Rect (75, 173, 126, 30));
    ASSERT_EQ (panel.knobs.size(), 2u);
    EXPECT_EQ (panel.knobs[0].caption, Rect (255, 98, 209, 22));
    EXPECT_EQ (panel.knobs[1].caption, Rect (476, 98, 209, 22));
    ASSERT_EQ (panel.toggles.size(), 1u);
    // Column 3 starts at 28 + 663 = 691. A wide column does not stretch the toggle: it is 116
    // here, not 221 - 16 = 205, and centred, so 691 + (221 - 116) / 2 = 743.
    EXPECT_EQ (panel.toggles[0], Rect (743, 159, 116, 34));
}

// A count of zero must not become a division by zero: the width is shared out as if there were one
// control, 940 - 56 = 884.
TEST (EditorLayout, AnEmptyControlListGivesOneFullWidthColumnAndNoControls)
{
    const auto panel = editor_layout::ampPanel (windowWidth, 0, 0, 0);
    EXPECT_EQ (panel.columnWidth, windowWidth - 56);
    EXPECT_TRUE (panel.choices.empty());
    EXPECT_TRUE (panel.knobs.empty());
    EXPECT_TRUE (panel.toggles.empty());
}

// A window of 60 leaves 4 pixels for three columns, so 4 / 3 = 1 each. The insets of 12 and 16
// would take that below zero, so the widths must stop at 0.
TEST (EditorLayout, NarrowColumnsNeverGiveNegativeSizes)
{
    const auto panel = editor_layout::ampPanel (60, 1, 1, 1);
    EXPECT_EQ (panel.columnWidth, 1);
    EXPECT_EQ (panel.choices[0].caption.getWidth(), 0);
    EXPECT_EQ (panel.choices[0].control.getWidth(), 0);
    EXPECT_EQ (panel.knobs[0].control.getWidth(), 0);
    EXPECT_EQ (panel.toggles[0].getWidth(), 0);
}

// 884 / 5 = 176 with the rest dropped; the inset of 6 gives x = 34 and width 176 - 12 = 164.
TEST (EditorLayout, FiveUtilityKnobsAre164PixelsWideEvery176Pixels)
{
    const auto knobs = editor_layout::utilityPanel (windowWidth, 5);
    ASSERT_EQ (knobs.size(), 5u);

    const int xs[] = { 34, 210, 386, 562, 738 };
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        EXPECT_EQ (knobs[i].caption, Rect (xs[i], 296, 164, 18));
        EXPECT_EQ (knobs[i].control, Rect (xs[i], 314, 164, 80));
    }
}

// The sides mirror each other about the window's middle: box A starts 30 from the left edge, and
// box B ends at 720 + 190 = 910, 30 from the right. Previous stays left of next on both sides.
TEST (EditorLayout, CabinetPanelCentresOnMid440)
{
    const auto panel = editor_layout::cabinetPanel (windowWidth);

    const std::pair<Rect, Rect> cases[] = {
        { panel.irAStockBox, { 30, 446, 190, 26 } },         { panel.loadIrAButton, { 30, 478, 138, 26 } },
        { panel.previousIrAButton, { 170, 478, 24, 26 } },   { panel.nextIrAButton, { 196, 478, 24, 26 } },
        { panel.matchLevelAButton, { 224, 446, 100, 26 } },  { panel.previousIrBButton, { 720, 478, 24, 26 } },
        { panel.nextIrBButton, { 746, 478, 24, 26 } },       { panel.matchLevelBButton, { 616, 446, 100, 26 } },
        { panel.irAStatusLabel, { 30, 506, 305, 26 } },      { panel.irBlendLabel, { 330, 444, 280, 16 } },
        { panel.irBlendSlider, { 330, 460, 280, 38 } },      { panel.cabBypassButton, { 340, 502, 122, 26 } },
        { panel.phaseInvertBButton, { 478, 502, 122, 26 } }, { panel.irBStockBox, { 720, 446, 190, 26 } },
        { panel.loadIrBButton, { 772, 478, 138, 26 } },      { panel.irBStatusLabel, { 605, 506, 305, 26 } },
    };

    // Every control clear of every other.
    for (size_t i = 0; i < std::size (cases); ++i)
        for (size_t j = i + 1; j < std::size (cases); ++j)
        {
            // Status lines are recognised by their rectangles, since the list carries no names.
            // They are left out here and get their own check below.
            const auto isStatusLine = [&] (const Rect& r) { return r == panel.irAStatusLabel || r == panel.irBStatusLabel; };

            if (! isStatusLine (cases[i].first) && ! isStatusLine (cases[j].first))
                EXPECT_FALSE (cases[i].first.intersects (cases[j].first))
                    << cases[i].first.toString() << " and " << cases[j].first.toString();
        }

    for (const auto& [actual, expected] : cases)
        EXPECT_EQ (actual, expected);

    // The wide status lines stay on the plate and clear of every other control.
    for (const auto status : { panel.irAStatusLabel, panel.irBStatusLabel })
    {
        EXPECT_TRUE (editor_layout::cabinetPanelArea (windowWidth).contains (status));

        for (const auto& [other, expected] : cases)
        {
            const auto isStatusLine = other == panel.irAStatusLabel || other == panel.irBStatusLabel;
            // The list contains the status line itself, and a rectangle intersects itself, so
            // status lines are let through first. Line A ends at 30 + 305 = 335, just 5 pixels
            // before CAB BYPASS at 340.
            EXPECT_TRUE (isStatusLine || ! status.intersects (other)) << status.toString() << " and " << other.toString();
        }
    }
}

TEST (EditorLayout, TheFourBandsTileTheWindowEachAroundItsPlate)
{
    // The header has no plate: its bar is the band; its controls lie within it.
    const std::pair<Rect, Rect> bandsAndPlates[] = {
        { editor_layout::headerBand (windowWidth),
          editor_layout::oversamplingLabel.getUnion (editor_layout::oversamplingModeBox).getUnion (editor_layout::scaleButton) },
        { editor_layout::ampBand (windowWidth), editor_layout::ampPanelArea (windowWidth) },
        { editor_layout::utilityBand (windowWidth), editor_layout::utilityPanelArea (windowWidth) },
        { editor_layout::cabinetBand (windowWidth), editor_layout::cabinetPanelArea (windowWidth) },
    };

    // Holds the bottom of the band before, so a gap or an overlap fails at the lower band. The
    // pairs must therefore stay in order from top to bottom.
    int top = 0;
    for (const auto& [band, plate] : bandsAndPlates)
    {
        EXPECT_EQ (band.getY(), top);
        EXPECT_EQ (band.getWidth(), windowWidth);
        // The added pixel keeps a plate from touching the edge of its band.
        EXPECT_TRUE (band.contains (plate.expanded (1))) << band.toString() << " around " << plate.toString();
        top = band.getBottom();
    }

    EXPECT_EQ (top, editor_layout::baseHeight);
}

TEST (EditorLayout, TheHeadersItemsLieInItsBandClearOfEachOther)
{
    namespace layout = editor_layout;
    const std::pair<const char*, Rect> items[] = {
        { "lamp glow", layout::lampGlow.toNearestInt() },
        { "title", layout::title.toNearestInt() },
        { "tagline", layout::tagline.toNearestInt() },
        { "preset bar", layout::presetBar },
        { "tuner button", layout::tunerButton },
        { "sag caption", layout::sagCaption.toNearestInt() },
        { "sag track", layout::sagTrack.toNearestInt() },
        { "CPU reading", layout::cpuReading },
        { "scale button", layout::scaleButton },
        { "oversampling label", layout::oversamplingLabel },
        { "oversampling factor", layout::oversamplingFactorBox },
        { "oversampling mode", layout::oversamplingModeBox },
        { "bypass button", layout::bypassButton },
    };

    EXPECT_EQ (layout::tagline.toNearestInt(), Rect (52, 36, 440, 18));

    for (size_t i = 0; i < std::size (items); ++i)
    {
        const auto& [name, area] = items[i];
        EXPECT_TRUE (layout::headerBand (windowWidth).contains (area)) << name;

        // Starting at i + 1 compares each pair once, 13 * 12 / 2 = 78 in all, and never an item
        // with itself, which would count as an overlap.
        for (size_t j = i + 1; j < std::size (items); ++j)
            EXPECT_FALSE (area.intersects (items[j].second))
                << name << " " << area.toString() << " and " << items[j].first << " " << items[j].second.toString();
    }

    // The sag reading's repaint covers the whole track.
    EXPECT_TRUE (layout::sagMeterArea.contains (layout::sagTrack.toNearestInt()));
}

// A meter lies inside its knob's rectangle: the first runs from 34 to 198, the meter from 176 to
// 190. The offset of 142 holds in the last column too, 738 + 142 = 880, and both meters end level
// with the knobs at 394.
TEST (EditorLayout, TheMetersStandInTheEmptyRightOfTheInputAndOutputColumns)
{
    const auto utility = editor_layout::utilityPanel (windowWidth, 5);
    const std::pair<Rect, Rect> cases[] = {
        { editor_layout::levelMeterBeside (utility.front()), { 176, 298, 14, 96 } },
        { editor_layout::levelMeterBeside (utility.back()), { 880, 298, 14, 96 } },
    };

    for (const auto& [actual, expected] : cases)
    {
        EXPECT_EQ (actual, expected);
        EXPECT_TRUE (editor_layout::utilityPanelArea (windowWidth).contains (actual));
    }

    ProcessorWithEditor fixture;
    auto& editor = dynamic_cast<AmpEditorBase&> (*fixture.editor);
    EXPECT_EQ (boundsInWindow (editor, editor.utilityPanel().inputMeterComponent()), cases[0].second);
    EXPECT_EQ (boundsInWindow (editor, editor.utilityPanel().outputMeterComponent()), cases[1].second);
}

// The bar is proportional, 130 pixels for 4.5 dB, so -2.25 dB gives 130 * 2.25 / 4.5 = 65. Sag is
// negative: zero and positive readings leave the bar empty, and beyond -4.5 dB it stays full.
TEST (EditorLayout, SagBarFillsWithSupplySagUpToFourAndAHalfDecibels)
{
    const std::pair<float, float> cases[] = {
        { 3.0f, 0.0f }, { 0.0f, 0.0f }, { -2.25f, 65.0f }, { -4.5f, 130.0f }, { -9.0f, 130.0f }
    };

    for (const auto& [sagDb, width] : cases)
        EXPECT_FLOAT_EQ (editor_layout::sagBarWidth (sagDb), width) << sagDb << " dB";
}

TEST (EditorLayout, TheModelsWindowPlacesEveryControlWhereTheLayoutSays)
{
    ProcessorWithEditor fixture;
    auto& editor = *fixture.editor;
    ASSERT_EQ (editor.getWidth(), 940);
    ASSERT_EQ (editor.getHeight(), 560);
    EXPECT_FALSE (editor.isResizable());

    const auto panel = editor_layout::ampPanel (windowWidth, 0, 6, 1);
    const auto utility = editor_layout::utilityPanel (windowWidth, 5);
    // The knobs come panel by panel in the order they were added, the amp's six before the utility
    // row's five. The count is asserted because the indexing below relies on that order; one more
    // rotary slider could shift it.
    const auto knobs = rotarySliders (editor);
    ASSERT_EQ (knobs.size(), 11u);

    const char* const modelCaptions[] = { "GAIN", "BASS", "MIDDLE", "TREBLE", "HF DRIVE", "MASTER" };
    for (size_t i = 0; i < 6; ++i)
    {
        auto* caption = labelWithText (editor, modelCaptions[i]);
        ASSERT_NE (caption, nullptr) << modelCaptions[i];
        EXPECT_EQ (boundsInWindow (editor, *caption), panel.knobs[i].caption);
        EXPECT_EQ (boundsInWindow (editor, *knobs[i]), panel.knobs[i].control);
    }

    const char* const utilityCaptions[] = { "INPUT", "GATE", "POST HPF", "POST LPF", "OUTPUT" };
    for (size_t i = 0; i < 5; ++i)
    {
        auto* caption = labelWithText (editor, utilityCaptions[i]);
        ASSERT_NE (caption, nullptr) << utilityCaptions[i];
        EXPECT_EQ (boundsInWindow (editor, *caption), utility[i].caption);
        EXPECT_EQ (boundsInWindow (editor, *knobs[6 + i]), utility[i].control);
    }

    auto* bypass = buttonWithText (editor, "MV BYPASS");
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (boundsInWindow (editor, *bypass), Rect (792, 159, 110, 34));
    EXPECT_TRUE (bypass->getClickingTogglesState());

    const auto cabinet = editor_layout::cabinetPanel (windowWidth);
    EXPECT_EQ (boundsInWindow (editor, *buttonWithText (editor, "CAB BYPASS")), cabinet.cabBypassButton);
    EXPECT_EQ (boundsInWindow (editor, *buttonWithText (editor, "PHASE INV B")), cabinet.phaseInvertBButton);
    EXPECT_EQ (boundsInWindow (editor, *buttonWithText (editor, "Load IR A WAV...")), cabinet.loadIrAButton);
    EXPECT_EQ (boundsInWindow (editor, *buttonWithText (editor, "Load IR B WAV...")), cabinet.loadIrBButton);
    EXPECT_EQ (boundsInWindow (editor, *labelWithText (editor, "IR BLEND (A <-> B)")), cabinet.irBlendLabel);
}

// A spec's two flags pick the kind: the first makes a toggle, the second a choice, neither a knob.
// With both set the toggle wins, as BOTH shows. An id the processor does not know still gets its
// control and its column.
TEST (EditorControls, MixedSpecsAreBuiltByKindAndBoundToTheirParameters)
{
    KorvaxAmpProcessor processor;
    const std::vector<AmpKnobSpec> knobSpecs = {
        { "os_factor", "P", false, true }, { "kx_gain", "Q", false, false },     { "kx_master_bypass", "R", true, false },
        { "kx_bass", "S", false, false },  { "cab_bypass", "BOTH", true, true }, { "no_such_parameter", "MISSING", false, true },
    };
    AmpEditorBase editor (processor, "T", "t", korvax_panel::theme(), knobSpecs);

    // Two choices, two knobs, two toggles: colW = 884 / 6 = 147.
    const auto panel = editor_layout::ampPanel (windowWidth, 2, 2, 2);
    // Each kind is filled in list order: P and MISSING take columns 0 and 1, Q and S 2 and 3, R
    // and BOTH 4 and 5.
    EXPECT_EQ (boundsInWindow (editor, *labelWithText (editor, "P")), panel.choices[0].caption);
    EXPECT_EQ (boundsInWindow (editor, *labelWithText (editor, "MISSING")), panel.choices[1].caption);
    EXPECT_EQ (boundsInWindow (editor, *labelWithText (editor, "Q")), panel.knobs[0].caption);
    EXPECT_EQ (boundsInWindow (editor, *labelWithText (editor, "S")), panel.knobs[1].caption);
    EXPECT_EQ (boundsInWindow (editor, *buttonWithText (editor, "R")), panel.toggles[0]);
    EXPECT_EQ (boundsInWindow (editor, *buttonWithText (editor, "BOTH")), panel.toggles[1]);

    // The fixed boxes (oversampling, stock cabinets) come with the two model choices.
    juce::ComboBox* choiceBox = nullptr;
    juce::ComboBox* missingBox = nullptr;
    // The boxes are told apart by where they lie, as they carry no caption of their own to search
    // for.
    for (auto* box : childrenOfType<juce::ComboBox> (editor))
    {
        if (boundsInWindow (editor, *box) == panel.choices[0].control)
            choiceBox = box;
        if (boundsInWindow (editor, *box) == panel.choices[1].control)
            missingBox = box;
    }

    ASSERT_NE (choiceBox, nullptr);
    ASSERT_EQ (choiceBox->getNumItems(), 3);
    EXPECT_EQ (choiceBox->getItemText (2), "8x");
    // Item ids count from 1 and indices from 0, so id 2 is the middle of the three items while
    // index 2 is the last.
    EXPECT_EQ (choiceBox->getSelectedId(), 2) << "os_factor defaults to 4x";
    ASSERT_NE (missingBox, nullptr);
    EXPECT_EQ (missingBox->getNumItems(), 0);

    // The synchronous notification reaches the listeners before the call returns, so the parameter
    // can be read on the next line without running the message loop.
    buttonWithText (editor, "R")->setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (processor.apvts.getRawParameterValue ("kx_master_bypass")->load(), 1.0f);
    buttonWithText (editor, "BOTH")->setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (processor.apvts.getRawParameterValue ("cab_bypass")->load(), 1.0f);
    rotarySliders (editor)[0]->setValue (9.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("kx_gain")->load(), 9.0f);
}

TEST (EditorControls, StatusLinesShowEachSlotsNameAndRateAfterATimerTick)
{
    ProcessorWithEditor fixture;
    auto& editor = dynamic_cast<juce::Timer&> (*fixture.editor);
    // Called directly, so the test waits for no real timer and the labels are filled on return.
    editor.timerCallback();

    EXPECT_NE (labelWithText (*fixture.editor, "IR A: 4x12 Closed Heavy (48000 Hz)"), nullptr);
    auto* statusB = labelWithText (*fixture.editor, "IR B: 1x12 Open Alnico (48000 Hz)");
    ASSERT_NE (statusB, nullptr);
    EXPECT_EQ (statusB->getJustificationType(), juce::Justification (juce::Justification::centredRight));
}

TEST (KorvaxPanel, TheTaglineUsesBulletSeparators)
{
    EXPECT_EQ (korvax_panel::title(), "GRAVLOK");
    const auto tagline = korvax_panel::tagline();
    // sizeInBytes counts the closing zero, hence the - 1. The bullet U+2022 is one character but
    // three bytes in UTF-8, so each adds 2 bytes beyond the length, 6 for three. A bullet decoded
    // as three characters would break the sum.
    EXPECT_EQ (tagline.toUTF8().sizeInBytes() - 1, tagline.length() + 3u * 2u) << "three 3-byte bullets";
    EXPECT_TRUE (tagline.startsWith ("EL34 Stoner Roar  " + juce::String::charToString (0x2022) + "  3x Cascading"));
    EXPECT_TRUE (tagline.endsWith ("Interactive HF Drive"));
}

} // namespace
