#pragma once

// DiodePair: root over a subtree, two identical diodes in anti-parallel (a symmetric clipper).
// Higher-accuracy explicit form, with s = sign (a):
//   b = a - 2 Vt s (omega4 (ln (R Is / Vt) + s a / Vt) - omega4 (ln (R Is / Vt) - s a / Vt))
// R is the port resistance of the subtree. Vt is the thermal voltage times the number of diodes
// in series in each direction.
//   DiodePair<double, decltype (gridNode)> clip { gridNode, 2.5e-8, 0.27 };

#include "DiodeRoot.h"
#include "Lanes.h"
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
        p.b = reflection<Math> (p.a);
        return p.b;
    }

    // The reflected wave for an incident wave, without touching the port: for circuits that fold
    // the pair into their own equations. Wave is T, or Lanes for circuits run side by side.
    template <typename Math = ExactMath, typename Wave>
    [[gnu::always_inline]] Wave reflection (Wave wave) const noexcept
    {
        return reflectionFrom<Math, false> (wave, wave);
    }

    // reflection (wave) + offset, the offset added on the way instead of after it.
    template <typename Math = ExactMath, typename Wave>
    [[gnu::always_inline]] Wave reflectionPlus (Wave wave, Wave offset) const noexcept
    {
        return reflectionFrom<Math, true> (wave, offset);
    }

private:
    // b = a - 2 Vt s (omega4 (u) - omega4 (v)) as (a + 2 Vt s omega4 (v)) - 2 Vt s omega4 (u):
    // the first omega, the one whose way runs through a conducting diode, enters last in one
    // fused step.
    template <typename Math, bool plusOffset, typename Wave>
    [[gnu::always_inline]] Wave reflectionFrom (Wave wave, Wave offset) const noexcept
    {
        // s a is |a|, and taking it so keeps the sign off the way from a to the omegas.
        const Wave zero = broadcast<Wave> (0.0);
        const Wave sign = ifLess (zero, wave, broadcast<Wave> (1.0), ifLess (wave, zero, broadcast<Wave> (-1.0), zero));
        const Wave scaled = magnitude (wave) * this->oneOverVt;
        const Wave weight = this->twoVt * sign;
        const Wave conducting = omega4<Math> (this->logRIsOverVt + scaled);
        const Wave reverse = omega4<Math> (this->logRIsOverVt - scaled);
        const Wave start = plusOffset ? wave + offset : wave;
        return (start + weight * reverse) - weight * conducting;
    }
};

} // namespace amp_dsp::wdf
