#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace amp_ui
{

// Where the editor's controls go for a given window width. Pure arithmetic, in whole pixels
// with integer division, so that the window's geometry can be checked without a window.
namespace editor_layout
{

inline const juce::Rectangle<int> oversamplingLabel { 650, 8, 270, 14 };
inline const juce::Rectangle<int> oversamplingFactorBox { 650, 24, 90, 26 };
inline const juce::Rectangle<int> oversamplingModeBox { 748, 24, 172, 26 };

// The three panels behind the controls.
juce::Rectangle<int> ampPanelArea (int width);
juce::Rectangle<int> utilityPanelArea (int width);
juce::Rectangle<int> cabinetPanelArea (int width);

// The part of the header the timer repaints: the sag meter's track and bar.
inline const juce::Rectangle<int> sagMeterArea { 500, 20, 140, 26 };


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
};

AmpPanel ampPanel (int width, int numChoices, int numKnobs, int numToggles);
std::vector<LabelledControl> utilityPanel (int width, int numKnobs);
CabinetPanel cabinetPanel (int width);

// Width in pixels of the "B+ SAG" bar for a supply-sag reading: empty at 0 dB, full at -4.5 dB.
float sagBarWidth (float sagDb);

} // namespace editor_layout

} // namespace amp_ui
