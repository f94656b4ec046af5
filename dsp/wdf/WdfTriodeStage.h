#pragma once

#include "WdfHighPass.h"
#include "dsp/common/AudioDefaults.h"
#include "elements/Capacitor.h"
#include "elements/CurveTable.h"
#include "elements/Diode.h"
#include "elements/Lanes.h"
#include "elements/MathPolicy.h"
#include "elements/Parallel.h"
#include "elements/ResistiveVoltageSource.h"
#include "elements/Resistor.h"
#include "elements/Series.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace amp_dsp::wdf
{

// The component values and voicing of a triode stage.
struct WdfTriodeStageParams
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

// One preamp gain stage: the grid network (source resistance, coupling capacitor, grid leak,
// grid capacitance and a grid-current diode, solved as a wave digital filter), a static,
// asymmetric and inverting valve curve with a low shelf, and an output coupling high-pass.
// In the pass band the grid voltage is the negated input, so the diode, conducting for a
// positive grid, limits the negative input half-waves. Overall the stage inverts.
// Sample is double, or Lanes for two stages with the same parameters side by side (the fast
// direct form only).
template <typename Sample = double>
class BasicWdfTriodeStage
{
public:
    using Params = WdfTriodeStageParams;

    BasicWdfTriodeStage() { setParams (params); }

    // Takes effect without clearing any state.
    void setParams (const Params& p)
    {
        params = p;
        applyComponents();
        nominalOperatingPoint = operatingPointValue (p.saturationLevel);
        nominalCurve.build (
            [this] (double v)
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
        lastGridVoltage = Sample {};
    }

    // Takes over the states of a stage with the same parameters and rate; with lanes, lane
    // toLane takes lane fromLane's.
    template <typename OtherSample>
    void copyStateFrom (const BasicWdfTriodeStage<OtherSample>& other, std::size_t fromLane = 0, std::size_t toLane = 0) noexcept
    {
        couplingCapacitor.copyStateFrom (other.couplingCapacitor, fromLane, toLane);
        gridCapacitor.copyStateFrom (other.gridCapacitor, fromLane, toLane);
        couplingHighPass.copyStateFrom (other.couplingHighPass, fromLane, toLane);
        shelfHighPass.copyStateFrom (other.shelfHighPass, fromLane, toLane);
    }

    // One sample; supply scales the two curve levels (1 = nominal). Math selects the
    // transcendental functions (MathPolicy.h). Always inlined, so that it is compiled for the
    // instruction set of the engine's loop it runs in.
    template <typename Math = ExactMath>
    [[gnu::always_inline]] Sample process (Sample x, double supply) noexcept
    {
        return outputForGridVoltage<Math> (gridVoltageFor<Math> (finiteOrZero (x)), supply);
    }

    // process in its two halves, for a caller that runs them as separate steps: the grid
    // network's voltage for an input, and the stage's output (low shelf, valve curve, output
    // coupling) for a grid voltage. Neither guards its input: the stage's own states and curve
    // keep a finite input finite, so a chain of stages needs the guard only at its start.
    template <typename Math = ExactMath>
    [[gnu::always_inline]] Sample gridVoltageFor (Sample input) noexcept
    {
        const Sample vg = solveGridNetwork<Math> (clampTo (input * params.preGain, -maxDrive, maxDrive));
        lastGridVoltage = vg;
        return vg;
    }

    template <typename Math = ExactMath>
    [[gnu::always_inline]] Sample outputForGridVoltage (Sample vg, double supply) noexcept
    {
        const Sample v = (params.bias + vg) + params.shelfAmount * shelfHighPass.template process<Math> (vg);
        const double s = std::clamp (supply, minSupply, maxSupply);
        const double levelA = s * params.saturationLevel;
        const double levelB = s * params.cutoffLevel;

        // The curve's value at the operating point is removed, so v = bias gives 0. At the
        // nominal supply the whole curve is fixed, and the fast math reads it from its table.
        Sample y;
        if (Math::tabulatedCurves && s == 1.0)
            y = nominalCurve (v);
        else
        {
            const double operatingPoint = s == 1.0 ? nominalOperatingPoint : operatingPointValue<Math> (levelA);
            y = perLane<Sample> (v, [&] (double vLane)
                                 { return valveCurve<Math> (vLane, levelA, levelB, params.shaperSlope) + operatingPoint; });
        }

        return couplingHighPass.template process<Math> (y);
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
    Sample gridVoltage() const noexcept { return lastGridVoltage; }

    static constexpr double maxDrive = 24.0;

private:
    template <typename>
    friend class BasicWdfTriodeStage;

    static constexpr double highPassResistance = 100000.0;
    static constexpr double kneeExponent = 2.2;
    static constexpr double minSupply = 0.55;
    static constexpr double maxSupply = 1.15;
    static constexpr double curveTableWidth = 0.5;

    // One evaluation of the grid network from its root, the diode, for the source voltage vs;
    // returns the grid voltage.
    template <typename Math>
    [[gnu::always_inline]] Sample solveGridNetwork (Sample vs) noexcept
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
            // the loop from the states through the diode back to the states stays short. The
            // incident wave, the diode's argument and the grid voltage (t + W) / 2 = a + R Is -
            // Vt w are each a part from the states plus one weight on vs or on w, so the way from
            // the input through the diode to the grid is a fused step at each end.
            const Sample z1 = couplingCapacitor.state();
            const Sample z2 = gridCapacitor.state();
            const Sample loadWave = loadReflection * z2;
            const Sample incidentFromStates = loadWave - nodeBranchShare * (loadWave + z1);
            const Sample argumentFromStates =
                gridDiode.singleDiodeArgumentOffset() + incidentFromStates * gridDiode.reciprocalThermalVoltage();

            const Sample w = omega4<Math> (argumentFromStates - argumentPerInputVolt * vs);

            const Sample incident = incidentFromStates - nodeBranchShare * vs;
            const Sample difference = loadWave + vs + z1;
            const Sample towardDiode = nodeBranchShare * difference;
            const Sample towardLoadBeforeDiode = (incident + gridDiode.twiceResistanceTimesCurrent()) - towardDiode;
            const Sample diodeTerm = gridDiode.twiceThermalVoltage() * w;
            gridCapacitor.setState ((towardLoadBeforeDiode - leakShare * z2) - diodeTerm);
            couplingCapacitor.setState ((sourceShare * z1 - capacitorShare * (vs + towardLoadBeforeDiode + difference))
                                        + capacitorShare * diodeTerm);
            return (incident + gridDiode.resistanceTimesCurrent()) - gridDiode.thermalVoltage() * w;
        }
        else
        {
            static_assert (! isLanes<Sample>, "the exact form runs one stage at a time");
            inputSource.setVoltage (vs);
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
        capacitorShare = 1.0 - sourceShare;
        leakShare = gridLeakResistor.portConductance() / gridLoad.portConductance();
        loadReflection = 1.0 - leakShare;
        nodeBranchShare = inputBranch.portConductance() / gridNode.portConductance();
        argumentPerInputVolt = nodeBranchShare * gridDiode.reciprocalThermalVoltage();
    }

    // The negated curve at v = bias, for the saturation level levelA.
    template <typename Math = ExactMath>
    double operatingPointValue (double levelA) const noexcept
    {
        return levelA * Math::tanh (params.shaperSlope * params.bias / levelA);
    }

    Params params;
    double sampleRate = fallbackSampleRate;

    ResistiveVoltageSource<double> inputSource { params.sourceResistance };
    Capacitor<double, Sample> couplingCapacitor { params.couplingCap, sampleRate };
    Series<double, decltype (inputSource), decltype (couplingCapacitor)> inputBranch { inputSource, couplingCapacitor };

    Resistor<double> gridLeakResistor { params.gridLeak };
    Capacitor<double, Sample> gridCapacitor { params.gridCap, sampleRate };
    Parallel<double, decltype (gridLeakResistor), decltype (gridCapacitor)> gridLoad { gridLeakResistor, gridCapacitor };

    Parallel<double, decltype (inputBranch), decltype (gridLoad)> gridNode { inputBranch, gridLoad };
    Diode<double, decltype (gridNode)> gridDiode { gridNode, 1.0e-9, 0.11 };

    BasicWdfHighPass<Sample> shelfHighPass { 22.0e-9, 1.0e6 };
    BasicWdfHighPass<Sample> couplingHighPass { 22.0e-9, 1.0e6 };

    double nominalOperatingPoint = 0.0;
    CurveTable<16, 9> nominalCurve; // the curve at the nominal supply, operating point removed
    Sample lastGridVoltage {};
    double sourceShare = 0.0;
    double capacitorShare = 0.0; // the coupling capacitor's share of the branch, 1 - sourceShare
    double leakShare = 0.0;
    double loadReflection = 0.0;
    double nodeBranchShare = 0.0;
    double argumentPerInputVolt = 0.0; // the diode argument's fall per volt of source voltage
};

using WdfTriodeStage = BasicWdfTriodeStage<double>;

} // namespace amp_dsp::wdf
