#pragma once

// Parallel: three-port adaptor joining two children in parallel (all ports share one voltage),
// adapted toward its parent.
//   Parallel<double, decltype (leak), decltype (gridCap)> load { leak, gridCap };
// Port conductance G1 + G2; recomputed (and passed up) whenever a child's resistance changes.

#include "WdfNode.h"

namespace amp_dsp::wdf
{

template <typename T, typename Port1, typename Port2>
class Parallel final : public ImpedanceListener
{
public:
    Parallel (Port1& first, Port2& second)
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
        const T b1 = port1.reflected();
        const T b2 = port2.reflected();
        difference = b2 - b1;
        port.b = b2 - port1Share * difference;
        return port.b;
    }

    void incident (T wave) noexcept
    {
        port.a = wave;
        const T toSecond = wave - port1Share * difference;
        port2.incident (toSecond);
        port1.incident (toSecond + difference);
    }

    void impedanceChanged() override
    {
        updatePortResistance();
        port.notifyParent();
    }

private:
    void updatePortResistance() noexcept
    {
        const T g1 = port1.portConductance();
        const T g = g1 + port2.portConductance();
        port.setResistance (T (1) / g);
        port1Share = g1 / g;
    }

    WavePort<T> port;
    Port1& port1;
    Port2& port2;
    T port1Share {};
    T difference {};
};

} // namespace amp_dsp::wdf
