#pragma once

namespace amp_dsp::convolution_kernels
{

// The convolver's inner loops, in an AVX2 version on processors that have it (chosen once at
// start-up) and a baseline one elsewhere. Spectra are in split layout (RealFft): the imaginary
// parts of a spectrum for blocks of `blockLength` lie RealFft::imaginaryOffset (2 × blockLength)
// floats after the real ones.

// accumulators[o] += the sum over p < count of inputs[p] × (filters[o] + p × filterStride), bin by
// bin over bins first ... end - 1, for `outputs` (1 or 2) accumulators, each with its own
// filters, over the same inputs.
void multiplyAccumulate (int outputs, float* const* accumulators, const float* const* inputs, const float* const* filters,
                         int filterStride, int count, int first, int end, int blockLength);

// The same for one accumulator.
void multiplyAccumulate (float* accumulator, const float* const* inputs, const float* filters, int filterStride, int count,
                         int first, int end, int blockLength);

// output[i] += sum over t < numTaps of taps[t] × newest[i - t], for i below numSamples.
void directForm (float* output, const float* newest, const float* taps, int numTaps, int numSamples);

} // namespace amp_dsp::convolution_kernels
