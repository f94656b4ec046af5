#include "dsp/cabinet/PartitionedConvolver.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace amp_dsp
{

namespace
{
// The first level, whose transforms run every block, takes sixteen partitions before the next level
// (sixteen times its block) starts; every later level has seven, in blocks eight times its own.
constexpr int firstLevelPartitions = 16;
constexpr int levelGrowth = 8;
constexpr int shortestFirstBlock = 64;
constexpr int longestFirstBlock = 512;
constexpr int longestLevelBlock = 32768;

#if defined(__GNUC__)
// Eight floats: one AVX register in the AVX2 kernels, two SSE registers in the baseline ones.
typedef float Float8 __attribute__ ((vector_size (32)));

// Through memory, not by value: a vector returned or passed by value would change the ABI between
// the AVX2 and the baseline kernels.
#define GRAVLOK_LOAD8(value, source) std::memcpy (&(value), (source), sizeof (Float8))
#define GRAVLOK_STORE8(destination, value) std::memcpy ((destination), &(value), sizeof (Float8))
#endif

// accumulator += the sum over p of inputs[p] × filters[p], bin by bin, for `count` pairs of spectra
// of a 2L-point real FFT in split layout (filter p at filters + p × filterStride). The sums run over
// the pairs with sixteen bins held in registers, so that the accumulator is loaded and stored once.
[[gnu::always_inline]] inline void multiplyAccumulateLoop (float* accumulator, const float* const* inputs, const float* filters,
                                                           int filterStride, int count, int blockLength)
{
    const auto bins = blockLength + 1;
    const auto imaginary = RealFft::imaginaryOffset (2 * blockLength);
    auto k0 = 0;

   #if defined(__GNUC__)
    for (; k0 + 16 <= bins; k0 += 16)
    {
        Float8 re0, re1, im0, im1;
        GRAVLOK_LOAD8 (re0, accumulator + k0);
        GRAVLOK_LOAD8 (re1, accumulator + k0 + 8);
        GRAVLOK_LOAD8 (im0, accumulator + imaginary + k0);
        GRAVLOK_LOAD8 (im1, accumulator + imaginary + k0 + 8);

        for (int p = 0; p < count; ++p)
        {
            const auto* a = inputs[p] + k0;
            const auto* b = filters + (size_t) p * (size_t) filterStride + k0;
            Float8 aRe0, aRe1, aIm0, aIm1, bRe0, bRe1, bIm0, bIm1;
            GRAVLOK_LOAD8 (aRe0, a);
            GRAVLOK_LOAD8 (aRe1, a + 8);
            GRAVLOK_LOAD8 (aIm0, a + imaginary);
            GRAVLOK_LOAD8 (aIm1, a + imaginary + 8);
            GRAVLOK_LOAD8 (bRe0, b);
            GRAVLOK_LOAD8 (bRe1, b + 8);
            GRAVLOK_LOAD8 (bIm0, b + imaginary);
            GRAVLOK_LOAD8 (bIm1, b + imaginary + 8);
            re0 += aRe0 * bRe0 - aIm0 * bIm0;
            re1 += aRe1 * bRe1 - aIm1 * bIm1;
            im0 += aRe0 * bIm0 + aIm0 * bRe0;
            im1 += aRe1 * bIm1 + aIm1 * bRe1;
        }

        GRAVLOK_STORE8 (accumulator + k0, re0);
        GRAVLOK_STORE8 (accumulator + k0 + 8, re1);
        GRAVLOK_STORE8 (accumulator + imaginary + k0, im0);
        GRAVLOK_STORE8 (accumulator + imaginary + k0 + 8, im1);
    }
   #undef GRAVLOK_LOAD8
   #undef GRAVLOK_STORE8
   #endif

    for (int p = 0; p < count; ++p)
    {
        const auto* a = inputs[p];
        const auto* b = filters + (size_t) p * (size_t) filterStride;

        for (int k = k0; k < bins; ++k)
        {
            accumulator[k] += a[k] * b[k] - a[imaginary + k] * b[imaginary + k];
            accumulator[imaginary + k] += a[k] * b[imaginary + k] + a[imaginary + k] * b[k];
        }
    }
}

// output[i] += sum over t of taps[t] × newest[i - t], for i below numSamples.
[[gnu::always_inline]] inline void directFormLoop (float* output, const float* newest, const float* taps, int numTaps, int numSamples)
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

void multiplyAccumulateBaseline (float* accumulator, const float* const* inputs, const float* filters, int filterStride,
                                 int count, int blockLength)
{
    multiplyAccumulateLoop (accumulator, inputs, filters, filterStride, count, blockLength);
}

void directFormBaseline (float* output, const float* newest, const float* taps, int numTaps, int numSamples)
{
    directFormLoop (output, newest, taps, numTaps, numSamples);
}

struct Kernels
{
    void (*multiplyAccumulate) (float*, const float* const*, const float*, int, int, int);
    void (*directForm) (float*, const float*, const float*, int, int);
};

// The build targets the baseline instruction set; on processors with AVX2 the two inner loops run
// in an AVX2 version, chosen once at start-up (not through an ifunc, whose resolver would run
// before a sanitizer's runtime is up).
#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target ("avx2")]] void multiplyAccumulateAvx2 (float* accumulator, const float* const* inputs, const float* filters,
                                                      int filterStride, int count, int blockLength)
{
    multiplyAccumulateLoop (accumulator, inputs, filters, filterStride, count, blockLength);
}

[[gnu::target ("avx2")]] void directFormAvx2 (float* output, const float* newest, const float* taps, int numTaps, int numSamples)
{
    directFormLoop (output, newest, taps, numTaps, numSamples);
}

Kernels chooseKernels()
{
    if (__builtin_cpu_supports ("avx2"))
        return { multiplyAccumulateAvx2, directFormAvx2 };

    return { multiplyAccumulateBaseline, directFormBaseline };
}
#else
Kernels chooseKernels() { return { multiplyAccumulateBaseline, directFormBaseline }; }
#endif

const Kernels kernels = chooseKernels();

void multiplyAccumulate (float* accumulator, const float* const* inputs, const float* filters, int filterStride, int count,
                         int blockLength)
{
    kernels.multiplyAccumulate (accumulator, inputs, filters, filterStride, count, blockLength);
}

void directForm (float* output, const float* newest, const float* taps, int numTaps, int numSamples)
{
    kernels.directForm (output, newest, taps, numTaps, numSamples);
}

int spectrumSizeFor (int blockLength) { return RealFft::spectrumSize (2 * blockLength); }

// The history slot `back` places behind `newest`, with 0 <= back < size.
int slotBehind (int newest, int back, int size) { return newest >= back ? newest - back : newest - back + size; }
} // namespace

void PartitionedConvolver::loadImpulseResponse (juce::AudioBuffer<float>&& newResponse)
{
    response = std::move (newResponse);

    if (response.getNumChannels() > 2)
        response.setSize (2, response.getNumSamples(), true);
}

void PartitionedConvolver::prepare (const juce::dsp::ProcessSpec& processSpec)
{
    channels = std::clamp ((int) processSpec.numChannels, 1, 2);
    levels.clear();
    headTaps.clear();
    inputs.clear();
    outputs.clear();

    const auto length = response.getNumSamples();
    responseChannels = std::max (1, std::min (response.getNumChannels(), channels));

    if (length < 1 || response.getNumChannels() < 1)
    {
        reset();
        return;
    }

    const auto firstBlock = std::clamp ((int) std::bit_ceil (std::max (1u, (unsigned) processSpec.maximumBlockSize)),
                                        shortestFirstBlock, longestFirstBlock);

    // Each level ends where the next level's block fits as that level's delay.
    for (int start = 0, blockLength = firstBlock;;)
    {
        const auto end = start == 0 ? blockLength * firstLevelPartitions : blockLength * levelGrowth;
        const auto isLast = end >= length || end > longestLevelBlock;
        const auto partitions = isLast ? (length - start + blockLength - 1) / blockLength : (end - start) / blockLength;
        const auto delayBlocks = start / blockLength;

        Level level;
        level.blockLength = blockLength;
        level.delayBlocks = delayBlocks;
        level.partitions = partitions;
        level.historySlots = std::max (1, partitions + delayBlocks - 1);
        level.fft = &RealFft::forSize (2 * blockLength);

        auto time = allocateFftwBuffer ((size_t) (2 * blockLength));
        auto scratch = allocateFftwBuffer ((size_t) spectrumSizeFor (blockLength));
        const auto spectrumSize = spectrumSizeFor (blockLength);
        const auto scale = 1.0f / (float) (2 * blockLength);

        for (int c = 0; c < responseChannels; ++c)
        {
            auto spectra = allocateFftwBuffer ((size_t) (spectrumSize * partitions));

            for (int p = 0; p < partitions; ++p)
            {
                const auto first = start + p * blockLength;
                const auto taps = std::min (blockLength, length - first);
                std::fill (time.get(), time.get() + 2 * blockLength, 0.0f);
                std::copy (response.getReadPointer (c, first), response.getReadPointer (c, first) + taps, time.get());

                auto* spectrum = spectra.get() + (size_t) (spectrumSize * p);
                level.fft->forward (time.get(), spectrum, scratch.get());
                juce::FloatVectorOperations::multiply (spectrum, scale, spectrumSize);
            }

            level.partitionSpectra.push_back (std::move (spectra));
        }

        levels.push_back (std::move (level));

        if (isLast)
            break;

        start = end;
        blockLength = end;
    }

    for (int c = 0; c < responseChannels; ++c)
    {
        const auto* samples = response.getReadPointer (c);
        headTaps.emplace_back (samples, samples + std::min (firstBlock, length));
    }

    longestBlock = levels.back().blockLength;
    historySpan = 0;

    for (const auto& level : levels)
        historySpan = std::max (historySpan, (level.historySlots + 2) * level.blockLength);

    for (int c = 0; c < channels; ++c)
    {
        InputState input;
        OutputState output;

        for (const auto& level : levels)
        {
            const auto spectrumSize = (size_t) spectrumSizeFor (level.blockLength);
            input.push_back ({ allocateFftwBuffer (2 * (size_t) level.blockLength),
                               allocateFftwBuffer (spectrumSize * (size_t) level.historySlots), 0 });
            output.push_back ({ allocateFftwBuffer (spectrumSize), allocateFftwBuffer ((size_t) level.blockLength), true });
        }

        inputs.push_back (std::move (input));
        outputs.push_back (std::move (output));
    }

    scratchSpectrum = allocateFftwBuffer ((size_t) (2 * spectrumSizeFor (firstBlock)));
    scratchProduct = allocateFftwBuffer ((size_t) spectrumSizeFor (longestBlock));
    fftScratch = allocateFftwBuffer ((size_t) spectrumSizeFor (longestBlock));
    scratchTime = allocateFftwBuffer ((size_t) (2 * longestBlock));

    reset();
}

void PartitionedConvolver::reset()
{
    for (size_t c = 0; c < inputs.size(); ++c)
    {
        for (size_t l = 0; l < levels.size(); ++l)
        {
            const auto blockLength = (size_t) levels[l].blockLength;
            const auto spectrumSize = (size_t) spectrumSizeFor (levels[l].blockLength);
            auto& input = inputs[c][l];
            auto& output = outputs[c][l];
            std::fill (input.window.get(), input.window.get() + 2 * blockLength, 0.0f);
            std::fill (input.spectra.get(), input.spectra.get() + spectrumSize * (size_t) levels[l].historySlots, 0.0f);
            input.newest = 0;
            std::fill (output.tailSpectrum.get(), output.tailSpectrum.get() + spectrumSize, 0.0f);
            std::fill (output.samples.get(), output.samples.get() + blockLength, 0.0f);
            output.samplesValid = true;
        }
    }

    position = 0;
    // All histories are silent, so the two channels start out equal.
    sharingInput = channels == 2;
    equalInputRun = historySpan;
}

//==============================================================================
void PartitionedConvolver::process (const juce::dsp::ProcessContextNonReplacing<float>& context)
{
    const auto& inputBlock = context.getInputBlock();
    auto& outputBlock = context.getOutputBlock();
    const auto numSamples = (int) std::min (inputBlock.getNumSamples(), outputBlock.getNumSamples());
    const auto count = std::min ({ channels, (int) inputBlock.getNumChannels(), (int) outputBlock.getNumChannels() });

    if (numSamples < 1 || count < 1)
        return;

    if (levels.empty())
    {
        for (int c = 0; c < count; ++c)
            juce::FloatVectorOperations::clear (outputBlock.getChannelPointer ((size_t) c), numSamples);

        return;
    }

    const float* input[2] = { inputBlock.getChannelPointer (0), inputBlock.getChannelPointer ((size_t) (count - 1)) };
    float* output[2] = { outputBlock.getChannelPointer (0), outputBlock.getChannelPointer ((size_t) (count - 1)) };
    const auto bothChannels = count == 2;
    callChannels = count;

    // The second channel's history stops here; should both channels come back, it goes on from the first's.
    if (count < channels && ! sharingInput)
    {
        sharingInput = true;
        equalInputRun = 0;
    }

    const auto inputsEqual = bothChannels && std::memcmp (input[0], input[1], sizeof (float) * (size_t) numSamples) == 0;

    if (bothChannels && sharingInput && ! inputsEqual)
    {
        copyState (inputs[1], inputs[0]);

        if (responseChannels == 1)
            copyState (outputs[1], outputs[0]);

        sharingInput = false;
        equalInputRun = 0;
    }

    const auto copiesOutput = bothChannels && computedOutputs() == 1;

    for (int done = 0; done < numSamples;)
    {
        const auto inBlock = position % levels[0].blockLength;
        const auto chunk = std::min (numSamples - done, levels[0].blockLength - inBlock);
        const float* chunkInput[2] = { input[0] + done, input[1] + done };
        float* chunkOutput[2] = { output[0] + done, output[1] + done };
        processChunk (chunkInput, chunkOutput, chunk);
        done += chunk;
    }

    if (copiesOutput)
        std::copy (output[0], output[0] + numSamples, output[1]);

    if (bothChannels && ! sharingInput)
    {
        equalInputRun = inputsEqual ? std::min (equalInputRun + numSamples, historySpan) : 0;
        sharingInput = equalInputRun >= historySpan;
    }
}

void PartitionedConvolver::processChunk (const float* const* input, float* const* output, int numSamples)
{
    const auto firstBlock = levels[0].blockLength;
    const auto inBlock = position % firstBlock;
    const auto completesBlock = inBlock + numSamples == firstBlock;

    for (int s = 0; s < activeInputs(); ++s)
    {
        for (size_t l = 0; l < levels.size(); ++l)
        {
            const auto blockLength = levels[l].blockLength;
            std::copy (input[s], input[s] + numSamples, inputs[(size_t) s][l].window.get() + blockLength + position % blockLength);
        }
    }

    // At half a block or more the transforms cost less than the direct form's L taps per sample.
    const auto inFrequencyDomain = 2 * numSamples >= firstBlock;

    if (inFrequencyDomain)
        firstLevelFrequencyDomain (output, inBlock, numSamples, completesBlock);
    else
        firstLevelDirectForm (output, inBlock, numSamples);

    for (int c = 0; c < computedOutputs(); ++c)
    {
        for (size_t l = 1; l < levels.size(); ++l)
        {
            const auto* contribution = outputs[(size_t) c][l].samples.get() + position % levels[l].blockLength;
            juce::FloatVectorOperations::add (output[c], contribution, numSamples);
        }
    }

    const auto end = position + numSamples;

    if (completesBlock)
        completeBlocks (end, inFrequencyDomain);

    position = end % longestBlock;
}

void PartitionedConvolver::firstLevelFrequencyDomain (float* const* output, int start, int numSamples, bool completesBlock)
{
    const auto& level = levels[0];
    const auto blockLength = level.blockLength;
    const auto spectrumSize = spectrumSizeFor (blockLength);
    const float* spectra[2] {};

    for (int s = 0; s < activeInputs(); ++s)
    {
        auto& input = inputs[(size_t) s][0];
        // A complete block is the spectrum the later partitions need: it goes straight into the history.
        auto* spectrum = completesBlock
                           ? input.spectra.get() + (size_t) (spectrumSize * ((input.newest + 1) % level.historySlots))
                           : scratchSpectrum.get() + (size_t) (spectrumSize * s);
        level.fft->forward (input.window.get(), spectrum, fftScratch.get());
        spectra[s] = spectrum;
    }

    for (int c = 0; c < computedOutputs(); ++c)
    {
        auto* product = scratchProduct.get();
        std::copy (outputs[(size_t) c][0].tailSpectrum.get(), outputs[(size_t) c][0].tailSpectrum.get() + spectrumSize, product);
        multiplyAccumulate (product, &spectra[inputFor (c)], level.partitionSpectra[(size_t) responseFor (c)].get(),
                            spectrumSize, 1, blockLength);
        level.fft->inverse (product, scratchTime.get(), fftScratch.get());
        std::copy (scratchTime.get() + blockLength + start, scratchTime.get() + blockLength + start + numSamples, output[c]);
    }
}

void PartitionedConvolver::firstLevelDirectForm (float* const* output, int start, int numSamples)
{
    const auto& level = levels[0];
    const auto blockLength = level.blockLength;

    for (int c = 0; c < computedOutputs(); ++c)
    {
        auto& tail = outputs[(size_t) c][0];

        if (! tail.samplesValid)
        {
            level.fft->inverse (tail.tailSpectrum.get(), scratchTime.get(), fftScratch.get());
            std::copy (scratchTime.get() + blockLength, scratchTime.get() + 2 * blockLength, tail.samples.get());
            tail.samplesValid = true;
        }

        std::copy (tail.samples.get() + start, tail.samples.get() + start + numSamples, output[c]);
        const auto& taps = headTaps[(size_t) responseFor (c)];
        directForm (output[c], inputs[(size_t) inputFor (c)][0].window.get() + blockLength + start, taps.data(), (int) taps.size(), numSamples);
    }
}

void PartitionedConvolver::completeBlocks (int end, bool firstSpectrumReady)
{
    for (size_t l = 0; l < levels.size(); ++l)
    {
        const auto& level = levels[l];
        const auto blockLength = level.blockLength;
        const auto spectrumSize = spectrumSizeFor (blockLength);

        if (end % blockLength != 0)
            continue;

        for (int s = 0; s < activeInputs(); ++s)
        {
            auto& input = inputs[(size_t) s][l];
            const auto next = (input.newest + 1) % level.historySlots;

            if (l > 0 || ! firstSpectrumReady)
                level.fft->forward (input.window.get(), input.spectra.get() + (size_t) (spectrumSize * next), fftScratch.get());

            input.newest = next;
            std::copy (input.window.get() + blockLength, input.window.get() + 2 * blockLength, input.window.get());
            std::fill (input.window.get() + blockLength, input.window.get() + 2 * blockLength, 0.0f);
        }

        // Output block k + 1 takes partition j from input block k + 1 - delay - j, which lies
        // delay + j - 1 blocks behind the newest; the first level's partition 0 waits for block k + 1 itself.
        const auto firstPartition = l == 0 ? 1 : 0;

        for (int c = 0; c < computedOutputs(); ++c)
        {
            const auto& input = inputs[(size_t) inputFor (c)][l];
            auto& contribution = outputs[(size_t) c][l];
            auto* accumulator = l == 0 ? contribution.tailSpectrum.get() : scratchProduct.get();
            const auto* partitionSpectra = level.partitionSpectra[(size_t) responseFor (c)].get();
            std::fill (accumulator, accumulator + spectrumSize, 0.0f);

            // In groups, with the history's ring of spectra laid out as a list.
            constexpr int group = 16;
            const float* history[group];

            for (int first = firstPartition; first < level.partitions; first += group)
            {
                const auto count = std::min (group, level.partitions - first);

                for (int g = 0; g < count; ++g)
                {
                    const auto slot = slotBehind (input.newest, level.delayBlocks + first + g - 1, level.historySlots);
                    history[g] = input.spectra.get() + (size_t) (spectrumSize * slot);
                }

                multiplyAccumulate (accumulator, history, partitionSpectra + (size_t) (spectrumSize * first), spectrumSize,
                                    count, blockLength);
            }

            if (l == 0)
            {
                // With a single partition there is no tail, and its samples stay silent.
                contribution.samplesValid = level.partitions == 1;
                continue;
            }

            level.fft->inverse (accumulator, scratchTime.get(), fftScratch.get());
            std::copy (scratchTime.get() + blockLength, scratchTime.get() + 2 * blockLength, contribution.samples.get());
        }
    }
}

void PartitionedConvolver::copyState (InputState& to, const InputState& from)
{
    for (size_t l = 0; l < levels.size(); ++l)
    {
        const auto spectrumSize = (size_t) spectrumSizeFor (levels[l].blockLength);
        std::copy (from[l].window.get(), from[l].window.get() + 2 * levels[l].blockLength, to[l].window.get());
        std::copy (from[l].spectra.get(), from[l].spectra.get() + spectrumSize * (size_t) levels[l].historySlots, to[l].spectra.get());
        to[l].newest = from[l].newest;
    }
}

void PartitionedConvolver::copyState (OutputState& to, const OutputState& from)
{
    for (size_t l = 0; l < levels.size(); ++l)
    {
        const auto blockLength = (size_t) levels[l].blockLength;
        const auto spectrumSize = (size_t) spectrumSizeFor (levels[l].blockLength);
        std::copy (from[l].tailSpectrum.get(), from[l].tailSpectrum.get() + spectrumSize, to[l].tailSpectrum.get());
        std::copy (from[l].samples.get(), from[l].samples.get() + blockLength, to[l].samples.get());
        to[l].samplesValid = from[l].samplesValid;
    }
}

} // namespace amp_dsp
