#pragma once

// IdealVoltageSource: root over a subtree, b = 2 Vs - a. One sample of the whole tree:
//   IdealVoltageSource<double, decltype (series)> source { series };
//   source.setVoltage (x);
//   source.incident (series.reflected());
//   series.incident (source.reflected());

#include "WdfNode.h"

namespace amp_dsp::wdf
{

template <typename T, typename Next>
class IdealVoltageSource final : public WdfNode<T>
{
public:
    explicit IdealVoltageSource (Next& subtree) { subtree.connectToParent (*this); }

    T sourceVoltage() const noexcept { return vs; }
    void setVoltage (T volts) noexcept { vs = volts; }

    void incident (T wave) noexcept { this->a = wave; }

    T reflected() noexcept
    {
        this->b = T (2) * vs - this->a;
        return this->b;
    }

private:
    T vs {};
};

} // namespace amp_dsp::wdf
