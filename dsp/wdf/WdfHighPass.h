#pragma once

#include "WdfRcSection.h"

#include <algorithm>
#include <numbers>

namespace amp_dsp::wdf
{

// First-order RC high-pass: an ideal source drives a series capacitor and the resistor the
// output is read across. The series loop makes it inverting: 0 at DC, -1 in the pass band.
template <typename Sample>
class BasicWdfHighPass final : public WdfRcSection<true, Sample>
{
public:
    BasicWdfHighPass (double capacitance, double resistance)
        : WdfRcSection<true, Sample> (capacitance, resistance)
    {
    }

    // Corner bounded to 1 Hz ... 0.45 x rate; the capacitance follows from the resistance as
    // given, and the resistor keeps at least 10 ohms so the loop never degenerates.
    void setCutoff (double hz, double resistance)
    {
        const double maximum = 0.45 * this->sampleRate;
        const double fc = hz > maximum ? maximum : (hz >= 1.0 ? hz : 1.0);
        this->setCapacitance (std::max (1.0 / (2.0 * std::numbers::pi * fc * resistance), 1.0e-12));
        this->setResistance (std::max (resistance, 10.0));
    }
};

using WdfHighPass = BasicWdfHighPass<double>;

} // namespace amp_dsp::wdf
