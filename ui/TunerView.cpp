/*
 * Turns pitch estimates into a tuner display. While the view is active, a timer reads the tap and
 * showReading keeps the last valid frequency together with a count of the invalid readings since.
 * paint works out note, cents and colours afresh from those two fields and the reference, so a new
 * A4 applies to a held note at the next repaint. setActive switches the tap, the timer and the
 * visibility together and forgets the previous reading. Needle, ticks, labels and in-tune zone all
 * take their x from needleX, so they cannot drift apart.
 */
#include "ui/TunerView.h"

#include <cmath>

namespace amp_ui
{

namespace
{
using namespace tuner_layout;

// Indexed by pitch class, so C must stay first. The sharps are raw UTF-8 bytes and have to be read
// through CharPointer_UTF8.
const char* const noteNames[] = { "C", "C\xe2\x99\xaf", "D", "D\xe2\x99\xaf", "E", "F", "F\xe2\x99\xaf",
                                  "G", "G\xe2\x99\xaf", "A", "A\xe2\x99\xaf", "B" };
} // namespace

// Both frequencies must be above zero, since the logarithm has no finite value otherwise; paint
// checks the frequency and the reference is kept within its range.
TunerNote nearestNote (double frequencyHz, double referenceA4Hz)
{
    // Semitones from A4; MIDI numbering puts A4 at 69 and C at every multiple of 12.
    const auto semitones = 12.0 * std::log2 (frequencyHz / referenceA4Hz);
    // For 450 Hz against 440 Hz, semitones is about 0.389, which rounds to 0 and gives note 69.
    const auto nearest = static_cast<int> (std::lround (semitones)) + 69;
    // The remainder of a negative number is negative in C++, so 12 is added before the second
    // remainder: note -1 gives 11, "B", instead of an index before the table.
    const auto pitchClass = ((nearest % 12) + 12) % 12;
    // Taking the pitch class off first makes the division exact for negative notes too. Note 69
    // has pitch class 9, and 60 / 12 - 1 gives octave 4.
    const auto octave = (nearest - pitchClass) / 12 - 1;
    // The part lost in rounding, in hundredths of a semitone, so it stays within -50 and +50; the
    // 450 Hz example reads about +38.9.
    return { juce::String (juce::CharPointer_UTF8 (noteNames[pitchClass])), octave, 100.0 * (semitones + 69 - nearest) };
}

TunerView::TunerView (amp_dsp::TunerTap& tapToRead, const AmpTheme& themeToUse)
    : tap (tapToRead),
      theme (themeToUse)
{
    referenceCaption.setText ("A4 (Hz)", juce::dontSendNotification);
    referenceCaption.setColour (juce::Label::textColourId, palette::tunerReadingText);
    referenceCaption.setFont (fonts::controlCaption());
    referenceCaption.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (referenceCaption);

    referenceSlider.setSliderStyle (juce::Slider::IncDecButtons);
    referenceSlider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 48, 28);
    referenceSlider.setRange (lowestReferenceHz, highestReferenceHz, 1.0);
    referenceSlider.setValue (referenceHz, juce::dontSendNotification);
    referenceSlider.setColour (juce::Slider::textBoxTextColourId, palette::tunerReadingText);
    referenceSlider.setTitle ("A4 REFERENCE (Hz)");
    referenceSlider.setWantsKeyboardFocus (true);
    referenceSlider.onValueChange = [this]
    {
        // The slider moves in steps of 1.0 from a whole number, so the cast drops nothing.
        referenceHz = static_cast<int> (referenceSlider.getValue());
        repaint();
        // The callbacks are optional, and calling an empty std::function throws.
        if (onReferenceChanged)
            onReferenceChanged (referenceHz);
    };
    addAndMakeVisible (referenceSlider);

    muteButton.setButtonText ("Mute while tuning");
    muteButton.setColour (juce::ToggleButton::textColourId, palette::tunerReadingText);
    muteButton.setColour (juce::ToggleButton::tickColourId, palette::tunerReadingText);
    muteButton.setColour (juce::ToggleButton::tickDisabledColourId, palette::tunerDimText);
    // The switch starts from the tap's own state, so opening the view does not alter the muting.
    muteButton.setToggleState (tap.isMutingWhileShown(), juce::dontSendNotification);
    muteButton.onClick = [this]
    {
        const auto mute = muteButton.getToggleState();
        tap.setMuteWhileShown (mute);
        if (onMuteChanged)
            onMuteChanged (mute);
    };
    addAndMakeVisible (muteButton);
}

TunerView::~TunerView()
{
    // Whoever closes the window must not leave the output muted behind it.
    setActive (false);
}

void TunerView::setActive (bool shouldBeActive)
{
    active = shouldBeActive;
    tap.setShown (active);
    // Read again on each change, in case the tap's setting was altered other than through this
    // button.
    muteButton.setToggleState (tap.isMutingWhileShown(), juce::dontSendNotification);
    frequencyHz = 0.0;
    // A count at the limit means the hold has run out, so a reopened tuner starts with the dash
    // and the prompt, not the note from last time.
    readingsSinceValid = holdReadings;

    if (active)
        startTimerHz (readingsPerSecond);
    else
        stopTimer();

    setVisible (active);
    repaint();
}

void TunerView::showReading (const amp_dsp::PitchEstimate& estimate)
{
    if (estimate.valid)
    {
        frequencyHz = estimate.frequencyHz;
        // Zero marks the reading as fresh, which paint shows in full brightness.
        readingsSinceValid = 0;
    }
    else if (readingsSinceValid < holdReadings)
    {
        // Stops at holdReadings, so a long silence cannot overflow it. With a limit of 15, the
        // note stays dimmed for 14 invalid readings and disappears on the 15th.
        ++readingsSinceValid;
    }

    repaint();
}

void TunerView::setReferenceHz (int hz)
{
    // Set here directly because the silent setValue below does not run onValueChange;
    // onReferenceChanged therefore reports only changes made on the slider.
    referenceHz = juce::jlimit (lowestReferenceHz, highestReferenceHz, hz);
    referenceSlider.setValue (referenceHz, juce::dontSendNotification);
    repaint();
}

void TunerView::timerCallback()
{
    showReading (tap.readPitch());
}

juce::Rectangle<float> TunerView::scaleArea() const noexcept
{
    return meter;
}

float TunerView::needleX (double cents) const noexcept
{
    // The 48 pixels leave a margin of 24 at each end for the outer labels. The meter's centre is x
    // = 460 and half the travel is 196, so +25 cents lands at 558 and anything from +50 up at 656.
    const auto position = juce::jlimit (-1.0, 1.0, cents / scaleCents);
    return meter.getCentreX() + static_cast<float> (position) * 0.5f * (meter.getWidth() - 48.0f);
}

juce::Rectangle<float> TunerView::scaleLabelArea (int cents) const noexcept
{
    return { needleX (cents) - 20.0f, meter.getBottom() - 20.0f, 40.0f, 14.0f };
}

juce::Rectangle<float> TunerView::inTuneZone() const noexcept
{
    // Two cents are 7.84 pixels either side of the centre. The 24 pixels taken off top and bottom
    // keep the zone clear of the long ticks and the labels.
    const auto left = needleX (-inTuneCents), right = needleX (inTuneCents);
    return { left, meter.getY() + 24.0f, right - left, meter.getHeight() - 48.0f };
}

void TunerView::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (theme.ampPanel);
    g.fillRoundedRectangle (bounds, 10.0f);
    g.setColour (theme.ampPanelOutline);
    g.drawRoundedRectangle (bounds.reduced (1.0f), 10.0f, 2.0f);
    g.setColour (palette::tunerScreen);
    g.fillRoundedRectangle (screen, 6.0f);
    g.setColour (palette::tunerScreenOutline);
    g.drawRoundedRectangle (screen, 6.0f, 1.0f);

    // There are three states: fresh, held (dimmed) and no note. The frequency test also keeps zero
    // out of nearestNote.
    const auto hasNote = frequencyHz > 0.0 && readingsSinceValid < holdReadings;
    const auto fresh = hasNote && readingsSinceValid == 0;
    const auto note = hasNote ? nearestNote (frequencyHz, referenceHz) : TunerNote {};
    // Only a fresh reading can light the zone, so a held note never claims to be in tune.
    const auto inTune = fresh && std::abs (note.cents) <= inTuneCents;

    // Note name, with its octave smaller beside it.
    g.setColour (fresh ? palette::tunerReadingText : palette::tunerDimText);
    if (hasNote)
    {
        g.setFont (fonts::tunerNote());
        // Measured while the note font is still set, because the octave's position depends on this
        // width.
        const auto nameWidth = g.getCurrentFont().getStringWidthFloat (note.name);
        g.drawText (note.name, noteArea.withWidth (nameWidth + 4.0f), juce::Justification::centredLeft, false);
        g.setFont (fonts::tunerOctave());
        g.drawText (juce::String (note.octave), noteArea.withTrimmedLeft (nameWidth + 6.0f).withTrimmedTop (44.0f),
                    juce::Justification::centredLeft, false);
    }
    else
    {
        g.setFont (fonts::tunerNote());
        g.drawText (juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")), noteArea, juce::Justification::centredLeft, false);
    }

    // The scale: its track, the in-tune zone, ticks every 10 cents (longer at 0 and ±50), labels.
    g.setColour (palette::tunerScaleTrack);
    g.fillRoundedRectangle (meter, 6.0f);
    // Drawn before the ticks and the needle so that both stay visible on top of it.
    g.setColour (inTune ? palette::tunerInTuneLit : palette::tunerInTuneUnlit);
    g.fillRect (inTuneZone());

    g.setFont (fonts::tunerScaleLabel());
    for (int cents = -50; cents <= 50; cents += 10)
    {
        const auto x = needleX (cents);
        const auto major = cents % 50 == 0;
        g.setColour (palette::tunerTick);
        g.fillRect (juce::Rectangle<float> (x - 0.5f, meter.getY() + 6.0f, 1.0f, major ? 16.0f : 10.0f));
        g.setColour (palette::tunerScaleLabel);
        g.drawText (juce::String (cents > 0 ? "+" : "") + juce::String (cents), scaleLabelArea (cents),
                    juce::Justification::centred, false);
    }

    // The needle, and the readings beside the scale.
    if (hasNote)
    {
        const auto x = needleX (note.cents);
        g.setColour (inTune ? palette::tunerNeedleInTune : (fresh ? theme.accent : palette::tunerDimText));
        // Three pixels wide, centred on x, and ending 4 pixels above the labels.
        g.fillRect (juce::Rectangle<float> (x - 1.5f, meter.getY() + 4.0f, 3.0f, meter.getHeight() - 28.0f));

        g.setColour (fresh ? palette::tunerReadingText : palette::tunerDimText);
        g.setFont (fonts::tunerFrequency());
        g.drawText (juce::String (frequencyHz, 2) + " Hz", frequencyArea, juce::Justification::centredLeft, false);
        g.setFont (fonts::tunerDetail());
        // The threshold matches the one decimal shown, so 0.04 reads "0.0" without a plus sign.
        // Negative values bring their own sign.
        const auto centsText = (note.cents >= 0.05 ? "+" : "") + juce::String (note.cents, 1) + " cents";
        g.drawText (centsText, centsArea, juce::Justification::centredLeft, false);
    }
    else
    {
        g.setColour (palette::tunerDimText);
        g.setFont (fonts::tunerDetail());
        g.drawText ("play a single note", frequencyArea, juce::Justification::centredLeft, false);
    }
}

void TunerView::resized()
{
    // The areas are fixed rectangles for the plate's size and do not follow the view's bounds.
    referenceCaption.setBounds (referenceCaptionArea);
    referenceSlider.setBounds (referenceSliderArea);
    muteButton.setBounds (muteButtonArea);
}

} // namespace amp_ui
