#pragma once

#include "WdfHighPass.h"
#include "WdfLowPass.h"
#include "dsp/common/AudioDefaults.h"
#include "elements/Capacitor.h"
#include "elements/CurveTable.h"
#include "elements/DiodePair.h"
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

// The component values and voicing of a power stage.
struct WdfPowerStageParams
{
    double driveGain = 1.2;
    double headroom = 1.1;
    double expansion = 0.04;
    double feedback = 0.45;
    double sagDepth = 0.3;
    double sagAttackMs = 10.0;
    double sagReleaseMs = 110.0;
    double lowPassHz = 9500.0;
    double highPassHz = 42.0;
    double hfDriveHz = 2400.0;
    double outputScale = 1.0;
};

// Output section: a drive with negative feedback from its own band-limited output, divided by a
// supply factor that an envelope of the output pulls down (sag); a coupling network into an
// anti-parallel diode pair (the power valves' grids); a tanh whose ceiling follows the supply;
// band limiting and DC removal. The grid voltage is the negated drive and three of the four
// first-order sections invert, so the stage keeps the polarity of its input, while the
// feedback memory is in antiphase with the drive and subtracting it raises the loop gain.
// Sample is double, or Lanes for two stages with the same parameters and HF drive side by side
// (the fast direct form only).
template <typename Sample = double>
class BasicWdfPowerStage
{
public:
    using Params = WdfPowerStageParams;

    BasicWdfPowerStage()
    {
        updateShares();
        updateCoefficients();
        updateDriveWeights();
    }

    void setParams (const Params& p)
    {
        params = p;
        updateCoefficients();
        updateDriveWeights();
    }

    const Params& getParams() const noexcept { return params; }

    void prepare (double fs)
    {
        sampleRate = usableSampleRate (fs);
        couplingCapacitor.prepare (sampleRate);
        updateShares();
        lowPass.prepare (sampleRate);
        bandHighPass.prepare (sampleRate);
        feedbackHighPass.prepare (sampleRate);
        dcHighPass.prepare (sampleRate);
        updateCoefficients();
        reset();
    }

    void reset() noexcept
    {
        couplingCapacitor.reset();
        lowPass.reset();
        bandHighPass.reset();
        feedbackHighPass.reset();
        dcHighPass.reset();
        sagEnvelope = Sample {};
        feedbackState = Sample {};
        lastSupply = broadcast<Sample> (1.0);
        pendingExpansionRatio = Sample {};
        previousExpansionRatio = Sample {};
        lastTwiceGridVoltage = Sample {};
    }

    // Takes over the states (and the HF drive) of a stage with the same parameters and rate;
    // with lanes, lane toLane takes lane fromLane's.
    template <typename OtherSample>
    void copyStateFrom (const BasicWdfPowerStage<OtherSample>& other, std::size_t fromLane = 0, std::size_t toLane = 0) noexcept
    {
        couplingCapacitor.copyStateFrom (other.couplingCapacitor, fromLane, toLane);
        lowPass.copyStateFrom (other.lowPass, fromLane, toLane);
        bandHighPass.copyStateFrom (other.bandHighPass, fromLane, toLane);
        feedbackHighPass.copyStateFrom (other.feedbackHighPass, fromLane, toLane);
        dcHighPass.copyStateFrom (other.dcHighPass, fromLane, toLane);
        setLane (sagEnvelope, toLane, lane (other.sagEnvelope, fromLane));
        setLane (feedbackState, toLane, lane (other.feedbackState, fromLane));
        setLane (lastSupply, toLane, lane (other.lastSupply, fromLane));
        setLane (pendingExpansionRatio, toLane, lane (other.pendingExpansionRatio, fromLane));
        setLane (previousExpansionRatio, toLane, lane (other.previousExpansionRatio, fromLane));
        setHfDrive (other.hfDrive, other.hfDriveInteractive);
    }

    // HF drive amount 0...1 and the law it follows (interactive: the engine's law).
    void setHfDrive (double amount, bool interactive) noexcept
    {
        if (amount == hfDrive && interactive == hfDriveInteractive)
            return;

        hfDrive = amount;
        hfDriveInteractive = interactive;
        updateDriveWeights();
    }

    // What the HF drive amount h does to the loop: the feedback high-pass weight hf, the drive
    // factor q, the feedback weight fb and the ceiling boost. The interactive law sweeps hf up to
    // 0.85 over the first three quarters; the last quarter trades feedback for drive and headroom.
    struct DriveLaw
    {
        double hf;
        double q;
        double fb;
        double boost;
    };

    static DriveLaw driveLaw (double h, bool interactive, double feedback) noexcept
    {
        if (! interactive)
            return { 0.65 * h, 1.0, feedback, 1.0 };
        if (h <= hfKnee)
            return { (h / hfKnee) * 0.85, 1.0, feedback, 1.0 };

        const double r = (h - hfKnee) * 4.0;
        return { 0.85 + 0.35 * r, 1.0 + 0.95 * r, feedback * (1.0 - 0.75 * r), 1.0 + 0.45 * r };
    }

    // One sample. Math selects the transcendental functions (MathPolicy.h).
    template <typename Math = ExactMath>
    [[gnu::always_inline]] Sample process (Sample v) noexcept
    {
        // The supply factor comes from the envelope of the samples before this one.
        const Sample supply = clampTo (1.0 - sagEnvelope * params.sagDepth, minSupply, 1.0);
        lastSupply = supply;

        // w = (compensated input - (memory - 0.55 hf f) 0.55 fb) / u, divided by the supply last:
        // the way from the envelope through the division and the way from the feedback memory
        // then meet only at the last multiplication, and the loop round each stays short.
        const Sample inverseSupply = 1.0 / supply;
        const Sample highPassedFeedback = feedbackHighPass.template process<Math> (feedbackState);
        const Sample driveTimesSupply = ((v * inputGain) - feedbackState * memoryGain) + highPassedFeedback * highPassGain;

        // Bounded before the division, as w u within -+16 u: the bound is formed while 1 / u is.
        const Sample driveBound = maxDrive * supply;
        const Sample drive = clampTo (driveTimesSupply, -driveBound, driveBound) * inverseSupply;

        // The expansion grows with m / (m + 1), m = min (|w| / u, 16), taken here as
        // min (|w u|, 16 u) / (min (|w u|, 16 u) + u): its division then runs beside 1 / u
        // instead of after it.
        // The direct form takes the previous sample's ratio, worked out while this sample runs: its
        // division then leaves the chain through the feedback, and the expansion it weighs is a
        // small part of the drive (0.15 times the expansion parameter at most).
        const Sample boundedMagnitude = atMost (magnitude (driveTimesSupply), driveBound);
        const Sample newExpansionRatio = boundedMagnitude / (boundedMagnitude + supply);
        const Sample expansionRatio = Math::directForm ? pendingExpansionRatio : newExpansionRatio;
        pendingExpansionRatio = newExpansionRatio + (newExpansionRatio - previousExpansionRatio);
        previousExpansionRatio = newExpansionRatio;

        // The network gives twice the grid voltage; the tanh takes it as it is.
        const Sample twiceGrid = solveGridNetwork<Math> (drive, expansionRatio);
        lastTwiceGridVoltage = twiceGrid;

        const Sample ceiling = supply * params.headroom;
        const Sample tanhGain = tanhSlope / atLeast (ceiling, minCeiling);
        const Sample saturationLevel = ceiling * ceilingBoost;
        const Sample saturated = Math::scaledTanhOfHalf (tanhGain * twiceGrid, saturationLevel);

        const Sample band = bandHighPass.template process<Math> (saturated);
        const Sample envelopeInput = atMost (magnitude (saturated) * 1.15, maxEnvelopeInput);
        const Sample lowPassed = lowPass.template process<Math> (band);

        // The envelope moves by k of the way from its input: written as input + k (envelope -
        // input), the choice of k runs beside the subtraction.
        const Sample k = ifLess (sagEnvelope, envelopeInput, broadcast<Sample> (attackCoeff), broadcast<Sample> (releaseCoeff));
        sagEnvelope = envelopeInput + k * (sagEnvelope - envelopeInput);

        feedbackState = clampTo (lowPassed, -maxFeedbackMemory, maxFeedbackMemory);

        return finiteOrZero (dcHighPass.template process<Math> (lowPassed) * params.outputScale);
    }

    // 20 log10 of the supply factor of the last sample, 0 after reset; never below
    // 20 log10 (0.55). Computed when read: only the last sample of a block is ever shown.
    float sagReadingDb() const noexcept { return static_cast<float> (20.0 * std::log10 (lane (lastSupply, 0))); }

    // Grid voltage of the last sample (the negated drive in the pass band, clipped by the diodes).
    Sample gridVoltage() const noexcept { return 0.5 * lastTwiceGridVoltage; }
    Sample envelope() const noexcept { return sagEnvelope; }
    Sample feedbackMemory() const noexcept { return feedbackState; }

private:
    template <typename>
    friend class BasicWdfPowerStage;

    // One evaluation of the coupling network from its root, the diode pair, for the drive
    // d = drive (1 + 0.15 expansion r), r the expansion ratio; returns twice the grid voltage
    // (the wave toward the grid resistor).
    template <typename Math>
    [[gnu::always_inline]] Sample solveGridNetwork (Sample drive, Sample expansionRatio) noexcept
    {
        if constexpr (Math::directForm)
        {
            // The adaptors' scattering written out, with the drive d and the coupling state z:
            //   node difference s = d + z, diode incident -q s; the pair's answer b then gives
            //   toward the grid resistor t = b - q s (grid voltage t / 2),
            //   toward the drive branch t + s, new z = g z - (1 - g) (d + t + s)
            // with q the branch's share of the node and g the source's share of the branch.
            // q s is formed as q drive + q z plus the expansion's part in one fused step.
            const Sample z = couplingCapacitor.state();
            const Sample branchDrive = nodeBranchShare * drive;
            const Sample towardDiodes = (drive * branchExpansionWeight) * expansionRatio + (branchDrive + nodeBranchShare * z);
            const Sample towardResistor = Math::tabulatedCurves
                                              ? gridCurve (-towardDiodes)
                                              : clipDiodes.template reflectionPlus<Math> (-towardDiodes, -towardDiodes);

            const Sample d = drive + (drive * expansionWeight) * expansionRatio;
            couplingCapacitor.setState (sourceShare * z - capacitorShare * (d + towardResistor + (d + z)));
            return towardResistor;
        }
        else
        {
            static_assert (! isLanes<Sample>, "the exact form runs one stage at a time");
            driveSource.setVoltage (drive + (drive * expansionWeight) * expansionRatio);
            clipDiodes.incident (gridNode.reflected());
            gridNode.incident (clipDiodes.template reflected<Math>());
            return 2.0 * voltage (gridResistor);
        }
    }

    // The HF drive law's weights, which change only with the knob and the parameters.
    void updateDriveWeights() noexcept
    {
        const auto law = driveLaw (hfDrive, hfDriveInteractive, params.feedback);
        inputGain = (1.0 + 0.65 * params.feedback) * params.driveGain * law.q;
        memoryGain = feedbackWeight * law.fb;
        highPassGain = hfFeedbackWeight * law.hf * memoryGain;
        ceilingBoost = law.boost;
    }

    // The adaptors' shares of the coupling network, which change only with the rate.
    void updateShares() noexcept
    {
        sourceShare = driveSource.portResistance() / driveBranch.portResistance();
        capacitorShare = 1.0 - sourceShare;
        nodeBranchShare = driveBranch.portConductance() / gridNode.portConductance();

        // The pair's answer plus its incident wave, a curve of that wave alone for a given rate.
        gridCurve.build ([this] (double a) { return clipDiodes.template reflectionPlus<ExactMath> (a, a); }, gridCurveWidth);
    }

    // What the parameters and the rate set, the shares included: the sections' corners, the
    // envelope's coefficients and the expansion's weights.
    void updateCoefficients()
    {
        lowPass.setCutoff (params.lowPassHz, lowPassResistance);
        bandHighPass.setCutoff (params.highPassHz, highPassResistance);
        feedbackHighPass.setCutoff (params.hfDriveHz, highPassResistance);
        dcHighPass.setCutoff (dcBlockHz, highPassResistance);
        attackCoeff = std::exp (-1.0 / std::max (params.sagAttackMs * 0.001 * sampleRate, 1.0));
        releaseCoeff = std::exp (-1.0 / std::max (params.sagReleaseMs * 0.001 * sampleRate, 1.0));
        expansionWeight = 0.15 * params.expansion;
        branchExpansionWeight = nodeBranchShare * expansionWeight;
    }

    static constexpr double highPassResistance = 100000.0;
    static constexpr double lowPassResistance = 10000.0;
    static constexpr double dcBlockHz = 12.0;
    static constexpr double hfKnee = 0.75;
    static constexpr double minSupply = 0.55;
    static constexpr double hfFeedbackWeight = 0.55; // share of the high-passed feedback per unit hf
    static constexpr double feedbackWeight = 0.55; // feedback term per unit fb
    static constexpr double maxDrive = 16.0;
    static constexpr double tanhSlope = 2.2;
    static constexpr double minCeiling = 0.2;
    static constexpr double maxEnvelopeInput = 1.5;
    static constexpr double maxFeedbackMemory = 3.0;
    static constexpr double gridCurveWidth = 0.25;

    double hfDrive = 0.0;
    bool hfDriveInteractive = false;
    double inputGain = 0.0; // drive per volt of input, the feedback's compensation included
    double memoryGain = 0.0; // feedback memory's weight at full supply
    double highPassGain = 0.0; // the high-passed feedback's weight at full supply
    double ceilingBoost = 1.0;
    double expansionWeight = 0.0; // the expansion's gain at its ratio's limit of 1

    Params params;
    double sampleRate = fallbackSampleRate;

    ResistiveVoltageSource<double> driveSource { 12.0e3 };
    Capacitor<double, Sample> couplingCapacitor { 47.0e-9, sampleRate };
    Series<double, decltype (driveSource), decltype (couplingCapacitor)> driveBranch { driveSource, couplingCapacitor };
    Resistor<double> gridResistor { 100.0e3 };
    Parallel<double, decltype (driveBranch), decltype (gridResistor)> gridNode { driveBranch, gridResistor };
    DiodePair<double, decltype (gridNode)> clipDiodes { gridNode, 2.5e-8, 0.27 };

    // The fast form reads the diode pair's answer from a table built from the exact pair at the
    // rate: its two omegas were the longest step of the loop through the feedback. The incident
    // wave stays far inside the table's 1024 V (the drive is bounded at 16 V).
    CurveTable<16, 12> gridCurve;

    BasicWdfLowPass<Sample> lowPass;
    BasicWdfHighPass<Sample> bandHighPass { 22.0e-9, 1.0e6 };
    BasicWdfHighPass<Sample> feedbackHighPass { 22.0e-9, 1.0e6 };
    BasicWdfHighPass<Sample> dcHighPass { 22.0e-9, 1.0e6 };

    double attackCoeff = 0.0;
    double releaseCoeff = 0.0;
    Sample sagEnvelope {};
    Sample feedbackState {};
    Sample lastSupply = broadcast<Sample> (1.0);
    Sample pendingExpansionRatio {}; // the direct form's ratio for the next sample
    Sample previousExpansionRatio {}; // this sample's ratio, from which the next one's is extrapolated
    Sample lastTwiceGridVoltage {}; // halved when read, not on every sample
    double sourceShare = 0.0;
    double capacitorShare = 0.0; // the coupling capacitor's share of the branch, 1 - sourceShare
    double nodeBranchShare = 0.0;
    double branchExpansionWeight = 0.0; // the expansion's weight in the diodes' incident wave
};

using WdfPowerStage = BasicWdfPowerStage<double>;

} // namespace amp_dsp::wdf
