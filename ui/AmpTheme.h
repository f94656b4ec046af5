#pragma once

#include <juce_graphics/juce_graphics.h>

namespace amp_ui
{

// The colours an amp model gives its window, as 32-bit ARGB values.
struct AmpTheme
{
    juce::Colour background; // whole-window fill
    juce::Colour ampPanel; // the amp-control plate
    juce::Colour ampPanelOutline; // its 2-pixel border
    juce::Colour reserved1; // carried, not drawn
    juce::Colour accent; // value arcs, toggle-on state, header lamp, sag bar
    juce::Colour knobBody; // base of the knob body gradient
    juce::Colour knobRim; // knob rim and track arc
    juce::Colour knobPointer; // knob pointer
    juce::Colour panelText; // captions and value text of the model's controls
    juce::Colour reserved2; // carried, not drawn
    juce::Colour cabinetPanel; // the cabinet panel's fill
};

} // namespace amp_ui
