#pragma once

// Capacitor: adapted one-port, bilinear rule without pre-warping.
//   port resistance 1 / (2 C fs); reflects its state z; an incident wave becomes the new z.
//   Capacitor<double> c { 22.0e-9 };      // built at 48000 Hz
//   c.setCapacitance (47.0e-9);  c.prepare (192000.0);  c.reset();  c.state()
// State is the type of the stored wave: T, or the Lanes of circuits run side by side in the
// direct form (which use state and setState only).

#include "Lanes.h"
#include "WdfNode.h"

#include <cstddef>

namespace amp_dsp::wdf
{

template <typename T, typename State = T>
class Capacitor final
{
public:
    explicit Capacitor (T farads, T sampleRate = T (48000))
        : value (farads),
          rate (sampleRate)
    {
        updatePortResistance();
    }

    T portResistance() const noexcept { return port.resistance; }
    T portConductance() const noexcept { return port.conductance; }
    T incidentWave() const noexcept { return port.a; }
    T reflectedWave() const noexcept { return port.b; }
    void connectToParent (ImpedanceListener& listener) noexcept { port.parent = &listener; }

    T capacitanceValue() const noexcept { return value; }
    T sampleRate() const noexcept { return rate; }

    // Setting the present value again does nothing.
    void setCapacitance (T farads)
    {
        if (farads == value)
            return;

        value = farads;
        updatePortResistance();
        port.notifyParent();
    }

    // Takes a new rate (the port resistance follows) and clears the state.
    void prepare (T sampleRate)
    {
        rate = sampleRate;
        updatePortResistance();
        port.notifyParent();
        reset();
    }

    void reset() noexcept { z = State {}; }

    State state() const noexcept { return z; }
    void setState (State newState) noexcept { z = newState; }

    // Takes over the state of another capacitor; with lanes, lane toLane takes lane fromLane's.
    template <typename OtherState>
    void copyStateFrom (const Capacitor<T, OtherState>& other, std::size_t fromLane = 0, std::size_t toLane = 0) noexcept
    {
        setLane (z, toLane, lane (other.state(), fromLane));
    }

    T reflected() noexcept
    {
        port.b = z;
        return port.b;
    }

    void incident (T wave) noexcept
    {
        port.a = wave;
        z = wave;
    }

private:
    WavePort<T> port;
    void updatePortResistance() noexcept { port.setResistance (T (1) / (T (2) * value * rate)); }

    T value;
    T rate;
    State z {};
};

} // namespace amp_dsp::wdf
