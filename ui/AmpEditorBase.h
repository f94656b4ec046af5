#pragma once

#include "processor/AmpPluginProcessorBase.h"
#include "ui/AmpKnobSpec.h"
#include "ui/AmpLookAndFeel.h"
#include "ui/AmpTheme.h"
#include "ui/FineDragSlider.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace amp_ui
{

// The window every amp model shares: header with lamp, title, sag meter and oversampling choices;
// the model's own controls; five utility knobs; the cabinet panel with stock choices, WAV loading,
// status lines, blend, bypass and slot-B polarity. Every control is bound to a parameter.
class AmpEditorBase : public juce::AudioProcessorEditor,
                      public juce::Timer,
                      public juce::FileDragAndDropTarget
{
public:
    AmpEditorBase (AmpPluginProcessorBase& processorToEdit, const juce::String& titleText,
                   const juce::String& subtitleText, const AmpTheme& themeToUse,
                   const std::vector<AmpKnobSpec>& knobSpecs);
    ~AmpEditorBase() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    // A WAV file dropped on the cabinet panel loads into the slot of the half it landed on.
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // The glow around the header lamp starts from the accent brightened by this much.
    static juce::Colour lampGlowCentreColour (const AmpTheme& theme);

private:
    // Within each record the attachment comes last, so it is destroyed before its widgets.
    struct KnobControl
    {
        FineDragSlider slider;
        juce::Label caption;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    };

    struct ToggleControl
    {
        juce::TextButton button;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;
    };

    struct ChoiceControl
    {
        juce::ComboBox box;
        juce::Label caption;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> attachment;
    };

    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    void addKnob (std::vector<std::unique_ptr<KnobControl>>& list, const juce::String& parameterId,
                  const juce::String& captionText, juce::Colour textColour);
    void addToggle (const AmpKnobSpec& knobSpec);
    void addChoice (const AmpKnobSpec& knobSpec);
    void addToggleButton (juce::TextButton& button, const juce::String& text, const juce::String& parameterId,
                          std::unique_ptr<ButtonAttachment>& attachment);
    void addStockCabinetBox (juce::ComboBox& box, const juce::String& parameterId,
                             std::unique_ptr<ComboBoxAttachment>& attachment);
    static void styleSectionLabel (juce::Label& label);
    static void styleStatusLabel (juce::Label& label);
    void browseForWav (amp_dsp::DualIRLoader::Slot slot);
    static juce::String statusLine (const juce::String& prefix, const amp_dsp::DualIRLoader& loader,
                                    amp_dsp::DualIRLoader::Slot slot);

    AmpPluginProcessorBase& ampProcessor;
    juce::String title;
    juce::String subtitle;
    AmpTheme theme;
    AmpLookAndFeel ampLookAndFeel;

    juce::Label oversamplingLabel;
    juce::ComboBox oversamplingFactorBox;
    juce::ComboBox oversamplingModeBox;
    std::unique_ptr<ComboBoxAttachment> oversamplingFactorAttachment;
    std::unique_ptr<ComboBoxAttachment> oversamplingModeAttachment;

    std::vector<std::unique_ptr<KnobControl>> modelKnobs;
    std::vector<std::unique_ptr<ToggleControl>> modelToggles;
    std::vector<std::unique_ptr<ChoiceControl>> modelChoices;
    std::vector<std::unique_ptr<KnobControl>> utilityKnobs;

    juce::ComboBox irAStockBox, irBStockBox;
    juce::TextButton loadIrAButton, loadIrBButton;
    juce::Label irAStatusLabel, irBStatusLabel;
    juce::Label irBlendLabel;
    juce::Slider irBlendSlider;
    juce::TextButton cabBypassButton;
    juce::TextButton phaseInvertBButton;
    std::unique_ptr<ComboBoxAttachment> irAStockAttachment, irBStockAttachment;
    std::unique_ptr<SliderAttachment> irBlendAttachment;
    std::unique_ptr<ButtonAttachment> cabBypassAttachment;
    std::unique_ptr<ButtonAttachment> phaseInvertBAttachment;

    std::unique_ptr<juce::FileChooser> fileChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AmpEditorBase)
};

} // namespace amp_ui
