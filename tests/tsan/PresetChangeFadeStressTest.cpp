// Built with ThreadSanitizer: one thread changes the whole sound again and again, writing every
// parameter of it inside a change, while an audio thread runs block after block and reads them
// whenever the fade lets it. No block may start from a mix of two sounds, and the last sound must
// be reached.

#include "processor/PresetChangeFade.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

namespace
{
constexpr int numSounds = 3000;
constexpr int blockLength = 64;
constexpr int changesPerBatch = 100;

TEST (PresetChangeFadeStress, NoBlockReadsAMixOfTwoSounds)
{
    amp_dsp::PresetChangeFade fade;
    fade.prepare (48000.0);

    // Sound k sets every parameter to k.
    std::array<std::atomic<float>, 19> parameters {};
    std::atomic<bool> changesDone { false };
    std::atomic<int> soundsSeen { 0 };

    std::thread changer (
        [&]
        {
            auto seenAtBatchStart = soundsSeen.load();

            for (int sound = 1; sound <= numSounds; ++sound)
            {
                {
                    const amp_dsp::PresetChangeFade::Change change (fade);

                    for (auto& parameter : parameters)
                        parameter.store (static_cast<float> (sound));
                }

                // However the two threads are scheduled, the audio thread takes a sound from every
                // batch: the changes never all land before its first read.
                if (sound % changesPerBatch == 0)
                {
                    while (soundsSeen.load() == seenAtBatchStart)
                        std::this_thread::yield();

                    seenAtBatchStart = soundsSeen.load();
                }
            }

            changesDone.store (true);
        });

    juce::AudioBuffer<float> buffer (2, blockLength);
    int mixedReads = 0, soundsTaken = 0, freshStarts = 0;
    float lastSound = 0.0f;

    for (;;)
    {
        const auto finished = changesDone.load();
        const auto step = fade.startBlock (
            [&]
            {
                const auto first = parameters.front().load();

                for (const auto& parameter : parameters)
                    if (parameter.load() != first)
                        ++mixedReads;

                if (first != lastSound)
                {
                    ++soundsTaken;
                    soundsSeen.store (soundsTaken);
                }

                lastSound = first;
            },
            false, std::chrono::steady_clock::now());

        if (step == amp_dsp::PresetChangeFade::Step::startAfresh)
            ++freshStarts;

        buffer.clear();
        fade.apply (juce::dsp::AudioBlock<float> (buffer));

        if (finished && lastSound == static_cast<float> (numSounds) && ! fade.isChanging())
            break;
    }

    changer.join();

    EXPECT_EQ (mixedReads, 0);
    EXPECT_GE (soundsTaken, numSounds / changesPerBatch) << "the audio thread takes a sound from every batch of changes";
    EXPECT_GE (freshStarts, soundsTaken - 1) << "every new sound starts the path afresh";
}
} // namespace
