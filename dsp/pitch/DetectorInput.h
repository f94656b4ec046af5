#pragma once

#include "dsp/pitch/AnalysisRates.h"
#include "dsp/pitch/Biquad.h"
#include "dsp/pitch/SampleHistory.h"

namespace amp_dsp::pitch
{

// What the stages read: the input without its DC offset at the full rate, the same low-passed
// below the decimated rate's Nyquist frequency, and that low-passed signal decimated.
class DetectorInput
{
public:
    struct Lengths
    {
        int fullRate = 0;
        int lowPassed = 0;
        int decimated = 0;
    };

    void prepare (const AnalysisRates& rates, const Lengths& lengths); // allocates
    void reset() noexcept;
    // Non-finite samples count as silence.
    void push (const float* samples, int numSamples) noexcept;

    bool isPrepared() const noexcept { return fullRateHistory.capacity() > 0; }
    const SampleHistory& fullRate() const noexcept { return fullRateHistory; }
    const SampleHistory& lowPassed() const noexcept { return lowPassedHistory; }
    const SampleHistory& decimated() const noexcept { return decimatedHistory; }

private:
    int decimation = 4;
    int decimationPhase = 0;

    double dcBlockerCoefficient = 0.0;
    double dcBlockerInput = 0.0;
    double dcBlockerOutput = 0.0;
    Biquad lowPassA, lowPassB;

    SampleHistory fullRateHistory, lowPassedHistory, decimatedHistory;
};

} // namespace amp_dsp::pitch
