// Records a take into the folder given until it is killed: a child process for the test of the
// files that a killed recorder leaves. Prints the DI file's path once the take runs.
//   take_writer_child <folder>
#include "app/ProcessorTake.h"
#include "processor/KorvaxAmpProcessor.h"
#include "tests/app/TakeTestSupport.h"

#include <cstdio>
#include <thread>

int main (int argc, char** argv)
{
    if (argc != 2)
        return 2;

    juce::ScopedJuceInitialiser_GUI juce;
    auto folder = juce::File (juce::String (argv[1]));

    KorvaxAmpProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    processor.setBusesLayout (layout);
    constexpr int blockSize = 256;
    processor.setRateAndBufferSizeDetails (48000.0, blockSize);
    processor.prepareToPlay (48000.0, blockSize);

    amp_ui::TakeRecorder::Options options;
    options.folder = [where = folder] { return where; };
    amp_ui::TakeRecorder recorder (options);

    if (! amp_ui::startTakeOf (recorder, processor, 1))
    {
        std::fprintf (stderr, "%s\n", recorder.getLastFailure().toRawUTF8());
        return 1;
    }

    std::printf ("%s\n", recorder.getTakeFiles()->di.getFullPathName().toRawUTF8());
    std::fflush (stdout);

    juce::AudioBuffer<float> buffer (2, blockSize), di (1, blockSize);
    juce::MidiBuffer midi;

    // About as fast as a device plays, so the writer keeps up and updates its headers as it goes.
    for (juce::int64 position = 0;; position += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
            di.setSample (0, i, gravlok_test::diSample (position + i, 0));

        buffer.clear();
        buffer.copyFrom (0, 0, di, 0, 0, blockSize);
        processor.processBlock (buffer, midi);
        recorder.push (di.getArrayOfReadPointers(), 1, buffer.getArrayOfReadPointers(), 2, blockSize);
        recorder.isRecording();
        std::this_thread::sleep_for (std::chrono::milliseconds (3));
    }
}
