#pragma once

#include "dsp/cabinet/LevelStepSchedule.h"
#include "dsp/cabinet/RealFft.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <vector>

namespace amp_dsp
{

// Zero-latency convolution of one or two channels with a response of one or two channels, on FFTW.
// Output sample n depends on input samples up to n, whatever the number of samples per call.
//
// The response is cut into levels of uniform partitions (overlap-save), laid out by PartitionPlan
// with its default rules. The first level's block follows the prepared block size (64 to 512
// samples) and covers thirty-two partitions; its first partition meets the current, still
// incomplete block, either in the frequency domain together with the rest of the level when a call
// brings at least half a block, or as a direct-form FIR when it
// brings less. Every later level starts two of its own blocks into the response: its block is
// half the span before it, and each later block is four times the one before (at most 32768
// samples). So a later level's output for block k + 2 needs input only up to block k, and the
// whole of block k + 1 is left to compute it: its forward transform, its products and its inverse
// transform run in steps spread evenly over that block's samples, which keeps the cost of every
// call about the same however long the response.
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

    // Shifts when the later levels' steps run by this fraction of a step (0 to 1): two engines of
    // the same layout that process side by side, one shifted by half a step, never run the same
    // step in the same call. Scheduling only: the output is the same.
    void setStepOffset (double fractionOfAStep) { stepOffset = std::clamp (fractionOfAStep, 0.0, 1.0); }

private:
    struct Level
    {
        int blockLength = 0;
        int partitions = 0;
        // Input spectra kept: as many as the partitions reach back (the first level: besides the newest).
        int historySlots = 0;
        const RealFft* fft = nullptr;
        // Per response channel: every partition's spectrum, scaled for the unnormalised inverse.
        std::vector<FftwBuffer> partitionSpectra;
        // Later levels: one block's work as steps.
        LevelStepSchedule schedule;
    };

    // What every channel of a level has in common: where its blocks and steps stand.
    struct LevelProgress
    {
        // The history slot of the newest input spectrum (later levels: the one being formed).
        int newest = 0;
        // Later levels: the block of the input ring being filled, the steps done in this block, and
        // which of the two inverse transforms is being played.
        int ringBlock = 0;
        int stepsDone = 0;
        int playing = 0;
    };

    struct LevelInput
    {
        // First level: the previous block and the current one, zeros where the current one has not
        // arrived. Later levels: a ring of three blocks with the first repeated after the third, so
        // that the two blocks before the one being filled lie side by side.
        FftwBuffer window;
        FftwBuffer spectra;
        // Later levels: the forward transform in progress.
        FftwBuffer work;
    };

    struct LevelOutput
    {
        // First level: the spectrum of the later partitions' contribution to the current block, and
        // that contribution in the time domain once a direct-form call needed it. Later levels: the
        // sum of the products in progress, and two inverse transforms, the one whose second half is
        // the contribution to the current block and the one in progress.
        FftwBuffer sum;
        FftwBuffer samples;
        bool samplesValid = false;
        FftwBuffer work;
    };

    using InputState = std::vector<LevelInput>;
    using OutputState = std::vector<LevelOutput>;

    void processChunk (const float* const* input, float* const* output, int numSamples);
    void firstLevelFrequencyDomain (float* const* output, int start, int numSamples, bool completesBlock);
    void firstLevelDirectForm (float* const* output, int start, int numSamples);
    void completeFirstLevelBlock (bool firstSpectrumReady);
    void advanceLaterLevels (int end);
    void runStep (size_t level, int index);
    void copyState (InputState& to, const InputState& from);
    void copyState (OutputState& to, const OutputState& from);

    int inputFor (int channel) const { return sharingInput ? 0 : channel; }
    int responseFor (int channel) const { return responseChannels > 1 ? channel : 0; }
    int computedOutputs() const { return sharingInput && responseChannels == 1 ? 1 : callChannels; }
    int activeInputs() const { return sharingInput ? 1 : callChannels; }
    // Outputs whose products run in one pass: both, when they share one input.
    int outputsPerPass() const { return computedOutputs() == 2 && sharingInput ? 2 : 1; }

    juce::AudioBuffer<float> response;
    int responseChannels = 1;
    int channels = 0;
    // Channels of the current process() call: the prepared count, or 1 when a call brings fewer.
    int callChannels = 0;

    std::vector<Level> levels;
    std::vector<LevelProgress> progress;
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
    double stepOffset = 0.0;
};

} // namespace amp_dsp
