#pragma once

// ResistiveVoltageSource: adapted one-port, an ideal source Vs behind a resistance R.
//   port resistance R; reflects Vs.
//   ResistiveVoltageSource<double> s { 68.0e3 };  s.setVoltage (v);  s.setResistance (r);

#include "WdfNode.h"

namespace amp_dsp::wdf
{

template <typename T>
class ResistiveVoltageSource final
{
public:
    explicit ResistiveVoltageSource (T ohms)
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

    T sourceVoltage() const noexcept { return vs; }
    void setVoltage (T volts) noexcept { vs = volts; }

    T reflected() noexcept
    {
        port.b = vs;
        return port.b;
    }

    void incident (T wave) noexcept { port.a = wave; }

private:
    WavePort<T> port;
    T value;
    T vs {};
};

} // namespace amp_dsp::wdf
