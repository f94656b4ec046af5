// Designs the three stock cabinet impulse responses and writes them as WAV files.
//
//     StockCabinetGenerator <output-folder>
//
// Writes open_1x12_ceramic.wav, open_1x12_alnico.wav and closed_4x12_heavy.wav (mono, 48 kHz,
// 24-bit, 2048 samples) into the folder and nothing else, then prints how each file meets its
// design targets. The design is deterministic: the same program always writes the same bytes.
//
// Each response starts from the minimum-phase filter of the cabinet's third-octave magnitude curve
// (monotone cubic interpolation in log frequency, folded real cepstrum). That filter rings longer
// than 2048 samples at the low end, and cutting or fading it spoils the response below 60 Hz, so
// the samples are instead a weighted least-squares fit of the 2044 taps after a four-sample
// constant lead-in to that target, with zero sum (no DC), a tail that decays smoothly to zero and
// a final scale to a sum of squares of 0.4225.

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int irLength = 2048;
constexpr int onset = 4;
constexpr double targetSumOfSquares = 0.4225;
constexpr double fullScale = 8388608.0; // 2^23
constexpr int fftOrder = 16;
constexpr int fftSize = 1 << fftOrder;
constexpr double floorDb = -200.0;
// The fit falls below -80 dB of its peak before this tap (counted from the onset) by itself; from
// here on the penalty takes the last samples smoothly to zero, so the file ends without a step.
constexpr int penaltyStart = 1792;

constexpr std::array<double, 31> thirdOctaveHz { 20,   25,   31.5, 40,   50,   63,    80,    100,   125,  160,  200,
                                                 250,  315,  400,  500,  630,  800,   1000,  1250,  1600, 2000, 2500,
                                                 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000 };

struct Targets
{
    double peak;
    int peakIndex;
    int halfEnergyIndex;
    int energy99Index;
    int last60Index;
    int last80Index;
};

struct CabinetDesign
{
    const char* fileName;
    const char* name;
    std::array<double, 31> magnitudeDb;
    int leadInLsb;
    Targets targets;
};

const std::array<CabinetDesign, 3> cabinets { {
    { "open_1x12_ceramic.wav",
      "1x12 Open Ceramic",
      { -43.8, -36.1, -27.7, -19.6, -12.9, -6.6, -1.7, 2.5, 2.8,  1.7,  -0.4,  -2.6,  -3.1,  -1.7,  1.2,  0.4,
        0.2,   -3.7,  0.4,   0.5,   4.1,   5.3,  4.5,  3.8, -2.4, -4.8, -10.9, -19.9, -31.1, -48.0, -74.8 },
      2,
      { 0.3187, 8, 8, 154, 1024, 1878 } },
    { "open_1x12_alnico.wav",
      "1x12 Open Alnico",
      { -47.1, -39.2, -31.5, -23.6, -16.4, -10.1, -4.9, -0.9, 2.0,  0.6,  -0.2,  -0.9,  -3.0,  -1.1,  -1.0, 0.8,
        2.2,   0.4,   2.8,   3.9,   5.1,   3.8,   4.5,  3.0,  -3.5, -8.3, -14.4, -23.6, -35.0, -52.0, -78.7 },
      -2,
      { 0.3003, 8, 9, 137, 1087, 1701 } },
    { "closed_4x12_heavy.wav",
      "4x12 Closed Heavy",
      { -37.4, -29.6, -23.1, -15.9, -8.4, -2.4, 3.1, 6.4, 3.3,  0.5,  -2.8,  -2.5,  -0.9,  0.8,   0.6,   -1.1,
        -2.7,  -2.2,  -0.2,  1.8,   5.0,  6.2,  4.2, 2.8, -3.9, -6.5, -17.2, -30.9, -47.8, -73.2, -117.0 },
      -19,
      { 0.2873, 10, 10, 303, 1642, 1948 } },
} };

using Complex = std::complex<double>;

// In-place radix-2 transform; the inverse is scaled by 1/n.
void transform (std::vector<Complex>& data, bool inverse)
{
    const auto n = data.size();

    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        auto bit = n >> 1;

        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;

        j ^= bit;

        if (i < j)
            std::swap (data[i], data[j]);
    }

    for (std::size_t length = 2; length <= n; length <<= 1)
    {
        const auto angle = (inverse ? 2.0 : -2.0) * std::numbers::pi / static_cast<double> (length);

        for (std::size_t start = 0; start < n; start += length)
        {
            for (std::size_t k = 0; k < length / 2; ++k)
            {
                const auto twiddle = std::polar (1.0, angle * static_cast<double> (k));
                const auto even = data[start + k];
                const auto odd = data[start + k + length / 2] * twiddle;
                data[start + k] = even + odd;
                data[start + k + length / 2] = even - odd;
            }
        }
    }

    if (inverse)
        for (auto& value : data)
            value /= static_cast<double> (n);
}

// Monotone cubic (Fritsch-Carlson) interpolation of the table over log10 frequency; outside the
// table the end segments' slopes continue.
class MagnitudeCurve
{
public:
    explicit MagnitudeCurve (const std::array<double, 31>& db)
        : y (db)
    {
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = std::log10 (thirdOctaveHz[i]);

        const auto last = x.size() - 1;

        for (std::size_t i = 0; i < last; ++i)
            secant[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]);

        slope[0] = secant[0];
        slope[last] = secant[last - 1];

        for (std::size_t i = 1; i < last; ++i)
        {
            if (secant[i - 1] * secant[i] <= 0.0)
            {
                slope[i] = 0.0;
                continue;
            }

            const auto h0 = x[i] - x[i - 1];
            const auto h1 = x[i + 1] - x[i];
            const auto w0 = 2.0 * h1 + h0;
            const auto w1 = h1 + 2.0 * h0;
            slope[i] = (w0 + w1) / (w0 / secant[i - 1] + w1 / secant[i]);
        }
    }

    double dbAt (double hz) const
    {
        const auto position = std::log10 (hz);
        const auto last = x.size() - 1;

        if (position <= x[0])
            return y[0] + secant[0] * (position - x[0]);

        if (position >= x[last])
            return y[last] + secant[last - 1] * (position - x[last]);

        std::size_t i = 0;

        while (x[i + 1] < position)
            ++i;

        const auto h = x[i + 1] - x[i];
        const auto t = (position - x[i]) / h;
        const auto t2 = t * t;
        const auto t3 = t2 * t;

        return (2 * t3 - 3 * t2 + 1) * y[i] + (t3 - 2 * t2 + t) * h * slope[i] + (-2 * t3 + 3 * t2) * y[i + 1]
               + (t3 - t2) * h * slope[i + 1];
    }

private:
    std::array<double, 31> x {};
    std::array<double, 31> y;
    std::array<double, 30> secant {};
    std::array<double, 31> slope {};
};

double binHz (int bin)
{
    return bin * sampleRate / fftSize;
}

// The minimum-phase spectrum (fftSize bins) of a magnitude given in dB per bin 0...fftSize/2,
// through the folded real cepstrum.
std::vector<Complex> minimumPhaseSpectrum (const std::vector<double>& magnitudeDb)
{
    std::vector<Complex> spectrum (fftSize);

    for (int k = 0; k < fftSize; ++k)
    {
        const auto bin = k <= fftSize / 2 ? k : fftSize - k;
        spectrum[(std::size_t) k] = std::max (magnitudeDb[(std::size_t) bin], floorDb) * std::log (10.0) / 20.0;
    }

    transform (spectrum, true);

    for (int n = 1; n < fftSize / 2; ++n)
    {
        spectrum[(std::size_t) n] *= 2.0;
        spectrum[(std::size_t) (fftSize - n)] = 0.0;
    }

    transform (spectrum, false);

    for (auto& value : spectrum)
        value = std::exp (value);

    return spectrum;
}

double angularFrequency (int k)
{
    const auto signedBin = k <= fftSize / 2 ? k : k - fftSize;
    return 2.0 * std::numbers::pi * signedBin / fftSize;
}

int lastIndexAbove (const std::vector<double>& ir, double threshold)
{
    for (auto n = (int) ir.size() - 1; n >= 0; --n)
        if (std::abs (ir[(std::size_t) n]) > threshold)
            return n;

    return -1;
}

// Solves (toeplitz + diagonal) x = rhs by Cholesky factorisation; the matrix is symmetric positive
// definite by construction (a weighted Gram matrix plus a non-negative penalty).
std::vector<double> solveSymmetric (std::vector<double> matrix, std::vector<double> rhs, int size)
{
    const auto at = [&] (int row, int column) -> double&
    { return matrix[(std::size_t) row * (std::size_t) size + (std::size_t) column]; };

    for (int j = 0; j < size; ++j)
    {
        const auto* rowJ = &at (j, 0);
        auto pivot = at (j, j);

        for (int k = 0; k < j; ++k)
            pivot -= rowJ[k] * rowJ[k];

        const auto root = std::sqrt (pivot);
        at (j, j) = root;

        for (int i = j + 1; i < size; ++i)
        {
            const auto* rowI = &at (i, 0);
            std::array<double, 4> partial { at (i, j), 0.0, 0.0, 0.0 };
            int k = 0;

            for (; k + 4 <= j; k += 4)
                for (int lane = 0; lane < 4; ++lane)
                    partial[(std::size_t) lane] -= rowI[k + lane] * rowJ[k + lane];

            for (; k < j; ++k)
                partial[0] -= rowI[k] * rowJ[k];

            at (i, j) = (partial[0] + partial[1] + partial[2] + partial[3]) / root;
        }
    }

    for (int i = 0; i < size; ++i)
    {
        for (int k = 0; k < i; ++k)
            rhs[(std::size_t) i] -= at (i, k) * rhs[(std::size_t) k];

        rhs[(std::size_t) i] /= at (i, i);
    }

    for (int i = size - 1; i >= 0; --i)
    {
        for (int k = i + 1; k < size; ++k)
            rhs[(std::size_t) i] -= at (k, i) * rhs[(std::size_t) k];

        rhs[(std::size_t) i] /= at (i, i);
    }

    return rhs;
}

// The response is the weighted least-squares fit of irLength - onset taps (starting at the onset,
// after the constant lead-in) to the minimum-phase target. The weight is the inverse square of the
// target magnitude, so the error counts in proportion to the level everywhere, down to -80 dB; DC
// gets a weight that forces the samples, lead-in included, to sum to zero. A penalty that grows
// with the fourth power of the time past the tail's start makes the tail decay smoothly to zero.
class ResponseFit
{
public:
    explicit ResponseFit (const CabinetDesign& cabinet)
        : leadIn (cabinet.leadInLsb / fullScale)
    {
        const MagnitudeCurve curve (cabinet.magnitudeDb);
        std::vector<double> targetDb (fftSize / 2 + 1);

        for (int k = 0; k <= fftSize / 2; ++k)
            targetDb[(std::size_t) k] = k == 0 ? floorDb : std::max (curve.dbAt (binHz (k)), floorDb);

        const auto target = minimumPhaseSpectrum (targetDb);
        std::vector<Complex> weight (fftSize);
        std::vector<Complex> weightedTarget (fftSize);

        for (int k = 0; k < fftSize; ++k)
        {
            const auto bin = k <= fftSize / 2 ? k : fftSize - k;
            const auto level = std::pow (10.0, std::max (targetDb[(std::size_t) bin], weightFloorDb) / 20.0);
            const auto w = bin == 0 ? dcWeight : 1.0 / (level * level);
            const auto omega = angularFrequency (k);

            Complex leadInSpectrum;

            for (int n = 0; n < onset; ++n)
                leadInSpectrum += leadIn * std::polar (1.0, -omega * n);

            const auto tapTarget = target[(std::size_t) k] - leadInSpectrum * std::polar (1.0, omega * onset);
            weight[(std::size_t) k] = w;
            weightedTarget[(std::size_t) k] = w * tapTarget;
        }

        transform (weight, true);
        transform (weightedTarget, true);

        gram.resize ((std::size_t) taps * (std::size_t) taps);
        rhs.resize ((std::size_t) taps);

        for (int i = 0; i < taps; ++i)
        {
            rhs[(std::size_t) i] = weightedTarget[(std::size_t) i].real();

            for (int j = 0; j < taps; ++j)
                gram[(std::size_t) i * taps + (std::size_t) j] = weight[(std::size_t) std::abs (i - j)].real();
        }
    }

    std::vector<double> responseWithTailFrom (int tailStart) const
    {
        auto matrix = gram;
        const auto diagonal = gram[0];

        for (int i = tailStart; i < taps; ++i)
        {
            const auto past = double (i - tailStart) / (taps - tailStart);
            matrix[(std::size_t) i * taps + (std::size_t) i] += tailPenalty * diagonal * past * past * past * past;
        }

        const auto fitted = solveSymmetric (std::move (matrix), rhs, taps);

        std::vector<double> ir (irLength, leadIn);
        auto sumOfSquares = 0.0;

        for (int i = 0; i < taps; ++i)
        {
            ir[(std::size_t) (onset + i)] = fitted[(std::size_t) i];
            sumOfSquares += fitted[(std::size_t) i] * fitted[(std::size_t) i];
        }

        const auto scale = std::sqrt (targetSumOfSquares / sumOfSquares);

        for (int n = onset; n < irLength; ++n)
            ir[(std::size_t) n] *= scale;

        return ir;
    }

private:
    static constexpr int taps = irLength - onset;
    static constexpr double weightFloorDb = -80.0;
    static constexpr double dcWeight = 1.0e12;
    static constexpr double tailPenalty = 1.0e-5;

    double leadIn;
    std::vector<double> gram;
    std::vector<double> rhs;
};

std::vector<double> design (const CabinetDesign& cabinet)
{
    return ResponseFit (cabinet).responseWithTailFrom (penaltyStart);
}

double magnitudeDbAt (const std::vector<double>& ir, double hz)
{
    Complex sum;
    const auto step = -2.0 * std::numbers::pi * hz / sampleRate;

    for (std::size_t n = 0; n < ir.size(); ++n)
        sum += ir[n] * std::polar (1.0, step * static_cast<double> (n));

    return 20.0 * std::log10 (std::max (std::abs (sum), 1.0e-15));
}

std::vector<std::int32_t> quantise (const std::vector<double>& ir, int leadInLsb)
{
    std::vector<std::int32_t> samples (ir.size());

    for (std::size_t n = 0; n < ir.size(); ++n)
        samples[n] = (std::int32_t) std::clamp (std::lround (ir[n] * fullScale), -8388608L, 8388607L);

    for (int n = 0; n < onset; ++n)
        samples[(std::size_t) n] = leadInLsb;

    return samples;
}

void putLittleEndian (std::vector<unsigned char>& bytes, std::uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes.push_back ((unsigned char) ((value >> (8 * i)) & 0xff));
}

void putTag (std::vector<unsigned char>& bytes, const char* tag)
{
    bytes.insert (bytes.end(), tag, tag + 4);
}

// Canonical 44-byte RIFF/WAVE header, integer PCM, mono, 24 bits.
std::vector<unsigned char> wavBytes (const std::vector<std::int32_t>& samples)
{
    const auto dataBytes = (std::uint32_t) samples.size() * 3;
    std::vector<unsigned char> bytes;
    putTag (bytes, "RIFF");
    putLittleEndian (bytes, 36 + dataBytes, 4);
    putTag (bytes, "WAVE");
    putTag (bytes, "fmt ");
    putLittleEndian (bytes, 16, 4);
    putLittleEndian (bytes, 1, 2);
    putLittleEndian (bytes, 1, 2);
    putLittleEndian (bytes, (std::uint32_t) sampleRate, 4);
    putLittleEndian (bytes, (std::uint32_t) sampleRate * 3, 4);
    putLittleEndian (bytes, 3, 2);
    putLittleEndian (bytes, 24, 2);
    putTag (bytes, "data");
    putLittleEndian (bytes, dataBytes, 4);

    for (auto sample : samples)
        putLittleEndian (bytes, (std::uint32_t) sample, 3);

    return bytes;
}

void report (const CabinetDesign& cabinet, const std::vector<std::int32_t>& samples)
{
    std::vector<double> ir (samples.size());

    for (std::size_t n = 0; n < samples.size(); ++n)
        ir[n] = samples[n] / fullScale;

    const auto peakIt = std::max_element (ir.begin(), ir.end());
    const auto peak = *peakIt;
    const auto peakIndex = (int) (peakIt - ir.begin());

    auto energy = 0.0;
    long long sum = 0;

    for (std::size_t n = 0; n < ir.size(); ++n)
    {
        energy += ir[n] * ir[n];
        sum += samples[n];
    }

    auto firstNonSilent = onset;

    for (int n = 0; n < onset; ++n)
        if (samples[(std::size_t) n] != samples[0])
            firstNonSilent = n;

    int halfEnergyIndex = -1;
    int energy99Index = -1;
    auto running = 0.0;

    for (std::size_t n = 0; n < ir.size(); ++n)
    {
        running += ir[n] * ir[n];

        if (halfEnergyIndex < 0 && running >= 0.5 * energy)
            halfEnergyIndex = (int) n;

        if (energy99Index < 0 && running >= 0.99 * energy)
            energy99Index = (int) n;
    }

    const auto& t = cabinet.targets;
    std::printf ("%s (%s)\n", cabinet.fileName, cabinet.name);
    std::printf ("  lead-in samples 0..3         %d LSB (table %d), first sample of the response %d (table %d)\n", samples[0],
                 cabinet.leadInLsb, firstNonSilent, onset);
    std::printf ("  peak                         %.4f at %d (table %.4f at %d)\n", peak, peakIndex, t.peak, t.peakIndex);
    std::printf ("  sum of squares               %.5f (table %.4f)\n", energy, targetSumOfSquares);
    std::printf ("  sum of samples               %lld LSB\n", sum);
    std::printf ("  half energy by               %d (table %d)\n", halfEnergyIndex, t.halfEnergyIndex);
    std::printf ("  99 %% energy by               %d (table %d)\n", energy99Index, t.energy99Index);
    std::printf ("  last sample above -60 dB     %d (table %d)\n", lastIndexAbove (ir, peak * 1.0e-3), t.last60Index);
    std::printf ("  last sample above -80 dB     %d (table %d)\n", lastIndexAbove (ir, peak * 1.0e-4), t.last80Index);
    std::printf ("  last four samples            %d %d %d %d LSB\n", samples[irLength - 4], samples[irLength - 3],
                 samples[irLength - 2], samples[irLength - 1]);
    std::printf ("  magnitude (dB)      Hz   table  result  error\n");

    for (std::size_t i = 0; i < thirdOctaveHz.size(); ++i)
    {
        const auto result = magnitudeDbAt (ir, thirdOctaveHz[i]);
        std::printf ("                 %7.1f  %6.1f  %6.1f  %+5.2f\n", thirdOctaveHz[i], cabinet.magnitudeDb[i], result,
                     result - cabinet.magnitudeDb[i]);
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr,
                      "usage: %s <output-folder>\n"
                      "writes open_1x12_ceramic.wav, open_1x12_alnico.wav and closed_4x12_heavy.wav there\n",
                      argc > 0 ? argv[0] : "StockCabinetGenerator");
        return 2;
    }

    const std::filesystem::path folder (argv[1]);

    if (! std::filesystem::is_directory (folder))
    {
        std::fprintf (stderr, "not a folder: %s\n", folder.string().c_str());
        return 1;
    }

    for (const auto& cabinet : cabinets)
    {
        const auto samples = quantise (design (cabinet), cabinet.leadInLsb);
        const auto bytes = wavBytes (samples);
        const auto path = folder / cabinet.fileName;

        std::ofstream out (path, std::ios::binary | std::ios::trunc);
        out.write (reinterpret_cast<const char*> (bytes.data()), (std::streamsize) bytes.size());

        if (! out)
        {
            std::fprintf (stderr, "could not write %s\n", path.string().c_str());
            return 1;
        }

        std::printf ("wrote %s (%zu bytes)\n", path.string().c_str(), bytes.size());
        report (cabinet, samples);
    }

    return 0;
}
