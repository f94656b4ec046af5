/*
 * Tests the tuner in two ways: nearestNote() as plain arithmetic, and TunerView mostly by drawing
 * it into an image and reading single pixels. drawReading() sizes the view, hands it a reading and
 * takes the snapshot, and needleX() then gives the place of a number of cents, so no pixel
 * position is written down. In each view test the tap is declared before the view, so the view is
 * destroyed first. The last two tests draw nothing and follow the tap's shown state and the limits
 * of the reference pitch.
 */
#include "ui/KorvaxPanel.h"
#include "ui/TunerView.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using amp_ui::TunerView;

// The count of bright pixels expected for a drawn note name belongs to this size, so a change here
// can call for another threshold.
constexpr int viewWidth = 908;
constexpr int viewHeight = 198;

// An octave is 1200 cents and doubles the frequency: 10 cents above 440 Hz is about 442.55 Hz.
// Negative cents lower it.
double offsetByCents (double frequency, double cents)
{
    return frequency * std::pow (2.0, cents / 1200.0);
}

// The equal-tempered frequency of a MIDI note number for a given A4.
double noteFrequency (int midiNote, double referenceA4 = 440.0)
{
    // Note 69 is A4 and gives the reference itself; note 57, twelve semitones lower, gives half of
    // it, 220 Hz.
    return referenceA4 * std::pow (2.0, (midiNote - 69) / 12.0);
}

// Compares channel by channel on the 0 to 255 scale. The 8-bit values are promoted to int, so a
// difference can be negative before abs().
bool isClose (juce::Colour actual, juce::Colour expected, int tolerance = 12)
{
    return std::abs (actual.getRed() - expected.getRed()) <= tolerance
           && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
           && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance;
}

// The view drawn for one reading.
juce::Image drawReading (TunerView& view, double frequency)
{
    // The size comes first, as a view without one would leave nothing to draw.
    view.setBounds (0, 0, viewWidth, viewHeight);
    view.showReading ({ true, frequency, 1.0f });
    return view.createComponentSnapshot (view.getLocalBounds(), false);
}

// Positions are continuous, with pixel n covering n to n + 1 and its centre at n + 0.5. Taking off
// the half finds the nearest centre: 10.7 becomes 10.2 and picks pixel 10.
juce::Colour pixel (const juce::Image& image, float x, float y)
{
    return image.getPixelAt (juce::roundToInt (x - 0.5f), juce::roundToInt (y - 0.5f));
}

// Pixels of the note's text colour within the note-name area.
int brightPixelsLeftOfTheScale (const juce::Image& image, const TunerView& view)
{
    int count = 0;
    for (int y = 0; y < viewHeight; ++y)
        for (int x = 0; x < static_cast<int> (view.scaleArea().getX()); ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.85f)
                ++count;
    return count;
}

TEST (TunerNote, NamesTheNearestNoteWithItsOctaveAndTheCentsFromIt)
{
    struct Case
    {
        // The reference is the frequency of A4 in Hz. The cents are signed, negative when the
        // frequency lies below the named note.
        double frequency, reference;
        const char* name;
        int octave;
        double cents;
    };
    // The cases at 49 and 51 cents above note 60 lie on either side of the half-way point: 51
    // above C is 49 below the next semitone. With A4 at 415 Hz, 440 Hz is about 101.3 cents
    // higher, so it is named one semitone up with about 1.3 cents left over.
    const Case cases[] = {
        { noteFrequency (23), 440.0, "B", 0, 0.0 }, // a five-string bass's low B
        { noteFrequency (40), 440.0, "E", 2, 0.0 }, // a guitar's low E
        { noteFrequency (34), 440.0, "A\xe2\x99\xaf", 1, 0.0 },
        { offsetByCents (noteFrequency (45), -10.0), 440.0, "A", 2, -10.0 },
        { offsetByCents (noteFrequency (60), 49.0), 440.0, "C", 4, 49.0 },
        { offsetByCents (noteFrequency (60), 51.0), 440.0, "C\xe2\x99\xaf", 4, -49.0 },
        { offsetByCents (noteFrequency (48), -49.0), 440.0, "C", 3, -49.0 }, // just below a C: the octave is the C's
        { offsetByCents (noteFrequency (47), 49.0), 440.0, "B", 2, 49.0 },
        { 415.0, 415.0, "A", 4, 0.0 },
        { 440.0, 415.0, "A\xe2\x99\xaf", 4, 1200.0 * std::log2 (440.0 / 415.0) - 100.0 },
    };

    for (const auto& c : cases)
    {
        const auto note = amp_ui::nearestNote (c.frequency, c.reference);
        // The sharp names are UTF-8 and go through CharPointer_UTF8, because a juce::String made
        // from a plain char pointer expects ASCII.
        EXPECT_EQ (note.name, juce::String (juce::CharPointer_UTF8 (c.name))) << c.frequency;
        EXPECT_EQ (note.octave, c.octave) << c.frequency;
        EXPECT_NEAR (note.cents, c.cents, 1.0e-6) << c.frequency;
    }
}

TEST (TunerView, ANoteTenCentsFlatStandsLeftWithTheZoneDark)
{
    amp_dsp::TunerTap tap;
    TunerView view (tap, amp_ui::korvax_panel::theme());
    // 82.41 Hz is note 40 rounded to two decimals, which adds less than 0.1 cent to the ten tested
    // here.
    const auto image = drawReading (view, offsetByCents (82.41, -10.0));
    const auto y = view.scaleArea().getCentreY();

    EXPECT_TRUE (isClose (pixel (image, view.needleX (-10.0), y), amp_ui::korvax_panel::theme().accent));
    EXPECT_TRUE (isClose (pixel (image, view.needleX (0.0), y), amp_ui::palette::tunerInTuneUnlit, 4));
    EXPECT_TRUE (isClose (pixel (image, view.needleX (1.5), y), amp_ui::palette::tunerInTuneUnlit, 4));
    // At -20 the needle's colour must be missing, so a bar filled from the left up to the reading
    // would fail.
    EXPECT_FALSE (isClose (pixel (image, view.needleX (-20.0), y), amp_ui::korvax_panel::theme().accent));
    EXPECT_GT (brightPixelsLeftOfTheScale (image, view), 200) << "the note name is drawn";
}

TEST (TunerView, ANoteInTuneLightsTheZoneAndTheNeedleAtTheCentre)
{
    amp_dsp::TunerTap tap;
    TunerView view (tap, amp_ui::korvax_panel::theme());
    const auto image = drawReading (view, offsetByCents (82.41, 0.3));
    const auto y = view.scaleArea().getCentreY();

    EXPECT_TRUE (isClose (pixel (image, view.needleX (0.3), y), amp_ui::palette::tunerNeedleInTune, 4));
    // These two places lie beside the needle but within 2 cents of the centre, so they show the
    // zone's colour and not the needle's.
    EXPECT_TRUE (isClose (pixel (image, view.needleX (-1.5), y), amp_ui::palette::tunerInTuneLit, 4));
    EXPECT_TRUE (isClose (pixel (image, view.needleX (1.6), y), amp_ui::palette::tunerInTuneLit, 4));
    EXPECT_FALSE (isClose (pixel (image, view.needleX (2.5), y), amp_ui::palette::tunerInTuneLit)) << "the zone ends at 2 cents";
    EXPECT_FALSE (isClose (pixel (image, view.needleX (-10.0), y), amp_ui::palette::tunerNeedleInTune));
    EXPECT_FALSE (isClose (pixel (image, view.needleX (-10.0), y), amp_ui::korvax_panel::theme().accent));
}

TEST (TunerView, WithoutANoteNeitherNeedleNorZoneLights)
{
    amp_dsp::TunerTap tap;
    TunerView view (tap, amp_ui::korvax_panel::theme());
    view.setBounds (0, 0, viewWidth, viewHeight);
    // This reading is in tune, so there is a lit zone to go dark; without it the test would pass
    // on a view that had never lit.
    view.showReading ({ true, 82.41, 1.0f });

    // Half a second of no reading lets the last note go.
    for (int i = 0; i < 15; ++i)
        view.showReading ({});
    const auto image = view.createComponentSnapshot (view.getLocalBounds(), false);
    const auto y = view.scaleArea().getCentreY();

    // One place covers both, as the needle stood at the centre too: if either were still lit, the
    // colour would differ.
    EXPECT_TRUE (isClose (pixel (image, view.needleX (0.0), y), amp_ui::palette::tunerInTuneUnlit, 4));
}

TEST (TunerView, ShowingStartsTheTapAndClosingTheWindowStopsIt)
{
    amp_dsp::TunerTap tap;
    {
        TunerView view (tap, amp_ui::korvax_panel::theme());
        EXPECT_FALSE (tap.isShown());
        view.setActive (true);
        EXPECT_TRUE (tap.isShown());
        EXPECT_TRUE (view.isVisible());
        view.setActive (false);
        EXPECT_FALSE (tap.isShown());
        // Left active, so that the view's destructor has to stop the tap.
        view.setActive (true);
    }
    EXPECT_FALSE (tap.isShown()) << "a closed window leaves no muted output behind";
}

TEST (TunerView, TheReferenceStaysWithin415And466Hz)
{
    amp_dsp::TunerTap tap;
    TunerView view (tap, amp_ui::korvax_panel::theme());
    EXPECT_EQ (view.getReferenceHz(), 440);

    // 0 lies outside the allowed range, so finding it unchanged at the end shows that the callback
    // did not run.
    int remembered = 0;
    view.onReferenceChanged = [&] (int hz) { remembered = hz; };
    view.setReferenceHz (400);
    EXPECT_EQ (view.getReferenceHz(), 415);
    view.setReferenceHz (500);
    EXPECT_EQ (view.getReferenceHz(), 466);
    EXPECT_EQ (remembered, 0) << "only the user's own changes are handed on to be remembered";
}

} // namespace
