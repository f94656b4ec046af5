#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace amp_dsp
{

struct PitchEstimate
{
    bool valid = false;
    double frequencyHz = 0.0;
    float confidence = 0.0f;
};

// A monophonic pitch detector for tuning, from a bass's low B (30.87 Hz) to the top of a guitar's
// neck, accurate to a small fraction of a cent once a note is steady.
//
// Three stages. The period is found on a copy of the input low-passed and decimated to about 12 kHz,
// with the normalised square-difference function: the first of its peaks that comes close to the
// highest is the period, which keeps a weak or missing fundamental from reading an octave up, and
// the height of that peak (the clarity) tells a note from noise or silence. The peaks are
// compared at the full rate's finer lags, so that no period falls between two decimated samples,
// and a clearly higher peak at twice the period (a strong second partial over a weak fundamental)
// takes the octave below. The period is
// then refined at the full rate, on the input band-limited around the fundamental, by correlating
// the newest stretch with the stretch one period, then four, sixteen ... periods earlier, as far
// back as the note has been steady (never across its attack): a lag located to a fraction of a
// sample over many periods gives the period to a few parts per million. Last, the partials at
// multiples of that pitch are measured and fitted with a stiff string's curve: a chord, whose
// only common period is a sub-pitch of its notes, leaves partials off that curve (or, a fifth,
// leaves out the partials 1, 5, 7 ... a single string has), and is refused rather than read as
// that sub-pitch. No estimate is valid before the refinement and that check have run. A note
// already called is not checked again while its pitch moves smoothly, and a wavering one (a
// string whose pitch swings by some cents several times a second) is checked over a longer
// window, where its beating partials settle onto the curve.
//
// push() may run on any one thread and makes no heap call; estimate() belongs to the same thread or
// must be kept from running at the same time as push().
class PitchDetector
{
public:
    static constexpr double lowestFrequencyHz = 25.0;
    static constexpr double highestFrequencyHz = 1600.0;

    void prepare (double sampleRate); // allocates; 44.1 to 192 kHz
    void reset(); // forgets all samples
    void push (const float* samples, int numSamples);
    PitchEstimate estimate();

private:
    // A window of the newest samples kept contiguous in memory: every sample is written twice, at
    // its place and one capacity further on.
    struct History
    {
        void allocate (int capacity);
        void clear();
        void write (float sample) noexcept;
        // The newest `length` samples, oldest first; length must not exceed the capacity.
        const float* newest (int length) const noexcept;
        int available() const noexcept;

        std::vector<float> samples;
        int capacity = 0;
        int writeIndex = 0;
        int64_t written = 0;
    };

    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double z1 = 0.0, z2 = 0.0;
        double process (double x) noexcept;
    };

    struct CoarsePeriod
    {
        bool found = false;
        double periodInFullRateSamples = 0.0;
        double clarity = 0.0;
        double passedOverPeriod = 0.0; // half the period, when that was passed over for it
        double passedOverClarity = 0.0;
    };

    struct Candidate
    {
        double period = 0.0;
        double clarity = 0.0;
    };

    // What a candidate period reads as; neither called nor refused is too early to tell.
    struct Verdict
    {
        bool called = false;
        bool refused = false;
        double frequencyHz = 0.0;
    };

    struct Refinement
    {
        double lag = 0.0;
        double correlation = 0.0;
        bool found = false;
    };

    struct RefinedPeriod
    {
        double periodInFullRateSamples = 0.0; // 0 while the note is too young to refine
        int steadySamples = 0; // how far back the note has been steady
    };

    // How well the partials at multiples of the period's frequency fit a single string.
    struct Harmonicity
    {
        bool measured = false;
        double residualCents = 0.0; // their RMS distance from the best stiff-string curve
        double subPitchShare = 0.0; // the share of their power in partials 1, 5, 7, 11 ...
    };

    static constexpr size_t maxKeyPeaks = 256;
    static constexpr int maxDecimation = 20; // enough to bring 192 kHz down to about 11 kHz

    bool isNearLastNote (double period) const noexcept;
    void follow (double frequency) noexcept;
    bool movesSmoothly (double frequency) const noexcept;
    Verdict judge (const Candidate& candidate);
    CoarsePeriod findCoarsePeriod();
    size_t findKeyPeaks();
    double keyPeakHeight (size_t index) const noexcept;
    CoarsePeriod measureAtFullRate (int decimatedLag);
    CoarsePeriod yieldToTheOctaveBelow (const CoarsePeriod& chosen, size_t index, size_t numKeyPeaks,
                                        std::array<CoarsePeriod, maxKeyPeaks>& measured);
    RefinedPeriod refinePeriod (double coarsePeriod);
    Harmonicity measureHarmonicity (double period, int steadySamples, double leastPeriods);
    int steadyLength (const float* end, int span, int chunk) const;
    Refinement correlationPeak (const float* newest, int length, double expectedLag, int searchRadius, int available) const;

    double rate = 48000.0;
    int decimation = 4;
    int decimationPhase = 0;
    double decimatedRate = 12000.0;
    int analysisWindow = 512;
    int minimumLag = 8;
    int maximumLag = 480;

    double dcBlockerCoefficient = 0.0;
    double dcBlockerInput = 0.0;
    double dcBlockerOutput = 0.0;
    Biquad lowPassA, lowPassB;

    History fullRate, decimated, lowPassedHistory;
    std::vector<double> nsdf;
    std::array<int, maxKeyPeaks> keyPeaks {};
    std::vector<float> refinementBuffer;
    std::vector<double> windowed, derivativeWindowed;

    double lastFrequency = 0.0;
    bool lastValid = false;
    // The pitch refined at the last estimate, called or not, and how far it has lately moved from
    // one estimate to the next.
    double followedFrequency = 0.0;
    double waverCents = 0.0;
};

} // namespace amp_dsp
