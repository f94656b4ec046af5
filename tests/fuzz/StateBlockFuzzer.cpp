// State blocks of arbitrary bytes given to a prepared KorvaxAmpProcessor, followed by one
// processed block. Every input starts from the same saved state (default parameters, stock
// cabinets), so that a refused block can be checked to have changed nothing. Afterwards every
// parameter must lie within its range and the processed block must be finite.
//
// Cabinet files that stored states may name are written once into a fixed folder:
// <folder>/cab_a.wav and cab_b.wav (small impulse responses) and broken.wav (not a WAV file).

#include "processor/KorvaxAmpProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int maximumBlockSize = 256;
constexpr int blockSize = 64;
const char* const cabinetFolder = "/tmp/gravlok_fuzz_state";

[[noreturn]] void fail (const char* what, const juce::String& detail = {})
{
    std::fprintf (stderr, "state_block fuzzer: %s %s\n", what, detail.toRawUTF8());
    std::abort();
}

// A short decaying impulse response as a 16-bit mono WAV file.
juce::MemoryBlock smallWav (int length, int rate)
{
    juce::MemoryOutputStream out;
    const auto dataBytes = length * 2;
    out.write ("RIFF", 4);
    out.writeInt (36 + dataBytes);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (1);
    out.writeInt (rate);
    out.writeInt (rate * 2);
    out.writeShort (2);
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt (dataBytes);

    for (int i = 0; i < length; ++i)
        out.writeShort ((short) (16000.0 * std::exp (-0.05 * i) * (i % 2 == 0 ? 1 : -1)));

    return out.getMemoryBlock();
}

void writeIfMissing (const juce::File& file, const juce::MemoryBlock& bytes)
{
    if (file.existsAsFile())
        return;

    // Several fuzzing processes may share the folder: a file appears whole or not at all.
    const auto temporary =
        file.getSiblingFile (file.getFileName() + "." + juce::String (juce::Random::getSystemRandom().nextInt64()));
    temporary.replaceWithData (bytes.getData(), bytes.getSize());
    temporary.moveFileTo (file);
}

struct Fixture
{
    Fixture()
    {
        const juce::File folder (cabinetFolder);
        folder.createDirectory();
        writeIfMissing (folder.getChildFile ("cab_a.wav"), smallWav (300, 44100));
        writeIfMissing (folder.getChildFile ("cab_b.wav"), smallWav (200, 96000));
        writeIfMissing (folder.getChildFile ("broken.wav"), juce::MemoryBlock ("RIFF\0\0\0\0WAVEjunk", 16));

        processor.prepareToPlay (sampleRate, maximumBlockSize);
        processor.getStateInformation (initialState);
    }

    KorvaxAmpProcessor processor;
    juce::MemoryBlock initialState;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

// A block the processor must take: valid UTF-8 text without comments or processing instructions
// (beyond the XML declaration), whose references are all of the kinds JUCE writes, and which
// parses as XML with the state's root.
bool isAcceptable (const std::uint8_t* data, size_t size, const juce::Identifier& stateType)
{
    if (size <= 8)
        return false;

    const auto storedLength = (int) juce::ByteOrder::littleEndianInt (data + 4);
    const auto* text = reinterpret_cast<const char*> (data) + 8;
    const auto length = std::min ((int) size - 8, storedLength);

    if (storedLength <= 0 || ! juce::CharPointer_UTF8::isValidString (text, length))
        return false;

    const auto document = juce::String::fromUTF8 (text, length);
    const auto declarationEnd = document.startsWith ("<?xml") ? document.indexOf ("?>") : 0;

    if (document.contains ("<!--") || document.substring (declarationEnd).contains ("<?"))
        return false;

    for (auto at = document.indexOfChar ('&'); at >= 0; at = document.indexOfChar (at + 1, '&'))
    {
        const auto reference = document.substring (at + 1);
        const auto number = reference.startsWith ("#x")
                                ? reference.substring (2).initialSectionContainingOnly ("0123456789abcdefABCDEF")
                                : reference.substring (1).initialSectionContainingOnly ("0123456789");
        const auto numberEnd = (reference.startsWith ("#x") ? 2 : 1) + number.length();
        const auto isNumber = reference.startsWithChar ('#') && number.length() >= 1 && number.length() <= 8
                              && reference.substring (numberEnd).startsWithChar (';');
        const auto isNamed = reference.startsWith ("amp;") || reference.startsWith ("quot;") || reference.startsWith ("apos;")
                             || reference.startsWith ("lt;") || reference.startsWith ("gt;");

        if (! isNumber && ! isNamed)
            return false;
    }

    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, (int) size);
    return xml != nullptr && xml->hasTagName (stateType.toString()) && juce::ValueTree::fromXml (*xml).isValid();
}

void checkParameters (KorvaxAmpProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr)
            fail ("a parameter without a range");

        const auto normalised = ranged->getValue();

        if (! (normalised >= 0.0f && normalised <= 1.0f))
            fail ("normalised value outside 0...1 for", ranged->paramID);

        const auto& range = ranged->getNormalisableRange();
        const auto raw = processor.apvts.getRawParameterValue (ranged->paramID)->load();

        if (! (raw >= range.start && raw <= range.end))
            fail ("value outside its range for", ranged->paramID + " = " + juce::String (raw));
    }
}

void processOneBlock (Fixture& f)
{
    for (int c = 0; c < f.buffer.getNumChannels(); ++c)
        for (int i = 0; i < blockSize; ++i)
            f.buffer.setSample (c, i, 0.5f * std::sin (0.03f * (float) (i + 7 * c)));

    f.processor.processBlock (f.buffer, f.midi);

    for (int c = 0; c < f.buffer.getNumChannels(); ++c)
        for (int i = 0; i < blockSize; ++i)
            if (! std::isfinite (f.buffer.getSample (c, i)))
                fail ("non-finite output");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    auto& f = fixture();
    f.processor.setStateInformation (f.initialState.getData(), (int) f.initialState.getSize());
    f.processor.setStateInformation (data, (int) size);

    if (! isAcceptable (data, size, f.processor.apvts.state.getType()))
    {
        juce::MemoryBlock after;
        f.processor.getStateInformation (after);

        if (after != f.initialState)
            fail ("a refused block changed the state");
    }

    checkParameters (f.processor);
    processOneBlock (f);
    return 0;
}
