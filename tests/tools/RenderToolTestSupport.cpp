/*
 * Starts the renderer as a child process, collects what it prints, and makes, writes and reads the
 * audio the tests feed it. RendererProcess spawns in its constructor; wait() reaps the child and
 * gathers the output, and the destructor kills a child nobody waited for, so a test that returns
 * early leaves no process running. Failures to set up a process, a file or a folder are thrown as
 * std::runtime_error and not reported as a result.
 */
#include "tests/tools/RenderToolTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <stdexcept>

extern char** environ;

namespace render_test
{

RendererProcess::RendererProcess (const std::vector<std::string>& arguments, Stderr stderrTo)
    : outFile (juce::File::createTempFile (".out")),
      errFile (juce::File::createTempFile (".err"))
{
    std::vector<std::string> command { GRAVLOK_RENDER_PATH };
    command.insert (command.end(), arguments.begin(), arguments.end());
    // Holds pointers into the strings of command, which therefore must not grow or change before
    // posix_spawn has run.
    std::vector<char*> argv;

    for (auto& argument : command)
        argv.push_back (argument.data());

    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // File actions are carried out in the child, so the test's own stdout and stderr stay as they
    // are.
    posix_spawn_file_actions_addopen (&actions, 1, outFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    if (stderrTo == Stderr::terminal)
    {
        // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
        // process.
        terminal = posix_openpt (O_RDWR | O_NOCTTY);

        if (terminal < 0 || grantpt (terminal) != 0 || unlockpt (terminal) != 0)
            throw std::runtime_error ("no pseudo-terminal");

        posix_spawn_file_actions_addopen (&actions, 2, ptsname (terminal), O_WRONLY | O_NOCTTY, 0);
    }
    else
    {
        posix_spawn_file_actions_addopen (&actions, 2, errFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }

    const auto spawned = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);

    if (spawned != 0)
        throw std::runtime_error ("cannot start " + command[0]);
}

RendererProcess::~RendererProcess()
{
    // wait() sets pid to -1, so a child already reaped is not signalled; its number may belong to
    // another process by then.
    if (pid > 0)
    {
        kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
    }

    if (terminal >= 0)
        close (terminal);

    outFile.deleteFile();
    errFile.deleteFile();
}

void RendererProcess::interrupt() const
{
    kill (pid, SIGINT);
}

ProcessResult RendererProcess::wait()
{
    ProcessResult result;
    std::string terminalText;
    int status = 0;

    // A terminal's buffer is small: drain it while the renderer runs.
    while (waitpid (pid, &status, terminal >= 0 ? WNOHANG : 0) == 0)
    {
        char chunk[4096];
        // Reached only with a terminal: for files the waitpid call blocks until the child ends.
        // The 20 ms poll paces the loop, so it neither spins nor notices the exit late.
        pollfd request { terminal, POLLIN, 0 };

        if (poll (&request, 1, 20) > 0)
            if (const auto count = read (terminal, chunk, sizeof (chunk)); count > 0)
                terminalText.append (chunk, (size_t) count);
    }

    pid = -1;
    // A child ended by a signal gets 128 plus the signal number, as in a shell: SIGKILL (9) gives
    // 137.
    result.exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    result.out = outFile.loadFileAsString().toStdString();
    result.err = terminal >= 0 ? terminalText : errFile.loadFileAsString().toStdString();
    return result;
}

ProcessResult runRenderer (const std::vector<std::string>& arguments)
{
    return RendererProcess (arguments).wait();
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, int bitsPerSample)
{
    // FileOutputStream appends to an existing file, so an old one has to go first.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    const auto isAiff = file.hasFileExtension ("aif;aiff");
    std::unique_ptr<juce::AudioFormat> format (isAiff ? static_cast<juce::AudioFormat*> (new juce::AiffAudioFormat())
                                                      : new juce::WavAudioFormat());
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), sampleRate, (unsigned int) samples.getNumChannels(), bitsPerSample, {}, 0));

    if (writer == nullptr)
        throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());

    // A writer that was created owns the stream and deletes it. Until that is certain the
    // unique_ptr keeps it, so the failure path above frees it.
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

        // Harmonic h has amplitude 1/h, from 110 Hz up to 880 Hz. The sines all start at zero, and
        // so does the note.
        for (int harmonic = 1; harmonic <= 8; ++harmonic)
            value += std::sin (juce::MathConstants<double>::twoPi * 110.0 * harmonic * t) / harmonic;

        for (int channel = 0; channel < channels; ++channel)
            signal.setSample (channel, i, (float) (0.2 * std::exp (-3.0 * t) * value));
    }

    return signal;
}

namespace
{
// mkdtemp picks and creates the folder in one step: tests running in parallel processes never
// share one.
juce::File makeUniqueFolder()
{
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile ("gravlok-render-test-XXXXXX")
                       .getFullPathName()
                       .toStdString();

    // mkdtemp replaces the six X characters in the string itself, so pattern holds the real path
    // afterwards.
    if (mkdtemp (pattern.data()) == nullptr)
        throw std::runtime_error ("cannot create a scratch folder in the temporary folder");

    return juce::File (pattern);
}
} // namespace

ScratchFolder::ScratchFolder()
    : folder (makeUniqueFolder())
{
}

ScratchFolder::~ScratchFolder()
{
    folder.deleteRecursively();
}

juce::StringArray ScratchFolder::entries() const
{
    juce::StringArray names;

    for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (entry.getFileName());

    // Sorting with false compares case-sensitively, giving a fixed order that tests can compare
    // with a literal list.
    names.sort (false);
    return names;
}

} // namespace render_test
