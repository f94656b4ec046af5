#pragma once

#include "elements/Capacitor.h"
#include "elements/IdealVoltageSource.h"
#include "elements/Resistor.h"
#include "elements/Series.h"
#include "SampleRate.h"

#include <algorithm>
#include <numbers>

namespace amp_dsp::wdf
{

// First-order RC high-pass: an ideal source drives a series capacitor and the resistor the
// output is read across. The series loop makes it inverting: 0 at DC, -1 in the pass band.
class WdfHighPass
{
public:
    WdfHighPass (double capacitance, double resistance) : capacitor (capacitance, sampleRate), resistor (resistance) {}

    // Corner bounded to 1 Hz ... 0.45 x rate; the capacitance follows from the resistance as
    // given, and the resistor keeps at least 10 ohms so the loop never degenerates.
    void setCutoff (double hz, double resistance)
    {
        const double maximum = 0.45 * sampleRate;
        const double fc = hz > maximum ? maximum : (hz >= 1.0 ? hz : 1.0);
        const double cap = std::max (1.0 / (2.0 * std::numbers::pi * fc * resistance), 1.0e-12);
        capacitor.setCapacitance (cap);
        resistor.setResistance (std::max (resistance, 10.0));
    }

    // Keeps the capacitance: the owner sets the corner again for the new rate.
    void prepare (double fs)
    {
        sampleRate = usableSampleRate (fs);
        capacitor.prepare (sampleRate);
    }

    void reset() noexcept { capacitor.reset(); }

    double process (double v) noexcept
    {
        source.setVoltage (v);
        source.incident (series.reflected());
        series.incident (source.reflected());
        return voltage (resistor);
    }

    double capacitance() const noexcept { return capacitor.capacitanceValue(); }
    double resistance() const noexcept { return resistor.resistanceValue(); }

private:
    double sampleRate = 48000.0;
    Capacitor<double> capacitor;
    Resistor<double> resistor;
    Series<double, decltype (capacitor), decltype (resistor)> series { capacitor, resistor };
    IdealVoltageSource<double, decltype (series)> source { series };
};

} // namespace amp_dsp::wdf
