#pragma once

// Diode: root over a subtree, exponential law i = Is (e^(v / Vt) - 1), conducting for a positive
// port voltage. Solved explicitly with the Wright omega function:
//   b = a + 2 R Is - 2 Vt omega4 (ln (R Is / Vt) + a / Vt + R Is / Vt)
// with R the port resistance of the subtree. Vt is the thermal voltage times the number of
// diodes in series.
//   Diode<double, decltype (gridNode)> diode { gridNode, 1.0e-9, 0.11 };
//   diode.incident (gridNode.reflected());
//   gridNode.incident (diode.reflected());       // or reflected<FastMath>()

#include "DiodeRoot.h"
#include "Omega.h"

namespace amp_dsp::wdf
{

template <typename T, typename Next>
class Diode final : public DiodeRoot<T, Next>
{
public:
    Diode (Next& subtree, T saturationCurrent, T thermalVoltage, T diodeCount = T (1))
        : DiodeRoot<T, Next> (subtree, saturationCurrent, thermalVoltage, diodeCount)
    {
    }

    template <typename Math = ExactMath>
    T reflected() noexcept
    {
        auto& p = this->port;
        p.b = p.a + this->twoRIs - this->twoVt * omega4<Math> (this->logRIsOverVt + p.a * this->oneOverVt + this->rIsOverVt);
        return p.b;
    }
};

} // namespace amp_dsp::wdf
