/*
 * Convolves one or two channels with an impulse response by overlap-save, in levels of growing
 * block length. prepare() turns the loaded response into partition spectra and allocates the state
 * that process() runs on. Each call is cut at first-level block boundaries: the first level
 * answers the newest samples at once, while later levels play samples finished a block earlier and
 * spread the work for their next block over the arriving input. Progress counters are common to
 * both channels, and while the inputs are equal the second channel relies on the first one's
 * state.
 */
#include "dsp/cabinet/PartitionedConvolver.h"

#include "dsp/cabinet/ConvolutionKernels.h"
#include "dsp/cabinet/PartitionPlan.h"

#include <algorithm>
#include <cstring>

namespace amp_dsp
{

namespace
{
using convolution_kernels::directForm;
using convolution_kernels::multiplyAccumulate;

// The three blocks of a later level's input ring: two complete ones and the one being filled.
constexpr int ringBlocks = 3;

// A block is transformed together with the one before it, hence twice its length.
int spectrumSizeFor (int blockLength)
{
    return RealFft::spectrumSize (2 * blockLength);
}

// The history slot `back` places behind `newest`, with 0 <= back < size.
int slotBehind (int newest, int back, int size)
{
    return newest >= back ? newest - back : newest - back + size;
}

// Per channel, level `index`'s input window (or ring), output samples and transform work.
size_t windowSize (size_t index, int blockLength)
{
    // The first level holds the previous and the current block. A later level's ring has a fourth
    // block that repeats the first, so that two successive blocks can be read in one run even when
    // they are the third and the first.
    return (size_t) blockLength * (index == 0 ? 2 : ringBlocks + 1);
}

size_t samplesSize (size_t index, int blockLength)
{
    // The first level keeps one block of tail. A later level keeps two inverse transforms of two
    // blocks each, one playing while the other is computed.
    return (size_t) blockLength * (index == 0 ? 1 : 4);
}

size_t workSize (size_t index, const RealFft& fft)
{
    return index == 0 ? 0 : (size_t) fft.workSize();
}
} // namespace

// Takes over the buffer and keeps at most its first two channels. The partition spectra and head
// taps are built from it in prepare(), which has to follow before the new response is heard.
void PartitionedConvolver::loadImpulseResponse (juce::AudioBuffer<float>&& newResponse)
{
    response = std::move (newResponse);

    if (response.getNumChannels() > 2)
        response.setSize (2, response.getNumSamples(), true);
}

// Rebuilds everything that depends on the response, the block size or the channel count, and ends
// in silence through reset(). Without a response there are no levels, and process() then clears
// its output.
void PartitionedConvolver::prepare (const juce::dsp::ProcessSpec& processSpec)
{
    channels = std::clamp ((int) processSpec.numChannels, 1, 2);
    levels.clear();
    progress.clear();
    headTaps.clear();
    inputs.clear();
    outputs.clear();

    const auto length = response.getNumSamples();
    // A mono response serves both channels; a stereo one prepared for a single channel uses only
    // its first.
    responseChannels = std::max (1, std::min (response.getNumChannels(), channels));

    if (length < 1 || response.getNumChannels() < 1)
    {
        reset();
        return;
    }

    const PartitionPlan plan (length, (int) processSpec.maximumBlockSize);
    const auto firstBlock = plan.firstBlock();

    for (const auto& planned : plan.levels())
    {
        const auto start = planned.start;
        const auto blockLength = planned.blockLength;
        const auto partitions = planned.partitions;
        Level level;
        level.blockLength = blockLength;
        level.partitions = partitions;
        // The first level's partition 0 works on the block still arriving, so only the others need
        // history: 32 partitions keep 31 spectra. A later level reads all its partitions from
        // history. Even a single partition keeps one slot, because completed spectra are written
        // there.
        level.historySlots = start == 0 ? std::max (1, partitions - 1) : partitions;
        level.fft = &RealFft::forSize (2 * blockLength);

        auto time = allocateFftwBuffer ((size_t) (2 * blockLength));
        auto scratch = allocateFftwBuffer ((size_t) std::max (spectrumSizeFor (blockLength), level.fft->workSize()));
        const auto spectrumSize = spectrumSizeFor (blockLength);
        // Makes up for the length factor of an unscaled transform and its inverse. It goes into
        // the filters once, so that no output has to be scaled while playing.
        const auto scale = 1.0f / (float) (2 * blockLength);

        for (int c = 0; c < responseChannels; ++c)
        {
            auto spectra = allocateFftwBuffer ((size_t) (spectrumSize * partitions));

            for (int p = 0; p < partitions; ++p)
            {
                const auto first = start + p * blockLength;
                // The response may end inside the last partition, whose missing taps stay zero.
                // The upper half of the buffer is always zero, which keeps the second half of each
                // inverse transform free of wrap-around.
                const auto taps = std::min (blockLength, length - first);
                std::fill (time.get(), time.get() + 2 * blockLength, 0.0f);
                std::copy (response.getReadPointer (c, first), response.getReadPointer (c, first) + taps, time.get());

                // Later levels transform in steps, and their spectra keep the steps' order of bins.
                auto* spectrum = spectra.get() + (size_t) (spectrumSize * p);

                for (int step = 0; step < level.fft->stepCount(); ++step)
                    level.fft->forwardStep (step, time.get(), spectrum, scratch.get());
                juce::FloatVectorOperations::multiply (spectrum, scale, spectrumSize);
            }

            level.partitionSpectra.push_back (std::move (spectra));
        }

        // The first level is computed as its samples arrive, so only later levels need a schedule.
        if (start > 0)
            level.schedule = LevelStepSchedule (blockLength, partitions, level.fft->stepCount(), channels);

        levels.push_back (std::move (level));
    }

    for (int c = 0; c < responseChannels; ++c)
    {
        const auto* samples = response.getReadPointer (c);
        // The taps of partition 0 in the time domain, for the direct form.
        headTaps.emplace_back (samples, samples + std::min (firstBlock, length));
    }

    // The last level's block is a multiple of every shorter one, so a single position counted
    // modulo this length gives the place within each level's block.
    longestBlock = levels.back().blockLength;
    // The number of equal input samples in a row after which process() lets the channels share
    // state again. For the plan 0+64x32 2048+1024x8 the levels reach back 33 * 64 = 2112 and 11 *
    // 1024 = 11264 samples, so it is 11264.
    historySpan = 0;

    // A later level's state reaches back over its partitions, the block being computed, the one
    // being played and the window's earlier half.
    for (size_t l = 0; l < levels.size(); ++l)
        historySpan = std::max (historySpan, (levels[l].historySlots + (l == 0 ? 2 : 3)) * levels[l].blockLength);

    progress.resize (levels.size());

    // The second channel gets a full state although it starts out sharing the first one's, so that
    // a split during process() only has to copy and not allocate.
    for (int c = 0; c < channels; ++c)
    {
        InputState input;
        OutputState output;

        for (size_t l = 0; l < levels.size(); ++l)
        {
            const auto& level = levels[l];
            const auto spectrumSize = (size_t) spectrumSizeFor (level.blockLength);
            input.push_back ({ allocateFftwBuffer (windowSize (l, level.blockLength)),
                               allocateFftwBuffer (spectrumSize * (size_t) level.historySlots),
                               allocateFftwBuffer (workSize (l, *level.fft)) });
            output.push_back ({ allocateFftwBuffer (spectrumSize), allocateFftwBuffer (samplesSize (l, level.blockLength)), true,
                                allocateFftwBuffer (workSize (l, *level.fft)) });
        }

        inputs.push_back (std::move (input));
        outputs.push_back (std::move (output));
    }

    // Work space for the first level alone. The spectrum buffer has room for one partly filled
    // block per input, since both are transformed before the products start.
    scratchSpectrum = allocateFftwBuffer ((size_t) (2 * spectrumSizeFor (firstBlock)));
    scratchProduct = allocateFftwBuffer ((size_t) spectrumSizeFor (firstBlock));
    fftScratch = allocateFftwBuffer ((size_t) spectrumSizeFor (firstBlock));
    scratchTime = allocateFftwBuffer ((size_t) (2 * firstBlock));

    reset();
}

// Silences all histories, sums and samples and returns the counters to the start of a block,
// keeping the buffers. The tail samples count as valid because they and the sums they come from
// are both zero.
void PartitionedConvolver::reset()
{
    for (size_t c = 0; c < inputs.size(); ++c)
    {
        for (size_t l = 0; l < levels.size(); ++l)
        {
            const auto& level = levels[l];
            const auto spectrumSize = (size_t) spectrumSizeFor (level.blockLength);
            const auto work = workSize (l, *level.fft);
            auto& input = inputs[c][l];
            auto& output = outputs[c][l];
            std::fill (input.window.get(), input.window.get() + windowSize (l, level.blockLength), 0.0f);
            std::fill (input.spectra.get(), input.spectra.get() + spectrumSize * (size_t) level.historySlots, 0.0f);
            std::fill (input.work.get(), input.work.get() + work, 0.0f);
            std::fill (output.sum.get(), output.sum.get() + spectrumSize, 0.0f);
            std::fill (output.samples.get(), output.samples.get() + samplesSize (l, level.blockLength), 0.0f);
            std::fill (output.work.get(), output.work.get() + work, 0.0f);
            output.samplesValid = true;
        }
    }

    std::fill (progress.begin(), progress.end(), LevelProgress {});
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

    // With one channel both entries point to channel 0.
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

    // Compares bits, so 0.0 and -0.0 count as different; that costs a split but does not change
    // the sound.
    const auto inputsEqual = bothChannels && std::memcmp (input[0], input[1], sizeof (float) * (size_t) numSamples) == 0;

    if (bothChannels && sharingInput && ! inputsEqual)
    {
        // The first difference ends the sharing before this call's samples are stored, while the
        // first channel's state still holds for both. With a two-channel response the outputs
        // already have states of their own, so only the inputs are copied.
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
        // No chunk crosses a first-level block boundary: with blocks of 64 and position 48, a call
        // of 64 samples runs as 16 and then 48.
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
        // One differing call starts the count again. It is capped at historySpan so that it does
        // not grow without limit.
        equalInputRun = inputsEqual ? std::min (equalInputRun + numSamples, historySpan) : 0;
        sharingInput = equalInputRun >= historySpan;
    }
}

// Handles samples that lie within one first-level block: stores the input, writes the first
// level's output, adds that of the later levels, then moves the levels on. The input has to be
// stored first, because the first level reads the current samples from its window.
void PartitionedConvolver::processChunk (const float* const* input, float* const* output, int numSamples)
{
    const auto firstBlock = levels[0].blockLength;
    const auto inBlock = position % firstBlock;
    const auto completesBlock = inBlock + numSamples == firstBlock;

    for (int s = 0; s < activeInputs(); ++s)
    {
        std::copy (input[s], input[s] + numSamples, inputs[(size_t) s][0].window.get() + firstBlock + inBlock);

        for (size_t l = 1; l < levels.size(); ++l)
        {
            const auto blockLength = levels[l].blockLength;
            const auto ringBlock = progress[l].ringBlock;
            auto* ring = inputs[(size_t) s][l].window.get();
            const auto offset = (size_t) (ringBlock * blockLength + position % blockLength);
            std::copy (input[s], input[s] + numSamples, ring + offset);

            // Written along with the original, so that the transform that runs while ring block 1
            // fills finds this block right after ring block 2.
            if (ringBlock == 0)
                std::copy (input[s], input[s] + numSamples, ring + offset + (size_t) (ringBlocks * blockLength));
        }
    }

    // At half a block or more the transforms cost less than the direct form's L taps per sample.
    const auto inFrequencyDomain = 2 * numSamples >= firstBlock;

    // With a first block of 64, chunks of 32 samples or more go through the transforms. Both ways
    // compute the same convolution, so chunks within one block may take different ones.
    if (inFrequencyDomain)
        firstLevelFrequencyDomain (output, inBlock, numSamples, completesBlock);
    else
        firstLevelDirectForm (output, inBlock, numSamples);

    for (int c = 0; c < computedOutputs(); ++c)
    {
        for (size_t l = 1; l < levels.size(); ++l)
        {
            const auto blockLength = levels[l].blockLength;
            // Each of the two buffers spans two blocks, and overlap-save keeps only the second
            // half of an inverse transform, hence the added blockLength below.
            const auto* played = outputs[(size_t) c][l].samples.get() + (size_t) (2 * blockLength * progress[l].playing);
            juce::FloatVectorOperations::add (output[c], played + blockLength + position % blockLength, numSamples);
        }
    }

    const auto end = position + numSamples;

    if (completesBlock)
        completeFirstLevelBlock (inFrequencyDomain);

    // Has to come after the later levels' samples were added to the output, since completing a
    // block swaps the buffer that is playing.
    advanceLaterLevels (end);
    position = end % longestBlock;
}

// Transforms the previous block and as much of the current one as has arrived, multiplies by
// partition 0 and adds the sum of the other partitions, so that one inverse transform yields the
// whole first level. Samples still to come do not matter, since an output sample depends only on
// input up to its own time.
void PartitionedConvolver::firstLevelFrequencyDomain (float* const* output, int start, int numSamples, bool completesBlock)
{
    const auto& level = levels[0];
    const auto blockLength = level.blockLength;
    const auto spectrumSize = spectrumSizeFor (blockLength);
    // The slot completeFirstLevelBlock() will advance to. The spectrum in it may be overwritten
    // already, because the sum for the current block was built when the previous one was
    // completed.
    const auto next = (progress[0].newest + 1) % level.historySlots;
    const float* spectra[2] {};

    for (int s = 0; s < activeInputs(); ++s)
    {
        auto& input = inputs[(size_t) s][0];
        // A complete block is the spectrum the later partitions need: it goes straight into the history.
        auto* spectrum = completesBlock ? input.spectra.get() + (size_t) (spectrumSize * next)
                                        : scratchSpectrum.get() + (size_t) (spectrumSize * s);
        // Must order its bins as the transform steps in prepare() do, because the product pairs
        // this spectrum with filters made there.
        level.fft->forward (input.window.get(), spectrum, fftScratch.get());
        spectra[s] = spectrum;
    }

    for (int c = 0; c < computedOutputs(); ++c)
    {
        auto* product = scratchProduct.get();
        // Worked on as a copy, because later chunks of the same block start from the same sum.
        std::copy (outputs[(size_t) c][0].sum.get(), outputs[(size_t) c][0].sum.get() + spectrumSize, product);
        multiplyAccumulate (product, &spectra[inputFor (c)], level.partitionSpectra[(size_t) responseFor (c)].get(), spectrumSize,
                            1, 0, blockLength + 1, blockLength);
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

        // The tail is brought to the time domain once per block, at the first chunk that needs it,
        // and then serves the rest of the block. Blocks handled only by transforms never pay for
        // it.
        if (! tail.samplesValid)
        {
            level.fft->inverse (tail.sum.get(), scratchTime.get(), fftScratch.get());
            std::copy (scratchTime.get() + blockLength, scratchTime.get() + 2 * blockLength, tail.samples.get());
            tail.samplesValid = true;
        }

        std::copy (tail.samples.get() + start, tail.samples.get() + start + numSamples, output[c]);
        const auto& taps = headTaps[(size_t) responseFor (c)];
        // Works on top of the tail just copied. The taps reach back from the current samples into
        // the previous block, which lies directly before them in the window.
        directForm (output[c], inputs[(size_t) inputFor (c)][0].window.get() + blockLength + start, taps.data(),
                    (int) taps.size(), numSamples);
    }
}

// Files the completed block in the history and sums partitions 1 onwards for the next block, so
// that its chunks have only partition 0 left to compute.
void PartitionedConvolver::completeFirstLevelBlock (bool firstSpectrumReady)
{
    const auto& level = levels[0];
    const auto blockLength = level.blockLength;
    const auto spectrumSize = spectrumSizeFor (blockLength);
    auto& newest = progress[0].newest;
    newest = (newest + 1) % level.historySlots;

    for (int s = 0; s < activeInputs(); ++s)
    {
        auto& input = inputs[(size_t) s][0];

        if (! firstSpectrumReady)
            level.fft->forward (input.window.get(), input.spectra.get() + (size_t) (spectrumSize * newest), fftScratch.get());

        // Only after the transform, which needs both blocks. The completed block becomes the
        // previous one, and the space for the next stays silent until its samples arrive.
        std::copy (input.window.get() + blockLength, input.window.get() + 2 * blockLength, input.window.get());
        std::fill (input.window.get() + blockLength, input.window.get() + 2 * blockLength, 0.0f);
    }

    // Output block k + 1 takes partition j from input block k + 1 - j, which lies j - 1 blocks
    // behind the newest; partition 0 waits for block k + 1 itself.
    const auto together = outputsPerPass();

    for (int c = 0; c < computedOutputs(); c += together)
    {
        // Outputs handled in one pass all read this one input's history.
        const auto& input = inputs[(size_t) inputFor (c)][0];
        float* sums[2] {};
        const float* partitionSpectra[2] {};

        for (int o = 0; o < together; ++o)
        {
            auto& tail = outputs[(size_t) (c + o)][0];
            sums[o] = tail.sum.get();
            partitionSpectra[o] = level.partitionSpectra[(size_t) responseFor (c + o)].get();
            std::fill (tail.sum.get(), tail.sum.get() + spectrumSize, 0.0f);
            // With a single partition there is no tail, and its samples stay silent.
            tail.samplesValid = level.partitions == 1;
        }

        // In groups, with the history's ring of spectra laid out as a list.
        constexpr int group = 16;
        const float* history[group];

        // Partition 0 is left out; with 32 partitions the groups hold 16 and 15.
        for (int first = 1; first < level.partitions; first += group)
        {
            const auto count = std::min (group, level.partitions - first);

            for (int g = 0; g < count; ++g)
                history[g] =
                    input.spectra.get() + (size_t) (spectrumSize * slotBehind (newest, first + g - 1, level.historySlots));

            const float* filters[2] {};

            for (int o = 0; o < together; ++o)
                filters[o] = partitionSpectra[o] + (size_t) (spectrumSize * first);

            multiplyAccumulate (together, sums, history, filters, spectrumSize, count, 0, blockLength + 1, blockLength);
        }
    }
}

// A later level's output for block k + 2 is computed while block k + 1 arrives, in as many of its
// steps as the share of the block's samples that have arrived; the block's last samples finish it.
void PartitionedConvolver::advanceLaterLevels (int end)
{
    for (size_t l = 1; l < levels.size(); ++l)
    {
        const auto& level = levels[l];
        auto& state = progress[l];
        const auto inBlock = end % level.blockLength;
        // A remainder of 0 means the block has just been completed, so it counts as full and every
        // remaining step falls due.
        const auto arrived = inBlock == 0 ? level.blockLength : inBlock;
        // Each level keeps its first and last steps (the costliest: the transforms meet cold
        // input and output) a first-level block away from those of the level before it.
        const auto margin = (int) (l - 1) * levels[0].blockLength;
        const auto due = level.schedule.dueAfter (arrived, margin, stepOffset);

        // A large chunk can make several steps due at once; they run in the order of their
        // numbers, as each stage reads what the one before it wrote.
        while (state.stepsDone < due)
            runStep (l, state.stepsDone++);

        if (inBlock == 0)
        {
            // All steps of the block are done by now, so the computed samples can start playing
            // and the played ones be overwritten. The history moves on to its oldest slot, which
            // no partition needs for the next output block.
            state.newest = (state.newest + 1) % level.historySlots;
            state.ringBlock = (state.ringBlock + 1) % ringBlocks;
            state.playing = 1 - state.playing;
            state.stepsDone = 0;

            // The next block's first step reads input written up to two blocks ago.
            for (int s = 0; s < activeInputs(); ++s)
            {
                auto& input = inputs[(size_t) s][l];
                level.fft->prefetchForwardStep (
                    0, input.window.get() + (size_t) (level.blockLength * ((state.ringBlock + 1) % ringBlocks)),
                    input.work.get());
            }
        }
    }
}

// The steps of one block: the forward transform of the two complete blocks of the ring (the newest
// input spectrum), the products over a range of bins each, then the inverse transform into the
// samples not being played.
void PartitionedConvolver::runStep (size_t l, int index)
{
    const auto& level = levels[l];
    const auto& state = progress[l];
    const auto blockLength = level.blockLength;
    const auto spectrumSize = spectrumSizeFor (blockLength);
    const auto step = level.schedule.at (index);

    // Each transform step runs for one channel at a time: a channel whose input is shared, or
    // whose output is a copy, leaves its steps empty.
    if (step.kind == LevelStepSchedule::Step::Kind::forwardTransform)
    {
        if (step.channel < activeInputs())
        {
            auto& input = inputs[(size_t) step.channel][l];
            // The older of the two complete blocks follows the one being filled: while ring block
            // 1 fills, the window is ring block 2 and the copy of ring block 0 behind it.
            const auto* window = input.window.get() + (size_t) (blockLength * ((state.ringBlock + 1) % ringBlocks));
            level.fft->forwardStep (step.transformStep, window, input.spectra.get() + (size_t) (spectrumSize * state.newest),
                                    input.work.get());
            level.fft->prefetchForwardStep (step.transformStep + 1, window, input.work.get());
        }

        return;
    }

    if (step.kind == LevelStepSchedule::Step::Kind::product)
    {
        // Range after range of bins, each through every partition in turn: a step streams one
        // partition's two spectra over a long run of bins, which the hardware prefetcher follows,
        // while the range's sums stay in the cache from one partition to the next.
        const auto partition = step.partition;
        const auto first = step.firstBin;
        const auto end = step.endBin;
        const auto imaginary = RealFft::imaginaryOffset (2 * blockLength);
        const auto together = outputsPerPass();

        for (int c = 0; c < computedOutputs(); c += together)
        {
            // Output block k + 2 takes partition j from input block k - j, j blocks behind the newest.
            const float* history = inputs[(size_t) inputFor (c)][l].spectra.get()
                                   + (size_t) (spectrumSize * slotBehind (state.newest, partition, level.historySlots));
            float* sums[2] {};
            const float* filters[2] {};

            for (int o = 0; o < together; ++o)
            {
                sums[o] = outputs[(size_t) (c + o)][l].sum.get();
                filters[o] = level.partitionSpectra[(size_t) responseFor (c + o)].get() + (size_t) (spectrumSize * partition);

                // Partition 0 is the first to reach a range, so it clears what the previous block
                // left there. Real and imaginary parts lie in separate runs, and each is cleared
                // over this step's bins only.
                if (partition == 0)
                {
                    std::fill (sums[o] + first, sums[o] + end, 0.0f);
                    std::fill (sums[o] + imaginary + first, sums[o] + imaginary + end, 0.0f);
                }
            }

            multiplyAccumulate (together, sums, &history, filters, spectrumSize, 1, first, end, blockLength);
        }

        return;
    }

    // The schedule puts all products before the first inverse step, so the sums are complete over
    // all bins here.
    if (step.channel < computedOutputs())
    {
        auto& output = outputs[(size_t) step.channel][l];
        auto* computing = output.samples.get() + (size_t) (2 * blockLength * (1 - state.playing));
        level.fft->inverseStep (step.transformStep, output.sum.get(), computing, output.work.get());
    }
}

// Brings one channel's input state level with another's. The transform work goes along because a
// later level may be between two steps of a transform, and the common progress counters carry on
// from there for both channels.
void PartitionedConvolver::copyState (InputState& to, const InputState& from)
{
    for (size_t l = 0; l < levels.size(); ++l)
    {
        const auto& level = levels[l];
        const auto spectrumSize = (size_t) spectrumSizeFor (level.blockLength);
        std::copy (from[l].window.get(), from[l].window.get() + windowSize (l, level.blockLength), to[l].window.get());
        std::copy (from[l].spectra.get(), from[l].spectra.get() + spectrumSize * (size_t) level.historySlots,
                   to[l].spectra.get());
        std::copy (from[l].work.get(), from[l].work.get() + workSize (l, *level.fft), to[l].work.get());
    }
}

// Used when a mono response let the second output be a plain copy of the first. Its sums, playing
// and half-computed samples, transform work and valid flags all have to match before it can be
// computed on its own in the middle of a block.
void PartitionedConvolver::copyState (OutputState& to, const OutputState& from)
{
    for (size_t l = 0; l < levels.size(); ++l)
    {
        const auto& level = levels[l];
        const auto spectrumSize = (size_t) spectrumSizeFor (level.blockLength);
        std::copy (from[l].sum.get(), from[l].sum.get() + spectrumSize, to[l].sum.get());
        std::copy (from[l].samples.get(), from[l].samples.get() + samplesSize (l, level.blockLength), to[l].samples.get());
        std::copy (from[l].work.get(), from[l].work.get() + workSize (l, *level.fft), to[l].work.get());
        to[l].samplesValid = from[l].samplesValid;
    }
}

} // namespace amp_dsp
