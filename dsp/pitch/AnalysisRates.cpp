#include "dsp/pitch/AnalysisRates.h"

#include <algorithm>

namespace amp_dsp::pitch
{
namespace
{
// The coarse stage works at about this rate: the highest note's period still spans seven samples,
// the lowest one's about 480.
constexpr double targetDecimatedRate = 11000.0;
} // namespace

AnalysisRates AnalysisRates::forSampleRate (double sampleRate) noexcept
{
    AnalysisRates rates;
    rates.rate = sampleRate;
    rates.decimation = std::clamp (static_cast<int> (sampleRate / targetDecimatedRate), 1, maxDecimation);
    rates.decimatedRate = sampleRate / rates.decimation;
    return rates;
}

} // namespace amp_dsp::pitch
