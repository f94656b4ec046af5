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

// First-order RC high-pass: an ideal source drives a series capacitor and the resistor the
// output is read across. The series loop makes it inverting: 0 at DC, -1 in the pass band.
class WdfHighPass
{
public:
    WdfHighPass (double capacitance, double resistance) : capacitor (capacitance, sampleRate), resistor (resistance)
    {
        updateShares();
    }

    // Corner bounded to 1 Hz ... 0.45 x rate; the capacitance follows from the resistance as
    // given, and the resistor keeps at least 10 ohms so the loop never degenerates.
    void setCutoff (double hz, double resistance)
    {
        const double maximum = 0.45 * sampleRate;
        const double fc = hz > maximum ? maximum : (hz >= 1.0 ? hz : 1.0);
        const double cap = std::max (1.0 / (2.0 * std::numbers::pi * fc * resistance), 1.0e-12);
        capacitor.setCapacitance (cap);
        resistor.setResistance (std::max (resistance, 10.0));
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
    void copyStateFrom (const WdfHighPass& other) noexcept { capacitor.setState (other.capacitor.state()); }

    template <typename Math = ExactMath>
    double process (double v) noexcept
    {
        if constexpr (Math::directForm)
        {
            // The loop collapsed: s = v + z, output -(1 - g) s, new state z - 2 g s, with g the
            // capacitor's share of the loop resistance.
            const double z = capacitor.state();
            const double sum = v + z;
            capacitor.setState (z - twiceCapacitorShare * sum);
            return -resistorShare * sum;
        }
        else
        {
            source.setVoltage (v);
            source.incident (series.reflected());
            series.incident (source.reflected());
            return voltage (resistor);
        }
    }

    double capacitance() const noexcept { return capacitor.capacitanceValue(); }
    double resistance() const noexcept { return resistor.resistanceValue(); }

private:
    double sampleRate = 48000.0;
    Capacitor<double> capacitor;
    Resistor<double> resistor;
    Series<double, decltype (capacitor), decltype (resistor)> series { capacitor, resistor };
    IdealVoltageSource<double, decltype (series)> source { series };

    void updateShares() noexcept
    {
        const double share = capacitor.portResistance() / series.portResistance();
        twiceCapacitorShare = 2.0 * share;
        resistorShare = 1.0 - share;
    }

    double twiceCapacitorShare = 0.0;
    double resistorShare = 0.0;
};

} // namespace amp_dsp::wdf
