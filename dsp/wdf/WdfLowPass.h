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

// First-order RC low-pass: an ideal source drives a series resistor and the capacitor the output
// is read across. The series loop makes it inverting: -1 at DC.
class WdfLowPass
{
public:
    WdfLowPass() = default;

    // Corner bounded to 20 Hz ... 0.45 x rate. The resistor keeps at least 10 ohms (a zero or
    // negative resistance would leave the loop without a defined scattering), and the
    // capacitance is computed from the resistor's value.
    void setCutoff (double hz, double resistance)
    {
        const double maximum = 0.45 * sampleRate;
        const double fc = hz > maximum ? maximum : (hz >= 20.0 ? hz : 20.0);
        const double ohms = std::max (resistance, 10.0);
        resistor.setResistance (ohms);
        capacitor.setCapacitance (std::max (1.0 / (2.0 * std::numbers::pi * fc * ohms), 1.0e-12));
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
        return voltage (capacitor);
    }

    double capacitance() const noexcept { return capacitor.capacitanceValue(); }
    double resistance() const noexcept { return resistor.resistanceValue(); }

private:
    double sampleRate = 48000.0;
    Resistor<double> resistor { 100.0e3 };
    Capacitor<double> capacitor { 4.7e-9, sampleRate };
    Series<double, decltype (resistor), decltype (capacitor)> series { resistor, capacitor };
    IdealVoltageSource<double, decltype (series)> source { series };
};

} // namespace amp_dsp::wdf
