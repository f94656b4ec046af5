#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace amp_ui
{

// A push button (one that does not toggle) that tells a screen reader, beside what it does (its
// title, or its text), what it acts on now: the preset the preset buttons step from, what the slot
// a load button loads into plays, the scale the scale button changes.
class DescribedButton : public juce::TextButton
{
public:
    using TextButton::TextButton;

    // Read whenever a screen reader asks.
    void setValueText (std::function<juce::String()> valueText);

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    std::function<juce::String()> describeValue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DescribedButton)
};

} // namespace amp_ui
