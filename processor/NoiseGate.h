#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cstdint>

namespace amp_dsp
{

// A stereo-linked noise gate: one peak envelope over all channels opens the gate above the
// threshold and lets it close 4 dB below it, after a 35 ms hold; the gain glides open in 1.5 ms and
// closed in 90 ms. A threshold at or below -79.5 dB switches the gate off.
class NoiseGate
{
public:
    // Only the rate is used. Clears the state: the gate starts open.
    void prepare (const juce::dsp::ProcessSpec& processSpec);
    void setThreshold (float thresholdDb);
    // Gates the block in place, every channel with the same gain.
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;
    void reset() noexcept;

    bool isOpen() const noexcept { return open; }
    float getGain() const noexcept { return gain; }
    float getEnvelope() const noexcept { return envelope; }
    float getOpenLevel() const noexcept { return openLevel; }
    float getCloseLevel() const noexcept { return closeLevel; }

private:
    // A one-pole smoother with one coefficient for rising and another for falling.
    struct RiseFall
    {
        float rise, fall;

        float next (float current, float target) const noexcept
        {
            const auto coefficient = target > current ? rise : fall;
            return current * coefficient + (1.0f - coefficient) * target;
        }
    };

    // Opens above the open level; once the envelope is below the close level, closes after the hold.
    void advanceOpenState() noexcept;

    // Without a threshold the gate is off.
    bool enabled = false;
    float openLevel = 0.0f;
    float closeLevel = 0.0f;
    RiseFall envelopeFollower { 0.9f, 0.999f };
    RiseFall gainGlide { 0.95f, 0.999f };
    int32_t holdSamples = 1680;
    float envelope = 0.0f;
    float gain = 1.0f;
    int32_t holdCounter = 0;
    bool open = true;
};

} // namespace amp_dsp
