// Built with ThreadSanitizer: an audio thread captures blocks of a note into the tuner's tap and
// applies its mute (and once prepares again, as after a device restart), while the reader drains
// the tap into its detector and the window side shows, hides and switches muting as fast as it
// can. Any race is reported by the sanitizer, which fails the test; the test itself checks that
// the note comes through the hand-over intact once the tuner stays shown.

#include "processor/TunerTap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 128;
constexpr double noteHz = 110.0;
} // namespace

TEST (TunerTapStress, theFifoHandsTheNoteOverWhileTheWindowTogglesTheTuner)
{
    amp_dsp::TunerTap tap;
    tap.prepare (rate);

    std::atomic<bool> stop { false };
    std::atomic<int> blocksDone { 0 };

    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            long long position = 0;

            while (! stop.load())
            {
                for (int i = 0; i < blockSize; ++i, ++position)
                {
                    const auto value = 0.3f
                                       * static_cast<float> (std::sin (2.0 * 3.14159265358979323846 * noteHz
                                                                       * static_cast<double> (position) / rate));
                    buffer.setSample (0, i, value);
                    buffer.setSample (1, i, value);
                }

                const juce::dsp::AudioBlock<float> block (buffer);
                tap.capture (block);
                tap.muteWhileShown (block);

                if (blocksDone.fetch_add (1) == 2000)
                    tap.prepare (rate);

                // Faster than real time, but slow enough that a reader every few milliseconds keeps up.
                std::this_thread::sleep_for (std::chrono::microseconds (700));
            }
        });

    // The window side hammers the switches while reading, for a while and at least until the audio
    // side has prepared the tap again, however slowly the sanitizer lets it run.
    const auto hammerUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds (1500);
    for (int i = 0; std::chrono::steady_clock::now() < hammerUntil || blocksDone.load() <= 2200; ++i)
    {
        tap.setShown (i % 7 != 0);
        tap.setMuteWhileShown (i % 3 == 0);
        tap.readPitch();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    // Then shown for good: the reader gets the note.
    tap.setShown (true);
    amp_dsp::PitchEstimate estimate;
    for (int i = 0; i < 100 && ! (estimate.valid && i > 40); ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        estimate = tap.readPitch();
    }

    stop.store (true);
    audio.join();

    ASSERT_TRUE (estimate.valid);
    EXPECT_NEAR (1200.0 * std::log2 (estimate.frequencyHz / noteHz), 0.0, 0.2);
    EXPECT_GT (blocksDone.load(), 2000);
}
