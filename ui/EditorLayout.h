#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace amp_ui
{

// Where the editor's controls go for a given window width. Pure arithmetic, in whole pixels
// with integer division, so that the window's geometry can be checked without a window. Every
// rectangle is in window coordinates at 100 %; a panel places its children relative to its band.
namespace editor_layout
{

inline constexpr int baseWidth = 940;
inline constexpr int baseHeight = 560;

// The four bands tile the window from top to bottom, one panel component each; a band holds its
// plate with the window's background around it.
juce::Rectangle<int> headerBand (int width);
juce::Rectangle<int> ampBand (int width);
juce::Rectangle<int> utilityBand (int width);
juce::Rectangle<int> cabinetBand (int width);

// The three plates behind the controls.
juce::Rectangle<int> ampPanelArea (int width);
juce::Rectangle<int> utilityPanelArea (int width);
juce::Rectangle<int> cabinetPanelArea (int width);

// The header: lamp, title and tagline on the left; the sag meter with the CPU reading and the
// scale menu below it; the oversampling choices on the right. The title's area ends well before
// the sag meter, leaving the rest of its row free; the tagline's ends short of the sag track,
// which reaches down into its row.
inline const juce::Rectangle<float> lampGlow { 6.0f, 12.0f, 40.0f, 40.0f };
inline constexpr float lampGlowRadius = 22.0f;
inline const juce::Rectangle<float> lamp { 19.0f, 25.0f, 14.0f, 14.0f };
inline const juce::Rectangle<float> title { 52.0f, 10.0f, 130.0f, 26.0f };
inline const juce::Rectangle<float> tagline { 52.0f, 36.0f, 440.0f, 18.0f };
// The preset bar, in the title row between the title and the tuner button.
inline const juce::Rectangle<int> presetBar { 190, 9, 212, 24 };
inline const juce::Rectangle<float> sagCaption { 500.0f, 8.0f, 130.0f, 13.0f };
inline const juce::Rectangle<float> sagTrack { 500.0f, 22.0f, 130.0f, 22.0f };
// The part of the header the timer repaints for the sag reading: the track with a margin.
inline const juce::Rectangle<int> sagMeterArea { 500, 20, 140, 26 };
inline const juce::Rectangle<int> cpuReading { 500, 47, 80, 16 };
// In the free part of the title's row; the tuner it shows takes the amp-control plate's place.
inline const juce::Rectangle<int> tunerButton { 410, 9, 76, 24 };
inline const juce::Rectangle<int> scaleButton { 584, 46, 56, 17 };
inline const juce::Rectangle<int> oversamplingLabel { 650, 8, 180, 14 };
// Above the oversampling filter's box, at the right end of the header.
inline const juce::Rectangle<int> bypassButton { 838, 3, 82, 19 };
inline const juce::Rectangle<int> oversamplingFactorBox { 650, 24, 90, 26 };
inline const juce::Rectangle<int> oversamplingModeBox { 748, 24, 172, 26 };

inline const juce::Rectangle<float> cabinetTitle { 30.0f, 424.0f, 520.0f, 18.0f };

struct LabelledControl
{
    juce::Rectangle<int> caption;
    juce::Rectangle<int> control;
};

// Columns go by kind: all choices, then all knobs, then all toggles, each in list order.
struct AmpPanel
{
    int columnWidth = 0;
    std::vector<LabelledControl> choices;
    std::vector<LabelledControl> knobs;
    std::vector<juce::Rectangle<int>> toggles;
};

struct CabinetPanel
{
    juce::Rectangle<int> irAStockBox, loadIrAButton, irAStatusLabel;
    juce::Rectangle<int> irBlendLabel, irBlendSlider, cabBypassButton, phaseInvertBButton;
    juce::Rectangle<int> irBStockBox, loadIrBButton, irBStatusLabel;
    // Beside each load button the previous and next file of its folder; beside each stock box
    // the slot's "Match level" switch.
    juce::Rectangle<int> previousIrAButton, nextIrAButton, matchLevelAButton;
    juce::Rectangle<int> previousIrBButton, nextIrBButton, matchLevelBButton;
};

AmpPanel ampPanel (int width, int numChoices, int numKnobs, int numToggles);
std::vector<LabelledControl> utilityPanel (int width, int numKnobs);
CabinetPanel cabinetPanel (int width);

// A level meter in the empty right part of a utility knob's column: its clip lamp level with
// the caption, its bar down beside the knob.
juce::Rectangle<int> levelMeterBeside (const LabelledControl& knob);

// Width in pixels of the "B+ SAG" bar for a supply-sag reading: empty at 0 dB, the whole track
// at -4.5 dB.
float sagBarWidth (float sagDb);

} // namespace editor_layout

} // namespace amp_ui
