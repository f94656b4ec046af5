/*
 * Checks the cabinet panel's status lines and stock boxes inside a real editor window. The first
 * two tests build Status values by hand and measure their text against the label's own font and
 * text area, so they load no file. The CabinetStockBox tests run over a prepared processor, where
 * a load finishes some time after the call that asks for it. They therefore wait for isReady
 * before they read a finished status, and call tick before they read the window.
 */
#include "dsp/StockCabinets.h"
#include "tests/dsp/cabinet/DualIRLoaderTestSupport.h"
#include "tests/ui/EditorTestSupport.h"
#include "ui/CabinetPanel.h"
#include "ui/EditorLayout.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using namespace amp_ui;
using namespace gravlok_test;
using Slot = amp_dsp::DualIRLoader::Slot;
using Status = amp_dsp::CabinetStatus;

// The status line's label of each slot, found by what the first tick writes into it.
std::pair<juce::Label*, juce::Label*> statusLabels (juce::AudioProcessorEditor& editor)
{
    // The timer callback is called directly, so the labels carry their text without a running
    // message loop. Callers check both pointers before they use them.
    dynamic_cast<juce::Timer&> (editor).timerCallback();
    return { labelWithText (editor, "IR A: 4x12 Closed Heavy (48000 Hz)"),
             labelWithText (editor, "IR B: 1x12 Open Alnico (48000 Hz)") };
}

// The border is taken off first, because text may only fill what is left inside it. The result is
// in the label's own coordinates.
juce::Rectangle<float> textArea (juce::Label& label)
{
    return label.getBorderSize().subtractedFrom (label.getLocalBounds()).toFloat();
}

// No file is written at the path used here. The tests need only the text that Status makes of
// these fields.
Status fileStatus (const juce::String& name, int rate, bool resampled, bool stereo, bool cut)
{
    Status status;
    status.load = Status::Load::installed;
    status.source = amp_dsp::CabinetSource::stock (0).withFile (juce::File ("/irs/" + name + ".wav"));
    status.sourceRate = rate;
    status.resampled = resampled;
    status.stereo = stereo;
    status.cut = cut;
    return status;
}

// Two names take part: source is what still plays, while unreadableName is the file that was
// turned down. The text then joins both, which makes this the longer kind of line.
Status unreadable (const juce::String& name, const amp_dsp::CabinetSource& playing,
                   Status::Refusal refusal = Status::Refusal::unreadable)
{
    Status status;
    status.load = Status::Load::failed;
    status.source = playing;
    status.unreadableName = name;
    status.refusal = refusal;
    return status;
}

// The file name is kept short so that the fixed wording, the flags and the stock names decide the
// length. All three flags are set because each is meant to add to the line.
TEST (CabinetPanel, TheLongestStatusLinesOfAShortNameReadWholeOnOneLineAt100Percent)
{
    ProcessorWithEditor fixture;
    const auto [labelA, labelB] = statusLabels (*fixture.editor);
    ASSERT_NE (labelA, nullptr);
    ASSERT_NE (labelB, nullptr);

    // The expected bounds are worked out for baseWidth, so they match only while the editor opens
    // at that width.
    const auto layout = editor_layout::cabinetPanel (editor_layout::baseWidth);
    EXPECT_EQ (boundsInWindow (*fixture.editor, *labelA), layout.irAStatusLabel);
    EXPECT_EQ (boundsInWindow (*fixture.editor, *labelB), layout.irBStatusLabel);

    std::vector<Status> longest = { fileStatus ("v30_57", 96000, true, true, true),
                                    fileStatus ("v30_57", 192000, true, true, true) };
    // Every stock name is tried, since the widest line depends on the glyphs and not on the number
    // of characters.
    for (int i = 0; i < amp_dsp::numStockCabs; ++i)
        longest.push_back (unreadable ("v30_57", amp_dsp::CabinetSource::stock (i)));

    for (auto* label : { labelA, labelB })
    {
        const auto prefix = label == labelA ? "IR A: " : "IR B: ";

        for (const auto& status : longest)
        {
            const auto text = prefix + status.text();
            EXPECT_LE (label->getFont().getStringWidthFloat (text), textArea (*label).getWidth()) << text;
        }
    }

    // Pins the wording, so that the widths above are known to belong to the full sentence with
    // both names in it.
    EXPECT_EQ (unreadable ("v30_57", amp_dsp::CabinetSource::stock (2)).text(),
               "v30_57 could not be read, playing 4x12 Closed Heavy");
}

// The counterpart of the test above: each text must first prove too wide for one line, and then
// every visible character must turn up inside the label.
TEST (CabinetPanel, AStatusLineTooLongForOneLineWrapsOntoTheSecondWholeAndUnsqueezed)
{
    ProcessorWithEditor fixture;
    const auto [labelA, labelB] = statusLabels (*fixture.editor);
    ASSERT_NE (labelA, nullptr);
    ASSERT_NE (labelB, nullptr);

    // With a file as the playing source, the refused name and the playing name are both file
    // names, which a stock source can't give.
    const auto installed = amp_dsp::CabinetSource::stock (0).withFile (juce::File ("/irs/Mesa_Recto_4x12_V30_SM57.wav"));
    const Status cases[] = {
        fileStatus ("Mesa_Recto_4x12_V30_SM57_Cap", 192000, true, true, true),
        unreadable ("Mesa_Recto_4x12_V30_SM57_Cap", amp_dsp::CabinetSource::stock (0)),
        unreadable ("Recto_V30_SM57_damaged", installed),
        // The longest reason.
        unreadable ("Mesa_Recto_4x12_V30_SM57_Cap", amp_dsp::CabinetSource::stock (2), Status::Refusal::unsupportedEncoding),
    };

    for (auto* label : { labelA, labelB })
    {
        // A squeezed line is never drawn: what does not fit wraps.
        EXPECT_EQ (label->getMinimumHorizontalScale(), 1.0f);

        for (const auto& status : cases)
        {
            // The parentheses matter: + binds tighter than ?:, so without them label A would be
            // tested with the bare prefix and no status text.
            const auto text = (label == labelA ? "IR A: " : "IR B: ") + status.text();
            const auto font = label->getFont();
            const auto area = textArea (*label);
            // Guards the case itself. A text that fitted on one line would pass the checks below
            // without any wrapping.
            ASSERT_GT (font.getStringWidthFloat (text), area.getWidth()) << text;

            // Laid out as the label draws it.
            juce::GlyphArrangement glyphs;
            // The line limit is the number of whole font heights in the area, and at least one: an
            // area 2.5 font heights tall allows 2 lines.
            glyphs.addFittedText (font, text, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                  label->getJustificationType(), juce::jmax (1, (int) (area.getHeight() / font.getHeight())),
                                  label->getMinimumHorizontalScale());

            juce::String drawn;
            for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
            {
                const auto& glyph = glyphs.getGlyph (i);
                // Half a pixel of slack on each side keeps rounding in the glyph positions from
                // failing the test.
                EXPECT_TRUE (area.expanded (0.5f).contains (glyph.getBounds()))
                    << text << ": '" << juce::String::charToString (glyph.getCharacter()) << "' outside";
                // Whitespace is left out because a space at a line break need not be laid out as
                // it is within a line.
                if (! glyph.isWhitespace())
                    drawn += juce::String::charToString (glyph.getCharacter());
            }

            // A dropped character makes the collected string shorter and an ellipsis adds
            // characters of its own, so either one breaks the equality.
            EXPECT_EQ (drawn, text.removeCharacters (" ")) << "nothing cut or elided";
        }
    }
}

// The window over a playing processor, with a WAV file at hand for slot A.
class CabinetStockBox : public ::testing::Test
{
protected:
    // The box is found by its title and stays null if none matches, so the tests that use it
    // assert on it first.
    CabinetStockBox()
    {
        fixture.processor->prepareToPlay (48000.0, 512);

        for (auto* box : childrenOfType<juce::ComboBox> (*fixture.editor))
            if (box->getTitle() == "IR A CABINET")
                stockBoxA = box;
    }

    // This body runs before the members are destroyed, so the processor is still there to be
    // released.
    ~CabinetStockBox() override { fixture.processor->releaseResources(); }

    amp_dsp::DualIRLoader& loader() { return fixture.processor->getIRLoader(); }
    // The raw value of a choice parameter is its plain index held as a float, not the 0 to 1 value
    // a host sees.
    int stockParameterA() { return (int) fixture.processor->apvts.getRawParameterValue ("ir_a_stock")->load(); }
    void tick() { dynamic_cast<juce::Timer&> (*fixture.editor).timerCallback(); }

    // A host moving a slot's stock choice from a thread of its own, as automation does.
    void automateFromHostThread (const juce::String& parameterId, int stockIndex)
    {
        std::thread host (
            [this, parameterId, stockIndex]
            {
                auto* parameter = fixture.processor->apvts.getParameter (parameterId);
                parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) stockIndex));
            });
        // Joining makes the order certain: the host's choice has been made before the caller does
        // anything else.
        host.join();
    }

    // As the desktop hands a drop to the cabinet plate, on slot A's half.
    void dropOnSlotA (const juce::File& dropped)
    {
        // The plate's rectangle is shifted by the band's position to turn it into the panel's own
        // coordinates, which filesDropped expects. A point 20 pixels in from its left edge lies in
        // slot A's half.
        auto panels = childrenOfType<CabinetPanel> (*fixture.editor);
        ASSERT_EQ (panels.size(), 1u);
        auto& panel = *panels.front();
        const auto plate =
            editor_layout::cabinetPanelArea (panel.getWidth()) - editor_layout::cabinetBand (panel.getWidth()).getPosition();
        panel.filesDropped ({ dropped.getFullPathName() }, plate.getX() + 20, plate.getCentreY());
    }

    // A failed ASSERT in here leaves only this helper, and the calling test carries on.
    void loadFileIntoA()
    {
        ASSERT_TRUE (loader().loadIRFile (Slot::A, file));
        ASSERT_TRUE (waitUntil ([this] { return loader().isReady (Slot::A); }));
        tick();
    }

    // The member order counts: file is written into folder, and fixture, declared later, is
    // destroyed before the folder its processor reads from.
    TempFolder folder;
    juce::File file = folder.writeWav ("v30_57.wav", { { 1.0f, 0.5f, 0.25f } }, 48000);
    ProcessorWithEditor fixture;
    juce::ComboBox* stockBoxA = nullptr;
};

// A failure shown like a success is easy to miss: the line is amber while it reports one.
TEST_F (CabinetStockBox, AStatusLineTurnsTheWarningColourWhileItReportsARefusedFile)
{
    // Ticks before it looks, so each call sees the current state. Without a matching label it
    // returns a default colour.
    const auto colourOfLineA = [this]
    {
        tick();
        for (auto* label : childrenOfType<juce::Label> (*fixture.editor))
            if (label->getText().startsWith ("IR A: "))
                return label->findColour (juce::Label::textColourId);
        return juce::Colour();
    };
    ASSERT_EQ (colourOfLineA(), palette::statusText);

    // The empty file is still accepted as a request, so the call returns true. The refusal shows
    // only in the status, once the load is over.
    ASSERT_TRUE (loader().loadIRFile (Slot::A, folder.write ("zero.wav", {})));
    ASSERT_TRUE (waitUntil ([this] { return loader().isReady (Slot::A); }));
    EXPECT_EQ (colourOfLineA(), palette::statusWarning);
    EXPECT_NE (labelWithText (*fixture.editor, "IR A: zero is empty, playing 4x12 Closed Heavy"), nullptr);

    loadFileIntoA();
    EXPECT_EQ (colourOfLineA(), palette::statusText);
}

TEST_F (CabinetStockBox, WhileAFilePlaysNoStockCabinetIsTickedAndTheBoxNamesTheFile)
{
    ASSERT_NE (stockBoxA, nullptr);
    EXPECT_EQ (stockBoxA->getSelectedItemIndex(), stockParameterA());

    loadFileIntoA();
    // Id 0 is the combo box's state for nothing selected, so no item is ticked and the placeholder
    // text is free to carry the file's name.
    EXPECT_EQ (stockBoxA->getSelectedId(), 0);
    EXPECT_EQ (stockBoxA->getTextWhenNothingSelected(), "v30_57");
    EXPECT_EQ (stockParameterA(), 2) << "the parameter keeps its choice";
}

TEST_F (CabinetStockBox, PickingAnyStockCabinetAfterAFileLoadsIt)
{
    ASSERT_NE (stockBoxA, nullptr);
    const int held = stockParameterA();

    // The parameter's own choice first, which changes no parameter; then another one.
    for (const auto pick : { held, (held + 1) % amp_dsp::numStockCabs })
    {
        // Each round has to load the file again, because the pick of the round before took it out.
        loadFileIntoA();
        ASSERT_EQ (loader().getIRFilePath (Slot::A), file.getFullPathName());

        // As the box's menu hands on the user's pick.
        stockBoxA->setSelectedItemIndex (pick, juce::sendNotificationSync);

        const auto name = juce::String (amp_dsp::getStockCab (pick).name);
        // The path is empty as soon as the choice is taken, while the stock cabinet itself becomes
        // ready only later.
        EXPECT_EQ (loader().getIRFilePath (Slot::A), "") << name;
        EXPECT_EQ (stockParameterA(), pick) << name;
        ASSERT_TRUE (waitUntil ([this] { return loader().isReady (Slot::A); })) << name;
        EXPECT_EQ (loader().getStatus (Slot::A).text(), name + " (48000 Hz)");

        tick();
        EXPECT_EQ (stockBoxA->getSelectedItemIndex(), pick) << name;
        EXPECT_NE (labelWithText (*fixture.editor, "IR A: " + name + " (48000 Hz)"), nullptr) << name;
    }
}

TEST_F (CabinetStockBox, AHostMovingTheStockParameterOverAFileSelectsItAsBefore)
{
    ASSERT_NE (stockBoxA, nullptr);
    loadFileIntoA();

    auto* parameter = fixture.processor->apvts.getParameter ("ir_a_stock");
    // Index 0 differs from the 2 the parameter starts on, so this is a real move. It is made on
    // the test's own thread and takes effect without running the message loop.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (0.0f));
    EXPECT_EQ (loader().getIRFilePath (Slot::A), "");
    EXPECT_EQ (loader().getStatus (Slot::A).source.stockIndex, 0);

    tick();
    EXPECT_EQ (stockBoxA->getSelectedItemIndex(), 0);
}

TEST_F (CabinetStockBox, AFileDroppedAfterAHostHeldBackAStockChoiceIsNeverReplacedByIt)
{
    // Off the message thread the choice waits for the processor's message-thread hand-over.
    automateFromHostThread ("ir_a_stock", 0);
    // The drop comes while slot A's stock choice is still waiting, since the message loop has not
    // run since the host's thread made it.
    dropOnSlotA (file);
    ASSERT_EQ (loader().getIRFilePath (Slot::A), file.getFullPathName());

    // A later choice for slot B, made the same way, is carried out: the hand-over has had its turn
    // for slot A's older choice as well.
    automateFromHostThread ("ir_b_stock", 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    // Runs the message loop in slices of 5 ms for at most 10 seconds. The assertion after the loop
    // tells a finished hand-over from a timeout.
    while (loader().getStatus (Slot::B).source.stockIndex != 0 && std::chrono::steady_clock::now() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    ASSERT_EQ (loader().getStatus (Slot::B).source.stockIndex, 0);

    EXPECT_EQ (loader().getIRFilePath (Slot::A), file.getFullPathName()) << "the dropped file still plays";
    ASSERT_TRUE (waitUntil ([this] { return loader().isReady (Slot::A); }));
    EXPECT_TRUE (loader().getStatus (Slot::A).source.isFile);
}

} // namespace
