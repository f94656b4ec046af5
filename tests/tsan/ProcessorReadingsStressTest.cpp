// Built with ThreadSanitizer: an audio thread publishes the readings of block after block while
// the window's thread takes and clears them as fast as it can. Any race is reported by the
// sanitizer, which fails the test; the test checks that no block's time, peak or clip went
// missing on the way.

#include "processor/ProcessorReadings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace
{
constexpr int numBlocks = 200000;
constexpr double blockSeconds = 128.0 / 48000.0;
constexpr float loudestPeak = 0.99f;

TEST (ProcessorReadingsStress, EveryBlockReachesTheWindow)
{
    amp_ui::ProcessorReadings readings;
    std::atomic<bool> audioDone { false };

    std::mt19937 generator (7);
    const auto loudestBlock = std::uniform_int_distribution<int> (0, numBlocks - 1) (generator);
    const auto clippingBlock = std::uniform_int_distribution<int> (0, numBlocks - 1) (generator);

    std::thread audio (
        [&]
        {
            std::mt19937 levels (11);
            std::uniform_real_distribution<float> quiet (0.0f, 0.5f);

            for (int i = 0; i < numBlocks; ++i)
            {
                const auto peak = i == loudestBlock ? loudestPeak : quiet (levels);
                readings.publish ({ .inputPeak = i == clippingBlock ? 2.0f : 0.1f,
                                    .outputPeak = peak,
                                    .sagDb = -1.0f,
                                    .busySeconds = blockSeconds / 10.0,
                                    .audioSeconds = blockSeconds });
            }

            audioDone.store (true);
        });

    double audioSeconds = 0.0;
    float loudestTaken = 0.0f;
    bool clipSeen = false;

    const auto takeOnce = [&]
    {
        const auto snapshot = readings.take();
        audioSeconds += snapshot.audioSeconds;
        loudestTaken = std::max (loudestTaken, snapshot.outputPeak);

        if (snapshot.inputClipped)
        {
            clipSeen = true;
            readings.clearInputClip();
        }
    };

    while (! audioDone.load())
        takeOnce();

    audio.join();
    takeOnce();

    EXPECT_NEAR (audioSeconds, numBlocks * blockSeconds, numBlocks * 1.0e-9);
    EXPECT_EQ (loudestTaken, loudestPeak);
    EXPECT_TRUE (clipSeen);
    EXPECT_EQ (readings.sagDb(), -1.0f);
}

} // namespace
