#include "processor/SavedState.h"

#include "processor/RawParameterValues.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace amp_ui::savedState
{
namespace
{
using Slot = amp_dsp::DualIRLoader::Slot;

// Every '&' begins a reference of the kinds JUCE writes: one of XML's five named ones, or a
// character number ended by ';'.
bool referencesAreWellFormed (const juce::String& document)
{
    for (auto at = document.indexOfChar ('&'); at >= 0; at = document.indexOfChar (at + 1, '&'))
    {
        const auto reference = document.substring (at + 1, at + 12);
        const auto isHex = reference.startsWith ("#x");
        const auto digitsStart = isHex ? 2 : 1;
        const auto digits =
            reference.substring (digitsStart).initialSectionContainingOnly (isHex ? "0123456789abcdefABCDEF" : "0123456789");
        const auto isNumber = reference.startsWithChar ('#') && digits.isNotEmpty() && digits.length() <= 8
                              && reference[digitsStart + digits.length()] == ';';
        const auto isNamed = reference.startsWith ("amp;") || reference.startsWith ("quot;") || reference.startsWith ("apos;")
                             || reference.startsWith ("lt;") || reference.startsWith ("gt;");

        if (! isNumber && ! isNamed)
            return false;
    }

    return true;
}

// Whether a state document's text is safe to give to JUCE's XML parser. It is not, and no
// document that JUCE writes holds it, when the text
// - is not valid UTF-8: the parser steps over the continuation bytes that a lead byte announces
//   without looking for the end of the text, and reads past the end of its buffer;
// - holds a comment, or a processing instruction after the leading XML declaration: where text
//   follows one inside an element, the parser steps back before it and parses the same place
//   again, for ever;
// - holds a reference other than those JUCE writes (XML's five named ones, and character numbers
//   ended by ';'): the parser steps past the end of the text after some unfinished ones.
bool isSafeForXmlParser (const char* text, int length)
{
    if (text == nullptr || length <= 0 || ! juce::CharPointer_UTF8::isValidString (text, length))
        return false;

    const auto document = juce::String::fromUTF8 (text, length);
    const auto declarationEnd = document.startsWith ("<?xml") ? document.indexOf ("?>") : 0;
    return ! document.contains ("<!--") && ! document.substring (declarationEnd).contains ("<?")
           && referencesAreWellFormed (document);
}

// The text of a state block as getXmlFromBinary takes it: after the 8-byte header, at most the
// stored length. Empty when the header is not there.
std::pair<const char*, int> blockText (const void* data, int sizeInBytes)
{
    constexpr int headerBytes = 8;

    if (sizeInBytes <= headerBytes)
        return { nullptr, 0 };

    const auto storedLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    return { static_cast<const char*> (data) + headerBytes, std::min (sizeInBytes - headerBytes, storedLength) };
}

// JUCE reads a number's exponent into an int with no bound, so an exponent of more digits than
// an int holds overflows (undefined behaviour). A float needs at most two; six allow any padding.
bool hasOverlongExponent (const juce::String& text)
{
    const auto exponentAt = text.indexOfAnyOf ("eE");

    if (exponentAt < 0)
        return false;

    const auto exponent = text.substring (exponentAt + 1).trimCharactersAtStart ("+-");
    return exponent.initialSectionContainingOnly ("0123456789").length() > 6;
}

// A stored value that is not a finite float (NaN, an infinity, or beyond float's range) would
// pass through the parameters' clamping unchanged or overflow on conversion: it is dropped, so the
// parameter takes its default, as for a parameter the block does not store.
void dropNonFiniteValues (juce::ValueTree& state)
{
    const juce::Identifier valueKey { "value" };

    for (auto child : state)
    {
        if (! child.hasProperty (valueKey))
            continue;

        const auto& stored = child.getProperty (valueKey);

        if (stored.isString() && hasOverlongExponent (stored.toString()))
        {
            child.removeProperty (valueKey, nullptr);
            continue;
        }

        const auto value = (double) stored;

        if (! (std::abs (value) <= (double) std::numeric_limits<float>::max()))
            child.removeProperty (valueKey, nullptr);
    }
}

// A stored file wins over the stored stock choice, as long as it is still there to be loaded.
// Saved paths are always absolute; anything else cannot name the file that was saved. Either way
// the slot's choice is made here: a stock choice that replacing the parameters held back (a
// restore off the message thread) is dropped, so it never replaces the file later.
void restoreSlot (Slot slot, const juce::String& path, const std::atomic<float>* stockParameter, DeferredParameterEvents& events)
{
    if (juce::File::isAbsolutePath (path) && events.loadIRFileNow (slot, juce::File (path)))
        return;

    if (stockParameter != nullptr)
        events.selectStockCabNow (slot, amp_dsp::choiceIndex (stockParameter->load()));
}

juce::ValueTree stateFromXml (std::unique_ptr<juce::XmlElement> xml)
{
    if (xml == nullptr || ! xml->hasTagName (stateType))
        return {};

    auto state = juce::ValueTree::fromXml (*xml);

    if (state.isValid())
        dropNonFiniteValues (state);

    return state;
}
} // namespace

void write (juce::AudioProcessorValueTreeState& apvts, const amp_dsp::DualIRLoader& cabinet, juce::MemoryBlock& destData,
            const std::function<void (juce::ValueTree&)>& addAttributes)
{
    auto state = apvts.copyState();
    state.setProperty (irAPathKey, cabinet.getIRFilePath (Slot::A), nullptr);
    state.setProperty (irBPathKey, cabinet.getIRFilePath (Slot::B), nullptr);

    if (addAttributes)
        addAttributes (state);

    if (const auto xml = state.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destData);
}

juce::ValueTree parseDocument (const char* text, int length)
{
    if (text == nullptr || ! isSafeForXmlParser (text, length))
        return {};

    return stateFromXml (juce::parseXML (juce::String::fromUTF8 (text, length)));
}

juce::ValueTree parseBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr)
        return {};

    if (const auto [text, length] = blockText (data, sizeInBytes); ! isSafeForXmlParser (text, length))
        return {};

    return stateFromXml (juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes));
}

void restoreTree (const juce::ValueTree& state, juce::AudioProcessorValueTreeState& apvts, DeferredParameterEvents& events,
                  const std::array<const std::atomic<float>*, 2>& stockParameters)
{
    const auto pathA = state.getProperty (irAPathKey).toString();
    const auto pathB = state.getProperty (irBPathKey).toString();

    apvts.replaceState (state);

    restoreSlot (Slot::A, pathA, stockParameters[0], events);
    restoreSlot (Slot::B, pathB, stockParameters[1], events);
}

} // namespace amp_ui::savedState
