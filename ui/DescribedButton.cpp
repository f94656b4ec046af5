/*
 * Gives a button an accessibility handler whose value text comes from a function supplied by the
 * caller. setValueText stores the function and discards the current handler; JUCE then asks
 * createAccessibilityHandler for a new one, which calls the function on each read.
 */
#include "ui/DescribedButton.h"

namespace amp_ui
{

namespace
{
class ValueText : public juce::AccessibilityTextValueInterface
{
public:
    explicit ValueText (std::function<juce::String()> describe)
        : describeValue (std::move (describe))
    {
    }

    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override { return describeValue(); }
    // The value only describes, so an attempt to set it has no effect.
    void setValueAsString (const juce::String&) override {}

private:
    std::function<juce::String()> describeValue;
};

// Offers a press action alone, carried out as a simulated click so that onClick runs as for the
// mouse.
class DescribedButtonHandler : public juce::AccessibilityHandler
{
public:
    DescribedButtonHandler (juce::Button& buttonToWrap, std::function<juce::String()> describe)
        : juce::AccessibilityHandler (buttonToWrap, juce::AccessibilityRole::button,
                                      juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press,
                                                                              [&buttonToWrap] { buttonToWrap.triggerClick(); }),
                                      { std::make_unique<ValueText> (std::move (describe)) }),
          button (buttonToWrap)
    {
    }

    juce::String getTitle() const override
    {
        const auto title = juce::AccessibilityHandler::getTitle();
        // A load button without a title is thus read by its caption, while an arrow button is read
        // as "Next IR A file".
        return title.isNotEmpty() ? title : button.getButtonText();
    }

    juce::String getHelp() const override { return button.getTooltip(); }

private:
    juce::Button& button;
};
} // namespace

void DescribedButton::setValueText (std::function<juce::String()> valueText)
{
    describeValue = std::move (valueText);
    invalidateAccessibilityHandler();
}

std::unique_ptr<juce::AccessibilityHandler> DescribedButton::createAccessibilityHandler()
{
    // Without a function the value is empty.
    return std::make_unique<DescribedButtonHandler> (*this, [this] { return describeValue ? describeValue() : juce::String(); });
}

} // namespace amp_ui
