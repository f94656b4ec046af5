#pragma once

// What the single diode and the diode pair share: a root over a subtree with saturation current
// Is and Vt (thermal voltage times the number of diodes in series), the constants that depend on
// the subtree's port resistance R, recomputed when the tree below reports a change, and the
// incident wave. The concrete root supplies reflected<Math>().

#include "WdfNode.h"

#include <cmath>

namespace amp_dsp::wdf
{

template <typename T, typename Next>
class DiodeRoot : public ImpedanceListener
{
public:
    DiodeRoot (Next& subtree, T saturationCurrent, T thermalVoltage, T diodeCount)
        : next (subtree),
          is (saturationCurrent),
          vt (thermalVoltage * diodeCount)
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

    void impedanceChanged() override { updateConstants(); }

    // The constants of the explicit solution, for circuits that fold it into their own equations.
    T reciprocalThermalVoltage() const noexcept { return oneOverVt; }
    T twiceThermalVoltage() const noexcept { return twoVt; }
    T twiceResistanceTimesCurrent() const noexcept { return twoRIs; }
    T resistanceTimesCurrent() const noexcept { return rIs; }
    T singleDiodeArgumentOffset() const noexcept { return singleDiodeOffset; }

protected:
    ~DiodeRoot() override = default;

    WavePort<T> port;
    T oneOverVt {};
    T twoVt {};
    T twoRIs {};
    T rIs {};
    T rIsOverVt {};
    T logRIsOverVt {};
    T singleDiodeOffset {};

private:
    void updateConstants()
    {
        const T r = next.portResistance();
        port.setResistance (r);
        oneOverVt = T (1) / vt;
        twoVt = T (2) * vt;
        twoRIs = T (2) * r * is;
        rIs = r * is;
        rIsOverVt = r * is * oneOverVt;
        logRIsOverVt = std::log (rIsOverVt);
        singleDiodeOffset = logRIsOverVt + rIsOverVt;
    }

    Next& next;
    T is;
    T vt;
};

} // namespace amp_dsp::wdf
