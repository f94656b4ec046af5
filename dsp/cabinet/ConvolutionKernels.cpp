#include "dsp/cabinet/ConvolutionKernels.h"

#include "dsp/cabinet/RealFft.h"

namespace amp_dsp::convolution_kernels
{

namespace
{
#if defined(__GNUC__)
// Eight floats: one AVX register in the AVX2 kernels, two SSE registers in the baseline ones.
typedef float Float8 __attribute__ ((vector_size (32)));
// The same eight floats at any float's alignment, read and written in place: no helper function
// passes or returns a vector by value, which would change the ABI between the AVX2 and the
// baseline kernels, and no address of a local is taken, so the accumulators stay in registers.
typedef float UnalignedFloat8 __attribute__ ((vector_size (32), aligned (4), may_alias));

#define GRAVLOK_LOAD8(value, source) (value) = *reinterpret_cast<const UnalignedFloat8*> (source)
#define GRAVLOK_STORE8(destination, value) *reinterpret_cast<UnalignedFloat8*> (destination) = (value)
#endif

// accumulators[o] += the sum over p of inputs[p] × filters[o][p], bin by bin over bins first ...
// end - 1, for `count` pairs of spectra in split layout with the imaginary parts `imaginary` floats
// after the real ones (filter p at filters[o] + p × filterStride), for one output or for two that
// share their inputs (a one-channel input through a two-channel response), which then load each
// input spectrum once. The sums run over the pairs with sixteen bins (eight for two outputs) held in
// registers, so that the accumulators are loaded and stored once.
template <int outputs>
[[gnu::always_inline]] inline void multiplyAccumulateLoop (float* const* accumulators, const float* const* inputs,
                                                           const float* const* filters, int filterStride, int count, int first,
                                                           int end, int imaginary)
{
    static_assert (outputs == 1 || outputs == 2);
    auto k0 = first;

#if defined(__GNUC__)
    // Sixteen bins a pass for one output, eight for two: either way twelve vector registers.
    constexpr int lanes = outputs == 1 ? 2 : 1;

    for (; k0 + 8 * lanes <= end; k0 += 8 * lanes)
    {
        Float8 re[outputs][lanes], im[outputs][lanes];

        for (int o = 0; o < outputs; ++o)
            for (int v = 0; v < lanes; ++v)
            {
                GRAVLOK_LOAD8 (re[o][v], accumulators[o] + k0 + 8 * v);
                GRAVLOK_LOAD8 (im[o][v], accumulators[o] + imaginary + k0 + 8 * v);
            }

        for (int p = 0; p < count; ++p)
        {
            const auto* a = inputs[p] + k0;
            const auto filterOffset = (size_t) p * (size_t) filterStride + (size_t) k0;

            for (int v = 0; v < lanes; ++v)
            {
                Float8 aRe, aIm;
                GRAVLOK_LOAD8 (aRe, a + 8 * v);
                GRAVLOK_LOAD8 (aIm, a + imaginary + 8 * v);

                for (int o = 0; o < outputs; ++o)
                {
                    const auto* b = filters[o] + filterOffset + 8 * v;
                    Float8 bRe, bIm;
                    GRAVLOK_LOAD8 (bRe, b);
                    GRAVLOK_LOAD8 (bIm, b + imaginary);
                    re[o][v] += aRe * bRe - aIm * bIm;
                    im[o][v] += aRe * bIm + aIm * bRe;
                }
            }
        }

        for (int o = 0; o < outputs; ++o)
            for (int v = 0; v < lanes; ++v)
            {
                GRAVLOK_STORE8 (accumulators[o] + k0 + 8 * v, re[o][v]);
                GRAVLOK_STORE8 (accumulators[o] + imaginary + k0 + 8 * v, im[o][v]);
            }
    }
#undef GRAVLOK_LOAD8
#undef GRAVLOK_STORE8
#endif

    for (int o = 0; o < outputs; ++o)
    {
        auto* accumulator = accumulators[o];

        for (int p = 0; p < count; ++p)
        {
            const auto* a = inputs[p];
            const auto* b = filters[o] + (size_t) p * (size_t) filterStride;

            for (int k = k0; k < end; ++k)
            {
                accumulator[k] += a[k] * b[k] - a[imaginary + k] * b[imaginary + k];
                accumulator[imaginary + k] += a[k] * b[imaginary + k] + a[imaginary + k] * b[k];
            }
        }
    }
}

// output[i] += sum over t of taps[t] × newest[i - t], for i below numSamples.
[[gnu::always_inline]] inline void directFormLoop (float* output, const float* newest, const float* taps, int numTaps,
                                                   int numSamples)
{
    for (int t = 0; t < numTaps; ++t)
    {
        const auto tap = taps[t];
        float* __restrict out = output;
        const float* __restrict source = newest - t;

        for (int i = 0; i < numSamples; ++i)
            out[i] += tap * source[i];
    }
}

using MultiplyAccumulate = void (*) (float* const*, const float* const*, const float* const*, int, int, int, int, int);

template <int outputs>
void multiplyAccumulateBaseline (float* const* accumulators, const float* const* inputs, const float* const* filters,
                                 int filterStride, int count, int first, int end, int imaginary)
{
    multiplyAccumulateLoop<outputs> (accumulators, inputs, filters, filterStride, count, first, end, imaginary);
}

void directFormBaseline (float* output, const float* newest, const float* taps, int numTaps, int numSamples)
{
    directFormLoop (output, newest, taps, numTaps, numSamples);
}

struct Kernels
{
    // For one output, and for two sharing their inputs.
    MultiplyAccumulate multiplyAccumulate[2];
    void (*directForm) (float*, const float*, const float*, int, int);
};

// The build targets the baseline instruction set; on processors with AVX2 the inner loops run in
// an AVX2 version, chosen once at start-up (not through an ifunc, whose resolver would run before
// a sanitizer's runtime is up).
#if defined(__x86_64__) && defined(__GNUC__)
template <int outputs>
[[gnu::target ("avx2")]] void multiplyAccumulateAvx2 (float* const* accumulators, const float* const* inputs,
                                                      const float* const* filters, int filterStride, int count, int first,
                                                      int end, int imaginary)
{
    multiplyAccumulateLoop<outputs> (accumulators, inputs, filters, filterStride, count, first, end, imaginary);
}

[[gnu::target ("avx2")]] void directFormAvx2 (float* output, const float* newest, const float* taps, int numTaps, int numSamples)
{
    directFormLoop (output, newest, taps, numTaps, numSamples);
}

Kernels chooseKernels()
{
    if (__builtin_cpu_supports ("avx2"))
        return { { multiplyAccumulateAvx2<1>, multiplyAccumulateAvx2<2> }, directFormAvx2 };

    return { { multiplyAccumulateBaseline<1>, multiplyAccumulateBaseline<2> }, directFormBaseline };
}
#else
Kernels chooseKernels()
{
    return { { multiplyAccumulateBaseline<1>, multiplyAccumulateBaseline<2> }, directFormBaseline };
}
#endif

const Kernels kernels = chooseKernels();

} // namespace

void multiplyAccumulate (int outputs, float* const* accumulators, const float* const* inputs, const float* const* filters,
                         int filterStride, int count, int first, int end, int blockLength)
{
    kernels.multiplyAccumulate[outputs - 1](accumulators, inputs, filters, filterStride, count, first, end,
                                            RealFft::imaginaryOffset (2 * blockLength));
}

void multiplyAccumulate (float* accumulator, const float* const* inputs, const float* filters, int filterStride, int count,
                         int first, int end, int blockLength)
{
    multiplyAccumulate (1, &accumulator, inputs, &filters, filterStride, count, first, end, blockLength);
}

void directForm (float* output, const float* newest, const float* taps, int numTaps, int numSamples)
{
    kernels.directForm (output, newest, taps, numTaps, numSamples);
}

} // namespace amp_dsp::convolution_kernels
