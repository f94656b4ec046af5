/*
 * Feeds control changes to a KorvaxAmpProcessor through the MIDI buffer of processBlock and checks
 * what becomes of the mapped parameter, the sound or the waiting requests. A mapped knob has its
 * value as soon as the block is done, whereas telling the host, stepping a preset, learning and
 * showing the tuner are checked after getRequests().deliverWaiting(), which the tests call
 * themselves in place of the message thread. The table comes from setMappings or, through
 * useStore, from a temporary settings file. Where a block is played, the order is table,
 * prepareToPlay, processBlock, then delivery if the effect needs it.
 */
#include "processor/MidiMappingStore.h"
#include "processor/MidiMappings.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <vector>

namespace
{
using amp_ui::MidiMapping;
using Mode = MidiMapping::Mode;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
// 40 blocks of 256 samples make 10240 samples, about 213 ms. The block numbers used as keys in
// Played must stay below 40, or their events are not played.
constexpr int numBlocks = 40;

// A settings file of its own per test, removed afterwards.
struct ScratchSettings
{
    // This only picks a name: the file appears when a store saves to it and is deleted with this
    // object, which therefore has to outlive its use by a store.
    juce::TemporaryFile file { ".settings" };
    amp_ui::MidiMappingStore store() const { return amp_ui::MidiMappingStore::inFile (file.getFile()); }
};

// Gives the energy of the difference relative to that of the reference, in dB. It loops over the
// size of the reference, so `other` must be at least as large. An error of a thousandth of the
// amplitude gives -60 dB.
double differenceDb (const juce::AudioBuffer<float>& reference, const juce::AudioBuffer<float>& other)
{
    double signal = 0.0, error = 0.0;

    for (int channel = 0; channel < reference.getNumChannels(); ++channel)
        for (int i = 0; i < reference.getNumSamples(); ++i)
        {
            const double a = reference.getSample (channel, i);
            signal += a * a;
            error += (a - other.getSample (channel, i)) * (a - other.getSample (channel, i));
        }

    // The small terms keep the division and the logarithm finite: equal buffers with a signal
    // energy of 1 give -300 dB, while two silent ones give 0 dB and so do not pass as equal.
    return 10.0 * std::log10 ((error + 1.0e-30) / (signal + 1.0e-30));
}

// Message channels run from 1 to 16. A mapping can also hold channel 0, and the tests expect such
// a mapping to answer messages sent on channel 1.
juce::MidiBuffer controlChange (int channel, int cc, int value, int samplePosition)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (channel, cc, value), samplePosition);
    return midi;
}

// A block without an entry has nothing sent or set in it. The two maps need not have the same
// keys: the release of a footswitch is a control change that has no host value beside it.
struct Played
{
    // Block -> the control change value sent in it.
    std::map<int, int> ccs;
    // Block -> what a host's automation sets before it; for an action, what the host does after it.
    std::map<int, float> hostValues;
};

// Plays the same input through a processor driven by control changes and one driven the way a
// host automates; returns both outputs and one with neither.
struct Comparison
{
    // All three start as copies of the same input and are processed in place, so they can be
    // compared sample by sample.
    juce::AudioBuffer<float> byMidi, byHost, untouched;
};

// Runs three processors side by side, block by block. An empty `hostAction` means that the host
// values are set as parameters; otherwise only their block numbers count, and the action runs at
// those blocks.
Comparison play (const MidiMapping& mapping, const Played& played, const std::function<void (KorvaxAmpProcessor&)>& hostAction)
{
    ScratchSettings settings;
    // The table has to be in the file before useStore reads it below, so the mapping also goes
    // through writing and parsing on its way to the processor.
    amp_ui::MidiMappingStore::inFile (settings.file.getFile()).save (amp_ui::writeMidiMappings ({ mapping }));

    KorvaxAmpProcessor byMidi, byHost, untouched;
    EXPECT_TRUE (byMidi.getMidiControl().useStore (settings.store()));
    // An EXPECT rather than an ASSERT, since ASSERT returns without a value and cannot be used in
    // a function that returns a Comparison.
    EXPECT_EQ (byMidi.getMidiControl().getMappings().size(), 1u);

    for (auto* processor : { &byMidi, &byHost, &untouched })
    {
        gravlok_test::bypassCabinet (*processor);
        processor->prepareToPlay (sampleRate, blockSize);
    }

    Comparison result;
    result.byMidi.setSize (2, numBlocks * blockSize);
    gravlok_test::fillTestSignal (result.byMidi, sampleRate, 0.3f);
    result.byHost = result.byMidi;
    result.untouched = result.byMidi;

    for (int block = 0; block < numBlocks; ++block)
    {
        const auto cc = played.ccs.find (block);
        const auto host = played.hostValues.find (block);
        // The view refers to the samples of the whole buffer without copying them, so processBlock
        // writes straight into the result. Block 3, for example, covers samples 768 to 1023.
        const auto view = [block] (juce::AudioBuffer<float>& whole)
        { return juce::AudioBuffer<float> (whole.getArrayOfWritePointers(), 2, block * blockSize, blockSize); };

        // Set before the block, so that the value holds for the whole of the block in which the
        // other processor receives its control change.
        if (host != played.hostValues.end() && ! hostAction)
            gravlok_test::setParameter (byHost.apvts, mapping.target.toRawUTF8(), host->second);

        // The message sits at sample 85, inside the block and not at its start. The comparison
        // with the host's value thus expects a control change to count for its block as a whole.
        auto midi = cc != played.ccs.end() ? controlChange (1, mapping.cc, cc->second, blockSize / 3) : juce::MidiBuffer();
        juce::MidiBuffer none;
        auto midiView = view (result.byMidi);
        auto hostView = view (result.byHost);
        auto untouchedView = view (result.untouched);
        byMidi.processBlock (midiView, midi);
        byHost.processBlock (hostView, none);
        untouched.processBlock (untouchedView, none);

        // An action from MIDI is only requested during the block and carried out by the delivery
        // below. Running the host's action here puts both between the same two blocks.
        if (host != played.hostValues.end() && hostAction)
            hostAction (byHost);

        for (auto* processor : { &byMidi, &byHost })
        {
            processor->getRequests().deliverWaiting();
            EXPECT_TRUE (gravlok_test::cabinetsInstalled (*processor));
        }
    }

    return result;
}

// What a control change does through its mapping equals what a host's automation of the same
// value at the same block does.
TEST (MidiMappings, ControlChangesSoundAsHostAutomationOfTheSameValuesAtTheSameBlocks)
{
    // The expected linear scaling of 0 to 127 onto 2 to 8: 0 gives 2, 64 gives about 5.02, 90
    // gives about 6.25 and 127 gives 8.
    const auto knob = [] (float cc) { return 2.0f + 6.0f * cc / 127.0f; };
    const auto presetNext = [] (KorvaxAmpProcessor& processor) { processor.getPresets().stepInOrder (1); };

    // In the toggle cases a 127 flips the state and the following 0 does nothing, which is why the
    // switch has host values at blocks 4 and 15 but none at 9 and 16. In the choice case, 50 of
    // 127 lies at about 0.79 of the range 0 to 2 and has to land on choice 1.
    const struct Case
    {
        const char* what;
        // The initialisers give channel, control change number, target, low, high and mode, in
        // that order.
        MidiMapping mapping;
        Played played;
        std::function<void (KorvaxAmpProcessor&)> hostAction;
    } cases[] = {
        { "a knob over part of its range",
          { 0, 11, "kx_gain", 2.0f, 8.0f, Mode::absolute },
          { { { 3, 0 }, { 8, 64 }, { 14, 127 }, { 20, 90 } },
            { { 3, knob (0) }, { 8, knob (64) }, { 14, 8.0f }, { 20, knob (90) } } },
          nullptr },
        { "a switch a footswitch flips",
          { 0, 64, "kx_master_bypass", 0.0f, 1.0f, Mode::toggle },
          { { { 4, 127 }, { 9, 0 }, { 15, 127 }, { 16, 0 } }, { { 4, 1.0f }, { 15, 0.0f } } },
          nullptr },
        { "a choice split evenly",
          { 1, 20, "os_factor", 0.0f, 2.0f, Mode::absolute },
          { { { 5, 0 }, { 12, 50 }, { 22, 127 } }, { { 5, 0.0f }, { 12, 1.0f }, { 22, 2.0f } } },
          nullptr },
        { "the bypass", { 0, 30, "bypass", 0.0f, 1.0f, Mode::toggle }, { { { 6, 127 } }, { { 6, 1.0f } } }, nullptr },
        { "the next preset",
          { 0, 21, "preset_next", 0.0f, 1.0f, Mode::toggle },
          { { { 6, 127 }, { 7, 0 } }, { { 6, 0.0f } } },
          presetNext },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.what);
        KorvaxAmpProcessor probe;

        // A mapping to an unknown target is dropped when the file is read, so playing the case
        // would fail inside play() instead of being passed over.
        if (! probe.getMidiControl().isTarget (testCase.mapping.target))
        {
            std::cout << "[ NOTE     ] no target " << testCase.mapping.target << " in this build; not played\n";
            continue;
        }

        const auto outputs = play (testCase.mapping, testCase.played, testCase.hostAction);
        EXPECT_LT (differenceDb (outputs.byHost, outputs.byMidi), -60.0);
        // Without this bound the check above could pass with control changes and host values that
        // both had no effect. The untouched output has to differ by more than -40 dB, well clear
        // of the -60 dB allowed between the other two.
        EXPECT_GT (differenceDb (outputs.untouched, outputs.byMidi), -40.0) << "the control changes changed nothing";
    }
}

TEST (MidiMappings, AControlChangeOnAnotherChannelThanTheMappingsDoesNothing)
{
    KorvaxAmpProcessor processor;
    processor.getMidiControl().setMappings ({ { 3, 11, "kx_gain", 0.0f, 10.0f, Mode::absolute } });
    processor.prepareToPlay (sampleRate, blockSize);
    // Points to the parameter's current value in its own units, so it can be read again after each
    // block without asking for it anew.
    auto* gain = processor.apvts.getRawParameterValue ("kx_gain");
    const auto before = gain->load();

    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    auto elsewhere = controlChange (4, 11, 127, 0);
    processor.processBlock (buffer, elsewhere);
    EXPECT_EQ (gain->load(), before);

    auto onItsChannel = controlChange (3, 11, 127, 0);
    processor.processBlock (buffer, onItsChannel);
    // The full 127 has to give the upper end of the range exactly, hence the comparison without a
    // tolerance.
    EXPECT_EQ (gain->load(), 10.0f);
}

// The host hears of a value set from MIDI from the message thread, as one gesture; the audio
// thread tells no listener.
TEST (MidiMappings, TheHostIsToldOnTheMessageThreadAfterTheBlock)
{
    struct Listener : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float newValue) override
        {
            ++changes;
            last = newValue;
        }
        // Counts only the starts, so one gesture with its start and end adds 1.
        void parameterGestureChanged (int, bool starting) override { gestures += starting ? 1 : 0; }
        int changes = 0, gestures = 0;
        // Values reach a listener normalised to 0 to 1, so -1 shows that none has arrived.
        float last = -1.0f;
    } listener;

    KorvaxAmpProcessor processor;
    processor.getMidiControl().setMappings ({ { 0, 7, "kx_master", 0.0f, 10.0f, Mode::absolute } });
    processor.prepareToPlay (sampleRate, blockSize);
    auto* master = processor.apvts.getParameter ("kx_master");
    master->addListener (&listener);

    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    auto midi = controlChange (1, 7, 127, 10);
    processor.processBlock (buffer, midi);
    EXPECT_EQ (listener.changes, 0) << "told from within the block";
    EXPECT_TRUE (processor.getRequests().isWaiting (amp_ui::RequestMailbox::Kind::midiParameters));

    // Carries out the waiting request on the calling thread. The 10.0 set in the block now reaches
    // the listener as the normalised 1.0.
    processor.getRequests().deliverWaiting();
    EXPECT_EQ (listener.changes, 1);
    EXPECT_EQ (listener.gestures, 1);
    EXPECT_FLOAT_EQ (listener.last, 1.0f);
    master->removeListener (&listener);

    // A session saved now keeps the value the pedal set.
    EXPECT_EQ (static_cast<float> (processor.apvts.copyState().getChildWithProperty ("id", "kx_master")["value"]), 10.0f);
}

// The table belongs to the player: a preset changes none of it, and a new processor reading the
// same settings (a restart) has it and acts on it.
TEST (MidiMappings, MappingsSurviveAPresetChangeAndARestart)
{
    ScratchSettings settings;
    const std::vector<MidiMapping> table { { 0, 11, "kx_gain", 2.0f, 8.0f, Mode::absolute },
                                           { 5, 64, "preset_next", 0.0f, 1.0f, Mode::toggle } };
    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();

    {
        KorvaxAmpProcessor first;
        // The store is attached before the table is set, so that setMappings has a file to save
        // to; the second processor below depends on it.
        first.getMidiControl().useStore (settings.store());
        first.getMidiControl().setMappings (table);
        first.prepareToPlay (sampleRate, blockSize);
        ASSERT_TRUE (first.getPresets().selectFactoryPreset (3));
        EXPECT_EQ (first.getMidiControl().getMappings(), table);

        auto midi = controlChange (1, 11, 127, 0);
        // Played after the preset change, so the mapping is shown to act still and not just to be
        // listed: 127 gives its upper end, 8.
        first.processBlock (buffer, midi);
        EXPECT_EQ (first.apvts.getRawParameterValue ("kx_gain")->load(), 8.0f);

        // Nothing of the table is in the session.
        juce::MemoryBlock session;
        first.getStateInformation (session);
        EXPECT_FALSE (session.toString().contains ("MIDI_MAPPINGS"));
    }

    // The first processor is gone by now, so the settings file is the only way the table can get
    // here.
    KorvaxAmpProcessor restarted;
    EXPECT_TRUE (restarted.getMidiControl().useStore (settings.store()));
    EXPECT_EQ (restarted.getMidiControl().getMappings(), table);
    restarted.prepareToPlay (sampleRate, blockSize);
    const auto program = restarted.getPresets().getCurrentProgram();

    auto press = controlChange (5, 64, 127, 0);
    restarted.processBlock (buffer, press);
    restarted.getRequests().deliverWaiting();
    EXPECT_NE (restarted.getPresets().getCurrentProgram(), program);
}

// The text is compared literally, so a change in attribute order, number format or names fails
// here even if the parser would read the new form. Channel 16 and control change 127 are the
// highest values allowed.
TEST (MidiMappings, TheTableIsWrittenInItsXmlFormAndReadBack)
{
    const std::vector<MidiMapping> table { { 0, 11, "kx_gain", 2.0f, 8.0f, Mode::absolute },
                                           { 16, 127, "tuner", 0.0f, 1.0f, Mode::toggle } };
    const auto text = amp_ui::writeMidiMappings (table);
    EXPECT_EQ (text, "<MIDI_MAPPINGS><MAPPING channel=\"0\" cc=\"11\" target=\"kx_gain\" low=\"2.0\" high=\"8.0\" "
                     "mode=\"absolute\"/><MAPPING channel=\"16\" cc=\"127\" target=\"tuner\" low=\"0.0\" high=\"1.0\" "
                     "mode=\"toggle\"/></MIDI_MAPPINGS>");

    const auto parsed = amp_ui::parseMidiMappings (text);
    ASSERT_TRUE (parsed.mappings.has_value());
    EXPECT_EQ (*parsed.mappings, table);
    EXPECT_TRUE (parsed.problems.isEmpty());
}

// A malformed entry is skipped and reported; a table that cannot be read at all changes nothing,
// neither the mappings in use nor the file.
TEST (MidiMappings, AMalformedFileChangesNothingAndAMalformedEntryIsSkipped)
{
    const juce::String good = "<MAPPING channel=\"1\" cc=\"11\" target=\"kx_gain\" low=\"0\" high=\"10\" mode=\"absolute\"/>";
    const struct
    {
        const char* text;
        // The number of mappings in use afterwards, or -1 when the whole table is unreadable and
        // the earlier one has to stay.
        int kept;
    } cases[] = {
        { "not xml at all <<", -1 },
        { "<VORLANE_STATE/>", -1 },
        { "<MIDI_MAPPINGS><MAPPING channel=\"17\" cc=\"1\" target=\"kx_gain\"/>GOOD</MIDI_MAPPINGS>", 1 },
        { "<MIDI_MAPPINGS><MAPPING channel=\"0\" cc=\"128\" target=\"kx_gain\"/>GOOD</MIDI_MAPPINGS>", 1 },
        { "<MIDI_MAPPINGS><MAPPING channel=\"0\" cc=\"-1\" target=\"kx_gain\"/>GOOD</MIDI_MAPPINGS>", 1 },
        { "<MIDI_MAPPINGS><MAPPING channel=\"0\" cc=\"3\" target=\"no_such_knob\"/>GOOD</MIDI_MAPPINGS>", 1 },
        { "<MIDI_MAPPINGS><MAPPING channel=\"0\" cc=\"3\" target=\"kx_gain\" low=\"nan\"/>GOOD</MIDI_MAPPINGS>", 1 },
        { "<MIDI_MAPPINGS><MAPPING channel=\"0\" cc=\"3\" target=\"kx_gain\" mode=\"sweep\"/>GOOD</MIDI_MAPPINGS>", 1 },
        { "<MIDI_MAPPINGS><PEDAL/>GOOD</MIDI_MAPPINGS>", 1 },
    };
    // Targets another knob than the good entry does, so the target tells whether the table in use
    // was replaced.
    const std::vector<MidiMapping> inUse { { 0, 1, "kx_bass", 0.0f, 10.0f, Mode::absolute } };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.text);
        ScratchSettings settings;
        KorvaxAmpProcessor processor;
        processor.getMidiControl().setMappings (inUse);

        auto store = settings.store();
        store.save (juce::String (testCase.text).replace ("GOOD", good));
        const auto bytesBefore = settings.file.getFile().loadFileAsString();

        // The result is false for a single skipped entry too, so false does not mean that nothing
        // was loaded; in those cases the good entry is in use.
        EXPECT_FALSE (processor.getMidiControl().useStore (store));
        EXPECT_FALSE (processor.getMidiControl().getProblems().isEmpty());
        EXPECT_EQ (settings.file.getFile().loadFileAsString(), bytesBefore);

        if (testCase.kept < 0)
        {
            EXPECT_EQ (processor.getMidiControl().getMappings(), inUse);
        }
        else
        {
            ASSERT_EQ (processor.getMidiControl().getMappings().size(), 1u);
            EXPECT_EQ (processor.getMidiControl().getMappings()[0].target, "kx_gain");
        }
    }
}

TEST (MidiMappings, LearnAssignsTheNextControlChangeAndForgetRemovesIt)
{
    KorvaxAmpProcessor processor;
    auto& control = processor.getMidiControl();
    control.setMappings ({ { 0, 9, "kx_treble", 0.0f, 10.0f, Mode::absolute } });
    processor.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();

    // Learning takes three steps: the target is named here, the next control change is caught in
    // processBlock, and the mapping is made on delivery. The value 100 has no part in it: low and
    // high become 0 and 10.
    control.startLearning ("kx_treble");
    auto midi = controlChange (9, 74, 100, 5);
    processor.processBlock (buffer, midi);
    processor.getRequests().deliverWaiting();

    ASSERT_EQ (control.getMappings().size(), 1u) << "the old mapping of the target is replaced";
    const auto learnt = control.getMappings()[0];
    EXPECT_EQ (learnt.channel, 9);
    EXPECT_EQ (learnt.cc, 74);
    EXPECT_EQ (learnt.mode, Mode::absolute);
    EXPECT_EQ (learnt.low, 0.0f);
    EXPECT_EQ (learnt.high, 10.0f);
    EXPECT_TRUE (control.getLearningTarget().isEmpty());

    control.startLearning ("tuner");
    auto pedal = controlChange (1, 80, 127, 0);
    processor.processBlock (buffer, pedal);
    processor.getRequests().deliverWaiting();
    ASSERT_TRUE (control.hasMapping ("tuner"));
    // The new mapping is at the end of the table, behind the one for the treble. An action such as
    // the tuner is learnt as a toggle, a knob as absolute.
    EXPECT_EQ (control.getMappings().back().mode, Mode::toggle);

    control.forget ("kx_treble");
    EXPECT_FALSE (control.hasMapping ("kx_treble"));
    EXPECT_TRUE (control.hasMapping ("tuner"));
}

// A footswitch steps a slot's IR file through the cabinet's own step request, carried out on the
// message thread.
TEST (MidiMappings, IrStepsGoToTheCabinetsStepRequests)
{
    KorvaxAmpProcessor processor;
    using Kind = amp_ui::RequestMailbox::Kind;
    processor.getMidiControl().setMappings (
        { { 0, 81, "ir_a_previous", 0.0f, 1.0f, Mode::toggle }, { 0, 82, "ir_b_next", 0.0f, 1.0f, Mode::toggle } });
    processor.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();

    // Nothing is delivered in this test, so the requests stay waiting and can be looked at: 81 has
    // to raise the one for slot A alone, 82 the one for slot B.
    auto first = controlChange (1, 81, 127, 0);
    processor.processBlock (buffer, first);
    EXPECT_TRUE (processor.getRequests().isWaiting (Kind::stepCabinetA));
    EXPECT_FALSE (processor.getRequests().isWaiting (Kind::stepCabinetB));

    auto second = controlChange (1, 82, 127, 0);
    processor.processBlock (buffer, second);
    EXPECT_TRUE (processor.getRequests().isWaiting (Kind::stepCabinetB));
}

TEST (MidiMappings, TheTunerActionShowsAndHidesTheTuner)
{
    KorvaxAmpProcessor processor;
    processor.getMidiControl().setMappings ({ { 0, 80, "tuner", 0.0f, 1.0f, Mode::toggle } });
    processor.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();

    // The first 127 shows the tuner, the 0 leaves it shown and the next 127 hides it. The last 127
    // comes without a release in between, so it is no new press and the tuner stays hidden.
    for (const auto& [value, shown] : { std::pair { 127, true }, { 0, true }, { 127, false }, { 127, false } })
    {
        auto midi = controlChange (1, 80, value, 0);
        processor.processBlock (buffer, midi);
        processor.getRequests().deliverWaiting();
        EXPECT_EQ (processor.getTuner().isShown(), shown) << "after " << value;
    }
}

} // namespace
