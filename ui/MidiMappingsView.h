#pragma once

#include "processor/MidiControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace amp_ui
{

// The "MIDI mappings" window's content: every mapping (CC, channel, target, range, mode), the
// range and mode editable in place, a delete button per row, and what was skipped when the
// table was read. Follows the table as it changes (a control learnt meanwhile).
class MidiMappingsView : public juce::Component, private juce::TableListBoxModel, private juce::ChangeListener
{
public:
    enum Column
    {
        cc = 1,
        channel,
        target,
        low,
        high,
        mode,
        remove
    };

    MidiMappingsView (MidiControl& midiControl, const juce::AudioProcessor& processor);
    ~MidiMappingsView() override;

    void resized() override;

    juce::TableListBox& getTable() noexcept { return table; }
    // Edits row `row`: the range's ends, the mode, or deletes it.
    void setRange (int row, float newLow, float newHigh);
    void setMode (int row, MidiMapping::Mode newMode);
    void deleteRow (int row);

private:
    int getNumRows() override;
    void paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics& g, int row, int column, int width, int height, bool selected) override;
    juce::Component* refreshComponentForCell (int row, int column, bool selected, juce::Component* existing) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    void refresh();

    MidiControl& control;
    const juce::AudioProcessor& owner;
    juce::TableListBox table { "MIDI mappings", this };
    juce::Label problems;
    juce::Label hint;
};

} // namespace amp_ui
