#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace amp_dsp
{

// The loudness of an impulse response as the player hears it through a guitar amp: the mean power
// of its magnitude response over 100 Hz to 5 kHz (where a guitar cabinet speaks; the steep
// roll-offs either side say little about how loud it plays), averaged over its channels. Measured
// on the response's own samples at its own rate, so it does not depend on the rate.
namespace levelMatch
{
inline constexpr double lowestHz = 100.0;
inline constexpr double highestHz = 5000.0;
// A response is never raised by more than this, nor lowered by more than maxCutDb: one that is
// near silent in the band is a mistake or a special filter, not a cabinet to bring up to level.
inline constexpr double maxBoostDb = 40.0;
inline constexpr double maxCutDb = 60.0;

// Mean |H(f)|^2 over the band; 0 for an empty response.
double bandPower (const juce::AudioBuffer<float>& response, double sampleRate);

// The stock cabinets' median band power, the level every matched file is brought to.
double stockReferencePower();

// The gain that brings the response's band power to the stock cabinets' median (1 for a response
// with no power in the band).
float gainFor (const juce::AudioBuffer<float>& response, double sampleRate);
} // namespace levelMatch

} // namespace amp_dsp
