#pragma once

#include "processor/TunerTap.h"
#include "ui/AmpTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace amp_ui
{

// The equal-tempered note nearest to a frequency, for a given A4, with the deviation from it.
struct TunerNote
{
    juce::String name; // "C" … "B", sharps as "A♯"
    int octave = 0; // scientific pitch: A4 is the reference, C4 middle C
    double cents = 0.0;
};

TunerNote nearestNote (double frequencyHz, double referenceA4Hz);

// Where the tuner's parts go, in the view's coordinates (the amp-control plate's 908 x 198).
namespace tuner_layout
{
// Everything stands on a dark screen inset in the plate, so that its texts read clearly
// whatever the model's plate colour.
inline const juce::Rectangle<float> screen { 8.0f, 8.0f, 892.0f, 182.0f };
inline const juce::Rectangle<float> noteArea { 20.0f, 30.0f, 200.0f, 120.0f };
inline const juce::Rectangle<float> meter { 240.0f, 36.0f, 440.0f, 104.0f };
inline const juce::Rectangle<float> frequencyArea { 700.0f, 40.0f, 190.0f, 40.0f };
inline const juce::Rectangle<float> centsArea { 700.0f, 84.0f, 190.0f, 26.0f };
inline const juce::Rectangle<int> referenceCaptionArea { 700, 122, 72, 24 };
inline const juce::Rectangle<int> referenceSliderArea { 772, 120, 118, 28 };
inline const juce::Rectangle<int> muteButtonArea { 700, 154, 190, 26 };
} // namespace tuner_layout

// The chromatic tuner, shown in the amp-control band while the header's "TUNER" button is on: the
// note name with its octave, a needle over −50 … +50 cents with the in-tune zone (±2 cents) lit
// when the note is there, the frequency in Hz, the reference A4 (415 to 466 Hz) and the
// "Mute while tuning" switch. While active it reads the processor's tap about 30 times a second.
class TunerView : public juce::Component, private juce::Timer
{
public:
    static constexpr int lowestReferenceHz = 415;
    static constexpr int highestReferenceHz = 466;
    static constexpr int defaultReferenceHz = 440;
    static constexpr double inTuneCents = 2.0;
    static constexpr double scaleCents = 50.0;

    TunerView (amp_dsp::TunerTap& tapToRead, const AmpTheme& themeToUse);
    ~TunerView() override;

    // Shows or hides the tuner, and with it starts or stops the tap and the readings.
    void setActive (bool shouldBeActive);
    bool isActive() const noexcept { return active; }

    // The latest estimate; an invalid one keeps the last note on the display, dimmed, for half a
    // second, so that the gaps between plucks do not flicker.
    void showReading (const amp_dsp::PitchEstimate& estimate);

    // Clamped to 415…466 Hz.
    void setReferenceHz (int hz);
    int getReferenceHz() const noexcept { return referenceHz; }
    // Called when the user changes the reference or the mute switch, to remember them.
    std::function<void (int)> onReferenceChanged;
    std::function<void (bool)> onMuteChanged;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Where the needle stands for a deviation (clamped to the scale), in the view's coordinates.
    float needleX (double cents) const noexcept;
    juce::Rectangle<float> scaleArea() const noexcept;
    // The label under the scale's tick for a deviation (every 10 cents).
    juce::Rectangle<float> scaleLabelArea (int cents) const noexcept;
    juce::Rectangle<float> inTuneZone() const noexcept;

private:
    void timerCallback() override;

    static constexpr int readingsPerSecond = 30;
    static constexpr int holdReadings = readingsPerSecond / 2;

    amp_dsp::TunerTap& tap;
    AmpTheme theme;
    bool active = false;
    int referenceHz = defaultReferenceHz;

    double frequencyHz = 0.0; // 0: no note yet
    int readingsSinceValid = holdReadings;

    juce::Slider referenceSlider;
    juce::Label referenceCaption;
    juce::ToggleButton muteButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TunerView)
};

} // namespace amp_ui
