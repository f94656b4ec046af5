#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <vector>

namespace gravlok_render
{

// What the command line asks for, before anything is checked against the processor or the files.
struct RenderOptions
{
    enum class Action
    {
        render,
        help,
        version,
        listParameters,
        listPresets
    };

    Action action = Action::render;
    std::vector<juce::File> inputs;
    std::optional<juce::File> output;
    std::optional<juce::File> outputDirectory;
    std::optional<juce::File> stateFile;
    // A factory preset's name or a preset file, as given.
    std::optional<std::string> preset;
    std::vector<std::string> parameterAssignments;
    std::optional<juce::File> irA;
    std::optional<juce::File> irB;
    std::optional<juce::File> midi;
    std::optional<juce::File> midiMap;
    std::optional<double> tailSeconds;
    int blockSize = 512;
    int bitsPerSample = 32;
    int jobs = 1;
    bool force = false;
};

// Throws RenderFailure (bad input) for anything it cannot take, naming the option.
RenderOptions parseCommandLine (const std::vector<std::string>& arguments, int defaultJobs);

std::string usageText();

} // namespace gravlok_render
