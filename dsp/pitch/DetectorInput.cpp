/*
 * Feeds one input stream into three histories: DC-blocked at the full rate, then low-passed, then
 * the low-passed signal decimated. Filter state and decimation phase carry over between pushes, so
 * block boundaries leave no seam. Preparing must come first, as it sets the coefficients and
 * allocates the histories.
 */
#include "dsp/pitch/DetectorInput.h"

#include "dsp/common/NonFinite.h"

#include <cmath>

namespace amp_dsp::pitch
{
namespace
{
constexpr double dcBlockerHz = 10.0;
} // namespace

void DetectorInput::prepare (const AnalysisRates& rates, const Lengths& lengths)
{
    decimation = rates.decimation;
    dcBlockerCoefficient = std::exp (-2.0 * pi * dcBlockerHz / rates.rate);

    // A fourth-order Butterworth low-pass ahead of the decimation.
    const auto cutoff = 0.3 * rates.decimatedRate;
    // The two Q values belong to the two Butterworth pole pairs. At 48 kHz decimated by 4, the
    // cutoff is 3600 Hz, below the 6000 Hz where folding starts.
    lowPassA = Biquad::lowPass (cutoff, rates.rate, 0.54119610);
    lowPassB = Biquad::lowPass (cutoff, rates.rate, 1.30656296);

    fullRateHistory.allocate (lengths.fullRate);
    lowPassedHistory.allocate (lengths.lowPassed);
    decimatedHistory.allocate (lengths.decimated);
    reset();
}

void DetectorInput::reset() noexcept
{
    fullRateHistory.clear();
    lowPassedHistory.clear();
    decimatedHistory.clear();
    lowPassA.reset();
    lowPassB.reset();
    dcBlockerInput = dcBlockerOutput = 0.0;
    decimationPhase = 0;
}

void DetectorInput::push (const float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        // A NaN entering the recursive filters would stay in their state until a reset.
        const auto input = static_cast<double> (finiteOrZero (samples[i]));

        // The DC blocker keeps an offset from holding the square-difference function positive.
        dcBlockerOutput = input - dcBlockerInput + dcBlockerCoefficient * dcBlockerOutput;
        dcBlockerInput = input;
        fullRateHistory.write (static_cast<float> (dcBlockerOutput));

        const auto lowPassed = lowPassB.process (lowPassA.process (dcBlockerOutput));
        lowPassedHistory.write (static_cast<float> (lowPassed));
        // With decimation 4, samples 4, 8, 12 after a reset are kept, however they are split into
        // blocks.
        if (++decimationPhase == decimation)
        {
            decimationPhase = 0;
            decimatedHistory.write (static_cast<float> (lowPassed));
        }
    }
}

} // namespace amp_dsp::pitch
