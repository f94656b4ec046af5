/*
 * Shows the mappings of a MidiControl in a table and writes edits back to it. The view keeps no
 * list of its own: a row number is an index into getMappings(), read afresh for painting, cells
 * and edits. Each edit copies the list, changes one row and hands the whole list to setMappings.
 * Change messages from the control lead to refresh, which brings table, cells and problem text up
 * to date.
 */
#include "ui/MidiMappingsView.h"

#include "ui/AmpTheme.h"
#include "ui/MidiLearnMenu.h"

namespace amp_ui
{
namespace
{
// A number a player types over; what cannot be read as one puts the old value back.
class NumberCell : public juce::Label
{
public:
    NumberCell()
    {
        // A double click starts editing, a single click does not. The last argument keeps what was
        // typed when the focus moves elsewhere.
        setEditable (false, true, false);
        setColour (juce::Label::textColourId, juce::Colours::white);
    }

    std::function<void (float)> onValue;

    // Sends no notification, so displaying a value is not taken for an edit.
    void show (float value) { setText (juce::String (value, 3), juce::dontSendNotification); }

    void textWasEdited() override
    {
        const auto text = getText().trim();

        // Accepted text may carry a sign or exponent: "1e-1" arrives at onValue as 0.1.
        if (text.isNotEmpty() && text.containsOnly ("0123456789.-+eE") && onValue)
            onValue (text.getFloatValue());
    }
};

class ModeCell : public juce::ComboBox
{
public:
    // refreshComponentForCell translates ids 1 and 2 to and from the mapping's mode, so both
    // places must change together. ComboBox keeps id 0 for no selection.
    ModeCell()
    {
        addItem ("absolute", 1);
        addItem ("toggle", 2);
        setTitle ("Mode");
    }
};

class DeleteCell : public juce::TextButton
{
public:
    DeleteCell()
        : juce::TextButton ("Delete")
    {
        setTitle ("Delete mapping");
    }
};
} // namespace

MidiMappingsView::MidiMappingsView (MidiControl& midiControl, const juce::AudioProcessor& processor)
    : control (midiControl),
      owner (processor)
{
    auto& header = table.getHeader();
    header.addColumn ("CC", cc, 50);
    header.addColumn ("Channel", channel, 70);
    header.addColumn ("Target", target, 170);
    header.addColumn ("Low", low, 80);
    header.addColumn ("High", high, 80);
    header.addColumn ("Mode", mode, 100);
    header.addColumn ("", remove, 80);
    table.setRowHeight (26);
    addAndMakeVisible (table);

    hint.setText ("Right-click a control and choose MIDI Learn to add one. Channel 0 listens on every channel.",
                  juce::dontSendNotification);
    addAndMakeVisible (hint);
    problems.setColour (juce::Label::textColourId, palette::statusText);
    addAndMakeVisible (problems);

    control.addChangeListener (this);
    refresh();
    // The columns add up to 630 pixels, which fits the 634 left of 650 after the 8 pixel margins
    // in resized.
    setSize (650, 360);
}

MidiMappingsView::~MidiMappingsView()
{
    // The control must still exist here, and must not call a destroyed view later.
    control.removeChangeListener (this);
}

void MidiMappingsView::resized()
{
    // The strips are cut from the bottom first and the table takes the rest. At a height of 360 it
    // gets 320 pixels without problems and 280 with them.
    auto area = getLocalBounds().reduced (8);
    problems.setBounds (area.removeFromBottom (problems.getText().isEmpty() ? 0 : 40));
    hint.setBounds (area.removeFromBottom (24));
    table.setBounds (area);
}

void MidiMappingsView::setRange (int row, float newLow, float newHigh)
{
    auto mappings = control.getMappings();

    // A row outside the current list is ignored, as the list may have changed since the cell was
    // set up.
    if (row < 0 || row >= static_cast<int> (mappings.size()))
        return;

    mappings[static_cast<size_t> (row)].low = newLow;
    mappings[static_cast<size_t> (row)].high = newHigh;
    control.setMappings (std::move (mappings));
}

void MidiMappingsView::setMode (int row, MidiMapping::Mode newMode)
{
    auto mappings = control.getMappings();

    if (row < 0 || row >= static_cast<int> (mappings.size()))
        return;

    mappings[static_cast<size_t> (row)].mode = newMode;
    control.setMappings (std::move (mappings));
}

void MidiMappingsView::deleteRow (int row)
{
    auto mappings = control.getMappings();

    if (row < 0 || row >= static_cast<int> (mappings.size()))
        return;

    // Later rows move up by one, so cells set up before this need new row numbers from the next
    // refresh.
    mappings.erase (mappings.begin() + row);
    control.setMappings (std::move (mappings));
}

int MidiMappingsView::getNumRows()
{
    return static_cast<int> (control.getMappings().size());
}

void MidiMappingsView::paintRowBackground (juce::Graphics& g, int row, int, int, bool selected)
{
    g.fillAll (selected ? juce::Colours::darkslategrey : (row % 2 == 0 ? juce::Colour (0xff2a2a2a) : juce::Colour (0xff232323)));
}

// Draws just the three read-only columns. The others get no text here because
// refreshComponentForCell puts a component on them.
void MidiMappingsView::paintCell (juce::Graphics& g, int row, int column, int width, int height, bool)
{
    if (row >= getNumRows())
        return;

    const auto& mapping = control.getMappings()[static_cast<size_t> (row)];
    juce::String text;

    if (column == cc)
        text = juce::String (mapping.cc);
    else if (column == channel)
        text = mapping.channel == 0 ? juce::String ("any") : juce::String (mapping.channel);
    else if (column == target)
        text = midiTargetDisplayName (owner, mapping.target);

    g.setColour (juce::Colours::white);
    g.drawText (text, 4, 0, width - 8, height, juce::Justification::centredLeft);
}

// JUCE hands over ownership of the existing component: it must be returned for reuse or deleted
// here. Callbacks are set again on every call, because a reused cell may now stand for another
// row.
juce::Component* MidiMappingsView::refreshComponentForCell (int row, int column, bool, juce::Component* existing)
{
    if (column != low && column != high && column != mode && column != remove)
    {
        delete existing;
        return nullptr;
    }

    if (row >= getNumRows())
    {
        delete existing;
        return nullptr;
    }

    const auto mapping = control.getMappings()[static_cast<size_t> (row)];

    if (column == mode)
    {
        auto* cell = dynamic_cast<ModeCell*> (existing);
        cell = cell != nullptr ? cell : new ModeCell();
        // Without dontSendNotification, showing the mode could fire onChange and write it back as
        // an edit.
        cell->setSelectedId (mapping.mode == MidiMapping::Mode::toggle ? 2 : 1, juce::dontSendNotification);
        cell->onChange = [this, row, cell]
        { setMode (row, cell->getSelectedId() == 2 ? MidiMapping::Mode::toggle : MidiMapping::Mode::absolute); };
        return cell;
    }

    if (column == remove)
    {
        auto* cell = dynamic_cast<DeleteCell*> (existing);
        cell = cell != nullptr ? cell : new DeleteCell();
        cell->onClick = [this, row] { deleteRow (row); };
        return cell;
    }

    auto* cell = dynamic_cast<NumberCell*> (existing);
    cell = cell != nullptr ? cell : new NumberCell();
    cell->setTitle (column == low ? "Low" : "High");
    cell->show (column == low ? mapping.low : mapping.high);
    // An edit changes one end and takes the other from the mapping as it was at this refresh. With
    // a range of 0.2 to 0.8, typing 0.5 under Low calls setRange with 0.5 and 0.8.
    cell->onValue = [this, row, column, mapping] (float value)
    { setRange (row, column == low ? value : mapping.low, column == high ? value : mapping.high); };
    return cell;
}

void MidiMappingsView::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}

void MidiMappingsView::refresh()
{
    // updateContent renews the row count and cell components; the repaint also covers painted text
    // when the number of rows is unchanged.
    table.updateContent();
    table.repaint();
    problems.setText (control.getProblems().joinIntoString ("\n"), juce::dontSendNotification);
    // Must follow setText, because resized gives the problem line its height by whether it has
    // text.
    resized();
}

} // namespace amp_ui
