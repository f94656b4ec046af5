#pragma once

#include "ui/AmpKnobSpec.h"
#include "ui/AmpLookAndFeel.h"
#include "ui/AmpTheme.h"
#include "ui/ParameterControls.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace amp_ui
{

// The amp-control band: the model's own controls on its coloured plate, one column each, built
// from the model's control list.
class AmpControlPanel : public juce::Component
{
public:
    AmpControlPanel (AmpLookAndFeel& windowLook, juce::AudioProcessorValueTreeState& state, const AmpTheme& themeToUse,
                     const std::vector<AmpKnobSpec>& knobSpecs);
    ~AmpControlPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    AmpTheme theme;
    std::vector<std::unique_ptr<KnobControl>> knobs;
    std::vector<std::unique_ptr<ToggleControl>> toggles;
    std::vector<std::unique_ptr<ChoiceControl>> choices;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AmpControlPanel)
};

} // namespace amp_ui
