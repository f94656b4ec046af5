#pragma once

// Series: three-port adaptor joining two children in series, adapted toward its parent.
// Port voltages sum to zero around the loop (v1 + v2 + v_parent = 0), so a filter read
// across one child of a series adaptor inverts.
//   Series<double, decltype (source), decltype (coupling)> branch { source, coupling };
// Port resistance R1 + R2; recomputed (and passed up) whenever a child's resistance changes.

#include "WdfNode.h"

namespace amp_dsp::wdf
{

template <typename T, typename Port1, typename Port2>
class Series final : public ImpedanceListener
{
public:
    Series (Port1& first, Port2& second)
        : port1 (first),
          port2 (second)
    {
        port1.connectToParent (*this);
        port2.connectToParent (*this);
        updatePortResistance();
    }

    T portResistance() const noexcept { return port.resistance; }
    T portConductance() const noexcept { return port.conductance; }
    T incidentWave() const noexcept { return port.a; }
    T reflectedWave() const noexcept { return port.b; }
    void connectToParent (ImpedanceListener& listener) noexcept { port.parent = &listener; }

    T reflected() noexcept
    {
        port.b = -(port1.reflected() + port2.reflected());
        return port.b;
    }

    void incident (T wave) noexcept
    {
        port.a = wave;
        const T b1 = port1.reflectedWave();
        const T b2 = port2.reflectedWave();
        const T toFirst = b1 - port1Reflection * (wave + b1 + b2);
        port1.incident (toFirst);
        port2.incident (-(wave + toFirst));
    }

    void impedanceChanged() override
    {
        updatePortResistance();
        port.notifyParent();
    }

private:
    void updatePortResistance() noexcept
    {
        const T r1 = port1.portResistance();
        port.setResistance (r1 + port2.portResistance());
        port1Reflection = r1 / port.resistance;
    }

    WavePort<T> port;
    Port1& port1;
    Port2& port2;
    T port1Reflection {};
};

} // namespace amp_dsp::wdf
