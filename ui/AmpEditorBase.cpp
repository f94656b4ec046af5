#include "ui/AmpEditorBase.h"

#include "ui/EditorLayout.h"

#include <algorithm>

namespace amp_ui
{

namespace
{
using Slot = amp_dsp::DualIRLoader::Slot;

constexpr int editorWidth = 940;
constexpr int editorHeight = 560;
constexpr int statusRefreshMs = 50;

const juce::Colour headerColour { 0xff0f1115 };
const juce::Colour sectionTextColour { 0xff9aa5b1 };
const juce::Colour statusTextColour { 0xff95a3b3 };
const juce::Colour sagTrackColour { 0xff20242c };
const juce::Colour utilityPanelColour { 0xff181b21 };
const juce::Colour utilityPanelOutline { 0xff303642 };
const juce::Colour cabinetPanelOutline { 0xff353c48 };
const juce::Colour cabinetTitleColour { 0xffcfd8e3 };
const juce::Colour white { 0xffffffff };

constexpr float captionFontHeight = 11.5f;

const char* const stockCabinetNames[] = { "1x12 Open Ceramic", "1x12 Open Alnico", "4x12 Closed Heavy" };

void addItems (juce::ComboBox& box, const juce::StringArray& items)
{
    for (int i = 0; i < items.size(); ++i)
        box.addItem (items[i], i + 1);
}

void styleCaption (juce::Label& caption, const juce::String& text, juce::Colour colour)
{
    caption.setText (text, juce::dontSendNotification);
    caption.setJustificationType (juce::Justification::centred);
    caption.setColour (juce::Label::textColourId, colour);
    caption.setFont (juce::Font (captionFontHeight, juce::Font::bold));
}

void drawTextLeft (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area)
{
    g.drawText (text, area, juce::Justification::centredLeft, true);
}

bool isWavFile (const juce::String& path)
{
    return juce::File (path).hasFileExtension ("wav");
}
} // namespace

AmpEditorBase::AmpEditorBase (AmpPluginProcessorBase& processorToEdit, const juce::String& titleText,
                              const juce::String& subtitleText, const AmpTheme& themeToUse,
                              const std::vector<AmpKnobSpec>& knobSpecs)
    : juce::AudioProcessorEditor (processorToEdit),
      ampProcessor (processorToEdit),
      title (titleText),
      subtitle (subtitleText),
      theme (themeToUse),
      ampLookAndFeel (theme)
{
    auto& apvts = ampProcessor.apvts;

    // Installed before any child exists, so every child inherits it.
    setLookAndFeel (&ampLookAndFeel);

    oversamplingLabel.setText ("OVERSAMPLING", juce::dontSendNotification);
    styleSectionLabel (oversamplingLabel);
    addAndMakeVisible (oversamplingLabel);

    addItems (oversamplingFactorBox, { "2x", "4x", "8x" });
    addAndMakeVisible (oversamplingFactorBox);
    oversamplingFactorAttachment = std::make_unique<ComboBoxAttachment> (apvts, "os_factor", oversamplingFactorBox);

    addItems (oversamplingModeBox, { "IIR (Min-Phase)", "Linear Phase" });
    addAndMakeVisible (oversamplingModeBox);
    oversamplingModeAttachment = std::make_unique<ComboBoxAttachment> (apvts, "os_mode", oversamplingModeBox);

    for (const auto& knobSpec : knobSpecs)
    {
        if (knobSpec.isToggle)
            addToggle (knobSpec);
        else if (knobSpec.isChoice)
            addChoice (knobSpec);
        else
            addKnob (modelKnobs, knobSpec.paramId, knobSpec.label, theme.panelText);
    }

    addKnob (utilityKnobs, "input_gain", "INPUT", white);
    addKnob (utilityKnobs, "gate_threshold", "GATE", white);
    addKnob (utilityKnobs, "post_hpf", "POST HPF", white);
    addKnob (utilityKnobs, "post_lpf", "POST LPF", white);
    addKnob (utilityKnobs, "output_level", "OUTPUT", white);

    addToggleButton (cabBypassButton, "CAB BYPASS", "cab_bypass", cabBypassAttachment);
    addToggleButton (phaseInvertBButton, "PHASE INV B", "ir_phase_invert", phaseInvertBAttachment);

    addStockCabinetBox (irAStockBox, "ir_a_stock", irAStockAttachment);
    addStockCabinetBox (irBStockBox, "ir_b_stock", irBStockAttachment);

    loadIrAButton.setButtonText ("Load IR A WAV...");
    loadIrAButton.onClick = [this] { browseForWav (Slot::A); };
    addAndMakeVisible (loadIrAButton);
    loadIrBButton.setButtonText ("Load IR B WAV...");
    loadIrBButton.onClick = [this] { browseForWav (Slot::B); };
    addAndMakeVisible (loadIrBButton);

    styleStatusLabel (irAStatusLabel);
    styleStatusLabel (irBStatusLabel);
    addAndMakeVisible (irAStatusLabel);
    addAndMakeVisible (irBStatusLabel);

    irBlendLabel.setText ("IR BLEND (A <-> B)", juce::dontSendNotification);
    styleSectionLabel (irBlendLabel);
    irBlendLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (irBlendLabel);

    // Added first, so that its value box is built with the window's look.
    addAndMakeVisible (irBlendSlider);
    irBlendSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    irBlendSlider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 64, 18);
    irBlendAttachment = std::make_unique<SliderAttachment> (apvts, "ir_blend", irBlendSlider);

    setSize (editorWidth, editorHeight);
    startTimer (statusRefreshMs);
}

AmpEditorBase::~AmpEditorBase()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

juce::Colour AmpEditorBase::lampGlowCentreColour (const AmpTheme& theme)
{
    return theme.accent.brighter (0.5f);
}

void AmpEditorBase::addKnob (std::vector<std::unique_ptr<KnobControl>>& list, const juce::String& parameterId,
                             const juce::String& captionText, juce::Colour textColour)
{
    auto control = std::make_unique<KnobControl>();

    control->slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    control->slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 68, 18);
    addAndMakeVisible (control->slider);
    // Setting a colour rebuilds the value box; done once the slider inherits the window's look,
    // so the box takes its transparent outline from it rather than the default one.
    control->slider.setColour (juce::Slider::textBoxTextColourId, textColour);

    styleCaption (control->caption, captionText, textColour);
    addAndMakeVisible (control->caption);

    control->attachment = std::make_unique<SliderAttachment> (ampProcessor.apvts, parameterId, control->slider);
    list.push_back (std::move (control));
}

void AmpEditorBase::addToggle (const AmpKnobSpec& knobSpec)
{
    auto control = std::make_unique<ToggleControl>();
    addToggleButton (control->button, knobSpec.label, knobSpec.paramId, control->attachment);
    modelToggles.push_back (std::move (control));
}

void AmpEditorBase::addChoice (const AmpKnobSpec& knobSpec)
{
    auto control = std::make_unique<ChoiceControl>();

    styleCaption (control->caption, knobSpec.label, theme.panelText);
    addAndMakeVisible (control->caption);

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (ampProcessor.apvts.getParameter (knobSpec.paramId)))
        addItems (control->box, choice->choices);

    addAndMakeVisible (control->box);
    control->attachment = std::make_unique<ComboBoxAttachment> (ampProcessor.apvts, knobSpec.paramId, control->box);
    modelChoices.push_back (std::move (control));
}

void AmpEditorBase::addToggleButton (juce::TextButton& button, const juce::String& text,
                                     const juce::String& parameterId, std::unique_ptr<ButtonAttachment>& attachment)
{
    button.setButtonText (text);
    button.setClickingTogglesState (true);
    addAndMakeVisible (button);
    attachment = std::make_unique<ButtonAttachment> (ampProcessor.apvts, parameterId, button);
}

void AmpEditorBase::addStockCabinetBox (juce::ComboBox& box, const juce::String& parameterId,
                                        std::unique_ptr<ComboBoxAttachment>& attachment)
{
    addItems (box, juce::StringArray (stockCabinetNames));
    addAndMakeVisible (box);
    attachment = std::make_unique<ComboBoxAttachment> (ampProcessor.apvts, parameterId, box);
}

void AmpEditorBase::styleSectionLabel (juce::Label& label)
{
    label.setColour (juce::Label::textColourId, sectionTextColour);
    label.setFont (juce::Font (10.5f, juce::Font::bold));
}

void AmpEditorBase::styleStatusLabel (juce::Label& label)
{
    label.setColour (juce::Label::textColourId, statusTextColour);
    label.setFont (juce::Font (11.0f, juce::Font::plain));
}

void AmpEditorBase::paint (juce::Graphics& g)
{
    const auto width = static_cast<float> (getWidth());
    const auto ampPanelArea = editor_layout::ampPanelArea (getWidth()).toFloat();
    const auto utilityPanelArea = editor_layout::utilityPanelArea (getWidth()).toFloat();
    const auto cabinetPanelArea = editor_layout::cabinetPanelArea (getWidth()).toFloat();

    g.fillAll (theme.background);

    g.setColour (headerColour);
    g.fillRect (0.0f, 0.0f, width, 64.0f);

    g.setGradientFill (juce::ColourGradient (lampGlowCentreColour (theme), 26.0f, 32.0f,
                                             theme.accent.withAlpha (0.0f), 48.0f, 32.0f, true));
    g.fillEllipse (6.0f, 12.0f, 40.0f, 40.0f);
    g.setColour (theme.accent);
    g.fillEllipse (19.0f, 25.0f, 14.0f, 14.0f);

    g.setColour (white);
    g.setFont (juce::Font (22.0f, juce::Font::bold));
    drawTextLeft (g, title, { 52.0f, 10.0f, 420.0f, 26.0f });

    g.setColour (sectionTextColour);
    g.setFont (juce::Font (12.0f, juce::Font::plain));
    drawTextLeft (g, subtitle, { 52.0f, 36.0f, 460.0f, 18.0f });

    g.setColour (sectionTextColour);
    g.setFont (juce::Font (10.0f, juce::Font::bold));
    drawTextLeft (g, "B+ SAG", { 500.0f, 8.0f, 130.0f, 13.0f });
    g.setColour (sagTrackColour);
    g.fillRoundedRectangle (500.0f, 22.0f, 130.0f, 22.0f, 4.0f);
    g.setColour (theme.accent);
    g.fillRoundedRectangle (500.0f, 22.0f, editor_layout::sagBarWidth (ampProcessor.getSagDb()), 22.0f, 4.0f);

    g.setColour (theme.ampPanel);
    g.fillRoundedRectangle (ampPanelArea, 10.0f);
    g.setColour (theme.ampPanelOutline);
    g.drawRoundedRectangle (ampPanelArea, 10.0f, 2.0f);

    g.setColour (utilityPanelColour);
    g.fillRoundedRectangle (utilityPanelArea, 8.0f);
    g.setColour (utilityPanelOutline);
    g.drawRoundedRectangle (utilityPanelArea, 8.0f, 1.0f);

    g.setColour (theme.cabinetPanel);
    g.fillRoundedRectangle (cabinetPanelArea, 8.0f);
    g.setColour (cabinetPanelOutline);
    g.drawRoundedRectangle (cabinetPanelArea, 8.0f, 1.0f);

    g.setColour (cabinetTitleColour);
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    drawTextLeft (g, "CABINET & DUAL-IR CONVOLUTION LOADER (ZERO-LATENCY / LOCK-FREE)", { 30.0f, 424.0f, 520.0f, 18.0f });
}

void AmpEditorBase::resized()
{
    const auto width = getWidth();

    oversamplingLabel.setBounds (editor_layout::oversamplingLabel);
    oversamplingFactorBox.setBounds (editor_layout::oversamplingFactorBox);
    oversamplingModeBox.setBounds (editor_layout::oversamplingModeBox);

    const auto amp = editor_layout::ampPanel (width, static_cast<int> (modelChoices.size()),
                                              static_cast<int> (modelKnobs.size()),
                                              static_cast<int> (modelToggles.size()));

    for (size_t i = 0; i < modelChoices.size(); ++i)
    {
        modelChoices[i]->caption.setBounds (amp.choices[i].caption);
        modelChoices[i]->box.setBounds (amp.choices[i].control);
    }

    for (size_t i = 0; i < modelKnobs.size(); ++i)
    {
        modelKnobs[i]->caption.setBounds (amp.knobs[i].caption);
        modelKnobs[i]->slider.setBounds (amp.knobs[i].control);
    }

    for (size_t i = 0; i < modelToggles.size(); ++i)
        modelToggles[i]->button.setBounds (amp.toggles[i]);

    const auto utility = editor_layout::utilityPanel (width, static_cast<int> (utilityKnobs.size()));

    for (size_t i = 0; i < utilityKnobs.size(); ++i)
    {
        utilityKnobs[i]->caption.setBounds (utility[i].caption);
        utilityKnobs[i]->slider.setBounds (utility[i].control);
    }

    const auto cabinet = editor_layout::cabinetPanel (width);
    irAStockBox.setBounds (cabinet.irAStockBox);
    loadIrAButton.setBounds (cabinet.loadIrAButton);
    irAStatusLabel.setBounds (cabinet.irAStatusLabel);
    irBlendLabel.setBounds (cabinet.irBlendLabel);
    irBlendSlider.setBounds (cabinet.irBlendSlider);
    cabBypassButton.setBounds (cabinet.cabBypassButton);
    phaseInvertBButton.setBounds (cabinet.phaseInvertBButton);
    irBStockBox.setBounds (cabinet.irBStockBox);
    loadIrBButton.setBounds (cabinet.loadIrBButton);
    irBStatusLabel.setBounds (cabinet.irBStatusLabel);
    irBStatusLabel.setJustificationType (juce::Justification::centredRight);
}

juce::String AmpEditorBase::statusLine (const juce::String& prefix, const amp_dsp::DualIRLoader& loader, Slot slot)
{
    return prefix + loader.getStatus (slot).text();
}

void AmpEditorBase::timerCallback()
{
    const auto& loader = ampProcessor.getIRLoader();

    irAStatusLabel.setText (statusLine ("IR A: ", loader, Slot::A), juce::dontSendNotification);
    irBStatusLabel.setText (statusLine ("IR B: ", loader, Slot::B), juce::dontSendNotification);
    repaint (editor_layout::sagMeterArea);
}

void AmpEditorBase::browseForWav (Slot slot)
{
    fileChooser = std::make_unique<juce::FileChooser> ("Select Cabinet Impulse Response (WAV)", juce::File(),
                                                       "*.wav;*.WAV", true, false, nullptr);

    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [this, slot] (const juce::FileChooser& chooser)
                              {
                                  const auto file = chooser.getResult();

                                  if (file.existsAsFile())
                                      ampProcessor.getIRLoader().loadIRFile (slot, file);
                              });
}

bool AmpEditorBase::isInterestedInFileDrag (const juce::StringArray& files)
{
    return std::any_of (files.begin(), files.end(), isWavFile);
}

void AmpEditorBase::filesDropped (const juce::StringArray& files, int x, int y)
{
    if (! editor_layout::cabinetPanelArea (getWidth()).contains (x, y))
        return;

    const auto* wav = std::find_if (files.begin(), files.end(), isWavFile);

    if (wav == files.end())
        return;

    const auto file = juce::File (*wav);

    if (file.existsAsFile())
        ampProcessor.getIRLoader().loadIRFile (x < getWidth() / 2 ? Slot::A : Slot::B, file);
}

} // namespace amp_ui
