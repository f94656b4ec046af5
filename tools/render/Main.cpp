// gravlok-render: re-amps DI recordings offline through the Gravlok processor.

#include "processor/KorvaxAmpProcessor.h"
#include "processor/UserPresetStore.h"
#include "tools/render/Console.h"
#include "tools/render/RenderFailure.h"
#include "tools/render/RenderJob.h"
#include "tools/render/RenderOptions.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>

namespace
{
using namespace gravlok_render;

// Global because a signal handler receives nothing but the signal number. It is passed to
// renderFile in each job, and runJobs reads it once more for the exit status.
std::atomic<bool> interrupted { false };

// Only stores the flag, since few library calls are allowed inside a signal handler. The process
// carries on, and the threads see the flag when they next read it.
extern "C" void onInterrupt (int)
{
    interrupted.store (true);
}

std::string pathOf (const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

// Two names for one file (links, "..", symbolic links) compare equal.
bool isSameFile (const juce::File& a, const juce::File& b)
{
    std::error_code error;
    const std::filesystem::path pathA (pathOf (a));
    const std::filesystem::path pathB (pathOf (b));

    // Only existing files can be compared by identity. When either is missing, as an output
    // usually is before its render, the paths are compared instead, with links resolved in the
    // part that exists.
    if (std::filesystem::exists (pathA, error) && std::filesystem::exists (pathB, error))
        return std::filesystem::equivalent (pathA, pathB, error);

    return std::filesystem::weakly_canonical (pathA, error) == std::filesystem::weakly_canonical (pathB, error);
}

// A factory preset's name (in any case), or else a preset file.
amp_ui::Preset findPreset (KorvaxAmpProcessor& reference, const std::string& nameOrFile)
{
    auto& presets = reference.getPresets();

    // Factory names are tried first, so a file with the same name as a factory preset is reached
    // only by a different spelling of its path, such as with a leading "./".
    for (int index = 0; index < presets.getNumFactoryPresets(); ++index)
        if (presets.getFactoryPreset (index).preset.getName().equalsIgnoreCase (juce::String (nameOrFile)))
            return presets.getFactoryPreset (index).preset;

    // A relative path starts from the working directory; getChildFile takes an absolute path as it
    // stands.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (nameOrFile));

    if (! file.existsAsFile())
        throw badInput ("--preset " + nameOrFile, "neither a factory preset (see --list-presets) nor a preset file");

    juce::MemoryBlock data;

    // Larger than any preset: not read into memory.
    if (file.getSize() > (1 << 20) || ! file.loadFileAsData (data))
        throw badInput (pathOf (file), "the preset file cannot be read");

    // The size limit of 1048576 bytes above also keeps this cast to int in range.
    auto preset = amp_ui::Preset::fromDocument (static_cast<const char*> (data.getData()), static_cast<int> (data.getSize()),
                                                file.getFileNameWithoutExtension());

    if (! preset)
        throw badInput (pathOf (file), "not a Gravlok preset");

    return *preset;
}

std::string describePresets (KorvaxAmpProcessor& processor)
{
    std::string text;
    auto& presets = processor.getPresets();

    for (int index = 0; index < presets.getNumFactoryPresets(); ++index)
    {
        const auto& factory = presets.getFactoryPreset (index);
        text +=
            std::to_string (index) + "  " + factory.preset.getName().toStdString() + ": " + factory.purpose.toStdString() + "\n";
    }

    // User presets continue the factory numbering: after 12 factory presets, numbered 0 to 11, the
    // first user preset is 12. An unreadable one still takes a number.
    auto program = presets.getNumFactoryPresets();

    for (const auto& entry : presets.getUserPresets().list())
        text += std::to_string (program++) + "  " + entry.name.toStdString() + " (user preset"
                + (entry.preset ? "" : ", unreadable") + "): " + pathOf (entry.file) + "\n";

    return text;
}

// Turns the options into the settings that all jobs share, before any thread starts. A bad state
// file, preset or impulse response throws here and ends the run once, instead of failing in every
// job.
RenderSettings checkSettings (const RenderOptions& options)
{
    RenderSettings settings;
    settings.blockSize = options.blockSize;
    settings.bitsPerSample = options.bitsPerSample;
    settings.tailSeconds = options.tailSeconds;
    settings.irA = options.irA;
    settings.irB = options.irB;

    // Parameters are checked against a processor of their own, which no job uses.
    KorvaxAmpProcessor reference;

    for (const auto& assignment : options.parameterAssignments)
        settings.parameters.push_back (parseParameterSetting (reference, assignment));

    if (options.stateFile)
    {
        const auto& file = *options.stateFile;
        juce::MemoryBlock block;

        if (! file.existsAsFile())
            throw badInput (pathOf (file), "no such state file");

        if (! file.loadFileAsData (block))
            throw badInput (pathOf (file), "the state file cannot be read");

        // A null result means the bytes are not in JUCE's binary XML form. The tag test then turns
        // away well-formed state whose root is not that of this processor.
        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));

        if (xml == nullptr || ! xml->hasTagName (reference.apvts.state.getType()))
            throw badInput (pathOf (file), "not a Gravlok state (save one with \"Save current state...\")");

        // The XML serves only for the check and for these two paths, which are empty when the
        // attributes are absent. The settings keep the original binary block, so it is moved only
        // after parsing.
        settings.statePaths = { xml->getStringAttribute ("irAPath"), xml->getStringAttribute ("irBPath") };
        settings.state = std::move (block);
    }

    if (options.preset)
        settings.preset = findPreset (reference, *options.preset);

    if (options.midi)
    {
        settings.midi = readMidiPerformance (*options.midi, options.midiMap ? &*options.midiMap : nullptr);

        // An unknown target does not stop the run: it adds a line to the problems, which main
        // prints as warnings before rendering begins.
        for (const auto& mapping : settings.midi->mappings)
            if (! reference.getMidiControl().isTarget (mapping.target))
                settings.midi->problems.add ("mapping of CC " + juce::String (mapping.cc) + " skipped: no target named "
                                             + mapping.target);
    }

    // Loops over pointers so that the optionals are not copied. A slot without a file is skipped.
    for (const auto* ir : { &options.irA, &options.irB })
        if (*ir && ! (*ir)->existsAsFile())
            throw badInput (pathOf (**ir), "no such impulse-response file");

    return settings;
}

// The list of jobs is complete before the threads start and is only read afterwards, so they share
// it without a lock.
struct Job
{
    juce::File input;
    juce::File output;
    // Set when the job cannot run at all; reported when its turn comes.
    std::optional<RenderFailure> refusal;
};

// Makes one job for each input, in order. A bad output is stored as that job's refusal so that the
// others still render; only an output folder that cannot be created throws.
std::vector<Job> planJobs (const RenderOptions& options)
{
    std::vector<Job> jobs;

    if (options.outputDirectory && ! options.outputDirectory->isDirectory())
        if (! options.outputDirectory->createDirectory())
            throw badInput (pathOf (*options.outputDirectory), "the output folder cannot be created");

    for (const auto& input : options.inputs)
    {
        // Either output or outputDirectory must be set, because the directory is dereferenced
        // whenever there is no output.
        Job job { input,
                  options.output ? *options.output
                                 : options.outputDirectory->getChildFile (input.getFileNameWithoutExtension() + ".wav"),
                  {} };

        // Compared with all inputs, not just this job's own, because writing the output could
        // destroy a file that another job has yet to read.
        const auto sameAsInput = std::any_of (options.inputs.begin(), options.inputs.end(),
                                              [&] (const juce::File& each) { return isSameFile (each, job.output); });
        // Looks only at earlier jobs, so the first claim on an output stands. For example,
        // a/riff.wav and b/riff.wav both map to riff.wav in the output folder, and the second is
        // refused.
        const auto takenBefore =
            std::any_of (jobs.begin(), jobs.end(), [&] (const Job& each) { return isSameFile (each.output, job.output); });

        // The first reason that applies is kept. The force option lifts only the test for an
        // existing file, so inputs, outputs of earlier jobs and folders stay protected.
        if (sameAsInput)
            job.refusal = badInput (pathOf (job.output), "the output would overwrite an input");
        else if (takenBefore)
            job.refusal = badInput (pathOf (job.output), "two inputs would be rendered to this output (" + pathOf (input) + ")");
        else if (job.output.exists() && ! options.force)
            job.refusal = badInput (pathOf (job.output), "exists (use --force to overwrite it)");
        else if (job.output.isDirectory())
            job.refusal = badInput (pathOf (job.output), "is a folder");
        else if (! job.output.getParentDirectory().isDirectory())
            job.refusal = badInput (pathOf (job.output), "its folder does not exist");

        jobs.push_back (std::move (job));
    }

    return jobs;
}

// Renders the jobs on a pool of threads and returns the exit status of the process. One failed job
// does not stop the rest.
int runJobs (const RenderSettings& settings, const std::vector<Job>& jobs, int threadCount)
{
    Console console (static_cast<int> (jobs.size()));
    std::atomic<size_t> next { 0 };
    std::atomic<int> worstStatus { 0 };
    std::mutex totalsMutex;
    auto renderedSeconds = 0.0;
    auto renderedFiles = 0;
    const auto start = std::chrono::steady_clock::now();

    const auto fail = [&] (const RenderFailure& failure)
    {
        console.message ("gravlok-render: " + std::string (failure.what()));

        // Raises the shared status to the highest seen. If another thread stores 2 while this one
        // tries to store 1, the exchange fails and loads 2 into status, which ends the loop.
        for (auto status = worstStatus.load(); status < failure.exitStatus();)
            if (worstStatus.compare_exchange_weak (status, failure.exitStatus()))
                break;
    };

    const auto work = [&]
    {
        // The atomic increment hands each index to exactly one thread, so a thread that finishes a
        // short file simply takes the next one.
        for (auto index = next++; index < jobs.size(); index = next++)
        {
            const auto& job = jobs[index];

            try
            {
                // Thrown inside the loop so that a refusal is reported and counted in the same way
                // as a failed render.
                if (job.refusal)
                    throw *job.refusal;

                const auto rendered = renderFile (settings, job.input, job.output, console, interrupted);
                // Taken only after the render has finished, so the threads wait for each other
                // just for the two additions. A job that throws never reaches the totals.
                const std::lock_guard lock (totalsMutex);
                renderedSeconds += rendered.seconds;
                ++renderedFiles;
            }
            catch (const RenderFailure& failure)
            {
                fail (failure);
            }
            catch (const std::exception& exception)
            {
                // An exception must not leave the thread function, as that would terminate the
                // process. Other standard exceptions are therefore wrapped with the input's path.
                fail (RenderFailure (FailureKind::failed, pathOf (job.input), exception.what()));
            }

            // Reached after failures too, so the bar's file count arrives at the total.
            console.fileFinished();
        }
    };

    std::vector<std::thread> threads;

    // No more threads than jobs: with 8 allowed and 3 files, 3 are started.
    for (int i = 0; i < std::min<int> (threadCount, static_cast<int> (jobs.size())); ++i)
        threads.emplace_back (work);

    // After the joins no thread touches the totals, so they are read below without the lock. The
    // lambdas refer to locals of this function, which must outlive the threads.
    for (auto& thread : threads)
        thread.join();

    const auto elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

    if (renderedFiles > 0)
        std::printf ("gravlok-render: %d of %zu file%s, %.1f s of audio in %.2f s: %.1f s of audio per second\n", renderedFiles,
                     jobs.size(), jobs.size() == 1 ? "" : "s", renderedSeconds, elapsed,
                     elapsed > 0.0 ? renderedSeconds / elapsed : 0.0);

    // An interruption takes precedence over the worst status of the jobs, and both signals give
    // the same value.
    if (interrupted.load())
        return 130;

    return worstStatus.load();
}
} // namespace

int main (int argc, char* argv[])
{
    // No message manager: every parameter event is carried out on the job's own thread at once.
    std::signal (SIGINT, onInterrupt);
    std::signal (SIGTERM, onInterrupt);

    try
    {
        // Skips the program name in argv[0]. The hardware thread count is handed in as a value, so
        // the parser need not ask the machine.
        const auto options = parseCommandLine (std::vector<std::string> (argv + 1, argv + argc),
                                               static_cast<int> (std::thread::hardware_concurrency()));

        if (options.action == RenderOptions::Action::help)
        {
            std::cout << usageText();
            return 0;
        }

        if (options.action == RenderOptions::Action::version)
        {
            std::cout << "gravlok-render " << JucePlugin_VersionString << '\n';
            return 0;
        }

        if (options.action == RenderOptions::Action::listPresets)
        {
            KorvaxAmpProcessor processor;
            std::cout << describePresets (processor);
            return 0;
        }

        if (options.action == RenderOptions::Action::listParameters)
        {
            KorvaxAmpProcessor processor;
            std::cout << describeParameters (processor);
            return 0;
        }

        const auto settings = checkSettings (options);

        // Printed before runJobs creates the console, so these lines cannot run into the progress
        // bar.
        if (settings.midi)
            for (const auto& problem : settings.midi->problems)
                std::fprintf (stderr, "gravlok-render: warning: MIDI %s\n", problem.toRawUTF8());

        // The arguments are evaluated first, so a failure in planJobs reaches the handler below
        // before a bar is drawn or a thread started.
        return runJobs (settings, planJobs (options), options.jobs);
    }
    catch (const RenderFailure& failure)
    {
        std::fprintf (stderr, "gravlok-render: %s\n", failure.what());
        return failure.exitStatus();
    }
}
