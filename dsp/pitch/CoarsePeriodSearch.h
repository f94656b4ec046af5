#pragma once

#include "dsp/pitch/AnalysisRates.h"
#include "dsp/pitch/SampleHistory.h"

#include <array>
#include <cstddef>
#include <vector>

namespace amp_dsp::pitch
{

struct CoarsePeriod
{
    bool found = false;
    double periodInFullRateSamples = 0.0;
    double clarity = 0.0;
    double passedOverPeriod = 0.0; // half the period, when that was passed over for it
    double passedOverClarity = 0.0;
};

// The period found on the decimated input with the normalised square-difference function: the
// first of its peaks that comes close to the highest is the period, which keeps a weak or missing
// fundamental from reading an octave up, and the height of that peak (the clarity) tells a note
// from noise or silence. The peaks are compared at the full rate's finer lags, on the low-passed
// input before decimation, so that no period falls between two decimated samples, and a clearly
// higher peak at twice the period (a strong second partial over a weak fundamental) takes the
// octave below.
class CoarsePeriodSearch
{
public:
    void prepare (const AnalysisRates& rates); // allocates

    // How many of the newest samples process() reads from each history.
    int decimatedLength() const noexcept { return analysisWindow + maximumLag + 2; }
    int lowPassedLength() const noexcept { return (analysisWindow + maximumLag + 3) * decimation; }

    // Not found on silence, noise, or a peak too low to call.
    CoarsePeriod process (const SampleHistory& decimated, const SampleHistory& lowPassed);

private:
    static constexpr size_t maxKeyPeaks = 256;

    size_t findKeyPeaks() noexcept;
    double keyPeakHeight (size_t index) const noexcept;
    CoarsePeriod measureAtFullRate (const SampleHistory& lowPassed, int decimatedLag) const noexcept;
    CoarsePeriod yieldToTheOctaveBelow (const SampleHistory& lowPassed, const CoarsePeriod& chosen, size_t index,
                                        size_t numKeyPeaks, std::array<CoarsePeriod, maxKeyPeaks>& measured) const noexcept;

    int decimation = 4;
    int analysisWindow = 512;
    int minimumLag = 8;
    int maximumLag = 480;

    std::vector<double> nsdf;
    std::array<int, maxKeyPeaks> keyPeaks {};
};

} // namespace amp_dsp::pitch
