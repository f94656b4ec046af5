#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "dsp/common/AudioDefaults.h"
#include "dsp/wdf/elements/Capacitor.h"
#include "dsp/wdf/elements/Lanes.h"
#include "dsp/wdf/elements/MathPolicy.h"
#include "dsp/wdf/elements/ResistiveVoltageSource.h"
#include "dsp/wdf/elements/RtypeRoot.h"

namespace amp_dsp::wdf
{

// The component values and voicing of a passive tone stack.
struct WdfPassiveToneStackParams
{
    double sourceResistance = 38000.0;
    double slopeResistance = 100.0e3;
    double treblePot = 250.0e3;
    double bassPot = 250.0e3;
    double middlePot = 6800.0;
    double loadResistance = 1.0e6;
    double trebleCap = 250.0e-12;
    double bassCap = 100.0e-9;
    double middleCap = 47.0e-9;
    bool middleFixed = true; // middle pot stays at its full value, the control does nothing
    bool bassAudioTaper = true;
    double makeupGain = 2.6;
};

// The passive bass/middle/treble network between the last triode stage and the master volume.
//
//   source ──┬── treble cap ── N1 ── treble pot (upper) ── N5 (wiper, output) ── load ── ground
//     (N0)   │                                             │
//            │                                   treble pot (lower)
//            │                                             │
//            └── slope R ── N2 ──── bass cap ──────────── N3
//                            │                             │
//                            │                         bass pot
//                            │                             │
//                            └───── middle cap ────────── N4 ── middle pot ── ground
//
// The source and the three capacitors are the ports of one R-type root; every resistor, the
// pots included, lives inside it. The root's scattering matrix comes from a nodal analysis of
// that network, redone whenever a control, a component or the sample rate changes, and the
// same solution gives the output voltage as a weighted sum of the port waves.
// Sample is double, or Lanes for two stacks with the same controls side by side (the fast direct
// form only).
template <typename Sample = double>
class BasicWdfPassiveToneStack
{
public:
    using Params = WdfPassiveToneStackParams;

    // The scattering matrix is computed by this class, never derived by the root.
    struct NoOpImpedanceCalc
    {
        template <typename RootType>
        static void calcImpedance (RootType&)
        {
        }
    };

    static constexpr std::size_t numPorts = 4;
    static constexpr std::size_t numNodes = 6;

    template <std::size_t rows, std::size_t columns>
    using Matrix = std::array<std::array<double, columns>, rows>;

    // Solves A·X = B for n unknowns and m right-hand sides by Gauss–Jordan elimination with
    // partial pivoting. A pivot too small to divide by skips its column instead.
    template <std::size_t n, std::size_t m>
    static Matrix<n, m> solveLinearSystem (const Matrix<n, n>& a, const Matrix<n, m>& rhs)
    {
        Matrix<n, n + m> aug {};
        for (std::size_t r = 0; r < n; ++r)
        {
            for (std::size_t c = 0; c < n; ++c)
                aug[r][c] = a[r][c];
            for (std::size_t j = 0; j < m; ++j)
                aug[r][n + j] = rhs[r][j];
        }

        for (std::size_t c = 0; c < n; ++c)
        {
            if (c + 1 < n)
            {
                std::size_t best = c;
                for (std::size_t r = c + 1; r < n; ++r)
                    if (std::abs (aug[r][c]) > std::abs (aug[best][c]))
                        best = r;
                if (best != c)
                    std::swap (aug[best], aug[c]);
            }

            const double pivot = aug[c][c];
            if (std::abs (pivot) < 1.0e-30)
                continue;

            for (auto& entry : aug[c])
                entry /= pivot;

            for (std::size_t r = 0; r < n; ++r)
            {
                const double factor = aug[r][c];
                if (r == c || factor == 0.0)
                    continue;
                for (std::size_t k = c; k < n + m; ++k)
                    aug[r][k] -= factor * aug[c][k];
            }
        }

        Matrix<n, m> x {};
        for (std::size_t r = 0; r < n; ++r)
            for (std::size_t j = 0; j < m; ++j)
                x[r][j] = aug[r][n + j];
        return x;
    }

    BasicWdfPassiveToneStack() = default;

    // Resistors are read from the record at the next updateMatrix; the elements take the
    // source resistance and the capacitances at once (each setter ignores an unchanged value).
    void setParams (const Params& p)
    {
        params = p;
        inputSource.setResistance (boundedSourceResistance (p));
        trebleCapacitor.setCapacitance (boundedCapacitance (p.trebleCap));
        bassCapacitor.setCapacitance (boundedCapacitance (p.bassCap));
        middleCapacitor.setCapacitance (boundedCapacitance (p.middleCap));
        matrixDirty = true;
    }

    // Called every sample by the engine; the threshold keeps the solve to samples where a
    // control really moved.
    void setControls (double newBass, double newMiddle, double newTreble) noexcept
    {
        constexpr double threshold = 1.0e-5;
        if (std::abs (newBass - bass) > threshold || std::abs (newMiddle - middle) > threshold
            || std::abs (newTreble - treble) > threshold)
        {
            bass = newBass;
            middle = newMiddle;
            treble = newTreble;
            matrixDirty = true;
        }
    }

    // True when a control, a component or the rate changed since the last solve; process()
    // solves again before its sample.
    bool isMatrixDirty() const noexcept { return matrixDirty; }

    // Nodal analysis of the network with every port replaced by its port conductance and
    // driven, one port at a time, by the Norton current of a unit incident wave. The node
    // voltages give the scattering matrix and the output taps in one solve.
    void updateMatrix() noexcept
    {
        matrixDirty = false;

        const std::array<double, numPorts> portResistances { inputSource.portResistance(), trebleCapacitor.portResistance(),
                                                             bassCapacitor.portResistance(), middleCapacitor.portResistance() };
        std::array<double, numPorts> g {};
        for (std::size_t k = 0; k < numPorts; ++k)
            g[k] = 1.0 / std::max (portResistances[k], 1.0e-9);

        const double gs = 1.0 / std::max (params.slopeResistance, 100.0);
        const double gtu = 1.0 / std::max ((1.0 - treble) * params.treblePot + 100.0, 100.0);
        const double gtl = 1.0 / std::max (treble * params.treblePot + 100.0, 100.0);
        const double gb = 1.0 / std::max (bassTaper (bass) * params.bassPot + 100.0, 100.0);
        const double gm =
            1.0 / (params.middleFixed ? std::max (params.middlePot, 100.0) : std::max (middle * params.middlePot + 100.0, 100.0));
        const double gl = 1.0 / std::max (params.loadResistance, 1000.0);

        const Matrix<numNodes, numNodes> nodal { {
            { g[0] + g[1] + gs, -g[1], -gs, 0.0, 0.0, 0.0 },
            { -g[1], g[1] + gtu, 0.0, 0.0, 0.0, -gtu },
            { -gs, 0.0, g[2] + g[3] + gs, -g[2], -g[3], 0.0 },
            { 0.0, 0.0, -g[2], g[2] + gb + gtl, -gb, -gtl },
            { 0.0, 0.0, -g[3], -gb, g[3] + gb + gm, 0.0 },
            { 0.0, -gtu, 0.0, -gtl, 0.0, gtu + gtl + gl },
        } };

        Matrix<numNodes, numPorts> excitation {};
        for (std::size_t k = 0; k < numPorts; ++k)
        {
            const auto [positive, negative] = portNodes[k];
            if (positive != ground)
                excitation[static_cast<std::size_t> (positive)][k] = g[k];
            if (negative != ground)
                excitation[static_cast<std::size_t> (negative)][k] = -g[k];
        }

        const auto nodeVoltages = solveLinearSystem<numNodes, numPorts> (nodal, excitation);
        const auto voltageAt = [&nodeVoltages] (int node, std::size_t j)
        { return node == ground ? 0.0 : nodeVoltages[static_cast<std::size_t> (node)][j]; };

        Matrix<numPorts, numPorts> scattering {};
        for (std::size_t k = 0; k < numPorts; ++k)
        {
            const auto [positive, negative] = portNodes[k];
            for (std::size_t j = 0; j < numPorts; ++j)
                scattering[k][j] = 2.0 * (voltageAt (positive, j) - voltageAt (negative, j)) - (j == k ? 1.0 : 0.0);
        }

        for (std::size_t j = 0; j < numPorts; ++j)
        {
            outputTaps[j] = nodeVoltages[outputNode][j];
            amplifiedOutputTaps[j] = outputTaps[j] * params.makeupGain;
        }

        rtype.setScatteringMatrix (scattering);
    }

    void prepare (double fs)
    {
        sampleRate = usableSampleRate (fs);
        trebleCapacitor.prepare (sampleRate);
        bassCapacitor.prepare (sampleRate);
        middleCapacitor.prepare (sampleRate);
        matrixDirty = true;
        updateMatrix();
        reset();
    }

    void reset() noexcept
    {
        trebleCapacitor.reset();
        bassCapacitor.reset();
        middleCapacitor.reset();
        inputSource.setVoltage (0.0);
    }

    // Takes over the states and control positions of a stack with the same parameters and
    // rate (with lanes, lane toLane takes lane fromLane's states); where the controls differ the
    // matrix is solved again before the next sample.
    template <typename OtherSample>
    void copyStateFrom (const BasicWdfPassiveToneStack<OtherSample>& other, std::size_t fromLane = 0,
                        std::size_t toLane = 0) noexcept
    {
        // The matrix follows the controls alone here: both stacks have the same parameters and rate.
        if (bass != other.bass || middle != other.middle || treble != other.treble || other.matrixDirty)
        {
            bass = other.bass;
            middle = other.middle;
            treble = other.treble;
            matrixDirty = true;
        }
        trebleCapacitor.copyStateFrom (other.trebleCapacitor, fromLane, toLane);
        bassCapacitor.copyStateFrom (other.bassCapacitor, fromLane, toLane);
        middleCapacitor.copyStateFrom (other.middleCapacitor, fromLane, toLane);
    }

    // The output is read from the waves the ports reflected this sample, before the
    // capacitors take their new states. The direct form (Math::directForm) does the root's
    // product itself, with the capacitor states as the port waves.
    template <typename Math = ExactMath>
    [[gnu::always_inline]] Sample process (Sample v) noexcept
    {
        if (matrixDirty)
            updateMatrix();

        if constexpr (Math::directForm)
        {
            const std::array<Sample, numPorts> a { v, trebleCapacitor.state(), bassCapacitor.state(), middleCapacitor.state() };
            const auto& scattering = rtype.scatteringMatrix();

            // Summed in pairs, so each state's way through its row is a product and two sums.
            const auto weighted = [&a] (const std::array<double, numPorts>& weights)
            { return (weights[0] * a[0] + weights[1] * a[1]) + (weights[2] * a[2] + weights[3] * a[3]); };

            trebleCapacitor.setState (weighted (scattering[1]));
            bassCapacitor.setState (weighted (scattering[2]));
            middleCapacitor.setState (weighted (scattering[3]));
            return weighted (amplifiedOutputTaps);
        }
        else
        {
            static_assert (! isLanes<Sample>, "the exact form runs one stack at a time");
            inputSource.setVoltage (v);
            rtype.compute();

            const auto& a = rtype.wavesFromPorts();
            double out = 0.0;
            for (std::size_t j = 0; j < numPorts; ++j)
                out += outputTaps[j] * a[j];
            return out * params.makeupGain;
        }
    }

    const Params& getParams() const noexcept { return params; }

    double sampleRate = fallbackSampleRate;
    double bass = 0.5;
    double middle = 0.5;
    double treble = 0.5;

private:
    template <typename>
    friend class BasicWdfPassiveToneStack;

    Params params;
    bool matrixDirty = true;
    ResistiveVoltageSource<double> inputSource { boundedSourceResistance (params) };
    Capacitor<double, Sample> trebleCapacitor { boundedCapacitance (params.trebleCap) };
    Capacitor<double, Sample> bassCapacitor { boundedCapacitance (params.bassCap) };
    Capacitor<double, Sample> middleCapacitor { boundedCapacitance (params.middleCap) };
    RtypeRoot<double, NoOpImpedanceCalc, ResistiveVoltageSource<double>, Capacitor<double, Sample>, Capacitor<double, Sample>,
              Capacitor<double, Sample>>
        rtype { inputSource, trebleCapacitor, bassCapacitor, middleCapacitor };
    std::array<double, numPorts> outputTaps {};
    std::array<double, numPorts> amplifiedOutputTaps {}; // with the makeup gain, for the direct form

    static constexpr int ground = -1;
    static constexpr std::size_t outputNode = 5; // the treble wiper

    // Nodes each port connects, positive side first: the source, treble, bass, middle capacitor.
    static constexpr std::array<std::array<int, 2>, numPorts> portNodes { { { 0, ground }, { 0, 1 }, { 2, 3 }, { 2, 4 } } };

    static double boundedSourceResistance (const Params& p) noexcept { return std::max (p.sourceResistance, 100.0); }
    static double boundedCapacitance (double farads) noexcept { return std::max (farads, 1.0e-12); }

    double bassTaper (double position) const noexcept
    {
        if (! params.bassAudioTaper)
            return position;
        return (std::pow (10.0, 1.45 * std::clamp (position, 0.0, 1.0)) - 1.0) / (std::pow (10.0, 1.45) - 1.0);
    }
};

using WdfPassiveToneStack = BasicWdfPassiveToneStack<double>;

} // namespace amp_dsp::wdf
