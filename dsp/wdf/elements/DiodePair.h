#pragma once

// DiodePair: root over a subtree, two identical diodes in anti-parallel (a symmetric clipper).
// Higher-accuracy explicit form, with s = sign (a):
//   b = a - 2 Vt s (omega4 (ln (R Is / Vt) + s a / Vt) - omega4 (ln (R Is / Vt) - s a / Vt))
// R is the port resistance of the subtree; ln (R Is / Vt) is recomputed when it changes.
// Vt is the thermal voltage times the number of diodes in series in each direction.
//   DiodePair<double, decltype (gridNode)> clip { gridNode, 2.5e-8, 0.27 };

#include "Omega.h"
#include "WdfNode.h"

#include <cmath>

namespace amp_dsp::wdf
{

template <typename T, typename Next>
class DiodePair final : public ImpedanceListener
{
public:
    DiodePair (Next& subtree, T saturationCurrent, T thermalVoltage, T diodeCount = T (1))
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
        const T wave = port.a;
        const T sign = wave > T (0) ? T (1) : (wave < T (0) ? T (-1) : T (0));
        const T scaled = sign * wave * oneOverVt;
        port.b = wave - twoVt * sign * (omega4 (logRIsOverVt + scaled) - omega4 (logRIsOverVt - scaled));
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
        logRIsOverVt = std::log (r * is * oneOverVt);
    }

    WavePort<T> port;
    Next& next;
    T is;
    T vt;
    T oneOverVt {};
    T twoVt {};
    T logRIsOverVt {};
};

} // namespace amp_dsp::wdf
