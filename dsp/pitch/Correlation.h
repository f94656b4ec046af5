#pragma once

#include <algorithm>

namespace amp_dsp::pitch
{

// Summed in double: near its peak a low note's correlation changes in the sixth decimal place from
// one lag to the next, below what a float sum over thousands of products resolves.
double dotProduct (const float* a, const float* b, int length) noexcept;

double squaredSum (const float* a, int length) noexcept;

// The offset (−0.5…0.5) of a parabola's vertex through three equally spaced values, the middle one
// the largest.
inline double parabolicOffset (double left, double centre, double right) noexcept
{
    const auto curvature = left - 2.0 * centre + right;
    return curvature < 0.0 ? std::clamp (0.5 * (left - right) / curvature, -0.5, 0.5) : 0.0;
}

} // namespace amp_dsp::pitch
