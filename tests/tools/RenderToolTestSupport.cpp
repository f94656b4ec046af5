#include "tests/tools/RenderToolTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <stdexcept>

extern char** environ;

namespace render_test
{

ProcessResult runRenderer (const std::vector<std::string>& arguments)
{
    const auto outFile = juce::File::createTempFile (".out");
    const auto errFile = juce::File::createTempFile (".err");

    std::vector<std::string> command { GRAVLOK_RENDER_PATH };
    command.insert (command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;

    for (auto& argument : command)
        argv.push_back (argument.data());

    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, outFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen (&actions, 2, errFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    pid_t pid = 0;
    const auto spawned = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);

    if (spawned != 0)
        throw std::runtime_error ("cannot start " + command[0]);

    int status = 0;
    waitpid (pid, &status, 0);

    ProcessResult result;
    result.exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    result.out = outFile.loadFileAsString().toStdString();
    result.err = errFile.loadFileAsString().toStdString();
    outFile.deleteFile();
    errFile.deleteFile();
    return result;
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, int bitsPerSample)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
        stream.get(), sampleRate, (unsigned int) samples.getNumChannels(), bitsPerSample, {}, 0));

    if (writer == nullptr)
        throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());

    stream.release();
    writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
}

AudioFile readAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        throw std::runtime_error ("cannot read " + file.getFullPathName().toStdString());

    AudioFile audio;
    audio.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio.samples, 0, (int) reader->lengthInSamples, 0, true, true);
    audio.sampleRate = reader->sampleRate;
    audio.bitsPerSample = (int) reader->bitsPerSample;
    audio.isFloatingPoint = reader->usesFloatingPointData;
    return audio;
}

juce::AudioBuffer<float> pluckedNote (int channels, double sampleRate, double seconds)
{
    juce::AudioBuffer<float> signal (channels, (int) std::lround (seconds * sampleRate));

    for (int i = 0; i < signal.getNumSamples(); ++i)
    {
        const auto t = i / sampleRate;
        auto value = 0.0;

        for (int harmonic = 1; harmonic <= 8; ++harmonic)
            value += std::sin (juce::MathConstants<double>::twoPi * 110.0 * harmonic * t) / harmonic;

        for (int channel = 0; channel < channels; ++channel)
            signal.setSample (channel, i, (float) (0.2 * std::exp (-3.0 * t) * value));
    }

    return signal;
}

ScratchFolder::ScratchFolder()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("gravlok-render-test", ""))
{
    folder.createDirectory();
}

ScratchFolder::~ScratchFolder() { folder.deleteRecursively(); }

juce::StringArray ScratchFolder::entries() const
{
    juce::StringArray names;

    for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (entry.getFileName());

    names.sort (false);
    return names;
}

} // namespace render_test
