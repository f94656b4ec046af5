#pragma once

#include "processor/AmpPluginProcessorBase.h"
#include "ui/AmpLookAndFeel.h"
#include "ui/AmpTheme.h"
#include "ui/DescribedButton.h"
#include "ui/FineDragSlider.h"
#include "ui/ParameterControls.h"
#include "ui/UiScale.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace amp_ui
{

// The cabinet band: for each impulse-response slot a stock-cabinet choice, a button that opens
// a WAV file chooser (in the folder last chosen from for that slot), ◀ ▶ buttons that step
// through the WAV files of the folder of the slot's file, its "Match level" switch and a status
// line; in the middle the A/B blend with the cabinet-bypass and
// slot-B polarity buttons. A WAV file dropped on the plate loads into the slot of the half it
// landed on; a drop without one says so in that slot's status line. A status line that reports a
// failure turns amber.
//
// A stock box ticks the slot's stock choice while a stock cabinet plays, and nothing, showing the
// file's name, while a file plays (as the processor reports it), so that picking any stock cabinet,
// the parameter's own choice included, is a change the box passes on.
class CabinetPanel : public juce::Component, public juce::FileDragAndDropTarget
{
public:
    using Slot = AmpPluginProcessorBase::CabinetSlot;

    // `folders` keeps the folder each slot's chooser last chose from.
    CabinetPanel (AmpLookAndFeel& windowLook, AmpPluginProcessorBase& processorToEdit, const AmpTheme& themeToUse,
                  ui_scale::Store folders = {});

    // The settings keys of the folders the choosers open in.
    static constexpr const char* folderKeyA = "irFolderA";
    static constexpr const char* folderKeyB = "irFolderB";
    ~CabinetPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // From the processor: the status lines, and whether each stock box ticks a cabinet.
    void refreshStatus();

    // How many refreshes a dropped file's refusal stays on its status line, unless the slot's
    // status changes first: five seconds of the window's 50 ms timer.
    static constexpr int dropNoticeRefreshes = 100;
    // Where the slot's chooser opens: the folder last chosen from, else the folder of its file,
    // else the chooser's own default (an empty file).
    juce::File chooserFolderFor (Slot slot) const;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

private:
    using Status = AmpPluginProcessorBase::CabinetStatus;

    // A slot's stock box, kept in step with its parameter by hand: the box passes on only the
    // user's picks, so that a pick of the parameter's own choice reaches the processor too.
    struct StockBox
    {
        explicit StockBox (Slot slotShown)
            : slot (slotShown)
        {
        }

        const Slot slot;
        juce::ComboBox box;
        juce::AudioParameterChoice* parameter = nullptr;
        std::unique_ptr<juce::ParameterAttachment> attachment;
    };

    void bindStockBox (StockBox& stock, juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                       const juce::String& title);
    void showStockChoice (StockBox& stock, const Status& status);
    void browseForWav (Slot slot);

    // What a status line says about a drop it refused, while the slot's status stays as it was.
    struct DropNotice
    {
        juce::String text;
        juce::String statusWhenDropped;
        int refreshesLeft = 0;
    };

    AmpPluginProcessorBase& processor;
    AmpTheme theme;
    ui_scale::Store folderStore;

    std::array<StockBox, 2> stockBoxes { StockBox { Slot::A }, StockBox { Slot::B } };
    DescribedButton loadIrAButton, loadIrBButton;
    DescribedButton previousIrAButton, nextIrAButton, previousIrBButton, nextIrBButton;
    std::unique_ptr<ToggleControl> matchLevelA, matchLevelB;
    juce::Label irAStatusLabel, irBStatusLabel;
    std::array<DropNotice, 2> dropNotices;
    juce::Label irBlendLabel;
    FineDragSlider irBlendSlider;
    std::unique_ptr<ToggleControl> cabBypass;
    std::unique_ptr<ToggleControl> phaseInvertB;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> irBlendAttachment;

    // The chooser last opened; it must outlive its open dialog.
    std::unique_ptr<juce::FileChooser> fileChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CabinetPanel)
};

} // namespace amp_ui
