#pragma once

#include "dsp/cabinet/PartitionedConvolver.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

namespace amp_dsp
{

// The cabinet stage: two impulse-response slots convolved with zero latency, blended A/B, with
// slot B's polarity and a bypass, all ramped.
//
// Each slot has two convolution engines. The worker thread reads and resamples a requested
// impulse response, builds it into the slot's inactive engine and publishes it through the slot's
// `swapState`; the audio thread switches to it at once (the slot's first, or after a rate change)
// or crossfades to it over 20 ms. The audio thread never locks or allocates.
class DualIRLoader : private juce::Thread
{
public:
    enum class Slot { A = 0, B = 1 };

    DualIRLoader();
    ~DualIRLoader() override;

    DualIRLoader (const DualIRLoader&) = delete;
    DualIRLoader& operator= (const DualIRLoader&) = delete;

    // Never concurrently with process(); may allocate.
    void prepare (const juce::dsp::ProcessSpec& processSpec);
    // Audio thread: processes the block in place.
    void process (const juce::dsp::AudioBlock<float>& block);
    // Clears the audio state; never concurrently with process().
    void reset();

    void setBlend (float newBlend);
    void setCabBypassed (bool shouldBeBypassed);
    void setPhaseInvertB (bool shouldInvert);

    // Message side: queue a load for the worker. A newer request for a slot replaces a waiting one.
    void selectStockCab (Slot slot, int stockIndex);
    // False, and nothing changes, unless the file is an existing regular file.
    bool loadIRFile (Slot slot, const juce::File& file);

    // Empty when the slot plays a stock cabinet.
    juce::String getIRFilePath (Slot slot) const;
    juce::String getIRDisplayName (Slot slot) const;
    int getIRSampleRate (Slot slot) const;

    // Kaiser-windowed sinc interpolation (beta 8.5, 32 source samples either side) from
    // sourceRate to targetRate, with the mean of each channel removed afterwards. Returns nothing
    // when shouldStop says so while it runs.
    static std::optional<juce::AudioBuffer<float>> resampleImpulseResponse (
        const juce::AudioBuffer<float>& source, double sourceRate, double targetRate,
        const std::function<bool()>& shouldStop = {});

    // Modified Bessel function of the first kind, order 0, by its power series.
    static double besselI0 (double x);

private:
    struct LoadRequest
    {
        bool isFile = false;
        int stockIndex = 0;
        juce::File file;
    };

    struct SlotState
    {
        std::array<PartitionedConvolver, 2> engines;
        int activeEngine = 0;
        // 0 idle, 1 the inactive engine waits to be taken, 2 crossfading to it.
        std::atomic<int> swapState { 0 };
        std::atomic<int> loadedSampleRate { 48000 };
        bool hasIR = false;
        std::atomic<bool> swapImmediately { true };
        int fadePosition = 0;
        int fadeLength = 960;
        juce::AudioBuffer<float> activeOutput;
        juce::AudioBuffer<float> incomingOutput;

        // Guarded by requestMutex from here on.
        bool requestPending = false;
        bool requestIsFile = false;
        int requestStockIndex = 0;
        juce::File requestFile;
        bool currentIsFile = false;
        int currentStockIndex = 0;
        juce::File currentFile;
        juce::String displayName { "Loading..." };
        // The source of the impulse response last installed. A failed load falls back to it, so
        // that the status line and the saved state never name a file that is not playing.
        bool installedIsFile = false;
        int installedStockIndex = 0;
        juce::File installedFile;
        juce::String installedName { "Loading..." };
    };

    struct LoadedImpulseResponse
    {
        juce::AudioBuffer<float> buffer;
        double sourceRate = 0.0;
        juce::String name;
    };

    enum class Installation { installed, outdated, abandoned };

    void run() override;
    void handleRequest (SlotState& slot, const LoadRequest& request);
    static std::optional<LoadedImpulseResponse> readImpulseResponse (const LoadRequest& request);
    Installation installImpulseResponse (SlotState& slot, juce::AudioBuffer<float>&& buffer,
                                         double rate, double sourceRate);

    void processSlot (SlotState& slot, const juce::dsp::AudioBlock<const float>& input);
    static void takeWaitingEngine (SlotState& slot);

    SlotState& slotFor (Slot slot) { return slots[(size_t) slot]; }
    const SlotState& slotFor (Slot slot) const { return slots[(size_t) slot]; }

    std::array<SlotState, 2> slots;

    mutable std::mutex requestMutex;
    // Held by prepare() and by the worker while it builds an engine, so the two never work on the
    // same engine at once. Never held together with requestMutex by the worker.
    std::mutex engineMutex;

    // Written by prepare() only; read by the worker without a lock.
    std::atomic<double> sampleRate { 48000.0 };
    std::atomic<int> maxBlockSize { 512 };
    std::atomic<int> numChannels { 2 };
    std::atomic<bool> prepared { false };

    juce::AudioBuffer<float> dryBuffer;
    juce::SmoothedValue<float> blend { 0.0f };
    juce::SmoothedValue<float> phaseB { 1.0f };
    juce::SmoothedValue<float> wet { 1.0f };
};

} // namespace amp_dsp
