/*
 * Builds a row of knobs from one table and sets a level meter beside the first and the last. The
 * knobs act on the parameter state, while the meters are fed through showLevels and send clip
 * resets back to the readings. Table order decides screen position, focus order and which knobs
 * get a meter.
 */
#include "ui/UtilityPanel.h"

#include "processor/CommonParameters.h"
#include "ui/AmpTheme.h"
#include "ui/EditorLayout.h"

namespace amp_ui
{

namespace
{
namespace common = amp_dsp::commonParameter;

// Holds a reference, so the parameter description must outlive the table.
struct UtilityKnob
{
    const amp_dsp::ParameterInfo& parameter;
    const char* caption;
};

// Left to right; the input meter goes beside the first knob, the output meter beside the last.
const UtilityKnob utilityKnobs[] = {
    { common::inputGain, "INPUT" },  { common::gateThreshold, "GATE" }, { common::postHpf, "POST HPF" },
    { common::postLpf, "POST LPF" }, { common::outputLevel, "OUTPUT" },
};
} // namespace

UtilityPanel::UtilityPanel (AmpLookAndFeel& windowLook, juce::AudioProcessorValueTreeState& state, ProcessorReadings& readings,
                            juce::Colour windowBackground)
    : background (windowBackground)
{
    setLookAndFeel (&windowLook);

    for (const auto& knob : utilityKnobs)
        knobs.push_back (parameter_controls::makeKnob (*this, state, knob.parameter.id, knob.caption, palette::utilityText));

    // Over the empty right-hand part of the knobs' areas, so added after them.
    inputMeter.setTitle ("INPUT LEVEL");
    outputMeter.setTitle ("OUTPUT LEVEL");
    // The readings are captured by reference and must outlive the panel.
    inputMeter.onClipCleared = [&readings] { readings.clearInputClip(); };
    outputMeter.onClipCleared = [&readings] { readings.clearOutputClip(); };
    addAndMakeVisible (inputMeter);
    addAndMakeVisible (outputMeter);

    // Left to right, each meter after the knob it stands beside.
    int order = 1;

    // Starts at 1 because JUCE treats 0 as no explicit order. With five knobs, INPUT gets 1, its
    // meter 2, GATE to OUTPUT 3 to 6, and the output meter 7.
    for (auto& knob : knobs)
    {
        knob->slider.setExplicitFocusOrder (order++);

        if (knob == knobs.front())
            inputMeter.setExplicitFocusOrder (order++);
    }

    outputMeter.setExplicitFocusOrder (order);
}

UtilityPanel::~UtilityPanel()
{
    // The panel does not own the look, and JUCE requires that no component still uses one when it
    // is destroyed.
    setLookAndFeel (nullptr);
}

void UtilityPanel::paint (juce::Graphics& g)
{
    // The layout is given in the window's coordinates; subtracting the band's origin makes it
    // local to this panel.
    const auto plate =
        (editor_layout::utilityPanelArea (getWidth()) - editor_layout::utilityBand (getWidth()).getPosition()).toFloat();

    g.fillAll (background);
    g.setColour (palette::utilityPanel);
    g.fillRoundedRectangle (plate, 8.0f);
    g.setColour (palette::utilityPanelOutline);
    g.drawRoundedRectangle (plate, 8.0f, 1.0f);
}

void UtilityPanel::resized()
{
    const auto origin = editor_layout::utilityBand (getWidth()).getPosition();
    // Needs one entry per knob, in table order, because the loop indexes both together and the
    // meters use the first and last entries.
    const auto layout = editor_layout::utilityPanel (getWidth(), static_cast<int> (knobs.size()));

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        knobs[i]->caption.setBounds (layout[i].caption - origin);
        knobs[i]->slider.setBounds (layout[i].control - origin);
    }

    inputMeter.setBounds (editor_layout::levelMeterBeside (layout.front()) - origin);
    outputMeter.setBounds (editor_layout::levelMeterBeside (layout.back()) - origin);
}

void UtilityPanel::showLevels (const ProcessorReadings::Snapshot& snapshot)
{
    inputMeter.showPeak (snapshot.inputPeak, snapshot.inputClipped);
    outputMeter.showPeak (snapshot.outputPeak, snapshot.outputClipped);
}

} // namespace amp_ui
