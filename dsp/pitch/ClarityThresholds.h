#pragma once

#include <algorithm>

namespace amp_dsp::pitch
{

// The clarity (the height of the square-difference peak) a new note must show; once a note is
// called, it stays called at a lower clarity as long as it stays near the same pitch, so a
// decaying note into the noise floor does not flicker.
inline constexpr double clarityToStart = 0.8;
inline constexpr double clarityToHold = 0.6;
// Below this no note can be called, not even a held one.
inline constexpr double leastClarity = std::min (clarityToHold, clarityToStart);

} // namespace amp_dsp::pitch
