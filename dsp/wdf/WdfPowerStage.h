#pragma once

#include "WdfHighPass.h"
#include "WdfLowPass.h"
#include "elements/Capacitor.h"
#include "elements/DiodePair.h"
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

// Output section: a drive with negative feedback from its own band-limited output, divided by a
// supply factor that an envelope of the output pulls down (sag); a coupling network into an
// anti-parallel diode pair (the power valves' grids); a tanh whose ceiling follows the supply;
// band limiting and DC removal. The grid voltage is the negated drive and three of the four
// first-order sections invert, so the stage keeps the polarity of its input, while the
// feedback memory is in antiphase with the drive and subtracting it raises the loop gain.
class WdfPowerStage
{
public:
    struct Params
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

    WdfPowerStage()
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

    void updateCoefficients()
    {
        lowPass.setCutoff (params.lowPassHz, lowPassResistance);
        bandHighPass.setCutoff (params.highPassHz, highPassResistance);
        feedbackHighPass.setCutoff (params.hfDriveHz, highPassResistance);
        dcHighPass.setCutoff (dcBlockHz, highPassResistance);
        attackCoeff = std::exp (-1.0 / std::max (params.sagAttackMs * 0.001 * sampleRate, 1.0));
        releaseCoeff = std::exp (-1.0 / std::max (params.sagReleaseMs * 0.001 * sampleRate, 1.0));
    }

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
        sagEnvelope = 0.0;
        feedbackState = 0.0;
        lastSupply = 1.0;
        lastGridVoltage = 0.0;
    }

    // Takes over the states (and the HF drive) of a stage with the same parameters and rate.
    void copyStateFrom (const WdfPowerStage& other) noexcept
    {
        couplingCapacitor.setState (other.couplingCapacitor.state());
        lowPass.copyStateFrom (other.lowPass);
        bandHighPass.copyStateFrom (other.bandHighPass);
        feedbackHighPass.copyStateFrom (other.feedbackHighPass);
        dcHighPass.copyStateFrom (other.dcHighPass);
        sagEnvelope = other.sagEnvelope;
        feedbackState = other.feedbackState;
        lastSupply = other.lastSupply;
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
    double process (double v) noexcept
    {
        // The supply factor comes from the envelope of the samples before this one.
        const double supply = std::clamp (1.0 - sagEnvelope * params.sagDepth, minSupply, 1.0);
        lastSupply = supply;

        // w = (compensated input - (memory - 0.55 hf f) 0.55 fb) / u, with every weight that
        // does not depend on this sample's signal formed first: they depend on the envelope and
        // the knobs only, so the loop from the feedback memory to the drive stays short.
        const double inverseSupply = 1.0 / supply;
        const double memoryWeight = memoryGain * inverseSupply;
        const double highPassWeight = highPassShare * memoryWeight;
        const double input = (v * inputGain) * inverseSupply;

        const double highPassedFeedback = feedbackHighPass.process<Math> (feedbackState);
        const double drive = std::clamp ((input - feedbackState * memoryWeight) + highPassedFeedback * highPassWeight,
                                         -maxDrive, maxDrive);
        const double magnitude = std::abs (drive);
        const double expanded = drive + 0.15 * params.expansion * drive * magnitude / (magnitude + 1.0);

        driveSource.setVoltage (expanded);
        const double grid = solveGridNetwork<Math>();
        lastGridVoltage = grid;

        const double ceiling = supply * params.headroom;
        const double tanhGain = tanhSlope / std::max (ceiling, minCeiling);
        const double saturated = Math::tanh (tanhGain * grid) * (ceiling * ceilingBoost);

        const double band = bandHighPass.process<Math> (saturated);
        const double envelopeInput = std::min (std::abs (saturated) * 1.15, maxEnvelopeInput);
        const double lowPassed = lowPass.process<Math> (band);

        const double k = envelopeInput > sagEnvelope ? attackCoeff : releaseCoeff;
        sagEnvelope = (1.0 - k) * envelopeInput + k * sagEnvelope;

        feedbackState = std::clamp (lowPassed, -maxFeedbackMemory, maxFeedbackMemory);

        const double out = dcHighPass.process<Math> (lowPassed) * params.outputScale;
        return std::isfinite (out) ? out : 0.0;
    }

    // 20 log10 of the supply factor of the last sample, 0 after reset; never below
    // 20 log10 (0.55). Computed when read: only the last sample of a block is ever shown.
    float sagReadingDb() const noexcept { return static_cast<float> (20.0 * std::log10 (lastSupply)); }

    // Grid voltage of the last sample (the negated drive in the pass band, clipped by the diodes).
    double gridVoltage() const noexcept { return lastGridVoltage; }
    double envelope() const noexcept { return sagEnvelope; }
    double feedbackMemory() const noexcept { return feedbackState; }

private:
    // One evaluation of the coupling network from its root, the diode pair; returns the grid
    // voltage.
    template <typename Math>
    double solveGridNetwork() noexcept
    {
        if constexpr (Math::directForm)
        {
            // The adaptors' scattering written out, with the drive d and the coupling state z:
            //   node difference s = d + z, diode incident -q s; the pair's answer b then gives
            //   toward the grid resistor t = b - q s (grid voltage t / 2),
            //   toward the drive branch t + s, new z = g z - (1 - g) (d + t + s)
            // with q the branch's share of the node and g the source's share of the branch.
            const double d = driveSource.sourceVoltage();
            const double z = couplingCapacitor.state();
            const double sum = d + z;
            const double towardDiodes = nodeBranchShare * sum;

            clipDiodes.incident (-towardDiodes);
            const double towardResistor = clipDiodes.template reflected<Math>() - towardDiodes;

            couplingCapacitor.setState (sourceShare * z - (1.0 - sourceShare) * (d + towardResistor + sum));
            return 0.5 * towardResistor;
        }
        else
        {
            clipDiodes.incident (gridNode.reflected());
            gridNode.incident (clipDiodes.template reflected<Math>());
            return voltage (gridResistor);
        }
    }

    // The HF drive law's weights, which change only with the knob and the parameters.
    void updateDriveWeights() noexcept
    {
        const auto law = driveLaw (hfDrive, hfDriveInteractive, params.feedback);
        inputGain = (1.0 + 0.65 * params.feedback) * params.driveGain * law.q;
        memoryGain = feedbackWeight * law.fb;
        highPassShare = hfFeedbackWeight * law.hf;
        ceilingBoost = law.boost;
    }

    // The adaptors' shares of the coupling network, which change only with the rate.
    void updateShares() noexcept
    {
        sourceShare = driveSource.portResistance() / driveBranch.portResistance();
        nodeBranchShare = driveBranch.portConductance() / gridNode.portConductance();
    }

    static constexpr double highPassResistance = 100000.0;
    static constexpr double lowPassResistance = 10000.0;
    static constexpr double dcBlockHz = 12.0;
    static constexpr double hfKnee = 0.75;
    static constexpr double minSupply = 0.55;
    static constexpr double hfFeedbackWeight = 0.55;  // share of the high-passed feedback per unit hf
    static constexpr double feedbackWeight = 0.55;    // feedback term per unit fb
    static constexpr double maxDrive = 16.0;
    static constexpr double tanhSlope = 2.2;
    static constexpr double minCeiling = 0.2;
    static constexpr double maxEnvelopeInput = 1.5;
    static constexpr double maxFeedbackMemory = 3.0;

    double hfDrive = 0.0;
    bool hfDriveInteractive = false;
    double inputGain = 0.0;      // drive per volt of input, the feedback's compensation included
    double memoryGain = 0.0;     // feedback memory's weight at full supply
    double highPassShare = 0.0;  // the high-passed feedback's share of the memory's weight
    double ceilingBoost = 1.0;

    Params params;
    double sampleRate = 48000.0;

    ResistiveVoltageSource<double> driveSource { 12.0e3 };
    Capacitor<double> couplingCapacitor { 47.0e-9, sampleRate };
    Series<double, decltype (driveSource), decltype (couplingCapacitor)> driveBranch { driveSource, couplingCapacitor };
    Resistor<double> gridResistor { 100.0e3 };
    Parallel<double, decltype (driveBranch), decltype (gridResistor)> gridNode { driveBranch, gridResistor };
    DiodePair<double, decltype (gridNode)> clipDiodes { gridNode, 2.5e-8, 0.27 };

    WdfLowPass lowPass;
    WdfHighPass bandHighPass { 22.0e-9, 1.0e6 };
    WdfHighPass feedbackHighPass { 22.0e-9, 1.0e6 };
    WdfHighPass dcHighPass { 22.0e-9, 1.0e6 };

    double attackCoeff = 0.0;
    double releaseCoeff = 0.0;
    double sagEnvelope = 0.0;
    double feedbackState = 0.0;
    double lastSupply = 1.0;
    double lastGridVoltage = 0.0;
    double sourceShare = 0.0;
    double nodeBranchShare = 0.0;
};

} // namespace amp_dsp::wdf
