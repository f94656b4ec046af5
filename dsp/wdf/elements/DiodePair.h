#pragma once

// DiodePair: root over a subtree, two identical diodes in anti-parallel (a symmetric clipper).
// Higher-accuracy explicit form, with s = sign (a):
//   b = a - 2 Vt s (omega4 (ln (R Is / Vt) + s a / Vt) - omega4 (ln (R Is / Vt) - s a / Vt))
// R is the port resistance of the subtree. Vt is the thermal voltage times the number of diodes
// in series in each direction.
//   DiodePair<double, decltype (gridNode)> clip { gridNode, 2.5e-8, 0.27 };

#include "DiodeRoot.h"
#include "Omega.h"

namespace amp_dsp::wdf
{

template <typename T, typename Next>
class DiodePair final : public DiodeRoot<T, Next>
{
public:
    DiodePair (Next& subtree, T saturationCurrent, T thermalVoltage, T diodeCount = T (1))
        : DiodeRoot<T, Next> (subtree, saturationCurrent, thermalVoltage, diodeCount)
    {
    }

    template <typename Math = ExactMath>
    T reflected() noexcept
    {
        auto& p = this->port;
        const T wave = p.a;
        const T sign = wave > T (0) ? T (1) : (wave < T (0) ? T (-1) : T (0));
        const T scaled = sign * wave * this->oneOverVt;
        p.b = wave - this->twoVt * sign * (omega4<Math> (this->logRIsOverVt + scaled) - omega4<Math> (this->logRIsOverVt - scaled));
        return p.b;
    }
};

} // namespace amp_dsp::wdf
