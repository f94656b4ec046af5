#pragma once

#include "ui/AmpLookAndFeel.h"
#include "ui/AmpTheme.h"
#include "ui/DescribedButton.h"
#include "ui/ParameterControls.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace amp_ui
{

// The header band: lamp, title and tagline, the "B+ SAG" meter, the "CPU n %" reading, the
// window-scale menu, the two oversampling choices and the "BYPASS" switch. A right-click anywhere on it opens the
// scale menu too.
class HeaderPanel : public juce::Component
{
public:
    HeaderPanel (AmpLookAndFeel& windowLook, juce::AudioProcessorValueTreeState& state, const juce::String& titleText,
                 const juce::String& subtitleText, const AmpTheme& themeToUse);
    ~HeaderPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& event) override;

    // The latest sag reading; repaints the sag meter.
    void showSag (float sagDb);

    // The processing time and the audio time of the blocks since the last call; the reading
    // shows their ratio over about the last half second.
    void showLoad (double busySeconds, double audioSeconds);

    // The scale the window is shown at, ticked in the menu and written on its button.
    void showScale (int percent);
    // Called with the percentage the user picked from the scale menu.
    std::function<void (int)> onScaleChosen;
    // The largest step the menu offers (every step when unset).
    std::function<int()> largestScaleOffered;

    // The "TUNER" button's state, set without calling back; the callback gets the user's clicks.
    void showTuner (bool shown);
    std::function<void (bool)> onTunerToggled;
    void focusTunerButton();

    static juce::Colour lampGlowCentreColour (const AmpTheme& theme);
    static juce::Colour tunerOnColour (const AmpTheme& theme);

private:
    void showScaleMenu();

    // Readings arrive every 50 ms: ten of them span half a second.
    static constexpr size_t loadAveragingTicks = 10;

    juce::String title;
    juce::String subtitle;
    AmpTheme theme;
    float sagDb = 0.0f;
    int scalePercent = 100;

    std::array<double, loadAveragingTicks> busyHistory {};
    std::array<double, loadAveragingTicks> audioHistory {};
    size_t historyIndex = 0;

    juce::Label cpuReading;
    DescribedButton scaleButton;
    juce::TextButton tunerButton;
    std::unique_ptr<ToggleControl> bypass;
    juce::Label oversamplingLabel;
    juce::ComboBox oversamplingFactorBox;
    juce::ComboBox oversamplingModeBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> oversamplingFactorAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> oversamplingModeAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderPanel)
};

} // namespace amp_ui
