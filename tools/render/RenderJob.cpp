/*
 * Renders one audio file through a processor of its own into a stereo WAV file. renderFile opens
 * the input, sets the processor up, prepares it, waits for its cabinets, and then runs a block
 * loop that feeds input, then silence for the tail, and drops the latency from the front.
 * Configuration has to come before preparation, and latency is read after it. Failures leave as
 * RenderFailure exceptions, and the target is replaced only by the last step, from a temporary
 * file. The cancelled flag is shared with the caller and is polled once per block and handed to
 * the cabinet waits.
 */
#include "tools/render/RenderJob.h"

#include "processor/KorvaxAmpProcessor.h"
#include "tools/render/CabinetLoads.h"
#include "tools/render/RenderFailure.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

namespace gravlok_render
{
namespace
{
using Slot = amp_dsp::DualIRLoader::Slot;

// The worker reads at most two seconds of an impulse response and resamples it; with every core
// busy rendering this still takes well under a second.
constexpr auto cabinetLoadTimeout = std::chrono::seconds (30);

std::string pathOf (const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

// Returns a reader that is known to have one or two channels, a usable sample rate and a length
// that is not negative; renderFile sizes its buffers and counts from these without checking again.
std::unique_ptr<juce::AudioFormatReader> openInput (const juce::File& input)
{
    if (! input.exists())
        throw badInput (pathOf (input), "no such file");

    if (input.isDirectory())
        throw badInput (pathOf (input), "is a folder, not an audio file");

    auto stream = std::make_unique<juce::FileInputStream> (input);

    if (! stream->openedOk())
        throw badInput (pathOf (input), "cannot be read");

    juce::AudioFormatManager formats;
    // The manager takes ownership of the formats, so these plain new expressions need no delete.
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));

    if (reader == nullptr)
        throw badInput (pathOf (input), "not a WAV or AIFF audio file");

    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw badInput (pathOf (input),
                        "has " + std::to_string (reader->numChannels) + " channels; only mono and stereo files are rendered");

    // The finite test is needed for NaN, which would pass both comparisons. The lower bound is
    // exclusive and the upper inclusive: 1000 Hz is refused and 768000 Hz accepted.
    if (! std::isfinite (reader->sampleRate) || reader->sampleRate <= 1000.0 || reader->sampleRate > 768000.0)
        throw badInput (pathOf (input), "sample rate " + std::to_string (reader->sampleRate) + " Hz is not supported");

    if (reader->lengthInSamples < 0)
        throw badInput (pathOf (input), "has a corrupt length");

    return reader;
}

// Layers the settings so that the more specific ones win: the state first, then the preset, then
// single parameters, and the impulse-response files last. Moving a step up would let a later one
// undo it. Must run before prepareWithCabinetLoaded, which waits for the files chosen here.
void configureProcessor (KorvaxAmpProcessor& processor, const RenderSettings& settings, int inputChannels, Console& console)
{
    // A mono DI goes into a mono input, which the processor spreads to both sides; the output
    // is always stereo, as a stereo impulse response makes it.
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (inputChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());

    if (! processor.setBusesLayout (layout))
        throw RenderFailure (FailureKind::failed, "gravlok-render",
                             "the processor refused a " + std::to_string (inputChannels) + "-channel input");

    auto& cabinet = processor.getIRLoader();

    if (settings.state)
    {
        processor.setStateInformation (settings.state->getData(), static_cast<int> (settings.state->getSize()));

        for (const auto slot : { Slot::A, Slot::B })
        {
            // The slot's enum value is the index into statePaths, so A and B must stay 0 and 1.
            const auto& path = settings.statePaths[static_cast<size_t> (slot)];
            const auto overridden = slot == Slot::A ? settings.irA.has_value() : settings.irB.has_value();

            // An empty path in the loader, where the state named one, is the sign that the file
            // was not found. This only warns, and not at all when the command line gives that slot
            // a file of its own.
            if (path.isNotEmpty() && ! overridden && cabinet.getIRFilePath (slot).isEmpty())
                console.message ("gravlok-render: warning: " + path.toStdString() + ": the state's impulse response for slot "
                                 + (slot == Slot::A ? "A" : "B") + " is missing; the slot plays its stock cabinet");
        }
    }

    if (settings.preset)
    {
        processor.getPresets().selectPreset (*settings.preset);

        // A take's preset notes the oversampling the take was played at: the render plays it so.
        std::vector<ParameterSetting> notedOversampling;

        for (const auto& [id, value] : settings.preset->getNotedOversampling())
            notedOversampling.push_back ({ id, value });

        // Goes in ahead of the user's own parameters, so an oversampling given there still
        // overrides the one noted in the preset.
        applyParameterSettings (processor, notedOversampling);
    }

    applyParameterSettings (processor, settings.parameters);

    if (settings.midi)
        processor.getMidiControl().setMappings (settings.midi->mappings);

    for (const auto slot : { Slot::A, Slot::B })
    {
        const auto& file = slot == Slot::A ? settings.irA : settings.irB;

        // A false result is reported here as a missing file; whether the content can be read is
        // only known after the wait in prepareWithCabinetLoaded.
        if (file && ! cabinet.loadIRFile (slot, *file))
            throw badInput (pathOf (*file), "no such impulse-response file");
    }
}

// Prepares the processor and waits until both cabinet slots have their impulse responses, so that
// the render plays them from its first sample.
void prepareWithCabinetLoaded (KorvaxAmpProcessor& processor, double sampleRate, int blockSize, const RenderSettings& settings,
                               const std::atomic<bool>& cancelled)
{
    processor.prepareToPlay (sampleRate, blockSize);

    // The result names one slot along with the outcome; the failure messages below are about that
    // slot.
    const auto result = waitForCabinetLoads (processor.getIRLoader(), cabinetLoadTimeout, cancelled);
    const auto slotName = std::string (result.slot == Slot::A ? "A" : "B");

    switch (result.outcome)
    {
        case CabinetLoadOutcome::loaded:
            break;
        case CabinetLoadOutcome::cancelled:
            throw RenderFailure (FailureKind::failed, "gravlok-render", "interrupted");
        case CabinetLoadOutcome::timedOut:
            throw RenderFailure (FailureKind::failed, "gravlok-render",
                                 "the impulse response of cabinet slot " + slotName + " did not load in time");
        case CabinetLoadOutcome::fileRefused:
        {
            const auto& file = result.slot == Slot::A ? settings.irA : settings.irB;
            // Blames the file the user gave for the slot if there is one, otherwise the path named
            // by the state.
            const auto path = file ? pathOf (*file) : settings.statePaths[static_cast<size_t> (result.slot)].toStdString();
            const auto reason = amp_dsp::CabinetStatus::refusalText (processor.getIRLoader().getStatus (result.slot).refusal);
            throw badInput (path,
                            "not an impulse response the cabinet can read (slot " + slotName + "): it " + reason.toStdString());
        }
    }
}

// Returns null when the file cannot be opened or the format refuses the settings; the caller turns
// both into one message. The output has two channels whatever the input has.
std::unique_ptr<juce::AudioFormatWriter> createWriter (const juce::File& file, double sampleRate, int bitsPerSample)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (! stream->openedOk())
        return nullptr;

    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate, 2, bitsPerSample, {}, 0));

    // The writer owns the stream only if it was created. Releasing it on failure would leak it,
    // and not releasing it on success would delete it twice.
    if (writer != nullptr)
        stream.release();

    return writer;
}
} // namespace

RenderedFile renderFile (const RenderSettings& settings, const juce::File& input, const juce::File& output, Console& console,
                         const std::atomic<bool>& cancelled)
{
    const auto reader = openInput (input);
    const auto sampleRate = reader->sampleRate;
    const auto inputChannels = static_cast<int> (reader->numChannels);
    const auto inputLength = reader->lengthInSamples;

    KorvaxAmpProcessor processor;
    configureProcessor (processor, settings, inputChannels, console);
    prepareWithCabinetLoaded (processor, sampleRate, settings.blockSize, settings, cancelled);

    const auto tailSeconds = settings.tailSeconds.value_or (processor.getTailLengthSeconds());
    // A tail of 2.5 s at 48000 Hz is 120000 samples, so an input of 480000 samples gives an output
    // of 600000.
    const auto tailLength = static_cast<juce::int64> (std::llround (tailSeconds * sampleRate));
    const auto outputLength = inputLength + tailLength;
    // The first samples out are the oversampler's delay; dropping them lines output up with input.
    const auto latency = static_cast<juce::int64> (processor.getLatencySamples());

    // Declared before the writer so that it is destroyed after it: when an exception leaves this
    // function, the file is closed first and then the temporary is deleted.
    juce::TemporaryFile temporary (output, juce::TemporaryFile::useHiddenFile);
    auto writer = createWriter (temporary.getFile(), sampleRate, settings.bitsPerSample);

    if (writer == nullptr)
        throw RenderFailure (FailureKind::failed, pathOf (output), "cannot be written (is the folder writable?)");

    console.addPlannedSamples (outputLength);

    const auto blockSize = settings.blockSize;
    // The file is read into a buffer with its own channel count and copied over, which leaves the
    // second channel of the working buffer silent for a mono input.
    juce::AudioBuffer<float> fileBlock (inputChannels, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // Three separate sample counts: consumed is taken from the input, produced has come out of the
    // processor including latency, and written has gone to the file. The loop ends on written, so
    // it runs on past the tail by as much as the latency held back.
    juce::int64 consumed = 0;
    juce::int64 produced = 0;
    juce::int64 written = 0;
    auto peak = 0.0f;

    while (written < outputLength)
    {
        if (cancelled.load())
            throw RenderFailure (FailureKind::failed, pathOf (output), "interrupted; nothing written");

        // The buffer still holds the previous block's output. Clearing it also supplies the
        // silence after a short last read and through the tail.
        buffer.clear();

        // Drops to 0 once the input is used up: with 100 samples left and a block of 512 it is
        // 100, and 0 in the passes after that.
        const auto toRead = static_cast<int> (std::clamp<juce::int64> (inputLength - consumed, 0, blockSize));

        if (toRead > 0)
        {
            if (! reader->read (&fileBlock, 0, toRead, consumed, true, inputChannels > 1))
                throw RenderFailure (FailureKind::failed, pathOf (input), "read error");

            for (int channel = 0; channel < inputChannels; ++channel)
                buffer.copyFrom (channel, 0, fileBlock, channel, 0, toRead);

            consumed += toRead;
        }

        // The block's start is counted before latency is removed, as the input's is, so events
        // stay in line with the audio they were played against. Events that fall in the tail are
        // played too.
        if (settings.midi)
            settings.midi->fillBlock (midi, sampleRate, produced, blockSize);

        processor.processBlock (buffer, midi);

        // What the MIDI asked of the message thread (a preset, the host told) is done between
        // blocks, and a cabinet it chose is in place before the next one, so renders repeat.
        if (settings.midi && processor.getRequests().deliverWaiting()
            && waitForCabinetLoads (processor.getIRLoader(), cabinetLoadTimeout, cancelled).outcome
                   == CabinetLoadOutcome::timedOut)
            throw RenderFailure (FailureKind::failed, "gravlok-render", "a cabinet the MIDI file chose did not load in time");

        // Latency may span several blocks. With 700 samples of it and blocks of 512, the first
        // pass skips 512 and writes nothing, the second skips 188 and writes 324, and later ones
        // skip none.
        const auto skip = static_cast<int> (std::clamp<juce::int64> (latency - produced, 0, blockSize));
        // The second limit cuts the last block, so that exactly outputLength samples are written
        // and the planned count given to the console is met.
        const auto count = static_cast<int> (std::min<juce::int64> (blockSize - skip, outputLength - written));
        produced += blockSize;

        if (count <= 0)
            continue;

        // Measured only over the samples that are written, so the dropped latency cannot cause a
        // clipping warning.
        for (int channel = 0; channel < 2; ++channel)
            peak = std::max (peak, buffer.getMagnitude (channel, skip, count));

        if (! writer->writeFromAudioSampleBuffer (buffer, skip, count))
            throw RenderFailure (FailureKind::failed, pathOf (output), "write error (is the disk full?)");

        written += count;
        console.addRenderedSamples (count);
    }

    processor.releaseResources();

    if (! writer->flush())
        throw RenderFailure (FailureKind::failed, pathOf (output), "write error (is the disk full?)");

    // Closes the file before it is moved over the target; an open handle can block the move on
    // some platforms.
    writer.reset();

    if (! temporary.overwriteTargetFileWithTemporary())
        throw RenderFailure (FailureKind::failed, pathOf (output), "cannot be written");

    // A peak of 1.5 is reported as +3.5 dBFS, and one of exactly 1.0 still fits and gives no
    // warning.
    if (settings.bitsPerSample < 32 && peak > 1.0f)
        console.message ("gravlok-render: warning: " + pathOf (output) + ": peak +"
                         + juce::String (juce::Decibels::gainToDecibels (peak), 1).toStdString()
                         + " dBFS exceeds full scale; the " + std::to_string (settings.bitsPerSample)
                         + "-bit samples are clipped (32-bit float keeps them)");

    return { static_cast<double> (outputLength) / sampleRate };
}

} // namespace gravlok_render
