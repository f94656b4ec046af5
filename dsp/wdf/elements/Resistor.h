#pragma once

// Resistor: adapted one-port, port resistance R, reflects nothing (b = 0).
//   Resistor<double> r { 100.0e3 };  r.setResistance (47.0e3);  r.resistanceValue()

#include "WdfNode.h"

namespace amp_dsp::wdf
{

template <typename T>
class Resistor final : public WdfNode<T>
{
public:
    explicit Resistor (T ohms) : value (ohms) { this->setPortResistance (ohms); }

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

    T reflected() noexcept
    {
        this->b = T (0);
        return this->b;
    }

    void incident (T wave) noexcept { this->a = wave; }

private:
    T value;
};

} // namespace amp_dsp::wdf
