#pragma once

#include "WdfHighPass.h"
#include "elements/Capacitor.h"
#include "elements/CurveTable.h"
#include "elements/Diode.h"
#include "elements/MathPolicy.h"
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
        applyComponents();
        nominalOperatingPoint = operatingPointValue (p.saturationLevel);
        nominalCurve.build ([this] (double v)
                            { return valveCurve (v, params.saturationLevel, params.cutoffLevel, params.shaperSlope) + nominalOperatingPoint; },
                            curveTableWidth);
    }

    const Params& getParams() const noexcept { return params; }

    // Only the components depend on the rate; the curve and its table stay as they are, so a
    // change of oversampling on the audio thread does not sample the curve again.
    void prepare (double fs)
    {
        sampleRate = usableSampleRate (fs);
        couplingCapacitor.prepare (sampleRate);
        gridCapacitor.prepare (sampleRate);
        couplingHighPass.prepare (sampleRate);
        shelfHighPass.prepare (sampleRate);
        applyComponents();
        reset();
    }

    void reset() noexcept
    {
        couplingCapacitor.reset();
        gridCapacitor.reset();
        couplingHighPass.reset();
        shelfHighPass.reset();
        lastGridVoltage = 0.0;
    }

    // Takes over the states of a stage with the same parameters and rate.
    void copyStateFrom (const WdfTriodeStage& other) noexcept
    {
        couplingCapacitor.setState (other.couplingCapacitor.state());
        gridCapacitor.setState (other.gridCapacitor.state());
        couplingHighPass.copyStateFrom (other.couplingHighPass);
        shelfHighPass.copyStateFrom (other.shelfHighPass);
    }

    // One sample; supply scales the two curve levels (1 = nominal). Math selects the
    // transcendental functions (MathPolicy.h). Always inlined, so that it is compiled for the
    // instruction set of the engine's loop it runs in.
    template <typename Math = ExactMath>
    [[gnu::always_inline]] double process (double x, double supply) noexcept
    {
        const double input = std::isfinite (x) ? x : 0.0;
        inputSource.setVoltage (std::clamp (input * params.preGain, -maxDrive, maxDrive));

        const double vg = solveGridNetwork<Math>();
        lastGridVoltage = vg;

        const double v = params.bias + (params.shelfAmount * shelfHighPass.process<Math> (vg) + vg);

        const double s = std::clamp (supply, minSupply, maxSupply);
        const double levelA = s * params.saturationLevel;
        const double levelB = s * params.cutoffLevel;

        // The curve's value at the operating point is removed, so v = bias gives 0. At the
        // nominal supply the whole curve is fixed, and the fast math reads it from its table.
        double y;
        if (Math::tabulatedCurves && s == 1.0)
            y = nominalCurve (v);
        else
        {
            const double operatingPoint = s == 1.0 ? nominalOperatingPoint : operatingPointValue<Math> (levelA);
            y = valveCurve<Math> (v, levelA, levelB, params.shaperSlope) + operatingPoint;
        }

        const double r = couplingHighPass.process<Math> (y);
        return std::isfinite (r) ? r : 0.0;
    }

    // The static valve curve: inverting, tending to -levelA for large positive v and to +levelB,
    // with the harder knee of a 2.2 power law, for large negative v. v = 0 takes the tanh side.
    template <typename Math = ExactMath>
    static double valveCurve (double v, double levelA, double levelB, double slope) noexcept
    {
        if (v >= 0.0)
            return -levelA * Math::tanh (slope * v / levelA);

        // B u / (1 + u^2.2)^(1/2.2) in logarithms, which leaves no division on the way.
        const double logU = Math::log (0.85 * slope * (-v) / levelB);
        return levelB * Math::exp (logU - Math::log (1.0 + Math::exp (kneeExponent * logU)) * (1.0 / kneeExponent));
    }

    // Grid voltage of the last sample.
    double gridVoltage() const noexcept { return lastGridVoltage; }

    static constexpr double maxDrive = 24.0;

private:
    static constexpr double highPassResistance = 100000.0;
    static constexpr double kneeExponent = 2.2;
    static constexpr double minSupply = 0.55;
    static constexpr double maxSupply = 1.15;
    static constexpr double curveTableWidth = 1.0;

    // One evaluation of the grid network from its root, the diode; returns the grid voltage.
    template <typename Math>
    double solveGridNetwork() noexcept
    {
        if constexpr (Math::directForm)
        {
            // The adaptors' scattering written out, with the source voltage vs and the two
            // capacitor states z1 (coupling) and z2 (grid), p the leak's share of the load, q the
            // branch's share of the node and g the source's share of the branch:
            //   load wave W = (1 - p) z2, node difference D = W + vs + z1,
            //   diode incident a = W - q D, diode b = a + 2 R Is - 2 Vt w, w = omega4 (x),
            //   x = ln (R Is / Vt) + R Is / Vt + a / Vt,
            //   toward the load t = b - q D, new z2 = t - p z2,
            //   toward the branch t + D, new z1 = g z1 - (1 - g) (vs + t + D), grid (t + W) / 2.
            // Everything but w is linear, so it is formed while omega4 runs and w enters last:
            // the loop from the states through the diode back to the states stays short.
            const double vs = inputSource.sourceVoltage();
            const double z1 = couplingCapacitor.state();
            const double z2 = gridCapacitor.state();
            const double loadWave = loadReflection * z2;
            const double difference = loadWave + vs + z1;
            const double towardDiode = nodeBranchShare * difference;
            const double incident = loadWave - towardDiode;

            const double w = omega4<Math> (gridDiode.singleDiodeArgumentOffset() + incident * gridDiode.reciprocalThermalVoltage());

            const double towardLoadBeforeDiode = (incident + gridDiode.twiceResistanceTimesCurrent()) - towardDiode;
            const double diodeTerm = gridDiode.twiceThermalVoltage() * w;
            gridCapacitor.setState ((towardLoadBeforeDiode - leakShare * z2) - diodeTerm);
            couplingCapacitor.setState ((sourceShare * z1 - (1.0 - sourceShare) * (vs + towardLoadBeforeDiode + difference))
                                        + (1.0 - sourceShare) * diodeTerm);
            return 0.5 * (towardLoadBeforeDiode + loadWave) - 0.5 * diodeTerm;
        }
        else
        {
            gridDiode.incident (gridNode.reflected());
            gridNode.incident (gridDiode.template reflected<Math>());
            return voltage (gridLoad);
        }
    }

    // The parameters' component values, bounded, at the current rate.
    void applyComponents()
    {
        inputSource.setResistance (std::max (params.sourceResistance, 1000.0));
        couplingCapacitor.setCapacitance (std::max (params.couplingCap, 1.0e-10));
        gridLeakResistor.setResistance (std::max (params.gridLeak, 47000.0));
        gridCapacitor.setCapacitance (std::max (params.gridCap, 1.0e-11));
        couplingHighPass.setCutoff (params.couplingHighPassHz, highPassResistance);
        shelfHighPass.setCutoff (params.shelfHz, highPassResistance);
        updateShares();
    }

    void updateShares() noexcept
    {
        sourceShare = inputSource.portResistance() / inputBranch.portResistance();
        leakShare = gridLeakResistor.portConductance() / gridLoad.portConductance();
        loadReflection = 1.0 - leakShare;
        nodeBranchShare = inputBranch.portConductance() / gridNode.portConductance();
    }

    // The negated curve at v = bias, for the saturation level levelA.
    template <typename Math = ExactMath>
    double operatingPointValue (double levelA) const noexcept
    {
        return levelA * Math::tanh (params.shaperSlope * params.bias / levelA);
    }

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

    double nominalOperatingPoint = 0.0;
    CurveTable<128> nominalCurve; // the curve at the nominal supply, operating point removed
    double lastGridVoltage = 0.0;
    double sourceShare = 0.0;
    double leakShare = 0.0;
    double loadReflection = 0.0;
    double nodeBranchShare = 0.0;
};

} // namespace amp_dsp::wdf
