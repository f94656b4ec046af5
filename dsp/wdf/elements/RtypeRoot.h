#pragma once

// RtypeRoot: root adaptor with N ports and an N x N scattering matrix S that its owner computes
// and loads (setScatteringMatrix); the root never derives S itself. One sample (compute()):
//   1. a[k] = reflected wave of port k (a resistive source's voltage, a capacitor's state, ...)
//   2. b = S a
//   3. port k receives b[k] as its incident wave (a capacitor stores it as its new state)
// ImpedanceCalc is a policy with a static  calcImpedance (RtypeRoot&)  that runs at construction
// and whenever a port's resistance changes; a policy that does nothing leaves S to the owner.
//   RtypeRoot<double, NoOpImpedanceCalc, decltype (source), decltype (c1)> root { source, c1 };
//   root.setScatteringMatrix (s);  root.compute();  root.waveFromPort (k);  root.waveToPort (k)

#include "WdfNode.h"

#include <array>
#include <cstddef>
#include <tuple>
#include <utility>

namespace amp_dsp::wdf
{

template <typename T, typename ImpedanceCalc, typename... Ports>
class RtypeRoot final : public ImpedanceListener
{
public:
    static constexpr std::size_t numPorts = sizeof...(Ports);
    using Vector = std::array<T, numPorts>;
    using Matrix = std::array<Vector, numPorts>;

    explicit RtypeRoot (Ports&... portElements)
        : ports (portElements...)
    {
        std::apply ([this] (auto&... port) { (port.connectToParent (*this), ...); }, ports);
        ImpedanceCalc::calcImpedance (*this);
    }

    void setScatteringMatrix (const Matrix& newMatrix) noexcept { scattering = newMatrix; }
    const Matrix& scatteringMatrix() const noexcept { return scattering; }

    template <std::size_t k>
    auto& port() noexcept
    {
        return std::get<k> (ports);
    }

    template <std::size_t k>
    T portResistanceAt() const noexcept
    {
        return std::get<k> (ports).portResistance();
    }

    void compute() noexcept { computeImpl (std::index_sequence_for<Ports...> {}); }

    // The waves of the last compute(): what port k reflected into the root, and what it received.
    T waveFromPort (std::size_t k) const noexcept { return fromPorts[k]; }
    T waveToPort (std::size_t k) const noexcept { return toPorts[k]; }
    const Vector& wavesFromPorts() const noexcept { return fromPorts; }

    void impedanceChanged() override { ImpedanceCalc::calcImpedance (*this); }

private:
    template <std::size_t... k>
    void computeImpl (std::index_sequence<k...>) noexcept
    {
        ((fromPorts[k] = std::get<k> (ports).reflected()), ...);

        for (std::size_t row = 0; row < numPorts; ++row)
        {
            T sum {};
            for (std::size_t column = 0; column < numPorts; ++column)
                sum += scattering[row][column] * fromPorts[column];
            toPorts[row] = sum;
        }

        (std::get<k> (ports).incident (toPorts[k]), ...);
    }

    std::tuple<Ports&...> ports;
    Matrix scattering {};
    Vector fromPorts {};
    Vector toPorts {};
};

} // namespace amp_dsp::wdf
