/*
 * Computes the rectangles of the editor's bands, plates and controls from the window's width;
 * vertical positions are fixed numbers. Bands share their edges through common constants, so they
 * leave no gap. The amp and utility rows divide the width into equal columns, while the cabinet
 * row is measured from the left edge, the middle and the right edge.
 */
#include "ui/EditorLayout.h"

#include <algorithm>

namespace amp_ui::editor_layout
{

namespace
{
// Taken off the width before it is divided into columns: 940 leaves 884.
constexpr int panelMargin = 56;
constexpr float fullScaleSagDb = 4.5f;

// The bands meet half-way between the plates.
constexpr int headerBottom = 64;
// The amp plate ends at 76 + 198 = 274 and the utility plate starts at 286, hence 280. Moving a
// plate means moving this edge too.
constexpr int ampBandBottom = 280;
constexpr int utilityBandBottom = 410;

constexpr int meterWidth = 14;
constexpr int meterInsetFromColumnRight = 22;
constexpr int meterTop = 298;
constexpr int meterHeight = 96;
} // namespace

juce::Rectangle<int> headerBand (int width)
{
    return { 0, 0, width, headerBottom };
}

juce::Rectangle<int> ampBand (int width)
{
    return { 0, headerBottom, width, ampBandBottom - headerBottom };
}

juce::Rectangle<int> utilityBand (int width)
{
    return { 0, ampBandBottom, width, utilityBandBottom - ampBandBottom };
}

juce::Rectangle<int> cabinetBand (int width)
{
    return { 0, utilityBandBottom, width, baseHeight - utilityBandBottom };
}

juce::Rectangle<int> ampPanelArea (int width)
{
    return { 16, 76, width - 32, 198 };
}

juce::Rectangle<int> utilityPanelArea (int width)
{
    return { 16, 286, width - 32, 118 };
}

juce::Rectangle<int> cabinetPanelArea (int width)
{
    return { 16, 416, width - 32, 130 };
}

AmpPanel ampPanel (int width, int numChoices, int numKnobs, int numToggles)
{
    AmpPanel panel;
    const auto numColumns = numChoices + numKnobs + numToggles;
    // With 5 columns at width 940 each is 176 wide, and the 4 pixels left over stay at the right.
    // The lower bound of 1 avoids dividing by zero when there are no controls.
    const auto colW = (width - panelMargin) / std::max (numColumns, 1);
    panel.columnWidth = colW;

    // Runs on through all three loops, so each kind starts where the one before ended.
    int column = 0;

    for (int i = 0; i < numChoices; ++i, ++column)
    {
        const auto cw = std::max (colW - 16, 0);
        const auto bw = std::min (cw, 126);
        const auto x = column * colW + 36;
        // The caption takes the full width and the box is centred below it: with 160 available and
        // a box of 126, it moves in by 17.
        panel.choices.push_back ({ { x, 100, cw, 24 }, { x + (cw - bw) / 2, 173, bw, 30 } });
    }

    for (int i = 0; i < numKnobs; ++i, ++column)
    {
        const auto kw = std::max (colW - 12, 0);
        const auto x = column * colW + 34;
        panel.knobs.push_back ({ { x, 98, kw, 22 }, { x, 120, kw, 134 } });
    }

    for (int i = 0; i < numToggles; ++i, ++column)
    {
        const auto tw = std::max (colW - 16, 0);
        const auto bw = std::min (tw, 116);
        panel.toggles.push_back ({ column * colW + 36 + (tw - bw) / 2, 159, bw, 34 });
    }

    return panel;
}

std::vector<LabelledControl> utilityPanel (int width, int numKnobs)
{
    const auto uW = (width - panelMargin) / std::max (numKnobs, 1);
    // Kept from going negative when many knobs share a narrow window.
    const auto uw = std::max (uW - 12, 0);

    std::vector<LabelledControl> knobs;

    for (int i = 0; i < numKnobs; ++i)
        knobs.push_back ({ { i * uW + 34, 296, uw, 18 }, { i * uW + 34, 314, uw, 80 } });

    return knobs;
}

CabinetPanel cabinetPanel (int width)
{
    // Centres the blend slider: at width 940 mid is 440, so the slider runs from 330 to 610 around
    // 470. Slot A's status line ends at 335, before the bypass button at 340, and slot B's starts
    // at 605, after the polarity button's end at 600. Below a width of 930 they would overlap.
    const auto mid = (width - 60) / 2;
    // Each status line spans its side of the plate up to the bypass buttons, two lines high, so
    // that a notice of the name and what became of the file reads whole at 100 %.
    constexpr int statusWidth = 305;

    CabinetPanel panel;
    panel.irAStockBox = { 30, 446, 190, 26 };
    panel.loadIrAButton = { 30, 478, 138, 26 };
    panel.previousIrAButton = { 170, 478, 24, 26 };
    panel.nextIrAButton = { 196, 478, 24, 26 };
    panel.matchLevelAButton = { 224, 446, 100, 26 };
    panel.irAStatusLabel = { 30, 506, statusWidth, 26 };
    panel.irBlendLabel = { mid - 110, 444, 280, 16 };
    panel.irBlendSlider = { mid - 110, 460, 280, 38 };
    panel.cabBypassButton = { mid - 100, 502, 122, 26 };
    panel.phaseInvertBButton = { mid + 38, 502, 122, 26 };
    panel.irBStockBox = { width - 220, 446, 190, 26 };
    panel.loadIrBButton = { width - 168, 478, 138, 26 };
    panel.previousIrBButton = { width - 220, 478, 24, 26 };
    panel.nextIrBButton = { width - 194, 478, 24, 26 };
    panel.matchLevelBButton = { width - 324, 446, 100, 26 };
    panel.irBStatusLabel = { width - 30 - statusWidth, 506, statusWidth, 26 };
    return panel;
}

juce::Rectangle<int> levelMeterBeside (const LabelledControl& knob)
{
    // With a top of 298 and a height of 96 the meter ends at 394, level with the bottom of a
    // utility knob.
    return { knob.control.getRight() - meterInsetFromColumnRight, meterTop, meterWidth, meterHeight };
}

float sagBarWidth (float sagDb)
{
    // Sag readings are negative: -2.25 dB gives half the track, 65 of 130 pixels. Positive
    // readings give an empty bar, and those below -4.5 dB a full one.
    const auto fraction = std::clamp (-sagDb / fullScaleSagDb, 0.0f, 1.0f);
    return std::max (sagTrack.getWidth() * fraction, 0.0f);
}

} // namespace amp_ui::editor_layout
