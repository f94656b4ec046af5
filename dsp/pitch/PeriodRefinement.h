#pragma once

#include "dsp/pitch/AnalysisRates.h"
#include "dsp/pitch/SampleHistory.h"

#include <vector>

namespace amp_dsp::pitch
{

struct RefinedPeriod
{
    double periodInFullRateSamples = 0.0; // 0 while the note is too young to refine
    int steadySamples = 0; // how far back the note has been steady
};

// The coarse period refined at the full rate, on the input band-limited around the fundamental, by
// correlating the newest stretch with the stretch one period, then four, sixteen ... periods
// earlier, as far back as the note has been steady (never across its attack): a lag located to a
// fraction of a sample over many periods gives the period to a few parts per million.
class PeriodRefinement
{
public:
    // How many of the newest full-rate samples the refinement looks at, at most.
    static int historyLength (double sampleRate) noexcept;

    void prepare (const AnalysisRates& rates); // allocates

    // `coarsePeriod` in full-rate samples, within about half a decimated sample of the true one.
    RefinedPeriod process (const SampleHistory& fullRate, double coarsePeriod) noexcept;

private:
    struct Peak
    {
        double lag = 0.0;
        double correlation = 0.0;
        bool found = false;
    };

    int steadyLength (const float* end, int span, int chunk) const noexcept;
    Peak correlationPeak (const float* newest, int length, double expectedLag, int searchRadius, int available) const noexcept;

    double rate = 48000.0;
    int decimation = 4;
    std::vector<float> filtered;
};

} // namespace amp_dsp::pitch
