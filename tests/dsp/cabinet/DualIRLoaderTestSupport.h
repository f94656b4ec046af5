#pragma once

// Fixtures for the cabinet-stage tests: WAV files written byte by byte into a temporary folder,
// bounded waits for the loader's worker, and the plain form of the resampler to compare against.

#include "dsp/DualIRLoader.h"
#include "dsp/StockCabinets.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace gravlok_test
{

using Channels = std::vector<std::vector<float>>;

enum class WavEncoding
{
    pcm16,
    pcm24,
    float32
};

inline void putLittleEndian (std::vector<std::uint8_t>& bytes, std::uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes.push_back ((std::uint8_t) ((value >> (8 * i)) & 0xffu));
}

inline void putTag (std::vector<std::uint8_t>& bytes, const char* tag)
{
    bytes.insert (bytes.end(), tag, tag + 4);
}

inline void setLittleEndian (std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes[offset + (std::size_t) i] = (std::uint8_t) ((value >> (8 * i)) & 0xffu);
}

// A canonical WAV file: 44-byte header (RIFF, "fmt " of 16 bytes, "data") and interleaved samples.
inline std::vector<std::uint8_t> makeWav (const Channels& channels, int sampleRate, WavEncoding encoding = WavEncoding::pcm24)
{
    const auto numChannels = (std::uint32_t) channels.size();
    const auto numFrames = (std::uint32_t) channels.front().size();
    const std::uint32_t bytesPerSample = encoding == WavEncoding::pcm16 ? 2 : encoding == WavEncoding::pcm24 ? 3 : 4;
    const auto dataBytes = numFrames * numChannels * bytesPerSample;

    std::vector<std::uint8_t> bytes;
    putTag (bytes, "RIFF");
    putLittleEndian (bytes, 36 + dataBytes, 4);
    putTag (bytes, "WAVE");
    putTag (bytes, "fmt ");
    putLittleEndian (bytes, 16, 4);
    putLittleEndian (bytes, encoding == WavEncoding::float32 ? 3 : 1, 2);
    putLittleEndian (bytes, numChannels, 2);
    putLittleEndian (bytes, (std::uint32_t) sampleRate, 4);
    putLittleEndian (bytes, (std::uint32_t) sampleRate * numChannels * bytesPerSample, 4);
    putLittleEndian (bytes, numChannels * bytesPerSample, 2);
    putLittleEndian (bytes, bytesPerSample * 8, 2);
    putTag (bytes, "data");
    putLittleEndian (bytes, dataBytes, 4);

    for (std::uint32_t frame = 0; frame < numFrames; ++frame)
    {
        for (const auto& channel : channels)
        {
            const auto value = channel[frame];

            if (encoding == WavEncoding::float32)
            {
                std::uint32_t bits;
                std::memcpy (&bits, &value, 4);
                putLittleEndian (bytes, bits, 4);
                continue;
            }

            const auto fullScale = encoding == WavEncoding::pcm16 ? 32768.0 : 8388608.0;
            const auto quantised =
                (std::int32_t) std::clamp (std::lround (value * fullScale), (long) -fullScale, (long) fullScale - 1);
            putLittleEndian (bytes, (std::uint32_t) quantised, (int) bytesPerSample);
        }
    }

    return bytes;
}

// A delta of the given gain at the given delay, `length` samples long.
inline std::vector<float> delta (float gain, int length = 1, int delay = 0)
{
    std::vector<float> samples ((std::size_t) length, 0.0f);
    samples[(std::size_t) delay] = gain;
    return samples;
}

inline std::vector<std::uint8_t> validWav()
{
    return makeWav ({ std::vector<float> (1000, 0.1f) }, 48000, WavEncoding::pcm16);
}

inline std::vector<std::uint8_t> withField (std::vector<std::uint8_t> bytes, std::size_t offset, std::uint32_t value, int count)
{
    setLittleEndian (bytes, offset, value, count);
    return bytes;
}

// A well-formed 16-bit WAV file whose data chunk holds no sample frame.
inline std::vector<std::uint8_t> wavWithoutSamples()
{
    auto bytes = makeWav ({ { 0.0f } }, 48000, WavEncoding::pcm16);
    bytes.resize (44);
    setLittleEndian (bytes, 4, 36, 4);
    setLittleEndian (bytes, 40, 0, 4);
    return bytes;
}

struct MalformedCase
{
    const char* name;
    std::function<std::vector<std::uint8_t>()> bytes;
};

// WAV data that no reader may accept.
inline const std::vector<MalformedCase>& malformedCases()
{
    static const std::vector<MalformedCase> cases {
        { "empty file", [] { return std::vector<std::uint8_t>(); } },
        { "truncated header",
          []
          {
              auto b = validWav();
              b.resize (20);
              return b;
          } },
        { "zero sample rate", [] { return withField (validWav(), 24, 0, 4); } },
        { "zero channels", [] { return withField (validWav(), 22, 0, 2); } },
        { "data chunk longer than the file", [] { return withField (validWav(), 40, 0x7ffffff0u, 4); } },
        { "random bytes",
          []
          {
              std::mt19937 generator (99);
              std::vector<std::uint8_t> b (4096);

              for (auto& byte : b)
                  byte = (std::uint8_t) generator();

              return b;
          } },
        { "1 GHz rate claiming gigabytes",
          []
          {
              auto b = withField (validWav(), 24, 1000000000u, 4);
              setLittleEndian (b, 28, 2000000000u, 4);
              setLittleEndian (b, 40, 0xfffffff0u, 4);
              return b;
          } },
        { "1 GHz rate", [] { return withField (validWav(), 24, 1000000000u, 4); } },
    };
    return cases;
}

class TempFolder
{
public:
    TempFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("gravlok_cabinet_test_" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }

    ~TempFolder() { folder.deleteRecursively(); }

    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    const juce::File& path() const { return folder; }

    juce::File write (const juce::String& name, const std::vector<std::uint8_t>& bytes) const
    {
        // Written in place (an empty file stays an empty file).
        const auto target = file (name);
        std::ofstream out (target.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc);
        out.write (reinterpret_cast<const char*> (bytes.data()), (std::streamsize) bytes.size());
        return target;
    }

    juce::File writeWav (const juce::String& name, const Channels& channels, int sampleRate,
                         WavEncoding encoding = WavEncoding::pcm24) const
    {
        return write (name, makeWav (channels, sampleRate, encoding));
    }

private:
    juce::File folder;
};

// A load normally arrives within milliseconds; the bound only keeps a broken loader from hanging
// the suite. It is far above what a machine busy with parallel test runs and builds needs: a
// test's heaviest load (a damaged file of 400000 chunks) took 13 s on two busy cores.
constexpr int workerTimeoutMs = 60000;

// Polls until the condition holds; false after the time-out.
template <typename Condition>
bool waitUntil (Condition&& condition, int timeoutMs = workerTimeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;

        juce::Thread::sleep (1);
    }

    return true;
}

// The samples a stock cabinet stores, as its own WAV reader gives them.
inline std::vector<float> stockCabSamples (int index)
{
    const auto cab = amp_dsp::getStockCab (index);
    juce::WavAudioFormat format;
    const std::unique_ptr<juce::AudioFormatReader> reader (
        format.createReaderFor (new juce::MemoryInputStream (cab.data, (size_t) cab.size, false), true));

    if (reader == nullptr)
        return {};

    juce::AudioBuffer<float> stored (1, (int) reader->lengthInSamples);

    if (! reader->read (&stored, 0, stored.getNumSamples(), 0, true, false))
        return {};

    return { stored.getReadPointer (0), stored.getReadPointer (0) + stored.getNumSamples() };
}

// Runs `length` samples of the given signal per channel through the loader in blocks.
inline Channels processSignal (amp_dsp::DualIRLoader& loader, const Channels& input, int blockSize)
{
    auto output = input;
    const auto length = (int) input.front().size();
    std::vector<float*> pointers;

    for (auto& channel : output)
        pointers.push_back (channel.data());

    juce::dsp::AudioBlock<float> whole (pointers.data(), pointers.size(), (size_t) length);

    for (int start = 0; start < length; start += blockSize)
        loader.process (whole.getSubBlock ((size_t) start, (size_t) std::min (blockSize, length - start)));

    return output;
}

inline Channels constantSignal (float value, int numChannels, int length)
{
    return Channels ((std::size_t) numChannels, std::vector<float> ((std::size_t) length, value));
}

// The stage's response to a unit impulse at sample 0 on every channel.
inline Channels measureImpulseResponse (amp_dsp::DualIRLoader& loader, int numChannels, int length, int blockSize = 512)
{
    auto input = constantSignal (0.0f, numChannels, length);

    for (auto& channel : input)
        channel[0] = 1.0f;

    return processSignal (loader, input, blockSize);
}

inline bool matches (const std::vector<float>& actual, const std::vector<float>& expected, float tolerance)
{
    for (std::size_t i = 0; i < actual.size(); ++i)
    {
        const auto wanted = i < expected.size() ? expected[i] : 0.0f;

        if (! (std::abs (actual[i] - wanted) <= tolerance))
            return false;
    }

    return true;
}

// Measures impulse responses until one matches the expected channels (each continued by silence
// up to `length`), which shows that the worker has installed it and the audio side switched to it.
inline bool waitForImpulseResponse (amp_dsp::DualIRLoader& loader, const Channels& expected, int length,
                                    float tolerance = 1.0e-5f, int timeoutMs = workerTimeoutMs)
{
    return waitUntil (
        [&]
        {
            const auto response = measureImpulseResponse (loader, (int) expected.size(), length);

            for (std::size_t c = 0; c < expected.size(); ++c)
                if (! matches (response[c], expected[c], tolerance))
                    return false;

            return true;
        },
        timeoutMs);
}

// The resampler written straight from its definition, one Bessel series per tap, in double.
inline juce::AudioBuffer<float> resampleWithBesselSeries (const juce::AudioBuffer<float>& source, double sourceRate,
                                                          double targetRate)
{
    const auto length = source.getNumSamples();
    const auto ratio = targetRate / sourceRate;
    const auto newLength = std::max (1, (int) std::ceil (length * ratio));
    const auto cutoff = std::min (0.96 * ratio, 1.0);
    const auto gain = (sourceRate / targetRate) * cutoff;
    const auto norm = amp_dsp::DualIRLoader::besselI0 (8.5);

    juce::AudioBuffer<float> result (source.getNumChannels(), newLength);

    for (int c = 0; c < source.getNumChannels(); ++c)
    {
        const auto* in = source.getReadPointer (c);
        auto* out = result.getWritePointer (c);

        for (int j = 0; j < newLength; ++j)
        {
            const auto x = j / ratio;
            const auto t = (int) std::floor (x);
            auto sum = 0.0;

            for (int k = std::max (0, t - 31); k <= std::min (t + 32, length - 1); ++k)
            {
                const auto d = x - k;
                const auto u = d * 0.03125;

                if (std::abs (u) >= 1.0)
                    continue;

                const auto a = d * std::numbers::pi * cutoff;
                const auto sinc = std::abs (a) < 1.0e-12 ? 1.0 : std::sin (a) / a;
                const auto window = amp_dsp::DualIRLoader::besselI0 (8.5 * std::sqrt (std::max (0.0, 1.0 - u * u))) / norm;
                sum += window * (in[k] * sinc);
            }

            out[j] = (float) (sum * gain);
        }

        auto mean = 0.0;

        for (int j = 0; j < newLength; ++j)
            mean += out[j];

        const auto m = (float) (mean / newLength);

        for (int j = 0; j < newLength; ++j)
            out[j] -= m;
    }

    return result;
}

// Caps the process's address space `headroom` bytes above what it uses now: a buffer sized by a
// corrupt header cannot be allocated there.
inline void capAddressSpace (long long headroom)
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    long long used = 0;

    while (std::getline (status, line))
        if (line.rfind ("VmSize:", 0) == 0)
            used = std::stoll (line.substr (7)) * 1024;

    const rlimit cap { (rlim_t) (used + headroom), RLIM_INFINITY };
    setrlimit (RLIMIT_AS, &cap);
}

} // namespace gravlok_test
