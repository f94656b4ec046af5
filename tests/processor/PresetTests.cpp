#include "processor/KorvaxAmpProcessor.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/support/HeapCallCounter.h"
#include "tests/support/LockCounter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

using Slot = amp_dsp::DualIRLoader::Slot;
using amp_ui::UserPresetStore;

namespace
{
// Every test gets a home folder of its own, so the user presets it writes land in a scratch
// ~/.Gravlok/Presets and the real one is never touched.
class Presets : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        setenv ("HOME", previousHome.toRawUTF8(), 1);
        home.deleteRecursively();
    }

    juce::File presetFolder() const { return home.getChildFile (".Gravlok/Presets"); }

    juce::File writeImpulse (const juce::String& name) const
    {
        return gravlok_test::writeImpulseWav (home.getChildFile (name), 5);
    }

    juce::File home =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("gravlok-presets-" + juce::Uuid().toString());
    juce::String previousHome;
};

float raw (KorvaxAmpProcessor& processor, const char* id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}

std::map<juce::String, float> soundValues (KorvaxAmpProcessor& processor)
{
    std::map<juce::String, float> values;

    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            amp_ui::Preset::isSoundParameter (ranged->paramID))
            values[ranged->paramID] = ranged->convertFrom0to1 (ranged->getValue());

    return values;
}

void setSound (KorvaxAmpProcessor& processor)
{
    gravlok_test::setParameter (processor.apvts, "kx_gain", 2.35f);
    gravlok_test::setParameter (processor.apvts, "kx_treble", 9.1f);
    gravlok_test::setParameter (processor.apvts, "kx_master_bypass", 1.0f);
    gravlok_test::setParameter (processor.apvts, "gate_threshold", -61.5f);
    gravlok_test::setParameter (processor.apvts, "ir_a_stock", 0.0f);
    gravlok_test::setParameter (processor.apvts, "ir_blend", 0.625f);
    gravlok_test::setParameter (processor.apvts, "post_lpf", 6400.0f);
    gravlok_test::setParameter (processor.apvts, "output_level", -7.5f);
}

void runMessageLoop (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Counts the ticks of a timer of the request mailbox's period. JUCE fires timers of one period in
// the order they were started, so once this one, started later, has ticked, the mailbox's has too.
struct TickCounter : private juce::Timer
{
    explicit TickCounter (int intervalMs) { startTimer (intervalMs); }
    ~TickCounter() override { stopTimer(); }
    void timerCallback() override { ++ticks; }
    int ticks = 0;
};

// Runs the message loop until `done` holds (ten seconds at the most, a bound for failure only).
bool runMessageLoopUntil (const std::function<bool()>& done)
{
    for (int waited = 0; waited < 10000 && ! done(); waited += 5)
        runMessageLoop (5);

    return done();
}

// Runs the message loop until the preset manager's hand-over has taken its turn twice since now,
// however late a busy machine delivers the timer's ticks.
bool handOverHasRun()
{
    TickCounter ticks (amp_ui::RequestMailbox::intervalMs);
    return runMessageLoopUntil ([&] { return ticks.ticks >= 2; });
}

// A host choosing a program from a thread of its own, as JUCE's Linux VST3 wrapper does while the
// plug-in's message thread is one of its own.
void chooseProgramFromHostThread (KorvaxAmpProcessor& processor, int program)
{
    std::thread ([&processor, program] { processor.setCurrentProgram (program); }).join();
}

void processOneBlockWithMidi (KorvaxAmpProcessor& processor, const juce::MidiBuffer& midi)
{
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    auto events = midi;
    processor.processBlock (buffer, events);
}
} // namespace

TEST_F (Presets, AUserPresetSavedAndReadBackGivesTheSameValuesAndImpulseResponsePaths)
{
    const auto impulse = writeImpulse ("room.wav");
    KorvaxAmpProcessor source;
    setSound (source);
    ASSERT_TRUE (source.getIRLoader().loadIRFile (Slot::B, impulse));
    ASSERT_FALSE (presetFolder().exists()) << "the folder is made when first needed";
    ASSERT_TRUE (source.getPresets().saveAsUserPreset ("Low & Loud"));
    ASSERT_TRUE (presetFolder().getChildFile ("Low & Loud.gravlokpreset").existsAsFile());

    KorvaxAmpProcessor target;
    gravlok_test::setParameter (target.apvts, "os_factor", 2.0f);
    gravlok_test::setParameter (target.apvts, "os_mode", 1.0f);
    ASSERT_TRUE (target.getPresets().selectUserPreset ("Low & Loud"));

    EXPECT_EQ (soundValues (target), soundValues (source));
    EXPECT_EQ (target.getIRLoader().getIRFilePath (Slot::B), impulse.getFullPathName());
    EXPECT_EQ (target.getIRLoader().getIRFilePath (Slot::A), juce::String());
    EXPECT_EQ (raw (target, "os_factor"), 2.0f) << "a preset leaves the oversampling choice alone";
    EXPECT_EQ (raw (target, "os_mode"), 1.0f);
    EXPECT_EQ (target.getPresets().getCurrentName(), "Low & Loud");
    EXPECT_FALSE (target.getPresets().isChangedSinceLoaded());

    gravlok_test::setParameter (target.apvts, "kx_gain", 7.0f);
    EXPECT_TRUE (target.getPresets().isChangedSinceLoaded());
    gravlok_test::setParameter (target.apvts, "os_factor", 0.0f);
    gravlok_test::setParameter (target.apvts, "kx_gain", 2.35f);
    EXPECT_FALSE (target.getPresets().isChangedSinceLoaded()) << "the oversampling choice is not part of the sound";
}

// A take's preset notes the oversampling it was played at, through its file; choosing it still
// leaves the processor's oversampling alone, and a preset the player saves notes none.
TEST_F (Presets, ATakesPresetNotesItsOversamplingWhichChoosingItLeavesAlone)
{
    KorvaxAmpProcessor source;
    setSound (source);
    gravlok_test::setParameter (source.apvts, "os_factor", 2.0f);
    gravlok_test::setParameter (source.apvts, "os_mode", 1.0f);

    const auto saved = amp_ui::Preset::capture ("Saved", source.apvts, source.getIRLoader());
    const auto take = amp_ui::Preset::capture ("Take", source.apvts, source.getIRLoader(), amp_ui::Preset::Oversampling::noted);
    EXPECT_TRUE (saved.getNotedOversampling().empty());

    const auto document = take.toDocument().toStdString();
    const auto read = amp_ui::Preset::fromDocument (document.data(), static_cast<int> (document.size()), "fallback");
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (read->getValues(), saved.getValues());
    EXPECT_EQ (read->getNotedOversampling(), (amp_ui::Preset::Values { { "os_factor", 2.0f }, { "os_mode", 1.0f } }));

    KorvaxAmpProcessor target;
    gravlok_test::setParameter (target.apvts, "os_factor", 0.0f);
    target.getPresets().selectPreset (*read);
    EXPECT_EQ (soundValues (target), soundValues (source));
    EXPECT_EQ (raw (target, "os_factor"), 0.0f) << "choosing a take's preset leaves the oversampling alone";
    EXPECT_EQ (raw (target, "os_mode"), 0.0f);
}

TEST_F (Presets, EveryFactoryPresetSetsItsWholeSoundAndLeavesTheOversamplingAlone)
{
    KorvaxAmpProcessor processor;
    auto& presets = processor.getPresets();
    ASSERT_GE (presets.getNumFactoryPresets(), 12);
    gravlok_test::setParameter (processor.apvts, "os_factor", 0.0f);
    gravlok_test::setParameter (processor.apvts, "os_mode", 1.0f);
    juce::StringArray names;

    for (int index = 0; index < presets.getNumFactoryPresets(); ++index)
    {
        const auto& preset = presets.getFactoryPreset (index).preset;
        SCOPED_TRACE (preset.getName().toStdString());
        names.addIfNotAlreadyThere (preset.getName());
        setSound (processor);
        processor.setCurrentProgram (index);

        EXPECT_EQ (processor.getCurrentProgram(), index);
        EXPECT_EQ (processor.getProgramName (index), preset.getName());
        EXPECT_EQ (raw (processor, "os_factor"), 0.0f);
        EXPECT_EQ (raw (processor, "os_mode"), 1.0f);
        // Every sound parameter is the preset's, none left over from before.
        const auto values = soundValues (processor);
        EXPECT_EQ (values.size(), preset.getValues().size());

        for (const auto& [id, value] : preset.getValues())
            EXPECT_NEAR (values.at (id), value, 1.0e-4f) << id;

        EXPECT_FALSE (presets.isChangedSinceLoaded());
    }

    EXPECT_EQ (names.size(), presets.getNumFactoryPresets()) << "factory names are unique";
    EXPECT_EQ (processor.getNumPrograms(), presets.getNumFactoryPresets());
}

TEST_F (Presets, AnUnreadablePresetFileIsListedAndChangesNothingWhenChosen)
{
    // What the state parser refuses, plus what a preset file may be by mistake.
    const std::vector<std::pair<const char*, std::string>> damaged {
        { "blank", "\n" },
        { "another root", R"(<?xml version="1.0"?><OTHER_STATE name="x"><PARAM id="kx_gain" value="1"/></OTHER_STATE>)" },
        { "truncated", R"(<?xml version="1.0"?><VORLANE_STATE name="x"><PARAM id="kx_gain" val)" },
        { "not UTF-8", std::string ("<VORLANE_STATE name=\"\xc3\"><PARAM id=\"kx_gain\" value=\"1\"/></VORLANE_STATE>") },
        { "a comment", R"(<VORLANE_STATE><!-- x --><PARAM id="kx_gain" value="1"/></VORLANE_STATE>)" },
        { "an unfinished reference", R"(<VORLANE_STATE name="&#12"><PARAM id="kx_gain" value="1"/></VORLANE_STATE>)" },
        { "binary state block", std::string ("VC2!\x10\0\0\0", 8) + "<VORLANE_STATE/>" },
    };

    presetFolder().createDirectory();

    for (const auto& [name, text] : damaged)
        presetFolder()
            .getChildFile (juce::String (name) + UserPresetStore::fileExtension)
            .replaceWithData (text.data(), text.size());

    KorvaxAmpProcessor processor;
    setSound (processor);
    const auto before = soundValues (processor);
    const auto currentBefore = processor.getPresets().getCurrentName();
    const auto entries = processor.getPresets().getUserPresets().list();
    ASSERT_EQ (entries.size(), damaged.size());

    for (const auto& entry : entries)
    {
        SCOPED_TRACE (entry.name.toStdString());
        EXPECT_FALSE (entry.preset.has_value());
        EXPECT_FALSE (processor.getPresets().selectUserPreset (entry.name));
        EXPECT_EQ (soundValues (processor), before);
    }

    EXPECT_EQ (processor.getPresets().getCurrentName(), currentBefore) << "no preset became current";
    EXPECT_TRUE (processor.getPresets().isChangedSinceLoaded());
}

TEST_F (Presets, StoreRefusesBadNamesAndNeverOverwritesUnasked)
{
    UserPresetStore store (presetFolder());
    const auto sound = amp_ui::Preset ("x", { { "kx_gain", 4.0f } });

    for (const auto* bad : { "", "   ", " Lead", "Lead ", ".hidden", "dots.", "a/b", "a\\b", "what?", "star*", "pipe|",
                             "colon:", "quote\"", "<angle>", "tab\there", "NUL", "com1.txt" })
    {
        const auto result = store.saveAs (sound, bad);
        EXPECT_EQ (result.outcome, UserPresetStore::Outcome::invalidName) << bad;
        EXPECT_TRUE (result.message.isNotEmpty()) << bad;
    }

    EXPECT_FALSE (presetFolder().exists()) << "nothing written for a refused name";

    ASSERT_TRUE (store.saveAs (sound, "Lead 10"));
    ASSERT_TRUE (store.saveAs (sound, "lead 9"));
    ASSERT_TRUE (store.saveAs (sound, "Ämbient #2, wide"));

    const auto changed = amp_ui::Preset ("x", { { "kx_gain", 9.0f } });
    EXPECT_EQ (store.saveAs (changed, "Lead 10").outcome, UserPresetStore::Outcome::alreadyExists);
    EXPECT_EQ (store.load ("Lead 10")->getValues().at ("kx_gain"), 4.0f) << "unchanged without being asked";
    EXPECT_TRUE (store.saveAs (changed, "Lead 10", UserPresetStore::IfTaken::replace));
    EXPECT_EQ (store.load ("Lead 10")->getValues().at ("kx_gain"), 9.0f);

    EXPECT_EQ (store.rename ("lead 9", "Lead 10").outcome, UserPresetStore::Outcome::alreadyExists);
    EXPECT_EQ (store.rename ("lead 9", "bad/name").outcome, UserPresetStore::Outcome::invalidName);
    EXPECT_EQ (store.rename ("missing", "Other").outcome, UserPresetStore::Outcome::notFound);
    ASSERT_TRUE (store.rename ("lead 9", "Lead 9"));
    EXPECT_EQ (store.load ("Lead 9")->getName(), "Lead 9");

    std::vector<juce::String> names;
    for (const auto& entry : store.list())
        names.push_back (entry.name);
    EXPECT_EQ (names, (std::vector<juce::String> { "Ämbient #2, wide", "Lead 9", "Lead 10" })) << "name order, numbers by value";

    EXPECT_EQ (store.save (amp_ui::Preset ("Not there", {})).outcome, UserPresetStore::Outcome::notFound);
    EXPECT_TRUE (store.remove ("Lead 9"));
    EXPECT_EQ (store.remove ("Lead 9").outcome, UserPresetStore::Outcome::notFound);
    EXPECT_EQ (store.list().size(), 2u);
}

TEST_F (Presets, AMidiProgramChangeSelectsTheFactoryPresetThenTheUserPresetsInNameOrder)
{
    KorvaxAmpProcessor processor;
    auto& presets = processor.getPresets();
    const auto factoryCount = presets.getNumFactoryPresets();
    UserPresetStore store (presetFolder());
    ASSERT_TRUE (store.saveAs (amp_ui::Preset ("x", { { "kx_gain", 1.0f } }), "B second"));
    ASSERT_TRUE (store.saveAs (amp_ui::Preset ("x", { { "kx_gain", 0.5f } }), "A first"));
    processor.prepareToPlay (48000.0, 256);

    const struct
    {
        int program;
        int expectedProgram;
        juce::String expectedName;
        float expectedGain;
    } cases[] = {
        { 4, 4, presets.getFactoryPreset (4).preset.getName(), presets.getFactoryPreset (4).preset.getValues().at ("kx_gain") },
        { 0, 0, presets.getFactoryPreset (0).preset.getName(), presets.getFactoryPreset (0).preset.getValues().at ("kx_gain") },
        { factoryCount, -1, "A first", 0.5f },
        { factoryCount + 1, -1, "B second", 1.0f },
    };

    for (const auto& each : cases)
    {
        SCOPED_TRACE (each.program);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 40, 0.8f), 3);
        midi.addEvent (juce::MidiMessage::programChange (1, (each.program + 7) % 128), 10);
        midi.addEvent (juce::MidiMessage::programChange (1, each.program), 200);
        processOneBlockWithMidi (processor, midi);
        ASSERT_TRUE (handOverHasRun());

        EXPECT_EQ (presets.getCurrentName(), each.expectedName) << "the last program change of the block wins";
        EXPECT_EQ (presets.getCurrentProgram(), each.expectedProgram);
        EXPECT_FLOAT_EQ (raw (processor, "kx_gain"), each.expectedGain);
    }

    // Past the last user preset nothing changes.
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::programChange (1, factoryCount + 2), 0);
    processOneBlockWithMidi (processor, midi);
    ASSERT_TRUE (handOverHasRun());
    EXPECT_EQ (presets.getCurrentName(), "B second");
    processor.releaseResources();
}

TEST_F (Presets, ProcessBlockWithMidiEventsNeitherAllocatesNorLocks)
{
    KorvaxAmpProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    gravlok_test::fillTestSignal (buffer, 48000.0, 0.3f);

    juce::MidiBuffer midi;
    midi.ensureSize (1024);
    for (int program = 0; program < 8; ++program)
        midi.addEvent (juce::MidiMessage::programChange (1, program), program * 20);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 5);
    midi.addEvent (juce::MidiMessage::noteOn (1, 40, 0.8f), 7);

    for (int block = 0; block < 4; ++block)
    {
        gravlok_test::ScopedHeapCallCounter heapCalls;
        gravlok_test::ScopedLockCounter locks;
        processor.processBlock (buffer, midi);
        EXPECT_EQ (heapCalls.calls(), 0u);
        EXPECT_EQ (locks.locks(), 0u);
    }

    ASSERT_TRUE (handOverHasRun());
    EXPECT_EQ (processor.getCurrentProgram(), 7) << "the hand-over reached the message thread";
    processor.releaseResources();
}

TEST_F (Presets, ASessionRestoresItsOwnSoundWhateverTheCurrentProgram)
{
    juce::MemoryBlock session;
    std::map<juce::String, float> saved;
    {
        KorvaxAmpProcessor processor;
        processor.setCurrentProgram (3);
        gravlok_test::setParameter (processor.apvts, "kx_gain", 1.25f);
        saved = soundValues (processor);
        processor.getStateInformation (session);
    }

    KorvaxAmpProcessor restored;
    restored.setCurrentProgram (8);
    restored.setStateInformation (session.getData(), static_cast<int> (session.getSize()));
    EXPECT_EQ (soundValues (restored), saved);
    EXPECT_EQ (restored.getCurrentProgram(), 3);
    EXPECT_TRUE (restored.getPresets().isChangedSinceLoaded());

    // A host that sends the session's program back goes through JUCE's wrappers, which select it
    // only when it differs from the current one: the restored sound stays.
    if (restored.getCurrentProgram() != 3)
        restored.setCurrentProgram (3);
    EXPECT_EQ (soundValues (restored), saved);
}

// A host choosing a program from a thread of its own has it at once; a MIDI program change still
// waiting for the message thread when a session is restored belongs to the sound the session
// replaces and never lands on it; the session's own program sent back changes nothing.
TEST_F (Presets, ProgramRequestsNeverLandOnARestoredSession)
{
    constexpr int doom = 5, stonerFuzz = 6;
    juce::MemoryBlock session;
    std::map<juce::String, float> saved;
    {
        KorvaxAmpProcessor processor;
        processor.setCurrentProgram (doom);
        gravlok_test::setParameter (processor.apvts, "kx_gain", 2.0f);
        saved = soundValues (processor);
        processor.getStateInformation (session);
    }

    KorvaxAmpProcessor restored;
    restored.prepareToPlay (48000.0, 256);
    const auto stonerFuzzGain = restored.getPresets().getFactoryPreset (stonerFuzz).preset.getValues().at ("kx_gain");

    chooseProgramFromHostThread (restored, stonerFuzz);
    EXPECT_EQ (restored.getCurrentProgram(), stonerFuzz) << "a host's choice is applied before the host goes on";
    EXPECT_FLOAT_EQ (raw (restored, "kx_gain"), stonerFuzzGain);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::programChange (1, stonerFuzz + 1), 0);
    processOneBlockWithMidi (restored, midi);
    restored.setStateInformation (session.getData(), static_cast<int> (session.getSize()));
    ASSERT_TRUE (handOverHasRun());
    EXPECT_EQ (soundValues (restored), saved) << "the program change from before the session stays dropped";
    EXPECT_EQ (restored.getCurrentProgram(), doom);

    chooseProgramFromHostThread (restored, doom);
    restored.setCurrentProgram (doom);
    ASSERT_TRUE (handOverHasRun());
    EXPECT_EQ (soundValues (restored), saved) << "the session's program chosen again changes nothing";

    // Choices made after the session are carried out, the session's program included once another
    // has replaced the session's sound.
    processOneBlockWithMidi (restored, midi);
    ASSERT_TRUE (handOverHasRun());
    EXPECT_EQ (restored.getCurrentProgram(), stonerFuzz + 1);
    restored.setCurrentProgram (doom);
    EXPECT_FLOAT_EQ (raw (restored, "kx_gain"), restored.getPresets().getFactoryPreset (doom).preset.getValues().at ("kx_gain"));
    restored.releaseResources();
}

// A session restored on a host's thread while the message thread carries out MIDI program changes
// is never mixed with a preset: the restore and a preset's application exclude each other.
TEST_F (Presets, ASessionRestoredWhileTheMessageThreadAppliesPresetsIsNeverMixedWithOne)
{
    juce::MemoryBlock session;
    std::map<juce::String, float> saved;
    {
        KorvaxAmpProcessor processor;
        setSound (processor);
        saved = soundValues (processor);
        processor.getStateInformation (session);
    }

    KorvaxAmpProcessor restored;
    restored.prepareToPlay (48000.0, 256);

    for (int round = 0; round < 20; ++round)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::programChange (1, round % 13), 0);
        processOneBlockWithMidi (restored, midi);

        std::atomic<bool> restoredOnHostThread { false };
        std::thread host (
            [&]
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (round % 12));
                restored.setStateInformation (session.getData(), static_cast<int> (session.getSize()));
                restoredOnHostThread = true;
            });

        while (! restoredOnHostThread)
            runMessageLoop (1);

        host.join();
        ASSERT_TRUE (handOverHasRun());
        SCOPED_TRACE (round);
        EXPECT_EQ (soundValues (restored), saved);
    }

    restored.releaseResources();
}

// A program change is carried out once: a knob turned after it is not put back by the next
// ticks of the message thread's hand-over.
TEST_F (Presets, AMidiProgramChangeIsAppliedOnceAndAKnobTurnedAfterItStays)
{
    constexpr int rhythm = 3;
    KorvaxAmpProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::programChange (1, rhythm), 0);
    processOneBlockWithMidi (processor, midi);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return processor.getCurrentProgram() == rhythm; }));

    gravlok_test::setParameter (processor.apvts, "kx_gain", 1.5f);
    TickCounter ticks (amp_ui::RequestMailbox::intervalMs);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ticks.ticks >= 5; }));

    EXPECT_FLOAT_EQ (raw (processor, "kx_gain"), 1.5f);
    EXPECT_TRUE (processor.getPresets().isChangedSinceLoaded());
    processor.releaseResources();
}

// The host's own program, chosen again after the knobs moved, is a request for its sound.
TEST_F (Presets, AHostChoosingTheCurrentProgramAgainBringsBackItsSound)
{
    constexpr int singingLead = 4;
    KorvaxAmpProcessor processor;
    processor.setCurrentProgram (singingLead);
    const auto preset = soundValues (processor);

    setSound (processor);
    ASSERT_NE (soundValues (processor), preset);
    processor.setCurrentProgram (singingLead);

    EXPECT_EQ (soundValues (processor), preset);
    EXPECT_FALSE (processor.getPresets().isChangedSinceLoaded());
}

// The preset in use, renamed, goes on as the current one under its new name, and Save writes the
// sound under that name, not under the old one.
TEST_F (Presets, RenamingThePresetInUseShowsTheNewNameAndSaveWritesIt)
{
    KorvaxAmpProcessor processor;
    auto& presets = processor.getPresets();
    setSound (processor);
    ASSERT_TRUE (presets.saveAsUserPreset ("Lead"));
    ASSERT_TRUE (presets.renameUserPreset ("Lead", "Solo"));
    EXPECT_EQ (presets.getCurrentName(), "Solo");
    EXPECT_TRUE (presets.isCurrentUserPreset());

    gravlok_test::setParameter (processor.apvts, "kx_gain", 8.5f);
    ASSERT_TRUE (presets.saveCurrentUserPreset());

    const auto saved = presets.getUserPresets().load ("Solo");
    ASSERT_TRUE (saved.has_value());
    EXPECT_FLOAT_EQ (saved->getValues().at ("kx_gain"), 8.5f);
    EXPECT_FALSE (presets.getUserPresets().load ("Lead").has_value()) << "nothing written under the old name";
    EXPECT_FALSE (presets.isChangedSinceLoaded());
}

// A user preset under a factory preset's name, in any letter case, would look the same in the
// menu: saving and renaming refuse it, say why, and write nothing.
TEST_F (Presets, AUserPresetCannotTakeAFactoryPresetsName)
{
    KorvaxAmpProcessor processor;
    auto& presets = processor.getPresets();
    const auto factoryName = presets.getFactoryPreset (0).preset.getName();
    ASSERT_TRUE (presets.saveAsUserPreset ("Mine"));

    for (const auto& name : { factoryName, factoryName.toUpperCase(), factoryName.toLowerCase() })
    {
        for (const auto& result :
             { presets.saveAsUserPreset (name), presets.saveAsUserPreset (name, UserPresetStore::IfTaken::replace),
               presets.renameUserPreset ("Mine", name) })
        {
            EXPECT_EQ (result.outcome, UserPresetStore::Outcome::invalidName) << name;
            EXPECT_TRUE (result.message.contains (factoryName)) << result.message;
        }

        EXPECT_TRUE (presets.checkUserPresetName (name).contains ("factory preset")) << name;
    }

    EXPECT_EQ (presets.getUserPresets().list().size(), 1u);
    EXPECT_TRUE (presets.getUserPresets().contains ("Mine"));
    EXPECT_EQ (presets.getCurrentName(), "Mine");
    EXPECT_TRUE (presets.checkUserPresetName (factoryName + " 2").isEmpty());
}

// The factory presets, then the readable user presets, counted once: MIDI program N and the
// preset bar's Nth position are the same preset, also when an unreadable file sorts first.
TEST_F (Presets, MidiProgramsPassOverAnUnreadableUserPresetAsTheOrderDoes)
{
    presetFolder().createDirectory();
    presetFolder().getChildFile (juce::String ("A broken") + UserPresetStore::fileExtension).replaceWithText ("not a preset");
    UserPresetStore store (presetFolder());
    ASSERT_TRUE (store.saveAs (amp_ui::Preset ("x", { { "kx_gain", 1.0f } }), "B first readable"));
    ASSERT_TRUE (store.saveAs (amp_ui::Preset ("x", { { "kx_gain", 2.0f } }), "C second readable"));

    KorvaxAmpProcessor processor;
    auto& presets = processor.getPresets();
    const auto factoryCount = presets.getNumFactoryPresets();
    EXPECT_EQ (presets.orderedUserPresetNames(), (std::vector<juce::String> { "B first readable", "C second readable" }));

    ASSERT_TRUE (presets.selectMidiProgram (factoryCount));
    EXPECT_EQ (presets.getCurrentName(), "B first readable");
    ASSERT_TRUE (presets.selectMidiProgram (factoryCount + 1));
    EXPECT_EQ (presets.getCurrentName(), "C second readable");
    EXPECT_FALSE (presets.selectMidiProgram (factoryCount + 2));
    EXPECT_EQ (presets.getCurrentName(), "C second readable");
}

// A preset is a whole sound: a parameter it leaves out (a file written by hand, or before the
// parameter existed) plays at its default, not at the value it had before.
TEST_F (Presets, AParameterAPresetLeavesOutTakesItsDefault)
{
    UserPresetStore store (presetFolder());
    ASSERT_TRUE (store.saveAs (amp_ui::Preset ("x", { { "kx_gain", 1.0f }, { "output_level", -4.0f } }), "Sparse"));

    KorvaxAmpProcessor processor;
    setSound (processor);
    ASSERT_TRUE (processor.getPresets().selectUserPreset ("Sparse"));

    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        const auto& id = ranged->paramID;

        if (id == "kx_gain" || id == "output_level" || ! amp_ui::Preset::isSoundParameter (id))
            continue;

        EXPECT_FLOAT_EQ (raw (processor, id.toRawUTF8()), ranged->convertFrom0to1 (ranged->getDefaultValue())) << id;
    }

    EXPECT_FLOAT_EQ (raw (processor, "kx_gain"), 1.0f);
    EXPECT_FLOAT_EQ (raw (processor, "output_level"), -4.0f);
}
