/*
 * Ties the window's controls to the processor's parameters through one table of ids and titles.
 * The first test moves one parameter at a time and watches all the controls, which shows that the
 * right one follows and that no other does. The second reads the table backwards, from title to
 * id, to compare each box's items with the parameter's choices. A new parameter needs a row here,
 * because the numbers of parameters, controls and rows must agree.
 */
#include "dsp/KorvaxKnobs.h"
#include "dsp/StockCabinets.h"
#include "processor/CommonParameters.h"
#include "tests/ui/EditorTestSupport.h"
#include "ui/TunerView.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using namespace gravlok_test;
namespace common = amp_dsp::commonParameter;
namespace korvax = amp_dsp::korvax;

// Each parameter the processor's tables define, with what the window's control for it shows.
struct Binding
{
    const char* parameterId;
    const char* controlTitle;
};

// The ids come from the processor's own tables, but the titles are spelled out and must match
// getTitle exactly. The order of the rows doesn't matter.
const Binding bindings[] = {
    { korvax::knobs[korvax::gain].id, "GAIN" },
    { korvax::knobs[korvax::bass].id, "BASS" },
    { korvax::knobs[korvax::middle].id, "MIDDLE" },
    { korvax::knobs[korvax::treble].id, "TREBLE" },
    { korvax::knobs[korvax::hfDrive].id, "HF DRIVE" },
    { korvax::knobs[korvax::master].id, "MASTER" },
    { korvax::knobs[korvax::masterBypass].id, "MV BYPASS" },
    { common::inputGain.id, "INPUT" },
    { common::gateThreshold.id, "GATE" },
    { common::osFactor.id, "OVERSAMPLING" },
    { common::osMode.id, "AA FILTER" },
    { common::cabBypass.id, "CAB BYPASS" },
    { common::irBlend.id, "IR BLEND" },
    { common::irPhaseInvert.id, "PHASE INV B" },
    { common::irAStock.id, "IR A CABINET" },
    { common::irBStock.id, "IR B CABINET" },
    { common::postHpf.id, "POST HPF" },
    { common::postLpf.id, "POST LPF" },
    { common::outputLevel.id, "OUTPUT" },
    { common::bypass.id, "BYPASS" },
    { common::irAMatchLevel.id, "IR A MATCH LEVEL" },
    { common::irBMatchLevel.id, "IR B MATCH LEVEL" },
};

// The tuner's switch, its reference and its muting are the user's preferences, not parameters.
bool isTunerControl (juce::Component& control)
{
    // Anything nested inside the tuner view is caught here, at whatever depth. The switch is
    // recognised by its button text instead.
    if (control.findParentComponentOfClass<amp_ui::TunerView>() != nullptr)
        return true;

    auto* button = dynamic_cast<juce::Button*> (&control);
    return button != nullptr && button->getButtonText() == "TUNER";
}

// The window's controls that set a parameter: knobs and the blend slider, choice boxes, and
// buttons that toggle.
std::vector<juce::Component*> parameterControls (juce::Component& window)
{
    std::vector<juce::Component*> candidates;

    for (auto* slider : childrenOfType<juce::Slider> (window))
        candidates.push_back (slider);

    for (auto* box : childrenOfType<juce::ComboBox> (window))
        candidates.push_back (box);

    // A button that does not toggle on a click holds no state to compare, so it is left out.
    for (auto* button : childrenOfType<juce::Button> (window))
        if (button->getClickingTogglesState())
            candidates.push_back (button);

    std::vector<juce::Component*> controls;

    for (auto* control : candidates)
        if (! isTunerControl (*control))
            controls.push_back (control);

    return controls;
}

// Puts three kinds of control on one numeric scale, to be compared only with an earlier reading of
// the same control. A box gives its selected id, which is 0 when nothing is selected. A component
// of any other kind makes the last cast throw.
double valueOf (juce::Component& control)
{
    if (auto* slider = dynamic_cast<juce::Slider*> (&control))
        return slider->getValue();

    if (auto* box = dynamic_cast<juce::ComboBox*> (&control))
        return box->getSelectedId();

    return dynamic_cast<juce::Button&> (control).getToggleState() ? 1.0 : 0.0;
}

TEST (EditorBinding, EveryControlOfTheWindowIsBoundToTheParameterTheProcessorsTableNames)
{
    ProcessorWithEditor fixture;
    auto& state = fixture.processor->apvts;
    const auto controls = parameterControls (*fixture.editor);

    ASSERT_EQ (fixture.processor->getParameters().size(), static_cast<int> (std::size (bindings)));
    ASSERT_EQ (controls.size(), std::size (bindings)) << "one control per parameter";

    for (const auto& binding : bindings)
    {
        auto* parameter = state.getParameter (binding.parameterId);
        ASSERT_NE (parameter, nullptr) << binding.parameterId;

        // Every control is read before the move, because the test looks for a change and not for a
        // particular value.
        std::vector<double> before;
        for (auto* control : controls)
            before.push_back (valueOf (*control));

        // Far from where it stands, as a host's automation would move it.
        const auto original = parameter->getValue();
        // Goes to the far end, so the value moves by at least half its range: 0.3 becomes 1 and
        // 0.5 becomes 0. The controls are read straight afterwards, so they have to follow without
        // a tick or a message loop.
        parameter->setValueNotifyingHost (original < 0.5f ? 1.0f : 0.0f);

        std::vector<juce::Component*> moved;
        for (size_t i = 0; i < controls.size(); ++i)
            if (valueOf (*controls[i]) != before[i])
                moved.push_back (controls[i]);

        // This has to stop the test, as front() must not be called on an empty vector.
        ASSERT_EQ (moved.size(), 1u) << binding.parameterId;
        EXPECT_EQ (moved.front()->getTitle(), binding.controlTitle) << binding.parameterId;

        // Puts the window back, so the next parameter is tried from the same starting state.
        parameter->setValueNotifyingHost (original);
    }
}

TEST (EditorBinding, ChoiceBoxesOfferTheParametersChoiceTextsAndTheStockCabinetNames)
{
    ProcessorWithEditor fixture;
    std::map<juce::String, juce::String> parameterOfTitle;

    for (const auto& binding : bindings)
        parameterOfTitle[binding.controlTitle] = binding.parameterId;

    int stockBoxes = 0;

    for (auto* box : childrenOfType<juce::ComboBox> (*fixture.editor))
    {
        // A box whose title has no row in the table makes at() throw, which fails the test.
        const auto id = parameterOfTitle.at (box->getTitle());
        const auto* parameter = dynamic_cast<juce::AudioParameterChoice*> (fixture.processor->apvts.getParameter (id));
        ASSERT_NE (parameter, nullptr) << id;

        juce::StringArray items;
        for (int i = 0; i < box->getNumItems(); ++i)
        {
            items.add (box->getItemText (i));
            // Ids start at 1 because a combo box keeps 0 for nothing selected.
            EXPECT_EQ (box->getItemId (i), i + 1);
        }

        // The order counts as well as the texts, since the item's position stands for the
        // parameter's index.
        EXPECT_EQ (items, parameter->choices) << id;

        if (id == common::irAStock.id || id == common::irBStock.id)
        {
            ++stockBoxes;
            ASSERT_EQ (items.size(), amp_dsp::numStockCabs);
            for (int i = 0; i < amp_dsp::numStockCabs; ++i)
                EXPECT_EQ (items[i], juce::String (amp_dsp::getStockCab (i).name));
        }
    }

    // Makes sure the stock name checks ran for both slots and were not skipped over by an id that
    // never matched.
    EXPECT_EQ (stockBoxes, 2);
}

} // namespace
