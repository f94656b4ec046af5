#pragma once

// WdfNode: the port every element, adaptor and root shares.
//
//   portResistance() / portConductance()  the resistance seen looking into the port
//   incidentWave()                        a: the last wave that travelled into the element
//   reflectedWave()                       b: the last wave the element sent out
//   voltage (node), current (node)        (a + b) / 2 and (a - b) / (2 R)
//
// Per sample every element offers two non-virtual calls, resolved at compile time by the
// adaptor templates that hold it:  T reflected()  computes and returns b, and
// void incident (T a)  takes the wave arriving from the parent. The only virtual call is
// impedanceChanged(), which runs when a port resistance changes, never per sample.
// Elements hold pointers to each other, so they can be neither copied nor moved.

namespace amp_dsp::wdf
{

template <typename T>
class WdfNode
{
public:
    WdfNode (const WdfNode&) = delete;
    WdfNode& operator= (const WdfNode&) = delete;
    virtual ~WdfNode() = default;

    T portResistance() const noexcept { return resistance; }
    T portConductance() const noexcept { return conductance; }
    T incidentWave() const noexcept { return a; }
    T reflectedWave() const noexcept { return b; }

    // Makes `node` the one told when this port's resistance changes (an adaptor or a root).
    void connectToParent (WdfNode& node) noexcept { parent = &node; }

protected:
    WdfNode() = default;

    // Called by a child whose port resistance changed: an adaptor recomputes its own port
    // resistance and passes the news on, a root recomputes what depends on the tree below it.
    virtual void impedanceChanged() {}

    void setPortResistance (T newResistance) noexcept
    {
        resistance = newResistance;
        conductance = T (1) / newResistance;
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

private:
    WdfNode* parent = nullptr;
};

template <typename T>
T voltage (const WdfNode<T>& node) noexcept
{
    return (node.incidentWave() + node.reflectedWave()) / T (2);
}

// Current into the element through its port, in the direction of its voltage.
template <typename T>
T current (const WdfNode<T>& node) noexcept
{
    return (node.incidentWave() - node.reflectedWave()) / (T (2) * node.portResistance());
}

} // namespace amp_dsp::wdf
