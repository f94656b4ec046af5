/*
 * Converts MIDI mappings between their XML text and a list, and looks up actions by name. Parsing
 * goes entry by entry: a bad one is reported with its position and skipped, and only a wrong root
 * rejects the whole text. Whether a target exists is left to the caller.
 */
#include "processor/MidiMappings.h"

#include <cmath>

namespace amp_ui
{
namespace
{
constexpr const char* rootTag = "MIDI_MAPPINGS";
constexpr const char* entryTag = "MAPPING";

// Gives nothing for a missing, empty, signed or out-of-range value alike; the caller words the
// problem.
std::optional<int> wholeNumber (const juce::XmlElement& entry, const char* attribute, int lowest, int highest)
{
    if (! entry.hasAttribute (attribute))
        return std::nullopt;

    const auto text = entry.getStringAttribute (attribute).trim();

    if (text.isEmpty() || ! text.containsOnly ("0123456789"))
        return std::nullopt;

    // Three digits are enough for the ranges asked for and cannot overflow the conversion. Even
    // "0007" is refused.
    if (text.length() > 3)
        return std::nullopt;

    const auto value = text.getIntValue();
    return value >= lowest && value <= highest ? std::optional<int> (value) : std::nullopt;
}

// A missing attribute takes the fallback, while one that is present but malformed gives nothing,
// so a typing error is reported and not replaced by a default.
std::optional<float> number (const juce::XmlElement& entry, const char* attribute, float fallback)
{
    if (! entry.hasAttribute (attribute))
        return fallback;

    const auto text = entry.getStringAttribute (attribute).trim();

    if (text.isEmpty() || ! text.containsOnly ("0123456789.-+eE"))
        return std::nullopt;

    const auto value = text.getFloatValue();
    // Text with a huge exponent can convert to infinity, which would spoil the scaling of
    // controller values.
    return std::isfinite (value) ? std::optional<float> (value) : std::nullopt;
}

std::optional<MidiMapping> parseEntry (const juce::XmlElement& entry, juce::String& problem)
{
    MidiMapping mapping;
    const auto channel = wholeNumber (entry, "channel", 0, 16);
    const auto cc = wholeNumber (entry, "cc", 0, 127);

    // The checks stop at the first failure, so an entry with several mistakes reports one.
    if (! channel)
    {
        problem = "channel must be 0 (any) or 1 to 16";
        return std::nullopt;
    }

    if (! cc)
    {
        problem = "cc must be 0 to 127";
        return std::nullopt;
    }

    mapping.channel = *channel;
    mapping.cc = *cc;
    mapping.target = entry.getStringAttribute ("target").trim();

    if (mapping.target.isEmpty() || ! mapping.target.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789_"))
    {
        problem = "the target is missing or not a parameter ID";
        return std::nullopt;
    }

    const auto low = number (entry, "low", 0.0f);
    const auto high = number (entry, "high", 1.0f);

    // Low may be above high: that is a reversed mapping, not an error.
    if (! low || ! high)
    {
        problem = "low and high must be numbers";
        return std::nullopt;
    }

    mapping.low = *low;
    mapping.high = *high;

    // A missing mode means absolute. The comparison is exact, so "Toggle" is refused.
    const auto mode = entry.getStringAttribute ("mode", "absolute");

    if (mode == "absolute")
        mapping.mode = MidiMapping::Mode::absolute;
    else if (mode == "toggle")
        mapping.mode = MidiMapping::Mode::toggle;
    else
    {
        problem = "mode must be absolute or toggle";
        return std::nullopt;
    }

    return mapping;
}
} // namespace

std::optional<MidiAction> midiActionNamed (const juce::String& target)
{
    for (const auto& [action, name] : midiActionNames)
        if (target == name)
            return action;

    return std::nullopt;
}

bool MidiMapping::operator== (const MidiMapping& other) const
{
    // Low and high are compared exactly, without a tolerance.
    return channel == other.channel && cc == other.cc && target == other.target && low == other.low && high == other.high
           && mode == other.mode;
}

// These names have to match the ones parseEntry() accepts, or a saved table could not be read
// back.
const char* modeName (MidiMapping::Mode mode)
{
    return mode == MidiMapping::Mode::toggle ? "toggle" : "absolute";
}

ParsedMidiMappings parseMidiMappings (const juce::String& xmlText)
{
    ParsedMidiMappings parsed;
    const auto root = juce::parseXML (xmlText);

    if (root == nullptr || ! root->hasTagName (rootTag))
    {
        parsed.problems.add ("not a table of MIDI mappings (" + juce::String (rootTag) + "); nothing taken from it");
        return parsed;
    }

    // From here on the list exists even if it stays empty, which lets the caller tell a table
    // without usable entries from text that is no table.
    parsed.mappings.emplace();
    int position = 0;

    for (const auto* entry : root->getChildIterator())
    {
        // Counts skipped entries too, so "mapping 3" is the third child of the root.
        ++position;
        juce::String problem;

        if (! entry->hasTagName (entryTag))
            problem = "not a " + juce::String (entryTag);
        else if (auto mapping = parseEntry (*entry, problem))
        {
            parsed.mappings->push_back (*mapping);
            continue;
        }

        parsed.problems.add ("mapping " + juce::String (position) + " skipped: " + problem);
    }

    return parsed;
}

// Writes every attribute, so reading back needs no defaults. An empty list still gives a root
// element, which parses as a valid table with no mappings.
juce::String writeMidiMappings (const std::vector<MidiMapping>& mappings)
{
    juce::XmlElement root (rootTag);

    for (const auto& mapping : mappings)
    {
        auto* entry = root.createNewChildElement (entryTag);
        entry->setAttribute ("channel", mapping.channel);
        entry->setAttribute ("cc", mapping.cc);
        entry->setAttribute ("target", mapping.target);
        entry->setAttribute ("low", mapping.low);
        entry->setAttribute ("high", mapping.high);
        entry->setAttribute ("mode", modeName (mapping.mode));
    }

    return root.toString (juce::XmlElement::TextFormat().withoutHeader().singleLine());
}

} // namespace amp_ui
