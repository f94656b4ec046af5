/*
 * Sums the products of two float runs in double precision, with a run's energy taken as its
 * product with itself.
 */
#include "dsp/pitch/Correlation.h"

#include <array>

namespace amp_dsp::pitch
{

double dotProduct (const float* a, const float* b, int length) noexcept
{
    // Four running sums the compiler can keep in vector registers.
    std::array<double, 4> sums {};
    int i = 0;

    for (; i + 4 <= length; i += 4)
        for (int k = 0; k < 4; ++k)
            sums[static_cast<size_t> (k)] += static_cast<double> (a[i + k]) * static_cast<double> (b[i + k]);

    auto total = (sums[0] + sums[1]) + (sums[2] + sums[3]);

    // Adds the last zero to three products: for length 10 the loop above stops at i = 8, leaving 8
    // and 9.
    for (; i < length; ++i)
        total += static_cast<double> (a[i]) * static_cast<double> (b[i]);

    return total;
}

double squaredSum (const float* a, int length) noexcept
{
    return dotProduct (a, a, length);
}

} // namespace amp_dsp::pitch
