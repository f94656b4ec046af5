#pragma once

#include "dsp/DualIRLoader.h"
#include "ui/AmpLookAndFeel.h"
#include "ui/AmpTheme.h"
#include "ui/ParameterControls.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace amp_ui
{

// The cabinet band: for each impulse-response slot a stock-cabinet choice, a button that opens
// a WAV file chooser and a status line; in the middle the A/B blend with the cabinet-bypass and
// slot-B polarity buttons. A WAV file dropped on the plate loads into the slot of the half it
// landed on.
class CabinetPanel : public juce::Component,
                     public juce::FileDragAndDropTarget
{
public:
    CabinetPanel (AmpLookAndFeel& windowLook, juce::AudioProcessorValueTreeState& state,
                  amp_dsp::DualIRLoader& cabinetLoader, const AmpTheme& themeToUse);
    ~CabinetPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The status lines from the loader: each slot's name and the sample rate of its file.
    void refreshStatus();

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

private:
    using Slot = amp_dsp::DualIRLoader::Slot;

    void browseForWav (Slot slot);
    juce::String statusLine (const juce::String& prefix, Slot slot) const;

    amp_dsp::DualIRLoader& loader;
    AmpTheme theme;

    juce::ComboBox irAStockBox, irBStockBox;
    juce::TextButton loadIrAButton, loadIrBButton;
    juce::Label irAStatusLabel, irBStatusLabel;
    juce::Label irBlendLabel;
    juce::Slider irBlendSlider;
    std::unique_ptr<ToggleControl> cabBypass;
    std::unique_ptr<ToggleControl> phaseInvertB;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> irAStockAttachment, irBStockAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> irBlendAttachment;

    // The chooser last opened; it must outlive its open dialog.
    std::unique_ptr<juce::FileChooser> fileChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CabinetPanel)
};

} // namespace amp_ui
