#pragma once

#include "WdfHighPass.h"
#include "elements/Capacitor.h"
#include "elements/Diode.h"
#include "elements/Parallel.h"
#include "elements/ResistiveVoltageSource.h"
#include "elements/Resistor.h"
#include "elements/Series.h"
#include "SampleRate.h"

#include <algorithm>
#include <cmath>

namespace amp_dsp::wdf
{

// One preamp gain stage: the grid network (source resistance, coupling capacitor, grid leak,
// grid capacitance and a grid-current diode, solved as a wave digital filter), a static,
// asymmetric and inverting valve curve with a low shelf, and an output coupling high-pass.
// In the pass band the grid voltage is the negated input, so the diode, conducting for a
// positive grid, limits the negative input half-waves. Overall the stage inverts.
class WdfTriodeStage
{
public:
    struct Params
    {
        double sourceResistance = 68000.0;
        double couplingCap = 22.0e-9;
        double gridLeak = 1.0e6;
        double gridCap = 150.0e-12;
        double couplingHighPassHz = 18.0;
        double preGain = 4.5;
        double saturationLevel = 1.15;
        double cutoffLevel = 1.45;
        double bias = 0.14;
        double shaperSlope = 1.0;
        double shelfHz = 140.0;
        double shelfAmount = 0.25;
    };

    WdfTriodeStage() { setParams (params); }

    // Takes effect without clearing any state.
    void setParams (const Params& p)
    {
        params = p;
        inputSource.setResistance (std::max (p.sourceResistance, 1000.0));
        couplingCapacitor.setCapacitance (std::max (p.couplingCap, 1.0e-10));
        gridLeakResistor.setResistance (std::max (p.gridLeak, 47000.0));
        gridCapacitor.setCapacitance (std::max (p.gridCap, 1.0e-11));
        couplingHighPass.setCutoff (p.couplingHighPassHz, highPassResistance);
        shelfHighPass.setCutoff (p.shelfHz, highPassResistance);
    }

    const Params& getParams() const noexcept { return params; }

    void prepare (double fs)
    {
        sampleRate = usableSampleRate (fs);
        couplingCapacitor.prepare (sampleRate);
        gridCapacitor.prepare (sampleRate);
        couplingHighPass.prepare (sampleRate);
        shelfHighPass.prepare (sampleRate);
        setParams (params);
        reset();
    }

    void reset() noexcept
    {
        couplingCapacitor.reset();
        gridCapacitor.reset();
        couplingHighPass.reset();
        shelfHighPass.reset();
    }

    // One sample; supply scales the two curve levels (1 = nominal).
    double process (double x, double supply) noexcept
    {
        const double input = std::isfinite (x) ? x : 0.0;
        inputSource.setVoltage (std::clamp (input * params.preGain, -maxDrive, maxDrive));

        gridDiode.incident (gridNode.reflected());
        gridNode.incident (gridDiode.reflected());
        const double vg = voltage (gridLoad);

        const double v = params.bias + (params.shelfAmount * shelfHighPass.process (vg) + vg);

        const double s = std::clamp (supply, 0.55, 1.15);
        const double levelA = s * params.saturationLevel;
        const double levelB = s * params.cutoffLevel;

        double y = valveCurve (v, levelA, levelB, params.shaperSlope);

        // The curve's value at the operating point is removed, so v = bias gives 0.
        y += levelA * std::tanh (params.shaperSlope * params.bias / levelA);

        const double r = couplingHighPass.process (y);
        return std::isfinite (r) ? r : 0.0;
    }

    // The static valve curve: inverting, tending to -levelA for large positive v and to +levelB,
    // with the harder knee of a 2.2 power law, for large negative v. v = 0 takes the tanh side.
    static double valveCurve (double v, double levelA, double levelB, double slope) noexcept
    {
        if (v >= 0.0)
            return -levelA * std::tanh (slope * v / levelA);

        const double u = 0.85 * slope * (-v) / levelB;
        return levelB * u / std::pow (1.0 + std::pow (u, kneeExponent), 1.0 / kneeExponent);
    }

    // Grid voltage of the last sample.
    double gridVoltage() const noexcept { return voltage (gridLoad); }

    static constexpr double maxDrive = 24.0;

private:
    static constexpr double highPassResistance = 100000.0;
    static constexpr double kneeExponent = 2.2;

    Params params;
    double sampleRate = 48000.0;

    ResistiveVoltageSource<double> inputSource { params.sourceResistance };
    Capacitor<double> couplingCapacitor { params.couplingCap, sampleRate };
    Series<double, decltype (inputSource), decltype (couplingCapacitor)> inputBranch { inputSource, couplingCapacitor };

    Resistor<double> gridLeakResistor { params.gridLeak };
    Capacitor<double> gridCapacitor { params.gridCap, sampleRate };
    Parallel<double, decltype (gridLeakResistor), decltype (gridCapacitor)> gridLoad { gridLeakResistor, gridCapacitor };

    Parallel<double, decltype (inputBranch), decltype (gridLoad)> gridNode { inputBranch, gridLoad };
    Diode<double, decltype (gridNode)> gridDiode { gridNode, 1.0e-9, 0.11 };

    WdfHighPass shelfHighPass { 22.0e-9, 1.0e6 };
    WdfHighPass couplingHighPass { 22.0e-9, 1.0e6 };
};

} // namespace amp_dsp::wdf
