#include "ui/KorvaxPanel.h"

#include "processor/KorvaxAmpProcessor.h"
#include "ui/AmpEditorBase.h"

#include <utility>

namespace amp_ui::korvax_panel
{

std::vector<AmpKnobSpec> knobSpecs()
{
    using namespace amp_dsp::korvax;

    // The captions are the panel's own; the parameters and which of them are switches come
    // from the model's knob table.
    const std::pair<Param, const char*> captions[] = {
        { gain, "GAIN" },        { bass, "BASS" },     { middle, "MIDDLE" },          { treble, "TREBLE" },
        { hfDrive, "HF DRIVE" }, { master, "MASTER" }, { masterBypass, "MV BYPASS" },
    };

    std::vector<AmpKnobSpec> specs;

    for (const auto& [param, caption] : captions)
        specs.push_back ({ knobs[param].id, caption, knobs[param].isSwitch, false });

    return specs;
}

// An orange plate with near-black captions, black knobs with a cream pointer and a red accent.
AmpTheme theme()
{
    return {
        juce::Colour (0xff16120f), // background
        juce::Colour (0xffc85f1c), // ampPanel
        juce::Colour (0xff18120e), // ampPanelOutline
        juce::Colour (0xff18120e), // reserved1
        juce::Colour (0xffff2e1a), // accent
        juce::Colour (0xff181716), // knobBody
        juce::Colour (0xff3a3530), // knobRim
        juce::Colour (0xfff4ece0), // knobPointer
        juce::Colour (0xff16110d), // panelText
        juce::Colour (0xff2d2016), // reserved2
        juce::Colour (0xff120f0d), // cabinetPanel
    };
}

juce::String title()
{
    return "GRAVLOK";
}

juce::String tagline()
{
    return juce::String::fromUTF8 ("EL34 Stoner Roar  \xe2\x80\xa2  3x Cascading Triodes  \xe2\x80\xa2  "
                                   "Bypassable Master  \xe2\x80\xa2  Interactive HF Drive");
}

} // namespace amp_ui::korvax_panel

// The model's processor knows its window only through this definition, which lives with the
// window code so that the processor's own sources include nothing of the editor.
juce::AudioProcessorEditor* KorvaxAmpProcessor::createEditor()
{
    using namespace amp_ui;
    return new AmpEditorBase (*this, korvax_panel::title(), korvax_panel::tagline(), korvax_panel::theme(),
                              korvax_panel::knobSpecs());
}
