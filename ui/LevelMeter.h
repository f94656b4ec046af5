#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace amp_ui
{

// A vertical peak meter in dBFS from -60 to +6, with a line holding the highest peak for 1.5 s
// and a clip lamp on top that lights when a sample went beyond full scale and stays lit until the
// meter is clicked (or, with the keyboard focus on it, Return, Space or Delete pressed). The bar
// falls back at 24 dB per second, as a peak meter's does. A screen reader reads it as a level bar
// with the level's text.
class LevelMeter : public juce::Component
{
public:
    // Seconds on any steady clock; without one, the high-resolution millisecond counter's.
    using Clock = std::function<double()>;

    explicit LevelMeter (Clock clockToUse = {});

    // The peak (linear, full scale 1) since the last call, and whether a sample clipped.
    void showPeak (float peak, bool clipped);

    bool isClipLit() const noexcept { return clipLit; }

    // The level shown, for a screen reader: "-12.5 dBFS", "below -60 dBFS", with ", clipped"
    // while the lamp is lit.
    juce::String levelText() const;
    float shownLevelDb() const noexcept { return shownDb; }

    // Called when a click has put the lamp out.
    std::function<void()> onClipCleared;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& event) override;
    bool keyPressed (const juce::KeyPress& key) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    static constexpr float minDb = -60.0f;
    static constexpr float maxDb = 6.0f;
    static constexpr double holdSeconds = 1.5;
    static constexpr float fallDbPerSecond = 24.0f;

    // Where the lamp and the bar lie in a meter of the given size.
    static juce::Rectangle<int> lampArea (int width, int height);
    static juce::Rectangle<int> barArea (int width, int height);

private:
    static double defaultClock();
    float yForDb (float db) const;
    void clearClip();

    Clock clock;
    float shownDb = minDb;
    float heldDb = minDb;
    double lastShownAt = 0.0;
    double heldSince = 0.0;
    bool clipLit = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};

} // namespace amp_ui
