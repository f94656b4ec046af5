#pragma once

#include <juce_core/juce_core.h>

namespace amp_ui
{

// One control of the amp-control panel. A toggle wins over a choice; with neither flag it is a knob.
struct AmpKnobSpec
{
    juce::String paramId;
    juce::String label;
    bool isToggle = false;
    bool isChoice = false;
};

} // namespace amp_ui
