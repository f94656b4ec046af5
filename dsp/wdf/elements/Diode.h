#pragma once

// Diode: root over a subtree, exponential law i = Is (e^(v / Vt) - 1), conducting for a positive
// port voltage. Solved explicitly with the Wright omega function:
//   b = a + 2 R Is - 2 Vt omega4 (ln (R Is / Vt) + a / Vt + R Is / Vt)
// with R the port resistance of the subtree, whose R-dependent constants are recomputed when the
// tree below reports a change. Vt is the thermal voltage times the number of diodes in series.
//   Diode<double, decltype (gridNode)> diode { gridNode, 1.0e-9, 0.11 };
//   diode.incident (gridNode.reflected());
//   gridNode.incident (diode.reflected());

#include "Omega.h"
#include "WdfNode.h"

#include <cmath>

namespace amp_dsp::wdf
{

template <typename T, typename Next>
class Diode final : public ImpedanceListener
{
public:
    Diode (Next& subtree, T saturationCurrent, T thermalVoltage, T diodeCount = T (1))
        : next (subtree), is (saturationCurrent), vt (thermalVoltage * diodeCount)
    {
        next.connectToParent (*this);
        updateConstants();
    }

    T portResistance() const noexcept { return port.resistance; }
    T portConductance() const noexcept { return port.conductance; }
    T incidentWave() const noexcept { return port.a; }
    T reflectedWave() const noexcept { return port.b; }

    T saturationCurrent() const noexcept { return is; }
    T thermalVoltage() const noexcept { return vt; }

    void setDiodeParameters (T saturationCurrent, T thermalVoltage, T diodeCount = T (1))
    {
        is = saturationCurrent;
        vt = thermalVoltage * diodeCount;
        updateConstants();
    }

    void incident (T wave) noexcept { port.a = wave; }

    T reflected() noexcept
    {
        port.b = port.a + twoRIs - twoVt * omega4 (logRIsOverVt + port.a * oneOverVt + rIsOverVt);
        return port.b;
    }

    void impedanceChanged() override { updateConstants(); }

private:
    void updateConstants()
    {
        const T r = next.portResistance();
        port.setResistance (r);
        oneOverVt = T (1) / vt;
        twoVt = T (2) * vt;
        twoRIs = T (2) * r * is;
        rIsOverVt = r * is * oneOverVt;
        logRIsOverVt = std::log (rIsOverVt);
    }

    WavePort<T> port;
    Next& next;
    T is;
    T vt;
    T oneOverVt {};
    T twoVt {};
    T twoRIs {};
    T rIsOverVt {};
    T logRIsOverVt {};
};

} // namespace amp_dsp::wdf
