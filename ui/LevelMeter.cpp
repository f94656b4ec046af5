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
} // namespace

LevelMeter::LevelMeter (Clock clockToUse)
    : clock (clockToUse ? std::move (clockToUse) : Clock (defaultClock))
{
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
    return { 0, lampHeight + lampGap, width, std::max (height - lampHeight - lampGap, 0) };
}

void LevelMeter::showPeak (float peak, bool clipped)
{
    const auto now = clock();
    const auto peakDb = std::clamp (juce::Decibels::gainToDecibels (peak, minDb), minDb, maxDb);
    const auto fallen = shownDb - fallDbPerSecond * static_cast<float> (now - lastShownAt);

    shownDb = std::max ({ peakDb, fallen, static_cast<float> (minDb) });
    lastShownAt = now;

    if (peakDb >= heldDb || now - heldSince > holdSeconds)
    {
        heldDb = std::max (peakDb, shownDb);
        heldSince = now;
    }

    clipLit = clipLit || clipped;
    repaint();
}

float LevelMeter::yForDb (float db) const
{
    const auto bar = barArea (getWidth(), getHeight()).toFloat();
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
    g.fillRect (bar.getX(), yForDb (0.0f), bar.getWidth(), 1.0f);

    if (heldDb > shownDb + 0.5f)
    {
        g.setColour (palette::meterHold);
        g.fillRect (bar.getX(), yForDb (heldDb) - 1.0f, bar.getWidth(), 2.0f);
    }
}

void LevelMeter::mouseDown (const juce::MouseEvent&)
{
    if (! clipLit)
        return;

    clipLit = false;
    repaint();

    if (onClipCleared)
        onClipCleared();
}

} // namespace amp_ui
