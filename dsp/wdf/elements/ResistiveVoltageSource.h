#pragma once

// ResistiveVoltageSource: adapted one-port, an ideal source Vs behind a resistance R.
//   port resistance R; reflects Vs.
//   ResistiveVoltageSource<double> s { 68.0e3 };  s.setVoltage (v);  s.setResistance (r);

#include "WdfNode.h"

namespace amp_dsp::wdf
{

template <typename T>
class ResistiveVoltageSource final : public WdfNode<T>
{
public:
    explicit ResistiveVoltageSource (T ohms) : value (ohms) { this->setPortResistance (ohms); }

    T resistanceValue() const noexcept { return value; }

    // Setting the present value again does nothing.
    void setResistance (T ohms)
    {
        if (ohms == value)
            return;

        value = ohms;
        this->setPortResistance (ohms);
        this->notifyParent();
    }

    T sourceVoltage() const noexcept { return vs; }
    void setVoltage (T volts) noexcept { vs = volts; }

    T reflected() noexcept
    {
        this->b = vs;
        return this->b;
    }

    void incident (T wave) noexcept { this->a = wave; }

private:
    T value;
    T vs {};
};

} // namespace amp_dsp::wdf
