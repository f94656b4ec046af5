#include "processor/KorvaxAmpProcessor.h"
#include "processor/KorvaxFactoryPresets.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/support/WavFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

using Slot = amp_dsp::DualIRLoader::Slot;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
// The render starts well before the change so that the first sound has settled; the change falls
// just before a chord is struck, the hardest moment for the new sound to come in.
constexpr int renderStart = 96 * blockSize; // 0.512 s into the excerpt
constexpr int changeAt = 222 * blockSize; // 1.184 s, the chord at 1.2 s
constexpr int peakWindow = 16800; // 350 ms
constexpr int brightWindow = 2400; // 50 ms
// Whole blocks, through the end of the window.
constexpr int renderLength = (changeAt - renderStart + peakWindow + blockSize - 1) / blockSize * blockSize;

const juce::AudioBuffer<float>& diExcerpt()
{
    static const auto excerpt = gravlok_test::readWavFixture (juce::File (GRAVLOK_DI_EXCERPT));

    return excerpt;
}

struct Render
{
    juce::AudioBuffer<float> output { 2, renderLength };
    bool cabinetsLoaded = true;
};

// How a change reaches the processor: `start` runs before the block at changeAt and may put MIDI
// into it; `finish`, if there is one, runs after that block until it says the change is made.
struct Route
{
    std::function<void (KorvaxAmpProcessor&, juce::MidiBuffer&)> start;
    std::function<bool (KorvaxAmpProcessor&)> finish;
};

// The excerpt from `from` through the end of the window after the change, on a mono input as a
// guitar gives it.
Render render (int firstPreset, const Route& change = {}, int from = renderStart)
{
    Render result;
    KorvaxAmpProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    processor.setBusesLayout (layout);

    processor.getPresets().selectFactoryPreset (firstPreset);
    processor.prepareToPlay (rate, blockSize);
    result.cabinetsLoaded = gravlok_test::cabinetsInstalled (processor);

    const auto& input = diExcerpt();
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int position = from; position < renderStart + renderLength; position += blockSize)
    {
        const auto changesHere = position == changeAt && change.start;

        if (changesHere)
        {
            change.start (processor, midi);
            result.cabinetsLoaded = result.cabinetsLoaded && gravlok_test::cabinetsInstalled (processor);
        }

        buffer.copyFrom (0, 0, input, 0, position, blockSize);
        buffer.clear (1, 0, blockSize);
        processor.processBlock (buffer, midi);
        midi.clear();

        if (changesHere && change.finish)
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);

            while (! change.finish (processor) && std::chrono::steady_clock::now() < deadline)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

            result.cabinetsLoaded =
                result.cabinetsLoaded && change.finish (processor) && gravlok_test::cabinetsInstalled (processor);
        }

        for (int channel = 0; channel < 2; ++channel)
            result.output.copyFrom (channel, position - renderStart, buffer, channel, 0, blockSize);
    }

    return result;
}

struct Reading
{
    double peak = 0.0;
    // Energy above 6 kHz in the first 50 ms after the change.
    double brightEnergy = 0.0;
};

Reading readWindow (const juce::AudioBuffer<float>& output)
{
    Reading reading;
    const auto windowStart = changeAt - renderStart;

    for (int channel = 0; channel < output.getNumChannels(); ++channel)
    {
        reading.peak = std::max (reading.peak, static_cast<double> (output.getMagnitude (channel, windowStart, peakWindow)));

        // Fourth-order Butterworth high-pass at 6 kHz, run from the start of the render so that
        // it has settled when the window opens.
        juce::dsp::IIR::Filter<double> first, second;
        first.coefficients = juce::dsp::IIR::Coefficients<double>::makeHighPass (rate, 6000.0, 0.5411961);
        second.coefficients = juce::dsp::IIR::Coefficients<double>::makeHighPass (rate, 6000.0, 1.3065630);

        for (int i = 0; i < windowStart + brightWindow; ++i)
        {
            const auto high = second.processSample (first.processSample (output.getSample (channel, i)));

            if (i >= windowStart)
                reading.brightEnergy += high * high;
        }
    }

    return reading;
}

// Runs job(0) ... job(count - 1) on a few threads.
void runInParallel (int count, const std::function<void (int)>& job)
{
    std::atomic<int> next { 0 };
    std::vector<std::thread> threads;
    const auto numThreads = static_cast<int> (std::clamp (std::thread::hardware_concurrency(), 1u, 6u));

    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back (
            [&]
            {
                for (auto index = next++; index < count; index = next++)
                    job (index);
            });

    for (auto& thread : threads)
        thread.join();
}

double decibels (double ratio)
{
    return 20.0 * std::log10 (std::max (ratio, 1.0e-12));
}
} // namespace

// Every ordered pair of factory presets, changed through the preset bar's call while the DI plays:
// in the 350 ms from the change no peak more than 1 dB above the louder preset's own peak there,
// and in its first 50 ms no more than 3 dB more energy above 6 kHz than the brighter one's. Each
// preset rendered alone over the same stretch is the reference.
TEST (PresetChange, NoPairOfFactoryPresetsBurstsAboveTheLouderOne)
{
    ASSERT_GT (diExcerpt().getNumSamples(), renderStart + renderLength) << GRAVLOK_DI_EXCERPT;

    const auto numPresets = KorvaxAmpProcessor().getPresets().getNumFactoryPresets();
    ASSERT_EQ (numPresets, 13);

    std::vector<Reading> alone (static_cast<size_t> (numPresets));
    std::vector<Reading> changed (static_cast<size_t> (numPresets * numPresets));
    std::vector<char> loaded (changed.size() + alone.size(), 0);

    runInParallel (numPresets * numPresets,
                   [&] (int job)
                   {
                       const auto from = job / numPresets, to = job % numPresets;

                       if (from == to)
                       {
                           const auto result = render (from);
                           alone[static_cast<size_t> (from)] = readWindow (result.output);
                           loaded[static_cast<size_t> (job)] = result.cabinetsLoaded;
                           return;
                       }

                       const auto result = render (from, { [to] (KorvaxAmpProcessor& processor, juce::MidiBuffer&)
                                                           { processor.getPresets().selectFactoryPreset (to); },
                                                           {} });
                       changed[static_cast<size_t> (job)] = readWindow (result.output);
                       loaded[static_cast<size_t> (job)] = result.cabinetsLoaded;
                   });

    KorvaxAmpProcessor names;
    const auto nameOf = [&] (int index) { return names.getPresets().getFactoryPreset (index).preset.getName().toStdString(); };
    double worstPeak = -1.0e9, worstBright = -1.0e9;
    std::string worstPeakPair, worstBrightPair;

    for (int from = 0; from < numPresets; ++from)
    {
        for (int to = 0; to < numPresets; ++to)
        {
            const auto job = static_cast<size_t> (from * numPresets + to);
            ASSERT_TRUE (loaded[job]) << "the cabinets of " << nameOf (from) << " -> " << nameOf (to) << " never loaded";

            if (from == to)
                continue;

            const auto& a = alone[static_cast<size_t> (from)];
            const auto& b = alone[static_cast<size_t> (to)];
            const auto pair = nameOf (from) + " -> " + nameOf (to);
            const auto peakExcess = decibels (changed[job].peak / std::max (a.peak, b.peak));
            const auto brightExcess = 10.0 * std::log10 (changed[job].brightEnergy / std::max (a.brightEnergy, b.brightEnergy));

            EXPECT_LE (peakExcess, 1.0) << pair << ": peak " << decibels (changed[job].peak) << " dBFS";
            EXPECT_LE (brightExcess, 3.0) << pair;

            if (peakExcess > worstPeak)
                worstPeak = peakExcess, worstPeakPair = pair;
            if (brightExcess > worstBright)
                worstBright = brightExcess, worstBrightPair = pair;
        }
    }

    std::printf (
        "largest peak over the louder preset's: %+.2f dB (%s); largest energy above 6 kHz over the brighter's: %+.2f dB (%s)\n",
        worstPeak, worstPeakPair.c_str(), worstBright, worstBrightPair.c_str());
}

// The worst pairs of the table through every other way a sound changes while audio runs: a host's
// program choice from a thread of its own, a MIDI program change, a host restoring a session. Once
// the change is over, a restored session plays exactly what it saved: the same samples as the
// session's preset on a fresh processor that starts playing where the old sound has faded out.
TEST (PresetChange, HostProgramsMidiProgramsAndRestoredSessionsChangeWithoutABurst)
{
    ASSERT_GT (diExcerpt().getNumSamples(), renderStart + renderLength) << GRAVLOK_DI_EXCERPT;

    KorvaxAmpProcessor names;
    const auto indexOf = [&] (const char* name)
    {
        for (int i = 0; i < names.getPresets().getNumFactoryPresets(); ++i)
            if (names.getPresets().getFactoryPreset (i).preset.getName() == name)
                return i;

        return -1;
    };

    const auto glass = indexOf ("Glass Clean"), maximum = indexOf ("Maximum Gain"), doom = indexOf ("Doom"),
               fuzz = indexOf ("Stoner Fuzz");
    ASSERT_TRUE (glass >= 0 && maximum >= 0 && doom >= 0 && fuzz >= 0);

    const auto sessionOf = [] (int preset)
    {
        KorvaxAmpProcessor processor;
        processor.getPresets().selectFactoryPreset (preset);
        juce::MemoryBlock session;
        processor.getStateInformation (session);
        return session;
    };

    struct Way
    {
        const char* name;
        std::function<Route (int to)> route;
    };

    const Way ways[] = {
        { "host program",
          [] (int to)
          {
              return Route { [to] (KorvaxAmpProcessor& processor, juce::MidiBuffer&)
                             { std::thread ([&processor, to] { processor.setCurrentProgram (to); }).join(); },
                             {} };
          } },
        { "MIDI program change",
          [] (int to)
          {
              return Route { [to] (KorvaxAmpProcessor&, juce::MidiBuffer& midi)
                             { midi.addEvent (juce::MidiMessage::programChange (1, to), 17); },
                             [to] (KorvaxAmpProcessor& processor) { return processor.getPresets().getCurrentProgram() == to; } };
          } },
        { "restored session",
          [&sessionOf] (int to)
          {
              return Route { [session = sessionOf (to)] (KorvaxAmpProcessor& processor, juce::MidiBuffer&)
                             { processor.setStateInformation (session.getData(), static_cast<int> (session.getSize())); },
                             {} };
          } },
    };

    const std::pair<int, int> pairs[] = { { glass, maximum }, { maximum, glass }, { doom, glass }, { glass, fuzz } };

    for (const auto& [from, to] : pairs)
    {
        const auto a = readWindow (render (from).output);
        const auto b = readWindow (render (to).output);

        for (const auto& way : ways)
        {
            const auto pair =
                names.getProgramName (from).toStdString() + " -> " + names.getProgramName (to).toStdString() + " by " + way.name;
            const auto result = render (from, way.route (to));
            ASSERT_TRUE (result.cabinetsLoaded) << pair;
            const auto changed = readWindow (result.output);

            EXPECT_LE (decibels (changed.peak / std::max (a.peak, b.peak)), 1.0)
                << pair << ": peak " << decibels (changed.peak) << " dBFS";
            EXPECT_LE (10.0 * std::log10 (changed.brightEnergy / std::max (a.brightEnergy, b.brightEnergy)), 3.0) << pair;
        }

        // The session played from the change on by a processor that was never anything else.
        const auto changed = render (from, ways[2].route (to)).output;
        // The old sound fades out over whole blocks; the path starts afresh at the next one.
        const auto fadeOutBlocks = static_cast<int> (std::ceil (amp_dsp::PresetChangeFade::fadeOutSeconds * rate / blockSize));
        const auto fresh = render (to, {}, changeAt + fadeOutBlocks * blockSize);
        const auto settled = changeAt - renderStart + static_cast<int> (0.1 * rate);
        float largestDifference = 0.0f;

        for (int channel = 0; channel < 2; ++channel)
            for (int i = settled; i < renderLength; ++i)
                largestDifference =
                    std::max (largestDifference, std::abs (changed.getSample (channel, i) - fresh.output.getSample (channel, i)));

        EXPECT_LE (largestDifference, 1.0e-5f) << names.getProgramName (to) << " restored over " << names.getProgramName (from);
        std::printf ("%s over %s: largest difference %.3g\n", names.getProgramName (to).toRawUTF8(),
                     names.getProgramName (from).toRawUTF8(), largestDifference);
    }
}

// Rhythm and Gravlok Default play the same stock cabinets in both slots: the change leaves them
// installed as they are, where loading them again would crossfade each slot into a copy of itself,
// the sum 3 dB up halfway.
TEST (PresetChange, KeepsTheCabinetsItSharesWithThePresetBefore)
{
    KorvaxAmpProcessor processor;
    auto& presets = processor.getPresets();
    int rhythm = -1, standard = -1;

    for (int i = 0; i < presets.getNumFactoryPresets(); ++i)
    {
        const auto name = presets.getFactoryPreset (i).preset.getName();
        rhythm = name == "Rhythm" ? i : rhythm;
        standard = name == "Gravlok Default" ? i : standard;
    }

    ASSERT_TRUE (rhythm >= 0 && standard >= 0);
    presets.selectFactoryPreset (rhythm);
    processor.prepareToPlay (rate, blockSize);
    ASSERT_TRUE (gravlok_test::cabinetsInstalled (processor));

    presets.selectFactoryPreset (standard);

    for (const auto slot : { Slot::A, Slot::B })
    {
        const auto status = processor.getIRLoader().getStatus (slot);
        EXPECT_EQ (status.load, amp_dsp::CabinetStatus::Load::installed)
            << "slot " << static_cast<int> (slot) << " is loaded again";
    }

    EXPECT_EQ (processor.apvts.getRawParameterValue ("ir_blend")->load(), 0.0f) << "Gravlok Default's blend";
}

// The new sound fades in only once the cabinet has taken in its new responses, or when half a
// second has passed on the clock without them (a file still being read).
TEST (PresetChange, FadesInOnceTheCabinetHasChangedOrAfterTheLongestWait)
{
    using Fade = amp_dsp::PresetChangeFade;
    using Clock = std::chrono::steady_clock;

    for (const auto cabinetReadyAfter :
         { std::chrono::milliseconds (40), Fade::longestCabinetWait + std::chrono::milliseconds (100) })
    {
        SCOPED_TRACE ("cabinet ready after " + std::to_string (cabinetReadyAfter.count()) + " ms");
        Fade fade;
        fade.prepare (rate);
        juce::AudioBuffer<float> buffer (1, blockSize);
        const auto start = Clock::now();
        auto now = start;

        const auto playBlock = [&]
        {
            fade.startBlock ([] {}, now - start < cabinetReadyAfter, now);
            std::fill_n (buffer.getWritePointer (0), blockSize, 1.0f);
            fade.apply (juce::dsp::AudioBlock<float> (buffer));
            now += std::chrono::microseconds (blockSize * 1000000 / static_cast<int> (rate));
            return buffer.getSample (0, blockSize - 1);
        };

        playBlock();
        {
            const Fade::Change change (fade);
        }

        // Silent until the cabinet is ready or the wait runs out, then back to full level.
        const auto expectedReturn = std::min<Clock::duration> (cabinetReadyAfter, Fade::longestCabinetWait);
        int silentBlocks = 0;

        while (playBlock() < 1.0f && now - start < std::chrono::seconds (2))
            silentBlocks += buffer.getSample (0, 0) == 0.0f ? 1 : 0;

        EXPECT_FALSE (fade.isChanging());
        EXPECT_GE (now - start, expectedReturn);
        EXPECT_LT (now - start, expectedReturn + std::chrono::milliseconds (40))
            << "back within a fade in of the cabinet being ready";
        EXPECT_GT (silentBlocks, 0);
    }
}

// "Reset to default state" on a processor playing a loud preset: no burst through the change, and
// once the path has settled the output is that of a processor that was never anything but the
// defaults, started where the old sound has faded out. A reset that replaced the values without
// the fade would glide the circuit there and leave the old sound's states behind.
TEST (PresetChange, ResetToDefaultStateFadesToTheSoundOfAFreshProcessor)
{
    ASSERT_GT (diExcerpt().getNumSamples(), renderStart + renderLength) << GRAVLOK_DI_EXCERPT;

    KorvaxAmpProcessor names;
    const auto maximum = names.getPresets().findFactoryPreset ("Maximum Gain");
    ASSERT_GE (maximum, 0);

    const Route reset { [] (KorvaxAmpProcessor& processor, juce::MidiBuffer&) { processor.resetToDefaultState(); }, {} };
    const auto before = readWindow (render (maximum).output);
    const auto defaults = readWindow (render (-1).output);
    const auto result = render (maximum, reset);
    ASSERT_TRUE (result.cabinetsLoaded);

    EXPECT_LE (decibels (readWindow (result.output).peak / std::max (before.peak, defaults.peak)), 1.0);

    const auto fadeOutBlocks = static_cast<int> (std::ceil (amp_dsp::PresetChangeFade::fadeOutSeconds * rate / blockSize));
    const auto fresh = render (-1, {}, changeAt + fadeOutBlocks * blockSize);
    const auto settled = changeAt - renderStart + static_cast<int> (0.1 * rate);
    float largestDifference = 0.0f;

    for (int channel = 0; channel < 2; ++channel)
        for (int i = settled; i < renderLength; ++i)
            largestDifference = std::max (largestDifference,
                                          std::abs (result.output.getSample (channel, i) - fresh.output.getSample (channel, i)));

    EXPECT_LE (largestDifference, 1.0e-5f);
}

// After the reset every parameter holds what it holds in a processor just made (the oversampling
// too, which no preset sets), and the preset current is the one a new processor starts with.
TEST (PresetChange, ResetToDefaultStateLeavesEveryParameterAsInANewProcessor)
{
    KorvaxAmpProcessor fresh;
    KorvaxAmpProcessor processor;
    auto& presets = processor.getPresets();
    ASSERT_TRUE (presets.selectFactoryPreset (presets.findFactoryPreset ("Maximum Gain")));

    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (parameter->getValue() < 0.5f ? 1.0f : 0.0f);

    processor.resetToDefaultState();

    for (int i = 0; i < processor.getParameters().size(); ++i)
        EXPECT_FLOAT_EQ (processor.getParameters()[i]->getValue(), fresh.getParameters()[i]->getValue())
            << processor.getParameters()[i]->getName (40);

    EXPECT_EQ (presets.getCurrentName(), korvaxFreshPresetName);
    EXPECT_EQ (presets.getCurrentProgram(), fresh.getPresets().getCurrentProgram());
    EXPECT_FALSE (presets.isChangedSinceLoaded());
}
