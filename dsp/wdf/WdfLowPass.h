#pragma once

#include "elements/Capacitor.h"
#include "elements/MathPolicy.h"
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
    WdfLowPass() { updateShares(); }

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
        updateShares();
    }

    // Keeps the capacitance: the owner sets the corner again for the new rate.
    void prepare (double fs)
    {
        sampleRate = usableSampleRate (fs);
        capacitor.prepare (sampleRate);
        updateShares();
    }

    void reset() noexcept { capacitor.reset(); }

    // Takes over the state of a filter with the same values.
    void copyStateFrom (const WdfLowPass& other) noexcept { capacitor.setState (other.capacitor.state()); }

    template <typename Math = ExactMath>
    double process (double v) noexcept
    {
        if constexpr (Math::directForm)
        {
            // The loop collapsed: s = v + z, new state (2 g - 1) s - v with g the resistor's
            // share of the loop resistance, output the mean of the old and new state.
            const double z = capacitor.state();
            const double next = (twiceResistorShare - 1.0) * (v + z) - v;
            capacitor.setState (next);
            return 0.5 * (z + next);
        }
        else
        {
            source.setVoltage (v);
            source.incident (series.reflected());
            series.incident (source.reflected());
            return voltage (capacitor);
        }
    }

    double capacitance() const noexcept { return capacitor.capacitanceValue(); }
    double resistance() const noexcept { return resistor.resistanceValue(); }

private:
    double sampleRate = 48000.0;
    Resistor<double> resistor { 100.0e3 };
    Capacitor<double> capacitor { 4.7e-9, sampleRate };
    Series<double, decltype (resistor), decltype (capacitor)> series { resistor, capacitor };
    IdealVoltageSource<double, decltype (series)> source { series };

    void updateShares() noexcept { twiceResistorShare = 2.0 * resistor.portResistance() / series.portResistance(); }

    double twiceResistorShare = 0.0;
};

} // namespace amp_dsp::wdf
