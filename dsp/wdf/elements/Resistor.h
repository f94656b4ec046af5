#pragma once

// Resistor: adapted one-port, port resistance R, reflects nothing (b = 0).
//   Resistor<double> r { 100.0e3 };  r.setResistance (47.0e3);  r.resistanceValue()

#include "WdfNode.h"

namespace amp_dsp::wdf
{

template <typename T>
class Resistor final
{
public:
    explicit Resistor (T ohms)
        : value (ohms)
    {
        port.setResistance (ohms);
    }

    T portResistance() const noexcept { return port.resistance; }
    T portConductance() const noexcept { return port.conductance; }
    T incidentWave() const noexcept { return port.a; }
    T reflectedWave() const noexcept { return port.b; }
    void connectToParent (ImpedanceListener& listener) noexcept { port.parent = &listener; }

    T resistanceValue() const noexcept { return value; }

    // Setting the present value again does nothing.
    void setResistance (T ohms)
    {
        if (ohms == value)
            return;

        value = ohms;
        port.setResistance (ohms);
        port.notifyParent();
    }

    T reflected() noexcept
    {
        port.b = T (0);
        return port.b;
    }

    void incident (T wave) noexcept { port.a = wave; }

private:
    WavePort<T> port;
    T value;
};

} // namespace amp_dsp::wdf
