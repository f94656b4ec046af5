/*
 * Checks what a processor writes into its saved state and what it makes of one given back to it:
 * parameter values, the two cabinet slots and the latency. Most tests set up one processor, save
 * it to a block, restore that block into a second one and compare the two through rawValues and
 * slots, or compare the saved bytes themselves. Impulse files live in a temporary folder that goes
 * away with the test, so they can be deleted or damaged between save and restore. Once a processor
 * has been prepared, cabinets are installed in the background, so tests that read a slot's status
 * then wait for both slots first. Blocks that are malformed, and fixtures from an earlier build,
 * are covered at the end.
 */
#include "processor/KorvaxAmpProcessor.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include <sys/stat.h>

using Slot = amp_dsp::DualIRLoader::Slot;

namespace
{
// Values in real units, in the order of getParameters(), so the vectors of two processors can be
// compared element by element.
std::vector<float> rawValues (KorvaxAmpProcessor& processor)
{
    std::vector<float> values;

    for (auto* parameter : processor.getParameters())
        values.push_back (dynamic_cast<juce::RangedAudioParameter&> (*parameter).convertFrom0to1 (parameter->getValue()));

    return values;
}

// What a saved state says about the cabinet slots: display name and file path of each.
std::vector<juce::String> slots (KorvaxAmpProcessor& processor)
{
    auto& loader = processor.getIRLoader();
    return { loader.getIRDisplayName (Slot::A), loader.getIRFilePath (Slot::A), loader.getIRDisplayName (Slot::B),
             loader.getIRFilePath (Slot::B) };
}

// Tests rely on these differing from a fresh processor's values, or a restore that did nothing
// would look right. ir_b_stock is left alone, so slot B keeps its default cabinet unless a test
// sets it.
void setSomeValues (KorvaxAmpProcessor& processor)
{
    gravlok_test::setParameter (processor.apvts, "kx_gain", 3.05f);
    gravlok_test::setParameter (processor.apvts, "kx_master_bypass", 1.0f);
    gravlok_test::setParameter (processor.apvts, "os_factor", 2.0f);
    gravlok_test::setParameter (processor.apvts, "os_mode", 1.0f);
    gravlok_test::setParameter (processor.apvts, "post_lpf", 5000.0f);
    gravlok_test::setParameter (processor.apvts, "gate_threshold", -55.5f);
    gravlok_test::setParameter (processor.apvts, "ir_a_stock", 0.0f);
}

juce::MemoryBlock saveState (juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void restoreState (juce::AudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

// A saved state whose slot attributes say what the test needs.
juce::MemoryBlock stateWithPaths (const juce::String& pathA, const juce::String& pathB)
{
    KorvaxAmpProcessor source;
    // Each saveState returns a temporary that lives until the end of the whole expression, so the
    // data pointer stays valid during parsing. Pointer and size come from two separate saves,
    // which works because saving an unchanged processor gives blocks of equal size.
    auto xml =
        juce::AudioProcessor::getXmlFromBinary (saveState (source).getData(), static_cast<int> (saveState (source).getSize()));
    xml->setAttribute ("irAPath", pathA);
    xml->setAttribute ("irBPath", pathB);

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

// Declare it before the processors of a test: locals are destroyed in reverse order, so the folder
// then outlives them. The random name keeps test runs in parallel out of each other's files.
struct TempFolder
{
    // The folder member is declared further down but is initialised before this body runs, so the
    // path is already set here.
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }

    juce::File writeImpulse (const juce::String& fileName) const
    {
        return gravlok_test::writeImpulseWav (folder.getChildFile (fileName), 3);
    }

    juce::File folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("gravlok_state_test_" + juce::Uuid().toString());
};
} // namespace

TEST (State, SavedStateRestoresEveryParameterAndBothSlotsIntoAFreshProcessor)
{
    KorvaxAmpProcessor saved, restored;
    setSomeValues (saved);

    const auto block = saveState (saved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("VORLANE_STATE"));
    // A missing attribute also reads as an empty string, hence the separate check that it is
    // there.
    EXPECT_TRUE (xml->hasAttribute ("irAPath") && xml->getStringAttribute ("irAPath").isEmpty());
    EXPECT_TRUE (xml->hasAttribute ("irBPath") && xml->getStringAttribute ("irBPath").isEmpty());

    restoreState (restored, block);

    EXPECT_EQ (rawValues (restored), rawValues (saved));
    EXPECT_EQ (slots (restored), slots (saved));
    // Slot A shows the stored choice 0 from setSomeValues; slot B shows the default.
    EXPECT_EQ (restored.getIRLoader().getIRDisplayName (Slot::A), "1x12 Open Ceramic");
    EXPECT_EQ (restored.getIRLoader().getIRDisplayName (Slot::B), "1x12 Open Alnico");

    KorvaxAmpProcessor defaults;
    // Guards the comparison above: if the saved values equalled the defaults, it would hold even
    // without a restore.
    EXPECT_NE (rawValues (restored), rawValues (defaults));
}

TEST (State, SavingAgainAfterARestoreGivesTheSameBytes)
{
    TempFolder temp;
    KorvaxAmpProcessor saved, restored;
    setSomeValues (saved);
    ASSERT_TRUE (saved.getIRLoader().loadIRFile (Slot::B, temp.writeImpulse ("room.mic.close.wav")));

    const auto block = saveState (saved);
    restoreState (restored, block);
    // Comparing bytes also covers the order of the entries and the number formatting, which a
    // comparison of values would miss.
    EXPECT_EQ (saveState (restored), block);
}

TEST (State, AStoredFileIsLoadedAgainAndAVanishedOneFallsBackToTheStoredStockCabinet)
{
    TempFolder temp;
    const auto impulse = temp.writeImpulse ("my.cab.v2.wav");

    KorvaxAmpProcessor saved;
    // Choice 0 is not slot B's default, so the fallback below can be told apart: the stored choice
    // gives 1x12 Open Ceramic, a fresh processor has 1x12 Open Alnico.
    gravlok_test::setParameter (saved.apvts, "ir_b_stock", 0.0f);
    ASSERT_TRUE (saved.getIRLoader().loadIRFile (Slot::B, impulse));

    const auto block = saveState (saved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    EXPECT_EQ (xml->getStringAttribute ("irBPath"), impulse.getFullPathName());
    EXPECT_EQ (xml->getStringAttribute ("irAPath"), "");

    KorvaxAmpProcessor withFile;
    restoreState (withFile, block);
    EXPECT_EQ (withFile.getIRLoader().getIRFilePath (Slot::B), impulse.getFullPathName());
    // Only the last extension is removed, so the other dots of my.cab.v2.wav stay in the name.
    EXPECT_EQ (withFile.getIRLoader().getIRDisplayName (Slot::B), "my.cab.v2");
    EXPECT_EQ (withFile.getIRLoader().getIRFilePath (Slot::A), "");

    // The same block is used again, so the missing file is the only difference between the two
    // restores.
    impulse.deleteFile();
    KorvaxAmpProcessor withoutFile;
    restoreState (withoutFile, block);
    EXPECT_EQ (withoutFile.getIRLoader().getIRFilePath (Slot::B), "");
    EXPECT_EQ (withoutFile.getIRLoader().getIRDisplayName (Slot::B), "1x12 Open Ceramic");
}

namespace
{
// Until the cabinet worker is done with the latest request of both slots.
bool cabinetSettles (KorvaxAmpProcessor& processor)
{
    // The limit turns a worker that never finishes into a failed assertion instead of a hanging
    // test. A steady clock keeps it unaffected by changes of the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    const auto& loader = processor.getIRLoader();

    while (! (loader.isReady (Slot::A) && loader.isReady (Slot::B)))
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;

        juce::Thread::sleep (1);
    }

    return true;
}
} // namespace

TEST (State, ADamagedFileNamedByARestoredStateLeavesItsSlotOnTheStoredStockCabinet)
{
    TempFolder temp;
    const auto impulse = temp.writeImpulse ("v30_57.wav");

    KorvaxAmpProcessor saved;
    setSomeValues (saved);
    gravlok_test::setParameter (saved.apvts, "ir_b_stock", 0.0f);
    ASSERT_TRUE (saved.getIRLoader().loadIRFile (Slot::B, impulse));
    const auto block = saveState (saved);

    // Damaged after the save: it is still there, but no longer a WAV file.
    ASSERT_TRUE (impulse.replaceWithText ("no longer a WAV file"));

    // Both orders a host may use: state first and then preparation, or a state arriving when stock
    // cabinets are already installed. The outcome must be the same.
    for (const auto installedBefore : { false, true })
    {
        const auto context = installedBefore ? "restored over installed stock cabinets" : "restored before the first preparation";
        KorvaxAmpProcessor restored;

        if (installedBefore)
        {
            restored.prepareToPlay (48000.0, 512);
            // Without this wait the restore could overtake the first installation, and the second
            // case would not test what its context says.
            ASSERT_TRUE (cabinetSettles (restored)) << context;
        }

        restoreState (restored, block);

        if (! installedBefore)
            restored.prepareToPlay (48000.0, 512);

        ASSERT_TRUE (cabinetSettles (restored)) << context;
        const auto& loader = restored.getIRLoader();
        // The status keeps the reason for the fallback, while the display name and the path below
        // describe only what is playing. With the path empty, the damaged file is no longer named
        // by the slot.
        EXPECT_EQ (loader.getStatus (Slot::B).text(), "v30_57 is not a WAV file, playing 1x12 Open Ceramic") << context;
        EXPECT_EQ (loader.getIRDisplayName (Slot::B), "1x12 Open Ceramic") << context;
        EXPECT_EQ (loader.getIRFilePath (Slot::B), "") << context;

        // Nothing else changes: the other slot and every parameter are the state's.
        EXPECT_EQ (loader.getStatus (Slot::A).text(), "1x12 Open Ceramic (48000 Hz)") << context;
        EXPECT_EQ (loader.getIRFilePath (Slot::A), "") << context;
        EXPECT_EQ (rawValues (restored), rawValues (saved)) << context;
        restored.releaseResources();
    }
}

TEST (State, AStateRestoredOffTheMessageThreadKeepsTheFileItNames)
{
    TempFolder temp;
    const auto impulse = temp.writeImpulse ("v30_57.wav");

    // Both stock choices differ from a fresh processor's, so replacing the parameters changes them.
    KorvaxAmpProcessor saved;
    gravlok_test::setParameter (saved.apvts, "ir_a_stock", 0.0f);
    gravlok_test::setParameter (saved.apvts, "ir_b_stock", 0.0f);
    ASSERT_TRUE (saved.getIRLoader().loadIRFile (Slot::B, impulse));
    const auto block = saveState (saved);

    KorvaxAmpProcessor restored;
    restored.prepareToPlay (48000.0, 512);
    // Joined at once, so the restore has returned before anything is checked and the captured
    // references stay valid. The thread is there only to make the call come from somewhere other
    // than the message thread.
    std::thread host ([&] { restoreState (restored, block); });
    host.join();

    // Until any choice held back off the message thread has been carried out.
    ASSERT_TRUE (gravlok_test::messageThreadTimersHaveRun (amp_ui::RequestMailbox::intervalMs));
    // Comes after the timers have run, because a choice they carry out late could start another
    // cabinet request.
    ASSERT_TRUE (cabinetSettles (restored));

    const auto& loader = restored.getIRLoader();
    EXPECT_EQ (loader.getStatus (Slot::B).text(), "v30_57 (48000 Hz, mono)");
    EXPECT_EQ (loader.getIRFilePath (Slot::B), impulse.getFullPathName());
    EXPECT_EQ (loader.getStatus (Slot::A).text(), "1x12 Open Ceramic (48000 Hz)");
    EXPECT_EQ (rawValues (restored), rawValues (saved));
    // A held-back stock choice that replaced the file would show here as an empty irBPath.
    EXPECT_EQ (saveState (restored), block);
    restored.releaseResources();
}

namespace
{
// What a host hears of one parameter: its changes and its gestures.
struct HostView : juce::AudioProcessorListener
{
    explicit HostView (int index)
        : parameterIndex (index)
    {
    }

    // The comparison adds 1 for the watched parameter and 0 for others, so changes elsewhere are
    // not counted.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changes += index == parameterIndex; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        gestures += index == parameterIndex;
    }

    int parameterIndex;
    int changes = 0, gestures = 0;
};
} // namespace

TEST (State, AStockCabinetChosenOverAFileReplacesItAndIsWhatTheNextSaveStores)
{
    TempFolder temp;
    const auto impulse = temp.writeImpulse ("v30_57.wav");

    // The choice the parameter already holds (4x12 Closed Heavy), then another one.
    for (const auto pick : { 2, 0 })
    {
        KorvaxAmpProcessor processor;
        auto* parameter = processor.apvts.getParameter ("ir_a_stock");
        HostView host (parameter->getParameterIndex());
        // The host is declared after the processor and so is destroyed first, which is why the
        // listener is removed at the end of each pass.
        processor.addListener (&host);
        ASSERT_TRUE (processor.getIRLoader().loadIRFile (Slot::A, impulse));

        processor.chooseStockCabinet (Slot::A, pick);

        const auto status = processor.getIRLoader().getStatus (Slot::A);
        EXPECT_FALSE (status.source.isFile) << pick;
        EXPECT_EQ (status.source.stockIndex, pick);
        // Pick 2 equals the value the parameter already has, so the host hears nothing although
        // the file is replaced. Pick 0 gives one change and one gesture.
        EXPECT_EQ (host.changes, pick == 2 ? 0 : 1) << "a new choice reaches the host, as a gesture";
        EXPECT_EQ (host.gestures, host.changes);

        const auto block = saveState (processor);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
        EXPECT_EQ (xml->getStringAttribute ("irAPath"), "");
        EXPECT_EQ (xml->getChildByAttribute ("id", "ir_a_stock")->getDoubleAttribute ("value"), pick);
        processor.removeListener (&host);
    }
}

TEST (State, PathsThatCannotNameTheSavedFileFallBackToTheStockCabinet)
{
    TempFolder temp;
    const auto fifo = temp.folder.getChildFile ("not_a_file.wav");
    // Opening a FIFO for reading normally blocks until something writes to it, so a loader that
    // merely checked for existence and then opened it could hang here.
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    temp.writeImpulse ("relative.wav");

    // The relative path has a real file behind it in the temporary folder, but nothing in the path
    // says which folder is meant.
    const juce::String paths[] = { fifo.getFullPathName(), temp.folder.getFullPathName(), "relative.wav" };

    for (const auto& path : paths)
    {
        KorvaxAmpProcessor processor;
        restoreState (processor, stateWithPaths (path, path));
        // The source state was saved with default choices, so both slots are expected at their
        // default cabinets with empty paths.
        EXPECT_EQ (slots (processor), (std::vector<juce::String> { "4x12 Closed Heavy", "", "1x12 Open Alnico", "" })) << path;
    }
}

// Each block breaks one thing, or is cut short, so a rejection can be traced to its cause. Those
// derived from a good block start as copies, which leaves the rest of their bytes valid.
std::vector<juce::MemoryBlock> badBlocks()
{
    KorvaxAmpProcessor source;
    const auto good = saveState (source);

    auto wrongMagic = good;
    // XOR with a nonzero value is certain to change the byte, whatever it was.
    static_cast<char*> (wrongMagic.getData())[0] ^= 0x5a;

    auto zeroLength = good;
    // Bytes 4 to 7 hold the length field; the text after it stays intact.
    std::memset (static_cast<char*> (zeroLength.getData()) + 4, 0, 4);

    juce::MemoryBlock wrongRoot;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("OTHER_STATE"), wrongRoot);

    // Builds a block by hand: four bytes of magic number, four of length, the text and a closing
    // zero. The length is passed in rather than measured, so it can contradict the text, as -16
    // does for a text of 16 bytes.
    const auto withText = [] (const char* text, int lengthField)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt (lengthField);
        out.write (text, std::strlen (text));
        out.writeByte (0);
        return out.getMemoryBlock();
    };

    // A fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 random (7);
    juce::MemoryBlock noise (4096);
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = static_cast<char> (random());

    // The first two are cut short: 8 bytes hold the header without any text, and 3 bytes do not
    // even hold the magic number.
    return { juce::MemoryBlock (good.getData(), 8),
             juce::MemoryBlock (good.getData(), 3),
             wrongMagic,
             zeroLength,
             wrongRoot,
             withText ("this is no state", 16),
             withText ("<VORLANE_STATE/>", -16),
             withText ("<VORLANE_STATE><PARAM id=", 25),
             noise,
             juce::MemoryBlock() };
}

TEST (State, RejectedBlocksChangeNoParameterSlotOrLatency)
{
    TempFolder temp;
    KorvaxAmpProcessor processor;
    setSomeValues (processor);
    processor.prepareToPlay (48000.0, 128);
    ASSERT_TRUE (processor.getIRLoader().loadIRFile (Slot::B, temp.writeImpulse ("kept.wav")));

    const auto values = rawValues (processor);
    const auto slotsBefore = slots (processor);
    const auto latency = processor.getLatencySamples();

    // One processor takes all the blocks in turn, so a change made by one of them would still show
    // after the next.
    for (const auto& block : badBlocks())
    {
        restoreState (processor, block);
        EXPECT_EQ (rawValues (processor), values) << "block of " << block.getSize() << " bytes";
        EXPECT_EQ (slots (processor), slotsBefore) << "block of " << block.getSize() << " bytes";
    }

    // A null pointer with a positive size: the size alone must not lead to a read.
    processor.setStateInformation (nullptr, 100);
    EXPECT_EQ (rawValues (processor), values);

    // Lets the message loop run for 50 ms before the latency is compared, so that an update posted
    // to the message thread would have arrived.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (processor.getLatencySamples(), latency);
}

// Blocks saved by an earlier build: a fresh processor, and one with every parameter changed and
// slot A playing a file. The file's folder is written into the block as it was at saving time and
// moved to a temporary folder here; everything else must come back byte for byte.
juce::MemoryBlock readStateFixture (const char* fileName)
{
    // If the file cannot be read the block stays empty, so callers check the size before using it.
    juce::MemoryBlock block;
    juce::File (GRAVLOK_STATE_FIXTURES_DIR).getChildFile (fileName).loadFileAsData (block);
    return block;
}

// The XML text of a block: after the magic number and the length field, before the closing zero.
juce::String xmlTextOf (const juce::MemoryBlock& block)
{
    // The 9 bytes taken off are the 8 of the header and the closing zero. The block must be at
    // least that long, or the length turns negative.
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, static_cast<int> (block.getSize()) - 9);
}

// The same block with one text of its XML replaced and the length field made to match.
juce::MemoryBlock withXmlTextReplaced (const juce::MemoryBlock& block, const juce::String& from, const juce::String& to)
{
    const auto replaced = xmlTextOf (block).replace (from, to);

    juce::MemoryOutputStream out;
    out.write (block.getData(), 4);
    // The length counts UTF-8 bytes, not characters, and leaves out the closing zero: an ö counts
    // as 2.
    out.writeInt (static_cast<int> (replaced.getNumBytesAsUTF8()));
    out.write (replaced.toRawUTF8(), replaced.getNumBytesAsUTF8());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// The parameters added since the fixtures were saved, as a restore adds them: at their defaults
// (off), with no stored value.
juce::MemoryBlock withLaterParametersOff (const juce::MemoryBlock& block)
{
    // New entries go in directly before the closing tag, and their order matters because the
    // result is compared byte for byte with a saved block.
    return withXmlTextReplaced (block, "</VORLANE_STATE>",
                                "<PARAM id=\"bypass\"/><PARAM id=\"ir_a_match_level\"/><PARAM id=\"ir_b_match_level\"/>"
                                "</VORLANE_STATE>");
}

TEST (State, BlocksSavedByAnEarlierBuildRestoreAndSaveAgainByteForByte)
{
    const auto defaults = readStateFixture ("default_state.bin");
    // Nine bytes are the frame without any text, so this fails for a missing or empty fixture
    // before xmlTextOf cuts the frame off.
    ASSERT_GT (defaults.getSize(), 9u);

    // The block of a fresh processor from before fresh instances started on a preset: every
    // parameter at its default, no preset named.
    KorvaxAmpProcessor fresh;
    gravlok_test::setParametersToDefaults (fresh);

    KorvaxAmpProcessor restoredDefaults;
    // Moves the values off their defaults first, so the restore has to bring them back; ones it
    // left alone would show in the comparisons.
    setSomeValues (restoredDefaults);
    restoreState (restoredDefaults, defaults);
    EXPECT_EQ (saveState (restoredDefaults), withLaterParametersOff (defaults));
    EXPECT_EQ (rawValues (restoredDefaults), rawValues (fresh));

    const auto savedEdited = readStateFixture ("edited_state.bin");
    ASSERT_GT (savedEdited.getSize(), 9u);

    TempFolder temp;
    // The name holds a two-byte character, an ampersand and quotes, so it must survive both UTF-8
    // and XML escaping. It has to match the file name stored in the fixture, since only the folder
    // is replaced.
    temp.writeImpulse (juce::CharPointer_UTF8 ("R\xc3\xb6hre & Box \"2\".wav"));
    const auto edited = withXmlTextReplaced (savedEdited, "/tmp/gravlok_fixture_cabinets", temp.folder.getFullPathName());
    // A replacement that finds nothing returns the text unchanged; this shows that the folder was
    // really swapped.
    ASSERT_TRUE (xmlTextOf (edited).contains (temp.folder.getFullPathName()));

    KorvaxAmpProcessor restoredEdited;
    restoreState (restoredEdited, edited);
    EXPECT_EQ (restoredEdited.getIRLoader().getIRDisplayName (Slot::A), juce::CharPointer_UTF8 ("R\xc3\xb6hre & Box \"2\""));
    EXPECT_EQ (saveState (restoredEdited), withLaterParametersOff (edited));
    EXPECT_NE (rawValues (restoredEdited), rawValues (fresh));
}
