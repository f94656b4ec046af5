/*
 * Loads the control and program changes of a MIDI file with the mappings they play through, then
 * hands them out block by block. readMidiPerformance merges the events of all tracks into one
 * time-ordered list, and fillBlock depends on that order for its binary search and its early stop.
 * fillBlock keeps no cursor between calls, so each block is found afresh from its start sample.
 */
#include "tools/render/MidiPerformance.h"

#include "processor/MidiMappingStore.h"
#include "tools/render/RenderFailure.h"

#include <algorithm>
#include <cmath>

namespace gravlok_render
{
namespace
{
std::string pathOf (const juce::File& file)
{
    return file.getFullPathName().toStdString();
}
} // namespace

void MidiPerformance::fillBlock (juce::MidiBuffer& block, double sampleRate, juce::int64 start, int length) const
{
    block.clear();
    // An event belongs to the sample its time rounds to, so the search begins half a sample early:
    // with start 512, an event at sample 511.5 rounds to 512 and must be found here.
    const auto first =
        std::lower_bound (events.begin(), events.end(), static_cast<double> (start) / sampleRate - 0.5 / sampleRate,
                          [] (const Event& event, double seconds) { return event.seconds < seconds; });

    for (auto event = first; event != events.end(); ++event)
    {
        const auto position = static_cast<juce::int64> (std::llround (event->seconds * sampleRate));

        if (position < start)
            continue;

        if (position >= start + length)
            break;

        // At 48000 Hz an event at 0.5 s is sample 24000; in the block that starts at 23552 it
        // lands at offset 448.
        block.addEvent (event->message, static_cast<int> (position - start));
    }
}

MidiPerformance readMidiPerformance (const juce::File& midiFile, const juce::File* mappingFile)
{
    if (! midiFile.existsAsFile())
        throw badInput (pathOf (midiFile), "no such MIDI file");

    juce::FileInputStream stream (midiFile);
    juce::MidiFile file;

    if (! stream.openedOk() || ! file.readFrom (stream))
        throw badInput (pathOf (midiFile), "not a standard MIDI file");

    // Must come before the copying below: the tempo events shape this conversion, and the copy
    // leaves them out.
    file.convertTimestampTicksToSeconds();
    MidiPerformance performance;

    for (int track = 0; track < file.getNumTracks(); ++track)
        for (const auto* holder : *file.getTrack (track))
            if (holder->message.isController() || holder->message.isProgramChange())
                performance.events.push_back ({ holder->message.getTimeStamp(), holder->message });

    std::stable_sort (performance.events.begin(), performance.events.end(),
                      [] (const MidiPerformance::Event& a, const MidiPerformance::Event& b) { return a.seconds < b.seconds; });

    juce::String table;

    if (mappingFile != nullptr)
    {
        if (! mappingFile->existsAsFile())
            throw badInput (pathOf (*mappingFile), "no such MIDI mapping file");

        table = mappingFile->loadFileAsString();
    }
    else
    {
        table = amp_ui::MidiMappingStore::inPlayersFile().load();
    }

    // A blank table, from either source, means no mappings and is not an error.
    if (table.trim().isEmpty())
        return performance;

    auto parsed = amp_ui::parseMidiMappings (table);
    performance.problems = parsed.problems;

    if (! parsed.mappings)
        throw badInput (mappingFile != nullptr ? pathOf (*mappingFile) : "the player's MIDI mappings",
                        "not a table of MIDI mappings (<MIDI_MAPPINGS><MAPPING .../></MIDI_MAPPINGS>)");

    performance.mappings = std::move (*parsed.mappings);
    return performance;
}

} // namespace gravlok_render
