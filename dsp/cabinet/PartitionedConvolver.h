#pragma once

#include "dsp/cabinet/RealFft.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace amp_dsp
{

// Zero-latency convolution of one or two channels with a response of one or two channels, on FFTW.
// Output sample n depends on input samples up to n, whatever the number of samples per call.
//
// The response is cut into levels of uniform partitions (overlap-save), each level starting at a
// multiple of its block length, so that a level's output for its next block is ready when its
// current block of input is complete. The first level's block follows the prepared block size
// (64 to 512 samples) and covers sixteen partitions; the next level's block is that whole span, and
// each later level's block is eight times the one before (at most 32768 samples). The first level's
// first partition meets the current, still incomplete block, either in the frequency domain
// together with the rest of the level when a call brings at least half a block, or as a direct-form
// FIR when it brings less.
//
// Two input channels carrying the same samples share one input history: once they have been equal
// for as long as the history reaches back, the second channel's history would only repeat the
// first's, so it is not kept; with a one-channel response the output is then computed once and
// copied. When the inputs part, the second channel goes on from a copy of the first's history.
class PartitionedConvolver
{
public:
    PartitionedConvolver() = default;

    // Keeps the response (its first two channels); the next prepare() builds the engine for it.
    void loadImpulseResponse (juce::AudioBuffer<float>&& response);

    // Off the audio thread: builds the partitions and states for the largest block and
    // channel count (1 or 2), and clears the state. Allocates, and may plan FFTs.
    void prepare (const juce::dsp::ProcessSpec& processSpec);
    void reset();

    // Audio thread: no heap calls, no locks. Any number of samples per call; input and output may
    // be the same memory. Channels beyond the prepared count are left alone; a one-channel call to
    // a two-channel engine counts as both channels carrying that input. Without a response the
    // output is silence.
    void process (const juce::dsp::ProcessContextNonReplacing<float>& context);

    // Whether the second channel currently shares the first's history.
    bool isSharingInput() const { return sharingInput; }

private:
    struct Level
    {
        int blockLength = 0;
        // The level's first tap, in blocks: 0 only for the first level.
        int delayBlocks = 0;
        int partitions = 0;
        // Input spectra kept: the newest and as many older ones as the partitions reach back.
        int historySlots = 0;
        const RealFft* fft = nullptr;
        // Per response channel: every partition's spectrum, scaled for the unnormalised inverse.
        std::vector<FftwBuffer> partitionSpectra;
    };

    struct LevelInput
    {
        // The previous block and the current one, zeros where the current one has not arrived.
        FftwBuffer window;
        FftwBuffer spectra;
        int newest = 0;
    };

    struct LevelOutput
    {
        // First level: the spectrum of the later partitions' contribution to the current block, and
        // that contribution in the time domain once a direct-form call needed it. Other levels: their
        // contribution to the current block.
        FftwBuffer tailSpectrum;
        FftwBuffer samples;
        bool samplesValid = false;
    };

    using InputState = std::vector<LevelInput>;
    using OutputState = std::vector<LevelOutput>;

    void processChunk (const float* const* input, float* const* output, int numSamples);
    void firstLevelFrequencyDomain (float* const* output, int start, int numSamples, bool completesBlock);
    void firstLevelDirectForm (float* const* output, int start, int numSamples);
    void completeBlocks (int end, bool firstSpectrumReady);
    void copyState (InputState& to, const InputState& from);
    void copyState (OutputState& to, const OutputState& from);

    int inputFor (int channel) const { return sharingInput ? 0 : channel; }
    int responseFor (int channel) const { return responseChannels > 1 ? channel : 0; }
    int computedOutputs() const { return sharingInput && responseChannels == 1 ? 1 : callChannels; }
    int activeInputs() const { return sharingInput ? 1 : callChannels; }

    juce::AudioBuffer<float> response;
    int responseChannels = 1;
    int channels = 0;
    // Channels of the current process() call: the prepared count, or 1 when a call brings fewer.
    int callChannels = 0;

    std::vector<Level> levels;
    // First-level partition 0 in the time domain, for the direct form.
    std::vector<std::vector<float>> headTaps;
    std::vector<InputState> inputs;
    std::vector<OutputState> outputs;
    FftwBuffer scratchSpectrum;
    FftwBuffer scratchProduct;
    FftwBuffer fftScratch;
    FftwBuffer scratchTime;

    // Samples processed, modulo the longest level's block.
    int position = 0;
    int longestBlock = 1;
    bool sharingInput = false;
    int equalInputRun = 0;
    int historySpan = 0;
};

} // namespace amp_dsp
