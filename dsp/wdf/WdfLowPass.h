#pragma once

#include "WdfRcSection.h"

#include <algorithm>
#include <numbers>

namespace amp_dsp::wdf
{

// First-order RC low-pass: an ideal source drives a series resistor and the capacitor the output
// is read across. The series loop makes it inverting: -1 at DC.
template <typename Sample>
class BasicWdfLowPass final : public WdfRcSection<false, Sample>
{
public:
    BasicWdfLowPass()
        : WdfRcSection<false, Sample> (4.7e-9, 100.0e3)
    {
    }

    // Corner bounded to 20 Hz ... 0.45 x rate. The resistor keeps at least 10 ohms (a zero or
    // negative resistance would leave the loop without a defined scattering), and the
    // capacitance is computed from the resistor's value.
    void setCutoff (double hz, double resistance)
    {
        const double maximum = 0.45 * this->sampleRate;
        const double fc = hz > maximum ? maximum : (hz >= 20.0 ? hz : 20.0);
        const double ohms = std::max (resistance, 10.0);
        this->setResistance (ohms);
        this->setCapacitance (std::max (1.0 / (2.0 * std::numbers::pi * fc * ohms), 1.0e-12));
    }
};

using WdfLowPass = BasicWdfLowPass<double>;

} // namespace amp_dsp::wdf
