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
class IdealVoltageSource final : public ImpedanceListener
{
public:
    explicit IdealVoltageSource (Next& subtree) { subtree.connectToParent (*this); }

    T incidentWave() const noexcept { return port.a; }
    T reflectedWave() const noexcept { return port.b; }

    T sourceVoltage() const noexcept { return vs; }
    void setVoltage (T volts) noexcept { vs = volts; }

    void incident (T wave) noexcept { port.a = wave; }

    T reflected() noexcept
    {
        port.b = T (2) * vs - port.a;
        return port.b;
    }

    // An ideal source reflects the same whatever the tree below it looks like.
    void impedanceChanged() override {}

private:
    WavePort<T> port;
    T vs {};
};

} // namespace amp_dsp::wdf
