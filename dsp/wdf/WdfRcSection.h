#pragma once

#include "dsp/common/AudioDefaults.h"
#include "elements/Capacitor.h"
#include "elements/IdealVoltageSource.h"
#include "elements/Lanes.h"
#include "elements/MathPolicy.h"
#include "elements/Resistor.h"
#include "elements/Series.h"

#include <cstddef>
#include <type_traits>

namespace amp_dsp::wdf
{

// What the first-order filters share: an ideal source (the input) driving a series loop of a
// capacitor and a resistor, the output read across the element on the loop's second port.
// The loop makes both inverting. With the capacitor first the output is across the resistor (a
// high-pass), with the resistor first across the capacitor (a low-pass). The only state is the
// capacitor's. Sample is double, or Lanes for two sections side by side (the fast direct form
// only).
template <bool capacitorFirst, typename Sample = double>
class WdfRcSection
{
public:
    // Keeps the capacitance: the owner sets the corner again for the new rate.
    void prepare (double fs)
    {
        sampleRate = usableSampleRate (fs);
        capacitor.prepare (sampleRate);
        updateShare();
    }

    void reset() noexcept { capacitor.reset(); }

    // Takes over the state of a section with the same values; with lanes, lane toLane takes
    // lane fromLane's.
    template <typename OtherSample>
    void copyStateFrom (const WdfRcSection<capacitorFirst, OtherSample>& other, std::size_t fromLane = 0,
                        std::size_t toLane = 0) noexcept
    {
        capacitor.copyStateFrom (other.capacitor, fromLane, toLane);
    }

    template <typename Math = ExactMath>
    [[gnu::always_inline]] Sample process (Sample v) noexcept
    {
        if constexpr (Math::directForm)
        {
            // The loop collapsed, with s = v + z and g the capacitor's share of the loop
            // resistance: the capacitor voltage is z - g s and its new state z - 2 g s; the
            // resistor takes the rest of -v, which is g s - s. Each is written as a weight on v
            // plus a weight on z, so the output is one fused step from the input: these
            // sections sit inside the power stage's feedback loop.
            const Sample z = capacitor.state();
            capacitor.setState (stateFromInput * v + stateFromState * z);
            return outputFromInput * v + outputFromState * z;
        }
        else
        {
            static_assert (! isLanes<Sample>, "the exact form runs one section at a time");
            source.setVoltage (v);
            source.incident (series.reflected());
            series.incident (source.reflected());
            return capacitorFirst ? voltage (resistor) : voltage (capacitor);
        }
    }

    double capacitance() const noexcept { return capacitor.capacitanceValue(); }
    double resistance() const noexcept { return resistor.resistanceValue(); }

protected:
    WdfRcSection (double farads, double ohms)
        : capacitor (farads, sampleRate),
          resistor (ohms)
    {
        updateShare();
    }

    // The owner's setCutoff: each value only when it differs, in the owner's order.
    void setCapacitance (double farads)
    {
        capacitor.setCapacitance (farads);
        updateShare();
    }

    void setResistance (double ohms)
    {
        resistor.setResistance (ohms);
        updateShare();
    }

    double sampleRate = fallbackSampleRate;

private:
    template <bool, typename>
    friend class WdfRcSection;

    void updateShare() noexcept
    {
        const double g = capacitor.portResistance() / series.portResistance();
        stateFromInput = -2.0 * g;
        stateFromState = 1.0 - 2.0 * g;
        outputFromInput = capacitorFirst ? g - 1.0 : -g;
        outputFromState = capacitorFirst ? g - 1.0 : 1.0 - g;
    }

    using First = std::conditional_t<capacitorFirst, Capacitor<double, Sample>, Resistor<double>>;
    using Second = std::conditional_t<capacitorFirst, Resistor<double>, Capacitor<double, Sample>>;

    First& firstElement() noexcept
    {
        if constexpr (capacitorFirst)
            return capacitor;
        else
            return resistor;
    }

    Second& secondElement() noexcept
    {
        if constexpr (capacitorFirst)
            return resistor;
        else
            return capacitor;
    }

    Capacitor<double, Sample> capacitor;
    Resistor<double> resistor;
    Series<double, First, Second> series { firstElement(), secondElement() };
    IdealVoltageSource<double, decltype (series)> source { series };
    double stateFromInput = 0.0;
    double stateFromState = 0.0;
    double outputFromInput = 0.0;
    double outputFromState = 0.0;
};

} // namespace amp_dsp::wdf
