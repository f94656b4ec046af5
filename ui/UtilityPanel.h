#pragma once

#include "processor/ProcessorReadings.h"
#include "ui/AmpLookAndFeel.h"
#include "ui/LevelMeter.h"
#include "ui/ParameterControls.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace amp_ui
{

// The utility band: INPUT, GATE, POST HPF, POST LPF and OUTPUT, with the input meter beside
// INPUT and the output meter beside OUTPUT, where a player looks while setting the levels.
class UtilityPanel : public juce::Component
{
public:
    UtilityPanel (AmpLookAndFeel& windowLook, juce::AudioProcessorValueTreeState& state, ProcessorReadings& readings,
                  juce::Colour windowBackground);
    ~UtilityPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Shows the readings taken by the window's timer; repaints the two meters only.
    void showLevels (const ProcessorReadings::Snapshot& snapshot);

    LevelMeter& inputMeterComponent() noexcept { return inputMeter; }
    LevelMeter& outputMeterComponent() noexcept { return outputMeter; }

private:
    juce::Colour background;
    std::vector<std::unique_ptr<KnobControl>> knobs;
    LevelMeter inputMeter;
    LevelMeter outputMeter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UtilityPanel)
};

} // namespace amp_ui
