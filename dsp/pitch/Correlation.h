#pragma once

#include <algorithm>
#include <array>

namespace amp_dsp::pitch
{

// Summed in double: near its peak a low note's correlation changes in the sixth decimal place from
// one lag to the next, below what a float sum over thousands of products resolves.
inline double dotProduct (const float* a, const float* b, int length) noexcept
{
    // Four running sums the compiler can keep in vector registers.
    std::array<double, 4> sums {};
    int i = 0;

    for (; i + 4 <= length; i += 4)
        for (int k = 0; k < 4; ++k)
            sums[static_cast<size_t> (k)] += static_cast<double> (a[i + k]) * static_cast<double> (b[i + k]);

    auto total = (sums[0] + sums[1]) + (sums[2] + sums[3]);

    for (; i < length; ++i)
        total += static_cast<double> (a[i]) * static_cast<double> (b[i]);

    return total;
}

inline double squaredSum (const float* a, int length) noexcept
{
    return dotProduct (a, a, length);
}

// The offset (−0.5…0.5) of a parabola's vertex through three equally spaced values, the middle one
// the largest.
inline double parabolicOffset (double left, double centre, double right) noexcept
{
    const auto curvature = left - 2.0 * centre + right;
    return curvature < 0.0 ? std::clamp (0.5 * (left - right) / curvature, -0.5, 0.5) : 0.0;
}

} // namespace amp_dsp::pitch
