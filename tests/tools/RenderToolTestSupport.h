#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace render_test
{

struct ProcessResult
{
    int exitStatus = -1;
    std::string out;
    std::string err;
};

// The built gravlok-render, started with these arguments, stdout and stderr going to files, or
// stderr to a terminal of its own when asked.
class RendererProcess
{
public:
    enum class Stderr
    {
        file,
        terminal
    };

    explicit RendererProcess (const std::vector<std::string>& arguments, Stderr stderrTo = Stderr::file);
    ~RendererProcess();

    void interrupt() const;
    ProcessResult wait();

private:
    juce::File outFile;
    juce::File errFile;
    int terminal = -1;
    int pid = -1;
};

// Runs the built gravlok-render with these arguments and waits for it.
ProcessResult runRenderer (const std::vector<std::string>& arguments);

struct AudioFile
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    bool isFloatingPoint = false;
};

// WAV, or AIFF for a name ending in .aif or .aiff.
void writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, int bitsPerSample = 32);
AudioFile readAudio (const juce::File& file);

// A plucked note: harmonics of 110 Hz under a decaying envelope, the same on every channel.
juce::AudioBuffer<float> pluckedNote (int channels, double sampleRate, double seconds);

// A folder of its own for each test, removed afterwards.
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    std::string path (const juce::String& name) const { return file (name).getFullPathName().toStdString(); }
    // Every entry, hidden ones included, sorted by name.
    juce::StringArray entries() const;

private:
    juce::File folder;
};

} // namespace render_test
