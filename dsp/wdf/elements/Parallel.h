#pragma once

// Parallel: three-port adaptor joining two children in parallel (all ports share one voltage),
// adapted toward its parent.
//   Parallel<double, decltype (leak), decltype (gridCap)> load { leak, gridCap };
// Port conductance G1 + G2; recomputed (and passed up) whenever a child's resistance changes.

#include "WdfNode.h"

namespace amp_dsp::wdf
{

template <typename T, typename Port1, typename Port2>
class Parallel final : public WdfNode<T>
{
public:
    Parallel (Port1& first, Port2& second) : port1 (first), port2 (second)
    {
        port1.connectToParent (*this);
        port2.connectToParent (*this);
        updatePortResistance();
    }

    T reflected() noexcept
    {
        const T b1 = port1.reflected();
        const T b2 = port2.reflected();
        difference = b2 - b1;
        this->b = b2 - port1Share * difference;
        return this->b;
    }

    void incident (T wave) noexcept
    {
        this->a = wave;
        const T toSecond = wave - port1Share * difference;
        port2.incident (toSecond);
        port1.incident (toSecond + difference);
    }

protected:
    void impedanceChanged() override
    {
        updatePortResistance();
        this->notifyParent();
    }

private:
    void updatePortResistance() noexcept
    {
        const T g1 = port1.portConductance();
        const T g = g1 + port2.portConductance();
        this->setPortResistance (T (1) / g);
        port1Share = g1 / g;
    }

    Port1& port1;
    Port2& port2;
    T port1Share {};
    T difference {};
};

} // namespace amp_dsp::wdf
