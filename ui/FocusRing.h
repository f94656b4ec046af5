#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace amp_ui
{

// The ring around the control that has the keyboard focus, drawn over the window so that no
// control's own drawing hides it: a dark line outside a light one, which shows on the orange
// plate and the dark panels alike. It follows the focus anywhere inside its window (through the
// panels' scale), takes no clicks and no focus, and hides while the focus is elsewhere or on the
// window itself.
class FocusRing : public juce::Component, private juce::FocusChangeListener
{
public:
    static constexpr int margin = 3;

    explicit FocusRing (juce::Component& windowToWatch);
    ~FocusRing() override;

    void paint (juce::Graphics& g) override;

    // The control the ring is around, or null while hidden.
    juce::Component* getTarget() const noexcept { return target.getComponent(); }

    // Follows the focus again (after a change of scale, or a focused control moving).
    void follow();

private:
    void globalFocusChanged (juce::Component* focusedComponent) override;

    juce::Component& window;
    juce::Component::SafePointer<juce::Component> target;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FocusRing)
};

} // namespace amp_ui
