#pragma once

#include "WdfHighPass.h"
#include "WdfLowPass.h"
#include "elements/Capacitor.h"
#include "elements/DiodePair.h"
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

    WdfPowerStage() { updateCoefficients(); }

    void setParams (const Params& p)
    {
        params = p;
        updateCoefficients();
    }

    const Params& getParams() const noexcept { return params; }

    void updateCoefficients()
    {
        lowPass.setCutoff (params.lowPassHz, 10000.0);
        bandHighPass.setCutoff (params.highPassHz, highPassResistance);
        feedbackHighPass.setCutoff (params.hfDriveHz, highPassResistance);
        dcHighPass.setCutoff (12.0, highPassResistance);
        attackCoeff = std::exp (-1.0 / std::max (params.sagAttackMs * 0.001 * sampleRate, 1.0));
        releaseCoeff = std::exp (-1.0 / std::max (params.sagReleaseMs * 0.001 * sampleRate, 1.0));
    }

    void prepare (double fs)
    {
        sampleRate = usableSampleRate (fs);
        couplingCapacitor.prepare (sampleRate);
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
        sagReadingDb = 0.0f;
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

    double process (double v) noexcept
    {
        const auto [hf, q, fb, boost] = driveLaw (hfDrive, hfDriveInteractive, params.feedback);

        const double u = std::clamp (1.0 - sagEnvelope * params.sagDepth, minSupply, 1.0);
        sagReadingDb = static_cast<float> (20.0 * std::log10 (u));

        const double f = feedbackHighPass.process (feedbackState);

        double w = ((1.0 + 0.65 * params.feedback) * (v * params.driveGain * q)
                    - (feedbackState - 0.55 * hf * f) * 0.55 * fb)
                   / u;
        w = std::clamp (w, -16.0, 16.0);
        const double d = w + 0.15 * params.expansion * w * std::abs (w) / (std::abs (w) + 1.0);

        driveSource.setVoltage (d);
        clipDiodes.incident (gridNode.reflected());
        gridNode.incident (clipDiodes.reflected());
        const double g = voltage (gridResistor);

        const double c = u * params.headroom;
        const double y = std::tanh (2.2 * g / std::max (c, 0.2)) * c * boost;

        const double ya = bandHighPass.process (y);
        const double e = std::min (std::abs (y) * 1.15, 1.5);
        const double l = lowPass.process (ya);

        const double k = e > sagEnvelope ? attackCoeff : releaseCoeff;
        sagEnvelope = (1.0 - k) * e + k * sagEnvelope;

        feedbackState = std::clamp (l, -3.0, 3.0);

        const double o = dcHighPass.process (l) * params.outputScale;
        return std::isfinite (o) ? o : 0.0;
    }

    // Grid voltage of the last sample (the negated drive in the pass band, clipped by the diodes).
    double gridVoltage() const noexcept { return voltage (gridResistor); }
    double envelope() const noexcept { return sagEnvelope; }
    double feedbackMemory() const noexcept { return feedbackState; }

    // HF drive amount 0...1 and the law it follows; the engine writes both before every sample.
    double hfDrive = 0.0;
    bool hfDriveInteractive = false;

    // 20 log10 of the supply factor of the last sample; never below 20 log10 (0.55).
    float sagReadingDb = 0.0f;

private:
    static constexpr double highPassResistance = 100000.0;
    static constexpr double hfKnee = 0.75;
    static constexpr double minSupply = 0.55;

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
};

} // namespace amp_dsp::wdf
