/*
 * Wires the cabinet band's controls to the processor's parameters and its two impulse-response
 * slots, and shows what each slot plays. User actions go to the processor through
 * chooseStockCabinet, chooseCabinetFile and stepCabinetFile; the panel keeps no record of the
 * outcome but reads getCabinetStatus again and sets the stock boxes and status lines from it.
 * refreshStatus does this for both slots and has to be called repeatedly, since it also counts
 * down the drop notices. Index 0 of stockBoxes and dropNotices stands for slot A, index 1 for slot
 * B. Drawing and layout take window coordinates from editor_layout and shift them to the band.
 */
#include "ui/CabinetPanel.h"

#include "processor/CommonParameters.h"
#include "ui/EditorLayout.h"
#include "ui/MidiLearnMenu.h"

#include <algorithm>
#include <tuple>

namespace amp_ui
{

namespace
{
namespace common = amp_dsp::commonParameter;

// Goes by the name alone and ignores case, so "Cab.WAV" passes; whether the content is usable is
// left to the processor.
bool isWavFile (const juce::String& path)
{
    return juce::File (path).hasFileExtension ("wav");
}

const char* statusPrefix (AmpPluginProcessorBase::CabinetSlot slot)
{
    return slot == AmpPluginProcessorBase::CabinetSlot::A ? "IR A: " : "IR B: ";
}
} // namespace

// The look is set before any child is added, so that children are built with it. The toggles must
// exist before the reading order at the end takes the addresses of their buttons.
CabinetPanel::CabinetPanel (AmpLookAndFeel& windowLook, AmpPluginProcessorBase& processorToEdit, const AmpTheme& themeToUse,
                            ui_scale::Store folders)
    : processor (processorToEdit),
      theme (themeToUse),
      folderStore (folders)
{
    setLookAndFeel (&windowLook);
    auto& state = processor.apvts;

    cabBypass = parameter_controls::makeToggle (*this, state, common::cabBypass.id, "CAB BYPASS");
    phaseInvertB = parameter_controls::makeToggle (*this, state, common::irPhaseInvert.id, "PHASE INV B");

    bindStockBox (stockBoxes[0], state, common::irAStock.id, "IR A CABINET");
    bindStockBox (stockBoxes[1], state, common::irBStock.id, "IR B CABINET");

    loadIrAButton.setButtonText ("Load IR A WAV...");
    loadIrAButton.onClick = [this] { browseForWav (Slot::A); };
    addAndMakeVisible (loadIrAButton);
    MidiLearnMenu::setTargets (loadIrAButton, "ir_a_previous ir_a_next");
    loadIrBButton.setButtonText ("Load IR B WAV...");
    loadIrBButton.onClick = [this] { browseForWav (Slot::B); };
    addAndMakeVisible (loadIrBButton);
    MidiLearnMenu::setTargets (loadIrBButton, "ir_b_previous ir_b_next");

    // One row per step button, so that text, title, MIDI targets and click action are set up the
    // same way for all four; direction is -1 for the previous file and 1 for the next.
    const std::tuple<DescribedButton*, Slot, int, const char*> steps[] = {
        { &previousIrAButton, Slot::A, -1, "Previous IR A file" },
        { &nextIrAButton, Slot::A, 1, "Next IR A file" },
        { &previousIrBButton, Slot::B, -1, "Previous IR B file" },
        { &nextIrBButton, Slot::B, 1, "Next IR B file" },
    };

    for (const auto& [button, slot, direction, title] : steps)
    {
        // The arrows are not ASCII, so the bytes must be marked as UTF-8 for juce::String to read
        // them correctly.
        button->setButtonText (juce::CharPointer_UTF8 (direction < 0 ? "\xe2\x97\x80" : "\xe2\x96\xb6"));
        button->setTitle (title);
        button->setTooltip (juce::String (title) + " in the folder, in name order");
        MidiLearnMenu::setTargets (*button,
                                   juce::String (slot == Slot::A ? "ir_a_" : "ir_b_") + (direction < 0 ? "previous" : "next"));
        // The init-captures copy slot and direction: they are structured bindings, which C++17
        // does not let a lambda capture by plain name, and the loop's references are gone by the
        // time of a click.
        button->onClick = [this, slot = slot, direction = direction]
        {
            // The refresh right after the step shows the new file, or the step notice, without
            // waiting for the next periodic refresh.
            processor.stepCabinetFile (slot, direction);
            refreshStatus();
        };
        addAndMakeVisible (*button);
    }

    matchLevelA = parameter_controls::makeToggle (*this, state, common::irAMatchLevel.id, "MATCH LEVEL");
    matchLevelB = parameter_controls::makeToggle (*this, state, common::irBMatchLevel.id, "MATCH LEVEL");
    // Both buttons carry the same caption, so the titles are what tells the slots apart for a
    // screen reader.
    matchLevelA->button.setTitle ("IR A MATCH LEVEL");
    matchLevelB->button.setTitle ("IR B MATCH LEVEL");

    parameter_controls::styleStatusLabel (irAStatusLabel);
    parameter_controls::styleStatusLabel (irBStatusLabel);
    irBStatusLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (irAStatusLabel);
    addAndMakeVisible (irBStatusLabel);

    irBlendLabel.setText ("IR BLEND (A <-> B)", juce::dontSendNotification);
    parameter_controls::styleSectionLabel (irBlendLabel);
    irBlendLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (irBlendLabel);

    // Added first, so that its value box is built with the window's look.
    addAndMakeVisible (irBlendSlider);
    irBlendSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    irBlendSlider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 64, 18);
    irBlendSlider.setTitle ("IR BLEND");
    MidiLearnMenu::setTargets (irBlendSlider, common::irBlend.id);
    irBlendAttachment =
        std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, common::irBlend.id, irBlendSlider);

    // The load and step buttons say what the slot they change plays; Return or Space on a load
    // button opens the chooser.
    loadIrAButton.setTooltip ("Load a WAV impulse response into slot A, or drop one on this half of the cabinet");
    loadIrBButton.setTooltip ("Load a WAV impulse response into slot B, or drop one on this half of the cabinet");

    // The text is fetched from the processor on each request, so a file loaded later needs no
    // update here.
    for (auto* button : { &loadIrAButton, &previousIrAButton, &nextIrAButton })
        button->setValueText ([this] { return processor.getCabinetStatus (Slot::A).text(); });

    for (auto* button : { &loadIrBButton, &previousIrBButton, &nextIrBButton })
        button->setValueText ([this] { return processor.getCabinetStatus (Slot::B).text(); });

    // Slot A's column, the middle, slot B's column, each row left to right.
    juce::Component* const readingOrder[] = {
        &stockBoxes[0].box, &matchLevelA->button, &loadIrAButton,        &previousIrAButton,   &nextIrAButton,
        &irBlendSlider,     &cabBypass->button,   &phaseInvertB->button, &matchLevelB->button, &stockBoxes[1].box,
        &previousIrBButton, &nextIrBButton,       &loadIrBButton,
    };
    // Starts at 1 because JUCE takes 0 to mean "no explicit order" and puts such components after
    // the numbered ones. The list above therefore runs from 1 to 13, and a new control needs a
    // place in it.
    int order = 1;

    for (auto* control : readingOrder)
        control->setExplicitFocusOrder (order++);
}

CabinetPanel::~CabinetPanel()
{
    // The look belongs to the window, not to this panel; JUCE expects a component to let go of its
    // look before either is destroyed.
    setLookAndFeel (nullptr);
}

void CabinetPanel::paint (juce::Graphics& g)
{
    // editor_layout speaks in window coordinates, while a component paints from its own top left
    // corner. The band starts at y = 410 and the plate at y = 416, so the plate is drawn at y = 6.
    const auto origin = editor_layout::cabinetBand (getWidth()).getPosition();
    const auto plate = (editor_layout::cabinetPanelArea (getWidth()) - origin).toFloat();

    g.fillAll (theme.background);
    g.setColour (theme.cabinetPanel);
    g.fillRoundedRectangle (plate, 8.0f);
    g.setColour (palette::cabinetPanelOutline);
    g.drawRoundedRectangle (plate, 8.0f, 1.0f);

    g.setColour (palette::cabinetTitle);
    g.setFont (fonts::panelTitle());
    g.drawText ("CABINET & DUAL-IR CONVOLUTION LOADER (ZERO-LATENCY / LOCK-FREE)", editor_layout::cabinetTitle - origin.toFloat(),
                juce::Justification::centredLeft, true);
}

void CabinetPanel::resized()
{
    // The same shift as in paint: slot A's stock box at window y = 446 lands at y = 36 in the
    // panel. Positions depend on the width alone, and the panel's own width is taken as the
    // window's.
    const auto origin = editor_layout::cabinetBand (getWidth()).getPosition();
    const auto layout = editor_layout::cabinetPanel (getWidth());

    stockBoxes[0].box.setBounds (layout.irAStockBox - origin);
    loadIrAButton.setBounds (layout.loadIrAButton - origin);
    irAStatusLabel.setBounds (layout.irAStatusLabel - origin);
    irBlendLabel.setBounds (layout.irBlendLabel - origin);
    irBlendSlider.setBounds (layout.irBlendSlider - origin);
    cabBypass->button.setBounds (layout.cabBypassButton - origin);
    phaseInvertB->button.setBounds (layout.phaseInvertBButton - origin);
    stockBoxes[1].box.setBounds (layout.irBStockBox - origin);
    loadIrBButton.setBounds (layout.loadIrBButton - origin);
    previousIrAButton.setBounds (layout.previousIrAButton - origin);
    nextIrAButton.setBounds (layout.nextIrAButton - origin);
    previousIrBButton.setBounds (layout.previousIrBButton - origin);
    nextIrBButton.setBounds (layout.nextIrBButton - origin);
    matchLevelA->button.setBounds (layout.matchLevelAButton - origin);
    matchLevelB->button.setBounds (layout.matchLevelBButton - origin);
    irBStatusLabel.setBounds (layout.irBStatusLabel - origin);
}

// Connects one slot's box with its parameter in both directions. Both callbacks keep a reference
// to `stock`, which holds because the boxes live in a fixed array of a panel that cannot be
// copied.
void CabinetPanel::bindStockBox (StockBox& stock, juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                                 const juce::String& title)
{
    parameter_controls::addChoiceBox (*this, stock.box, state, parameterId, title);
    // Null when the id is unknown or names a parameter of another kind; the box then stays without
    // callbacks, and showStockChoice leaves its selection alone unless a file plays.
    stock.parameter = dynamic_cast<juce::AudioParameterChoice*> (state.getParameter (parameterId));

    if (stock.parameter == nullptr)
        return;

    // Every change the box shows by itself comes from the user; the panel's own changes send none.
    stock.box.onChange = [this, &stock]
    {
        // The index is -1 when nothing is selected, which is no cabinet to choose.
        if (const auto index = stock.box.getSelectedItemIndex(); index >= 0)
            processor.chooseStockCabinet (stock.slot, index);

        // Sets the box from what the processor now reports, not from the pick, so that the two
        // cannot drift apart.
        showStockChoice (stock, processor.getCabinetStatus (stock.slot));
    };

    // Covers changes from outside the box, such as host automation. The value passed in is
    // ignored, because showStockChoice reads the index from the parameter and must first check
    // whether a file plays instead.
    stock.attachment = std::make_unique<juce::ParameterAttachment> (
        *stock.parameter, [this, &stock] (float) { showStockChoice (stock, processor.getCabinetStatus (stock.slot)); });
    stock.attachment->sendInitialUpdate();
}

// Takes the status from the caller, so that refreshStatus can use a single reading for the line
// and the box. Neither branch sends a notification; otherwise onChange would take the panel's own
// update for a pick and call the processor again.
void CabinetPanel::showStockChoice (StockBox& stock, const Status& status)
{
    if (status.source.isFile)
    {
        // Id 0 is JUCE's "nothing selected", and the box then shows this text, here the file's
        // name.
        stock.box.setTextWhenNothingSelected (status.source.name);
        stock.box.setSelectedId (0, juce::dontSendNotification);
    }
    else if (stock.parameter != nullptr)
    {
        stock.box.setSelectedItemIndex (stock.parameter->getIndex(), juce::dontSendNotification);
    }
}

void CabinetPanel::refreshStatus()
{
    // Must stay in the same order as stockBoxes and dropNotices, as the loop uses one index for
    // all three.
    juce::Label* const statusLines[] = { &irAStatusLabel, &irBStatusLabel };

    for (size_t i = 0; i < stockBoxes.size(); ++i)
    {
        auto& stock = stockBoxes[i];
        auto& notice = dropNotices[i];
        const auto status = processor.getCabinetStatus (stock.slot);
        const auto stepNotice = processor.getCabinetStepNotice (stock.slot);
        // A step notice is appended to the status rather than replacing it, joined by "; ".
        const auto statusText = status.text() + (stepNotice.isEmpty() ? "" : "; " + stepNotice);

        // A changed text ends the drop notice early, so that a newly loaded file is reported at
        // once.
        if (notice.refreshesLeft > 0 && notice.statusWhenDropped != statusText)
            notice.refreshesLeft = 0;

        // Read before the countdown, so a notice with 1 refresh left is still shown this time and
        // gone the next. The refresh made by the drop itself counts too, taking 100 to 99.
        const auto showsNotice = notice.refreshesLeft > 0;

        if (showsNotice)
            --notice.refreshesLeft;

        auto& line = *statusLines[i];
        line.setText (statusPrefix (stock.slot) + (showsNotice ? notice.text : statusText), juce::dontSendNotification);
        // Amber covers both a refused drop and a status that is itself a refusal.
        line.setColour (juce::Label::textColourId,
                        showsNotice || status.isRefused() ? palette::statusWarning : palette::statusText);
        showStockChoice (stock, status);
    }
}

void CabinetPanel::browseForWav (Slot slot)
{
    // Replacing the member destroys the chooser opened before, so there is one at a time for both
    // slots. The pattern lists both spellings because file systems may tell case apart.
    fileChooser = std::make_unique<juce::FileChooser> ("Select Cabinet Impulse Response (WAV)", chooserFolderFor (slot),
                                                       "*.wav;*.WAV", true, false, nullptr);

    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [this, slot] (const juce::FileChooser& chooser)
                              {
                                  const auto file = chooser.getResult();

                                  // A cancelled dialog yields an empty file, so it changes neither
                                  // the slot nor the remembered folder.
                                  if (! file.existsAsFile())
                                      return;

                                  // Saved before the processor sees the file, so the folder is
                                  // remembered whatever becomes of the load.
                                  folderStore.saveText (slot == Slot::A ? folderKeyA : folderKeyB,
                                                        file.getParentDirectory().getFullPathName());
                                  processor.chooseCabinetFile (slot, file);
                              });
}

juce::File CabinetPanel::chooserFolderFor (Slot slot) const
{
    const auto remembered = folderStore.loadText (slot == Slot::A ? folderKeyA : folderKeyB);

    // The stored text may be empty or name a folder since removed. The absolute-path test comes
    // first because juce::File expects an absolute path.
    if (juce::File::isAbsolutePath (remembered) && juce::File (remembered).isDirectory())
        return juce::File (remembered);

    if (const auto source = processor.getCabinetStatus (slot).source; source.isFile)
        return source.file.getParentDirectory();

    return {};
}

// Every drop is taken: one without a WAV file is answered in the status line.
bool CabinetPanel::isInterestedInFileDrag (const juce::StringArray& files)
{
    return ! files.isEmpty();
}

void CabinetPanel::filesDropped (const juce::StringArray& files, int x, int y)
{
    // Drop positions are relative to the panel, so the plate is shifted as in paint; a drop on the
    // margin around it is ignored.
    const auto plate = editor_layout::cabinetPanelArea (getWidth()) - editor_layout::cabinetBand (getWidth()).getPosition();

    if (! plate.contains (x, y))
        return;

    // The left half is [0, width / 2); the middle itself belongs to slot B.
    const auto slot = x < getWidth() / 2 ? Slot::A : Slot::B;
    // The first WAV file in the list wins and the others are ignored, since a drop fills one slot.
    const auto* wav = std::find_if (files.begin(), files.end(), isWavFile);

    if (wav == files.end())
    {
        const auto status = processor.getCabinetStatus (slot);
        auto& notice = dropNotices[slot == Slot::A ? 0 : 1];
        // Names the first dropped file, which exists because isInterestedInFileDrag turns down
        // empty lists, and adds what the slot still plays.
        notice.text = juce::File (files[0]).getFileName() + " " + Status::refusalText (Status::Refusal::notWav) + ", playing "
                      + status.source.name;
        notice.statusWhenDropped = status.text();
        notice.refreshesLeft = dropNoticeRefreshes;
        refreshStatus();
        return;
    }

    const auto file = juce::File (*wav);

    // The name test also passes a folder called "x.wav"; this keeps it from the processor.
    if (file.existsAsFile())
        processor.chooseCabinetFile (slot, file);
}

} // namespace amp_ui
