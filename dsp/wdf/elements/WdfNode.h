#pragma once

// What every element, adaptor and root of the wave digital filter layer shares.
//
// Each element owns a WavePort (its port resistance R and G = 1 / R, the incident wave a that
// travelled into it and the reflected wave b it sent out) and offers
//   portResistance(), portConductance(), incidentWave(), reflectedWave()
//   connectToParent (listener)   who is told when the port resistance changes
// and, per sample, two non-virtual calls that the adaptor templates holding it resolve at compile
// time:  T reflected()  computes and returns b;  void incident (T a)  takes the wave from the
// parent. voltage (e) and current (e) read (a + b) / 2 and (a - b) / (2 R) of any element.
//
// Adaptors and roots are ImpedanceListeners: the only virtual call, impedanceChanged(), runs when
// a child's port resistance changes, never per sample. Elements point at each other, so none of
// them can be copied or moved.
//
// The waves live in a member rather than in a common base class on purpose: GCC 12 at -O2 was
// seen to hoist a load of a wave read through the base class out of a sample loop while the
// same wave was written through the derived element, freezing a filter's output.

namespace amp_dsp::wdf
{

class ImpedanceListener
{
public:
    ImpedanceListener() = default;
    ImpedanceListener (const ImpedanceListener&) = delete;
    ImpedanceListener& operator= (const ImpedanceListener&) = delete;
    virtual ~ImpedanceListener() = default;

    // A child's port resistance changed: an adaptor recomputes its own and passes the news on,
    // a root recomputes what depends on the tree below it.
    virtual void impedanceChanged() = 0;
};

template <typename T>
struct WavePort
{
    WavePort() = default;
    explicit WavePort (T ohms) { setResistance (ohms); }
    WavePort (const WavePort&) = delete;
    WavePort& operator= (const WavePort&) = delete;

    void setResistance (T ohms) noexcept
    {
        resistance = ohms;
        conductance = T (1) / ohms;
    }

    void notifyParent()
    {
        if (parent != nullptr)
            parent->impedanceChanged();
    }

    T resistance { 1 };
    T conductance { 1 };
    T a {};
    T b {};
    ImpedanceListener* parent = nullptr;
};

template <typename Element>
auto voltage (const Element& element) noexcept
{
    using T = decltype (element.incidentWave());
    return (element.incidentWave() + element.reflectedWave()) / T (2);
}

// Current into the element through its port, in the direction of its voltage.
template <typename Element>
auto current (const Element& element) noexcept
{
    using T = decltype (element.incidentWave());
    return (element.incidentWave() - element.reflectedWave()) / (T (2) * element.portResistance());
}

} // namespace amp_dsp::wdf
