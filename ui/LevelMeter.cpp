/*
 * Turns a stream of peaks into a falling bar, a held line and a latched clip lamp. showPeak works
 * out the new state from the time since its previous call, and paint draws what is stored. The bar
 * therefore falls only as calls arrive, and silence has to be reported too. Mouse, keyboard and
 * screen reader all put the lamp out through clearClip.
 */
#include "ui/LevelMeter.h"

#include "ui/AmpTheme.h"

#include <algorithm>

namespace amp_ui
{

namespace
{
constexpr int lampHeight = 8;
constexpr int lampGap = 4;
// Amber from -18 dBFS, red above full scale.
constexpr float highFromDb = -18.0f;

// Lets a screen reader query the meter's current level and text. It is read-only, so the setters
// do nothing. It keeps a reference, so the meter must outlive it.
class LevelValue : public juce::AccessibilityValueInterface
{
public:
    explicit LevelValue (const LevelMeter& meterToRead)
        : meter (meterToRead)
    {
    }

    bool isReadOnly() const override { return true; }
    double getCurrentValue() const override { return meter.shownLevelDb(); }
    juce::String getCurrentValueAsString() const override { return meter.levelText(); }
    void setValue (double) override {}
    void setValueAsString (const juce::String&) override {}
    AccessibleValueRange getRange() const override { return { { LevelMeter::minDb, LevelMeter::maxDb }, 0.1 }; }

private:
    const LevelMeter& meter;
};
} // namespace

LevelMeter::LevelMeter (Clock clockToUse)
    : clock (clockToUse ? std::move (clockToUse) : Clock (defaultClock))
{
    setWantsKeyboardFocus (true);
    // Both times start at the clock's present reading; from zero, the first fall would span the
    // clock's whole count.
    lastShownAt = heldSince = clock();
}

double LevelMeter::defaultClock()
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

juce::Rectangle<int> LevelMeter::lampArea (int width, int)
{
    return { 0, 0, width, lampHeight };
}

juce::Rectangle<int> LevelMeter::barArea (int width, int height)
{
    // A meter 100 high has its bar from 12 to 100; one under 12 high gets an empty bar, not a
    // negative height.
    return { 0, lampHeight + lampGap, width, std::max (height - lampHeight - lampGap, 0) };
}

void LevelMeter::showPeak (float peak, bool clipped)
{
    const auto now = clock();
    const auto peakDb = std::clamp (juce::Decibels::gainToDecibels (peak, minDb), minDb, maxDb);
    // The fall depends on elapsed time, not on the number of calls. From -6 dB, 50 ms later the
    // bar is at -7.2 dB, and a new peak of -10 dB leaves it there.
    const auto fallen = shownDb - fallDbPerSecond * static_cast<float> (now - lastShownAt);

    shownDb = std::max ({ peakDb, fallen, static_cast<float> (minDb) });
    lastShownAt = now;

    // An equal or louder peak restarts the hold. Once the hold runs out, the line drops to the
    // bar's level, so it does not end up below the bar.
    if (peakDb >= heldDb || now - heldSince > holdSeconds)
    {
        heldDb = std::max (peakDb, shownDb);
        heldSince = now;
    }

    // A later block without clipping leaves the lamp lit.
    clipLit = clipLit || clipped;
    repaint();
}

float LevelMeter::yForDb (float db) const
{
    const auto bar = barArea (getWidth(), getHeight()).toFloat();
    // Linear in dB: -27 dB is 33 of the 66 dB range, halfway up the bar.
    return bar.getBottom() - bar.getHeight() * (db - minDb) / (maxDb - minDb);
}

void LevelMeter::paint (juce::Graphics& g)
{
    const auto bar = barArea (getWidth(), getHeight()).toFloat();

    g.setColour (clipLit ? palette::clipLampOn : palette::clipLampOff);
    g.fillRect (lampArea (getWidth(), getHeight()));

    g.setColour (palette::emptyTrack);
    g.fillRect (bar);

    // The bar in three colours, each segment up to where the level reaches.
    const auto fill = [&] (float fromDb, float toDb, juce::Colour colour)
    {
        // At -10 dB the low segment is full, the next runs from -18 to -10, and the top one is
        // skipped.
        const auto top = std::min (toDb, shownDb);

        if (top > fromDb)
        {
            g.setColour (colour);
            g.fillRect (juce::Rectangle<float>::leftTopRightBottom (bar.getX(), yForDb (top), bar.getRight(), yForDb (fromDb)));
        }
    };

    fill (minDb, highFromDb, palette::meterLow);
    fill (highFromDb, 0.0f, palette::meterHigh);
    fill (0.0f, maxDb, palette::meterOver);

    g.setColour (palette::meterHold.withAlpha (0.35f));
    // A faint line marks full scale whatever the level.
    g.fillRect (bar.getX(), yForDb (0.0f), bar.getWidth(), 1.0f);

    // Hidden while it would nearly touch the top of the bar.
    if (heldDb > shownDb + 0.5f)
    {
        g.setColour (palette::meterHold);
        g.fillRect (bar.getX(), yForDb (heldDb) - 1.0f, bar.getWidth(), 2.0f);
    }
}

juce::String LevelMeter::levelText() const
{
    const auto level = shownDb <= minDb ? "below " + juce::String (minDb, 0) + " dBFS" : juce::String (shownDb, 1) + " dBFS";
    return clipLit ? level + ", clipped" : level;
}

std::unique_ptr<juce::AccessibilityHandler> LevelMeter::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (
        *this, juce::AccessibilityRole::progressBar,
        juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press, [this] { clearClip(); }),
        juce::AccessibilityHandler::Interfaces { std::make_unique<LevelValue> (*this) });
}

void LevelMeter::mouseDown (const juce::MouseEvent&)
{
    clearClip();
}

bool LevelMeter::keyPressed (const juce::KeyPress& key)
{
    // The comparison includes modifiers, so Shift with Space is not taken here.
    if (key != juce::KeyPress::returnKey && key != juce::KeyPress::spaceKey && key != juce::KeyPress::deleteKey)
        return false;

    clearClip();
    return true;
}

void LevelMeter::clearClip()
{
    if (! clipLit)
        return;

    // Cleared before the callback, so a handler that asks isClipLit gets false. A lamp already out
    // makes no callback.
    clipLit = false;
    repaint();

    if (onClipCleared)
        onClipCleared();
}

} // namespace amp_ui
