/*
 * Checks that NaNs and infinities are recognised and turned into zero while finite samples pass
 * unaltered, first value by value for float and double, then across a two-channel buffer.
 */
#include "dsp/common/NonFinite.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
template <typename Sample>
class NonFinite : public testing::Test
{
};

using SampleTypes = testing::Types<float, double>;
// Runs each TYPED_TEST of this suite once per listed type, with TypeParam standing for float or
// double.
TYPED_TEST_SUITE (NonFinite, SampleTypes);
} // namespace

TYPED_TEST (NonFinite, InfinitiesAndNaNsBecomeZeroAndEveryFiniteValueKeepsItsBits)
{
    using Limits = std::numeric_limits<TypeParam>;

    for (const auto bad :
         { Limits::infinity(), -Limits::infinity(), Limits::quiet_NaN(), -Limits::quiet_NaN(), Limits::signaling_NaN() })
    {
        EXPECT_TRUE (amp_dsp::isNonFinite (bad)) << bad;
        EXPECT_EQ (amp_dsp::finiteOrZero (bad), TypeParam (0)) << bad;
        // -0 compares equal to 0, so only the sign bit shows that negative infinity became +0.
        EXPECT_FALSE (std::signbit (amp_dsp::finiteOrZero (bad))) << bad;
    }

    // The largest values sit one exponent step below the non-finite ones; -0 keeps its sign.
    for (const auto good : { TypeParam (0), -TypeParam (0), Limits::denorm_min(), -Limits::denorm_min(), Limits::min(),
                             Limits::max(), Limits::lowest(), TypeParam (-1.5) })
    {
        EXPECT_FALSE (amp_dsp::isNonFinite (good)) << good;
        EXPECT_EQ (amp_dsp::finiteOrZero (good), good) << good;
        // Needed for the same reason: the comparison above would accept a -0 that had lost its
        // sign.
        EXPECT_EQ (std::signbit (amp_dsp::finiteOrZero (good)), std::signbit (good)) << good;
    }
}

TEST (NonFiniteBlock, EveryChannelLosesItsNonFiniteSamplesAndKeepsTheRest)
{
    juce::AudioBuffer<float> buffer (2, 5);
    const float left[] = { 1.0f, std::numeric_limits<float>::quiet_NaN(), -2.0f, 0.25f, 3.0f };
    const float right[] = { std::numeric_limits<float>::infinity(), 0.5f, -std::numeric_limits<float>::infinity(), -0.5f,
                            std::numeric_limits<float>::quiet_NaN() };
    buffer.copyFrom (0, 0, left, 5);
    buffer.copyFrom (1, 0, right, 5);

    // The AudioBlock refers to the buffer's own samples, so the replacement is visible in the
    // buffer afterwards.
    amp_dsp::replaceNonFiniteByZero (juce::dsp::AudioBlock<float> (buffer));

    const float expectedLeft[] = { 1.0f, 0.0f, -2.0f, 0.25f, 3.0f };
    const float expectedRight[] = { 0.0f, 0.5f, 0.0f, -0.5f, 0.0f };
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (buffer.getSample (0, i), expectedLeft[i]) << i;
        EXPECT_EQ (buffer.getSample (1, i), expectedRight[i]) << i;
    }
}
