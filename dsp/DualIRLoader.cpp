#include "dsp/DualIRLoader.h"

#include "dsp/StockCabinets.h"
#include "dsp/wdf/SampleRate.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <system_error>
#include <vector>

namespace amp_dsp
{

namespace
{
constexpr double rateTolerance = 0.5;
constexpr int minimumBlockSize = 64;
constexpr double maximumSourceSeconds = 2.0;
// Above any real recording rate; a header claiming more is taken as corrupt.
constexpr double maximumSourceRate = 384000.0;
// The smallest header a WAV file can have: its data can start no earlier.
constexpr juce::int64 minimumWavHeaderBytes = 44;

constexpr double kaiserBeta = 8.5;
constexpr int kernelHalfWidth = 32;
constexpr int stopCheckInterval = 64;

constexpr int idleWaitMs = 50;
constexpr int unpreparedWaitMs = 25;
constexpr int crossfadeWaitMs = 2;
constexpr int stopTimeoutMs = 3000;

bool isNonFinite (float value)
{
    constexpr std::uint32_t exponentBits = 0x7f800000u;
    return (std::bit_cast<std::uint32_t> (value) & exponentBits) == exponentBits;
}

// A FIFO or a device passes existsAsFile() but would block the reader: only regular files load.
bool isRegularFile (const juce::File& file)
{
    std::error_code error;
   #if JUCE_WINDOWS
    const std::filesystem::path path (file.getFullPathName().toWideCharPointer());
   #else
    const std::filesystem::path path (file.getFullPathName().toStdString());
   #endif
    return std::filesystem::is_regular_file (path, error);
}

juce::uint32 chunkName (const char* name) { return juce::ByteOrder::littleEndianInt (name); }

// JUCE's WAV reader allocates and walks each metadata chunk ("cue ", "smpl", "bext", "LIST", ...)
// by the length its header declares, before anything else can look at the file: a few bytes
// declaring a chunk of gigabytes make it allocate that much and then list cue points for minutes.
// Such a file is refused before JUCE reads it: walking the chunks as JUCE does, every chunk but the
// sample data must lie within the stream (the sample data's length is checked against the stream
// once the header is read). JUCE takes an RF64 file's lengths from a "ds64" chunk right after
// "WAVE", and reads no chunks at all without one.
bool metadataChunksLieWithinStream (juce::InputStream& stream)
{
    const auto total = stream.getTotalLength();
    const auto riffType = stream.readInt();
    const auto isRF64 = riffType == (int) chunkName ("RF64");
    const auto riffSize = (juce::uint64) (juce::uint32) stream.readInt();

    if ((! isRF64 && riffType != (int) chunkName ("RIFF")) || stream.readInt() != (int) chunkName ("WAVE"))
        return true;

    auto end = std::min ((juce::uint64) total, riffSize + 8);
    juce::int64 rf64DataLength = 0;

    if (isRF64)
    {
        const auto ds64Type = stream.readInt();
        const auto ds64Length = (juce::uint32) stream.readInt();

        if (ds64Type != (int) chunkName ("ds64") || ds64Length < 28)
            return true;

        const auto afterDs64 = stream.getPosition() + ds64Length + (ds64Length & 1);
        end = std::min ((juce::uint64) total, (juce::uint64) stream.readInt64() + 8);
        rf64DataLength = std::min (stream.readInt64(), total);

        if (! stream.setPosition (afterDs64))
            return true;
    }

    for (auto position = stream.getPosition(); (juce::uint64) position < end && position + 8 <= total;)
    {
        const auto type = (juce::uint32) stream.readInt();
        auto length = (juce::int64) (juce::uint32) stream.readInt();

        if (type == chunkName ("data"))
        {
            if (isRF64 && rf64DataLength > 0)
                length = rf64DataLength;
        }
        else if (position + 8 + length > total)
        {
            return false;
        }

        position += 8 + length + (length & 1);

        if (! stream.setPosition (position))
            break;
    }

    return true;
}

// The Kaiser window w(u) = I0(beta sqrt(1 - u^2)) / I0(beta) on 0 <= u <= 1, tabulated finely
// enough that linear interpolation stays within 2e-8 of the series.
class KaiserWindowTable
{
public:
    KaiserWindowTable()
    {
        const auto norm = 1.0 / DualIRLoader::besselI0 (kaiserBeta);

        for (int i = 0; i <= intervals; ++i)
        {
            const auto u = (double) i / intervals;
            values[(size_t) i] = DualIRLoader::besselI0 (kaiserBeta * std::sqrt (std::max (0.0, 1.0 - u * u))) * norm;
        }
    }

    // |u| < 1
    double at (double u) const
    {
        const auto position = std::abs (u) * intervals;
        const auto index = std::min ((int) position, intervals - 1);
        const auto fraction = position - index;
        return values[(size_t) index] + fraction * (values[(size_t) index + 1] - values[(size_t) index]);
    }

private:
    static constexpr int intervals = 8192;
    std::array<double, intervals + 1> values {};
};

double sincOf (double a, double sinA)
{
    if (std::abs (a) < 1.0e-12)
        return 1.0;

    // Below this the series is exact to double precision; the rotated sine would lose digits.
    if (std::abs (a) < 1.0e-3)
    {
        const auto a2 = a * a;
        return 1.0 - a2 / 6.0 + a2 * a2 / 120.0;
    }

    return sinA / a;
}
} // namespace

DualIRLoader::DualIRLoader() : juce::Thread ("Vorlane_IRLoaderWorker")
{
    startThread (juce::Thread::Priority::background);
}

DualIRLoader::~DualIRLoader()
{
    signalThreadShouldExit();
    notify();
    stopThread (stopTimeoutMs);
}

//==============================================================================
void DualIRLoader::prepare (const juce::dsp::ProcessSpec& processSpec)
{
    const auto rate = usableSampleRate (processSpec.sampleRate);
    const auto blockSize = std::max ((int) processSpec.maximumBlockSize, minimumBlockSize);
    const auto channels = std::clamp ((int) processSpec.numChannels, 1, 2);
    const auto rateChanged = ! prepared.load() || std::abs (rate - sampleRate.load()) > rateTolerance;

    {
        const std::scoped_lock lock (requestMutex, engineMutex);

        sampleRate.store (rate);
        maxBlockSize.store (blockSize);
        numChannels.store (channels);

        if (dryBuffer.getNumChannels() != channels || dryBuffer.getNumSamples() != blockSize)
            dryBuffer.setSize (channels, blockSize);

        dryBuffer.clear();

        blend.reset ((int) std::floor (0.020 * rate));
        wet.reset ((int) std::floor (0.020 * rate));
        phaseB.reset ((int) std::floor (0.015 * rate));

        const juce::dsp::ProcessSpec engineSpec { rate, (juce::uint32) blockSize, (juce::uint32) channels };

        for (auto& slot : slots)
        {
            slot.activeOutput.setSize (channels, blockSize);
            slot.incomingOutput.setSize (channels, blockSize);
            slot.activeOutput.clear();
            slot.incomingOutput.clear();
            slot.fadeLength = std::max (64, (int) std::lround (0.020 * rate));
            slot.fadePosition = 0;

            for (auto& engine : slot.engines)
                engine.prepare (engineSpec);

            if (rateChanged)
            {
                slot.swapImmediately.store (true);
                slot.swapState.store (0);

                if (! slot.requestPending)
                {
                    slot.requestPending = true;
                    slot.requestIsFile = slot.currentIsFile;
                    slot.requestStockIndex = slot.currentStockIndex;
                    slot.requestFile = slot.currentFile;
                }
            }
        }

        prepared.store (true);
    }

    notify();
}

void DualIRLoader::reset()
{
    for (auto& slot : slots)
    {
        // The other engine may be the one the worker is building; it is ours only while it fades in.
        slot.engines[(size_t) slot.activeEngine].reset();

        if (slot.swapState.load (std::memory_order_acquire) == 2)
            slot.engines[(size_t) (1 - slot.activeEngine)].reset();

        slot.activeOutput.clear();
        slot.incomingOutput.clear();
    }

    dryBuffer.clear();
}

void DualIRLoader::setBlend (float newBlend) { blend.setTargetValue (std::clamp (newBlend, 0.0f, 1.0f)); }
void DualIRLoader::setCabBypassed (bool shouldBeBypassed) { wet.setTargetValue (shouldBeBypassed ? 0.0f : 1.0f); }
void DualIRLoader::setPhaseInvertB (bool shouldInvert) { phaseB.setTargetValue (shouldInvert ? -1.0f : 1.0f); }

//==============================================================================
void DualIRLoader::process (const juce::dsp::AudioBlock<float>& block)
{
    const auto count = std::min ((int) block.getNumChannels(), dryBuffer.getNumChannels());
    const auto n = (int) block.getNumSamples();
    const auto chunk = dryBuffer.getNumSamples();

    if (count < 1 || n < 1 || chunk < 1)
        return;

    const auto dryBlock = juce::dsp::AudioBlock<float> (dryBuffer).getSubsetChannelBlock (0, (size_t) count);

    for (int start = 0; start < n; start += chunk)
    {
        const auto m = std::min (chunk, n - start);

        for (int c = 0; c < count; ++c)
            juce::FloatVectorOperations::copy (dryBuffer.getWritePointer (c), block.getChannelPointer ((size_t) c) + start, m);

        const juce::dsp::AudioBlock<const float> input (dryBlock.getSubBlock (0, (size_t) m));
        processSlot (slots[0], input);
        processSlot (slots[1], input);

        const auto* const* a = slots[0].activeOutput.getArrayOfReadPointers();
        const auto* const* b = slots[1].activeOutput.getArrayOfReadPointers();
        const auto* const* dry = dryBuffer.getArrayOfReadPointers();

        for (int i = 0; i < m; ++i)
        {
            const auto blendValue = blend.getNextValue();
            const auto polarity = phaseB.getNextValue();
            const auto wetValue = wet.getNextValue();

            for (int c = 0; c < count; ++c)
            {
                const auto out = (polarity * blendValue * b[c][i] + (1.0f - blendValue) * a[c][i]) * wetValue
                               + (1.0f - wetValue) * dry[c][i];
                block.getChannelPointer ((size_t) c)[start + i] = isNonFinite (out) ? 0.0f : out;
            }
        }
    }
}

void DualIRLoader::takeWaitingEngine (SlotState& slot)
{
    // Claiming the engine moves the state away from 1 in one step, so the worker can no longer
    // withdraw it; while the state reads 2 the worker keeps off both engines.
    auto expected = 1;

    if (! slot.swapState.compare_exchange_strong (expected, 2, std::memory_order_acq_rel, std::memory_order_acquire))
        return;

    const auto immediately = slot.swapImmediately.exchange (false) || ! slot.hasIR;

    if (immediately)
    {
        slot.activeEngine = 1 - slot.activeEngine;
        slot.hasIR = true;
        slot.swapState.store (0, std::memory_order_release);
    }
    else
    {
        slot.fadePosition = 0;
    }
}

void DualIRLoader::processSlot (SlotState& slot, const juce::dsp::AudioBlock<const float>& input)
{
    if (slot.swapState.load (std::memory_order_acquire) == 1)
        takeWaitingEngine (slot);

    const auto channels = input.getNumChannels();
    const auto m = input.getNumSamples();
    auto active = juce::dsp::AudioBlock<float> (slot.activeOutput).getSubsetChannelBlock (0, channels).getSubBlock (0, m);

    if (! slot.hasIR)
    {
        active.copyFrom (input);
        return;
    }

    slot.engines[(size_t) slot.activeEngine].process (juce::dsp::ProcessContextNonReplacing<float> (input, active));

    if (slot.swapState.load (std::memory_order_relaxed) != 2)
        return;

    auto incoming = juce::dsp::AudioBlock<float> (slot.incomingOutput).getSubsetChannelBlock (0, channels).getSubBlock (0, m);
    slot.engines[(size_t) (1 - slot.activeEngine)].process (juce::dsp::ProcessContextNonReplacing<float> (input, incoming));

    const auto length = std::max (1, slot.fadeLength);

    for (size_t i = 0; i < m; ++i)
    {
        const auto t = std::clamp ((float) slot.fadePosition / (float) length, 0.0f, 1.0f);
        const auto theta = t * std::numbers::pi_v<float> * 0.5f;
        const auto gainIn = std::sin (theta);
        const auto gainOut = std::cos (theta);

        for (size_t c = 0; c < channels; ++c)
        {
            auto* out = active.getChannelPointer (c);
            out[i] = gainIn * incoming.getChannelPointer (c)[i] + gainOut * out[i];
        }

        if (slot.fadePosition < length)
            ++slot.fadePosition;
    }

    if (slot.fadePosition >= length)
    {
        slot.activeEngine = 1 - slot.activeEngine;
        slot.swapState.store (0, std::memory_order_release);
    }
}

//==============================================================================
void DualIRLoader::selectStockCab (Slot slot, int stockIndex)
{
    {
        const std::lock_guard lock (requestMutex);
        auto& s = slotFor (slot);
        s.requestPending = true;
        s.requestIsFile = false;
        s.requestStockIndex = stockIndex;
        s.requestFile = juce::File();
        s.currentIsFile = false;
        s.currentStockIndex = stockIndex;
        s.currentFile = juce::File();
        s.displayName = getStockCab (stockIndex).name;
    }

    notify();
}

bool DualIRLoader::loadIRFile (Slot slot, const juce::File& file)
{
    if (! isRegularFile (file))
        return false;

    {
        const std::lock_guard lock (requestMutex);
        auto& s = slotFor (slot);
        s.requestPending = true;
        s.requestIsFile = true;
        s.requestFile = file;
        s.currentIsFile = true;
        s.currentFile = file;
        s.displayName = file.getFileNameWithoutExtension();
    }

    notify();
    return true;
}

juce::String DualIRLoader::getIRFilePath (Slot slot) const
{
    const std::lock_guard lock (requestMutex);
    const auto& s = slotFor (slot);
    return s.currentIsFile ? s.currentFile.getFullPathName() : juce::String();
}

juce::String DualIRLoader::getIRDisplayName (Slot slot) const
{
    const std::lock_guard lock (requestMutex);
    return slotFor (slot).displayName;
}

int DualIRLoader::getIRSampleRate (Slot slot) const { return slotFor (slot).loadedSampleRate.load(); }

//==============================================================================
void DualIRLoader::run()
{
    while (! threadShouldExit())
    {
        if (! prepared.load())
        {
            wait (unpreparedWaitMs);
            continue;
        }

        auto handledAny = false;

        for (auto& slot : slots)
        {
            if (threadShouldExit())
                break;

            std::optional<LoadRequest> request;

            {
                const std::lock_guard lock (requestMutex);

                if (slot.requestPending)
                {
                    request = LoadRequest { slot.requestIsFile, slot.requestStockIndex, slot.requestFile };
                    slot.requestPending = false;
                }
            }

            if (request)
            {
                handleRequest (slot, *request);
                handledAny = true;
            }
        }

        if (! handledAny)
            wait (idleWaitMs);
    }
}

void DualIRLoader::handleRequest (SlotState& slot, const LoadRequest& request)
{
    const auto rate = sampleRate.load();
    auto loaded = readImpulseResponse (request);

    if (! loaded)
    {
        const std::lock_guard lock (requestMutex);

        // A newer request owns the current source and name; otherwise they go back to what plays.
        if (! slot.requestPending)
        {
            slot.currentIsFile = slot.installedIsFile;
            slot.currentStockIndex = slot.installedStockIndex;
            slot.currentFile = slot.installedFile;
            slot.displayName = slot.installedName;
        }

        return;
    }

    if (std::abs (loaded->sourceRate - rate) >= rateTolerance)
    {
        auto resampled = resampleImpulseResponse (loaded->buffer, loaded->sourceRate, rate,
                                                  [this] { return threadShouldExit(); });

        if (! resampled)
            return;

        loaded->buffer = std::move (*resampled);
    }

    if (installImpulseResponse (slot, std::move (loaded->buffer), rate, loaded->sourceRate) != Installation::installed)
        return;

    const std::lock_guard lock (requestMutex);
    slot.installedIsFile = request.isFile;
    slot.installedStockIndex = request.stockIndex;
    slot.installedFile = request.file;
    slot.installedName = loaded->name;

    if (! slot.requestPending)
        slot.displayName = loaded->name;
}

std::optional<DualIRLoader::LoadedImpulseResponse> DualIRLoader::readImpulseResponse (const LoadRequest& request)
{
    juce::WavAudioFormat format;
    std::unique_ptr<juce::InputStream> stream;
    LoadedImpulseResponse result;

    if (request.isFile)
    {
        if (! isRegularFile (request.file))
            return std::nullopt;

        auto fileStream = std::make_unique<juce::FileInputStream> (request.file);

        if (! fileStream->openedOk())
            return std::nullopt;

        stream = std::move (fileStream);
        result.name = request.file.getFileNameWithoutExtension();
    }
    else
    {
        const auto cab = getStockCab (request.stockIndex);
        stream = std::make_unique<juce::MemoryInputStream> (cab.data, (size_t) cab.size, false);
        result.name = cab.name;
    }

    const auto streamBytes = stream->getTotalLength();

    if (! metadataChunksLieWithinStream (*stream) || ! stream->setPosition (0))
        return std::nullopt;

    const std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (stream.release(), true));

    if (reader == nullptr || reader->lengthInSamples < 1 || ! (reader->sampleRate > 0.0)
        || reader->sampleRate > maximumSourceRate)
        return std::nullopt;

    // The header's length is not trusted for sizing: it must fit in what the stream holds.
    const auto bytesPerFrame = (juce::int64) std::max (1u, reader->numChannels) * (reader->bitsPerSample / 8);

    if (bytesPerFrame < 1 || reader->lengthInSamples > (streamBytes - minimumWavHeaderBytes) / bytesPerFrame)
        return std::nullopt;

    const auto length = (int) std::min (reader->lengthInSamples, (juce::int64) (maximumSourceSeconds * reader->sampleRate));
    const auto channels = std::clamp ((int) reader->numChannels, 1, 2);

    result.buffer.setSize (channels, length);

    if (! reader->read (&result.buffer, 0, length, 0, true, channels > 1))
        return std::nullopt;

    for (int c = 0; c < channels; ++c)
    {
        auto* samples = result.buffer.getWritePointer (c);

        for (int i = 0; i < length; ++i)
            if (isNonFinite (samples[i]))
                samples[i] = 0.0f;
    }

    result.sourceRate = reader->sampleRate;
    return result;
}

DualIRLoader::Installation DualIRLoader::installImpulseResponse (SlotState& slot, juce::AudioBuffer<float>&& buffer,
                                                                  double rate, double sourceRate)
{
    while (! threadShouldExit())
    {
        {
            const std::lock_guard lock (engineMutex);

            // prepare() moved to another rate meanwhile; it has queued this slot's source again.
            if (std::abs (sampleRate.load() - rate) >= rateTolerance)
                return Installation::outdated;

            auto expected = 1;

            if (slot.swapState.compare_exchange_strong (expected, 0, std::memory_order_acq_rel, std::memory_order_acquire)
                || expected == 0)
            {
                auto& engine = slot.engines[(size_t) (1 - slot.activeEngine)];
                const auto stereo = buffer.getNumChannels() > 1 ? juce::dsp::Convolution::Stereo::yes
                                                                : juce::dsp::Convolution::Stereo::no;
                engine.loadImpulseResponse (std::move (buffer), rate, stereo, juce::dsp::Convolution::Trim::no,
                                            juce::dsp::Convolution::Normalise::no);
                // Carries out the load queued above on this thread and builds the engine.
                engine.prepare ({ rate, (juce::uint32) maxBlockSize.load(), (juce::uint32) numChannels.load() });
                engine.reset();
                slot.loadedSampleRate.store ((int) std::lround (sourceRate));
                slot.swapState.store (1, std::memory_order_release);
                return Installation::installed;
            }
        }

        juce::Thread::sleep (crossfadeWaitMs);
    }

    return Installation::abandoned;
}

//==============================================================================
double DualIRLoader::besselI0 (double x)
{
    auto sum = 1.0;
    auto term = 1.0;
    const auto half = x * 0.5;

    for (int k = 1; k <= 24; ++k)
    {
        term *= half / k;
        const auto squared = term * term;
        sum += squared;

        if (squared < 1.0e-18 * sum)
            break;
    }

    return sum;
}

std::optional<juce::AudioBuffer<float>> DualIRLoader::resampleImpulseResponse (const juce::AudioBuffer<float>& source,
                                                                                double sourceRate, double targetRate,
                                                                                const std::function<bool()>& shouldStop)
{
    static const KaiserWindowTable window;
    constexpr int maximumTaps = 2 * kernelHalfWidth;

    const auto length = source.getNumSamples();
    const auto channels = source.getNumChannels();
    const auto ratio = targetRate / sourceRate;
    const auto newLength = std::max (1, (int) std::ceil (length * ratio));
    const auto cutoff = std::min (0.96 * ratio, 1.0);
    const auto gain = (sourceRate / targetRate) * cutoff;

    // From one source sample to the next the sinc's phase moves by a constant step, so its sine at
    // every tap follows from the first tap's sine and cosine and these rotations.
    const auto step = std::numbers::pi * cutoff;
    std::array<double, maximumTaps> cosSteps {};
    std::array<double, maximumTaps> sinSteps {};

    for (int i = 0; i < maximumTaps; ++i)
    {
        cosSteps[(size_t) i] = std::cos (i * step);
        sinSteps[(size_t) i] = std::sin (i * step);
    }

    juce::AudioBuffer<float> result (channels, newLength);
    std::array<double, maximumTaps> kernel {};

    for (int j = 0; j < newLength; ++j)
    {
        if (shouldStop && j % stopCheckInterval == 0 && shouldStop())
            return std::nullopt;

        const auto x = j / ratio;
        const auto t = (int) std::floor (x);
        const auto first = std::max (0, t - (kernelHalfWidth - 1));
        const auto last = std::min (t + kernelHalfWidth, length - 1);
        const auto taps = last - first + 1;

        const auto firstPhase = (x - first) * step;
        const auto sinFirst = std::sin (firstPhase);
        const auto cosFirst = std::cos (firstPhase);

        // The kernel is the same for every channel.
        for (int i = 0; i < taps; ++i)
        {
            const auto d = x - (first + i);
            const auto u = d / kernelHalfWidth;
            const auto sinA = sinFirst * cosSteps[(size_t) i] - cosFirst * sinSteps[(size_t) i];
            kernel[(size_t) i] = std::abs (u) < 1.0 ? window.at (u) * sincOf (d * step, sinA) : 0.0;
        }

        for (int c = 0; c < channels; ++c)
        {
            const auto* in = source.getReadPointer (c, first);
            auto sum = 0.0;

            for (int i = 0; i < taps; ++i)
                sum += kernel[(size_t) i] * in[i];

            result.setSample (c, j, (float) (sum * gain));
        }
    }

    for (int c = 0; c < channels; ++c)
    {
        auto* out = result.getWritePointer (c);
        auto mean = 0.0;

        for (int j = 0; j < newLength; ++j)
            mean += out[j];

        juce::FloatVectorOperations::add (out, (float) -(mean / newLength), newLength);
    }

    return result;
}

} // namespace amp_dsp
