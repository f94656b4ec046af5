// Checks a recording: every channel of a WAV file (PCM 16/24/32 or 32-bit float) holds only
// finite samples and is not silent, or with --silent, that no channel's peak exceeds the given
// one. Prints each channel's peak; exits non-zero on failure.
//   wav_check <file.wav> <minimum peak>
//   wav_check --silent <file.wav> <maximum peak>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace
{
// Assembles the value from the last byte down, so the result doesn't depend on the host's byte
// order: the bytes 34 12 give 0x1234. Takes up to four bytes; with fewer, the upper bits stay
// zero, so a negative sample still needs its sign extended.
uint32_t readLE (const unsigned char* p, int bytes)
{
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

double sampleAt (const unsigned char* p, int format, int bits)
{
    if (format == 3 && bits == 32)
    {
        float value;
        const auto raw = readLE (p, 4);
        std::memcpy (&value, &raw, sizeof value);
        return value;
    }

    const auto raw = readLE (p, bits / 8);
    // Puts the sample's sign bit at bit 31, so that shifting back as a signed value copies it
    // downwards. A 16-bit 0x8000 becomes 0x80000000, then -32768, and divided by 2^15 gives -1.0.
    const auto shift = 32 - bits;
    const auto signedValue = static_cast<int32_t> (raw << shift) >> shift;
    return static_cast<double> (signedValue) / std::ldexp (1.0, bits - 1);
}

int fail (const char* message)
{
    std::fprintf (stderr, "wav_check: %s\n", message);
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    const auto expectSilence = argc == 4 && std::strcmp (argv[1], "--silent") == 0;

    if (argc != 3 && ! expectSilence)
        return fail ("usage: wav_check [--silent] <file.wav> <peak>");

    // After this step argv[1] is the file and argv[2] the peak in both modes.
    if (expectSilence)
        ++argv;

    std::ifstream in (argv[1], std::ios::binary);
    const std::vector<unsigned char> data ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());

    if (data.size() < 12 || std::memcmp (data.data(), "RIFF", 4) != 0 || std::memcmp (data.data() + 8, "WAVE", 4) != 0)
        return fail ("not a WAV file");

    int format = 0, channels = 0, bits = 0;
    const unsigned char* samples = nullptr;
    size_t sampleBytes = 0;

    for (size_t pos = 12; pos + 8 <= data.size();)
    {
        const auto size = readLE (&data[pos + 4], 4);
        const auto* body = &data[pos + 8];

        // A chunk that claims more bytes than the file holds ends the walk; if it is the data
        // chunk, samples stays null and the file is rejected below.
        if (pos + 8 + size > data.size())
            break;

        if (std::memcmp (&data[pos], "fmt ", 4) == 0 && size >= 16)
        {
            format = static_cast<int> (readLE (body, 2));
            channels = static_cast<int> (readLE (body + 2, 2));
            bits = static_cast<int> (readLE (body + 14, 2));
            // The extensible format keeps the actual format code in the first two bytes of its
            // sub-format field, at offset 24, hence the minimum size of 26.
            if (format == 0xfffe && size >= 26)
                format = static_cast<int> (readLE (body + 24, 2));
        }
        else if (std::memcmp (&data[pos], "data", 4) == 0)
        {
            samples = body;
            sampleBytes = size;
        }

        // RIFF pads chunks to an even length: a size of 5 advances by 8 + 5 + 1 = 14 bytes.
        pos += 8 + size + (size & 1);
    }

    if (samples == nullptr || channels < 1 || (format != 1 && format != 3) || (bits != 16 && bits != 24 && bits != 32))
        return fail ("unsupported or incomplete WAV file");

    const auto frameBytes = static_cast<size_t> (channels * bits / 8);
    const auto frames = sampleBytes / frameBytes;
    const auto peakLimit = std::atof (argv[2]);
    std::vector<double> peaks (static_cast<size_t> (channels), 0.0);

    for (size_t frame = 0; frame < frames; ++frame)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto value = sampleAt (samples + frame * frameBytes + static_cast<size_t> (ch * bits / 8), format, bits);

            // Has to come before the maximum: std::max (peak, NaN) returns the peak, so a NaN
            // would vanish unnoticed.
            if (! std::isfinite (value))
                return fail ("non-finite sample");

            peaks[static_cast<size_t> (ch)] = std::max (peaks[static_cast<size_t> (ch)], std::abs (value));
        }
    }

    // A file without a complete frame fails in both modes, rather than passing as silent.
    auto ok = frames > 0;
    for (int ch = 0; ch < channels; ++ch)
    {
        std::printf ("channel %d: peak %.6f over %zu frames\n", ch + 1, peaks[static_cast<size_t> (ch)], frames);
        const auto peak = peaks[static_cast<size_t> (ch)];
        ok = ok && (expectSilence ? peak <= peakLimit : peak >= peakLimit);
    }

    return ok ? 0 : fail (expectSilence ? "a channel is not silent" : "a channel is silent");
}
