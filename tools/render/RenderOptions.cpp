/*
 * Turns the command-line arguments into a RenderOptions and holds the help text that describes
 * them. parseCommandLine walks the arguments once, storing values and checking numbers as it goes,
 * and then checks that the inputs and outputs fit together. Mistakes throw a bad-input
 * RenderFailure that names the option. File arguments only become absolute paths here, without a
 * look at whether they exist, and parameter assignments stay as text, since checking them takes a
 * processor.
 */
#include "tools/render/RenderOptions.h"

#include "tools/render/ParameterSettings.h"
#include "tools/render/RenderFailure.h"

#include <cmath>

namespace gravlok_render
{
namespace
{
constexpr int maximumBlockSize = 1 << 16;

// Relative paths are taken from the working directory, as a shell user expects.
juce::File fileArgument (const std::string& path)
{
    // getChildFile returns an absolute path unchanged, so both kinds of path can go through here.
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (path));
}

// Parses as a double and then asks for a whole number inside the limits, so "512" and "512.0" both
// give 512 while "512.5" and "512x" throw. Both limits are allowed values.
int integerOption (const std::string& option, const std::string& text, int minimum, int maximum)
{
    double value = 0.0;

    if (! parseNumber (text, value) || value != std::floor (value) || value < minimum || value > maximum)
        throw badInput (option + " " + text,
                        "expected a whole number from " + std::to_string (minimum) + " to " + std::to_string (maximum));

    // The range test above comes first because converting a double that does not fit an int is
    // undefined.
    return static_cast<int> (value);
}
} // namespace

RenderOptions parseCommandLine (const std::vector<std::string>& arguments, int defaultJobs)
{
    RenderOptions options;
    // At least one job, even if the caller could not tell the number of cores and passes 0.
    options.jobs = std::max (1, defaultJobs);

    for (size_t i = 0; i < arguments.size(); ++i)
    {
        auto argument = arguments[i];
        std::optional<std::string> attachedValue;

        // Only long options are split at an equals sign. "--bits=24" becomes "--bits" with the
        // value "24", but "-o=OUT.wav" stays whole and ends as an unknown option, and an input
        // file name may contain an equals sign.
        if (argument.rfind ("--", 0) == 0)
        {
            // The first equals sign splits, so "--set=post_lpf=5k" keeps "post_lpf=5k" together as
            // the value.
            if (const auto equals = argument.find ('='); equals != std::string::npos)
            {
                attachedValue = argument.substr (equals + 1);
                argument = argument.substr (0, equals);
            }
        }

        // Gives the current option's value, either the attached one or the next argument. The
        // second case moves the loop index on, so a branch must call this exactly once; a second
        // call would swallow the following argument.
        const auto value = [&]() -> std::string
        {
            if (attachedValue)
                return *attachedValue;

            if (i + 1 >= arguments.size())
                throw badInput (argument, "needs a value");

            // The next argument is taken whatever it looks like, even with a leading dash, so a
            // negative number arrives as a value and is judged by the option's own check.
            return arguments[++i];
        };

        // For options that hold a single value the last one given wins, while assignments and
        // inputs add up in order. The dash test near the end must follow the known options, or it
        // would refuse them all. A lone "-" counts as an input name, and a file whose name starts
        // with a dash can be given as "./-name.wav".
        if (argument == "--help" || argument == "-h")
            options.action = RenderOptions::Action::help;
        else if (argument == "--version")
            options.action = RenderOptions::Action::version;
        else if (argument == "--list-parameters")
            options.action = RenderOptions::Action::listParameters;
        else if (argument == "--list-presets")
            options.action = RenderOptions::Action::listPresets;
        else if (argument == "--preset")
            options.preset = value();
        else if (argument == "-o" || argument == "--output")
            options.output = fileArgument (value());
        else if (argument == "--out-dir")
            options.outputDirectory = fileArgument (value());
        else if (argument == "--state")
            options.stateFile = fileArgument (value());
        else if (argument == "--set")
            options.parameterAssignments.push_back (value());
        else if (argument == "--ir-a")
            options.irA = fileArgument (value());
        else if (argument == "--ir-b")
            options.irB = fileArgument (value());
        else if (argument == "--midi")
            options.midi = fileArgument (value());
        else if (argument == "--midi-map")
            options.midiMap = fileArgument (value());
        else if (argument == "--force")
            options.force = true;
        else if (argument == "--block")
            options.blockSize = integerOption (argument, value(), 1, maximumBlockSize);
        else if (argument == "--jobs")
            options.jobs = integerOption (argument, value(), 1, 1024);
        else if (argument == "--bits")
        {
            // Kept in a variable because both the parsing and the error message need the text, and
            // value() may run only once.
            const auto text = value();
            options.bitsPerSample = integerOption (argument, text, 16, 32);

            // The range check alone would let 20 through; only these three sizes are accepted.
            if (options.bitsPerSample != 16 && options.bitsPerSample != 24 && options.bitsPerSample != 32)
                throw badInput (argument + " " + text, "expected 16, 24 or 32");
        }
        else if (argument == "--tail")
        {
            const auto text = value();
            double seconds = 0.0;

            // Zero is allowed and means no tail. NaN would pass both comparisons, but parseNumber
            // has already refused it.
            if (! parseNumber (text, seconds) || seconds < 0.0 || seconds > 3600.0)
                throw badInput (argument + " " + text, "expected seconds from 0 to 3600");

            // Left unset without the option, which is how the renderer knows to use the
            // processor's own tail; 0 is a real choice and must stay distinct from that.
            options.tailSeconds = seconds;
        }
        else if (argument.size() > 1 && argument[0] == '-')
            throw badInput (argument, "unknown option (see --help)");
        else
            options.inputs.push_back (fileArgument (argument));
    }

    // Help, version and the lists need no files, so they skip the checks below. The whole command
    // line has still been read by now, so an unknown option fails even next to --help.
    if (options.action != RenderOptions::Action::render)
        return options;

    if (options.inputs.empty())
        throw badInput ("gravlok-render", "no input file (see --help)");

    // With this check and the next, exactly one of the two outputs is set when the function
    // returns for a render.
    if (options.output && options.outputDirectory)
        throw badInput ("-o", "give either -o OUT.wav or --out-dir DIR, not both");

    if (! options.output && ! options.outputDirectory)
        throw badInput ("gravlok-render", "no output: give -o OUT.wav or --out-dir DIR");

    if (options.midiMap && ! options.midi)
        throw badInput ("--midi-map", "maps the control changes of a --midi FILE; give one");

    // One output file can hold only one render, so a second input needs the folder form, where
    // each output is named after its input.
    if (options.output && options.inputs.size() > 1)
        throw badInput ("-o", "several inputs need --out-dir DIR");

    return options;
}

// Repeats by hand the option names, limits and defaults found in the code, so a change to
// parseCommandLine or to a default has to be made here as well.
std::string usageText()
{
    // A raw string: line breaks and indentation are printed as they stand, and quotes need no
    // escape. The text must not contain a closing parenthesis directly followed by a double quote,
    // which would end it early.
    return R"(Usage:
  gravlok-render IN.wav -o OUT.wav [options]
  gravlok-render IN1.wav IN2.wav ... --out-dir DIR [options]

Re-amps recorded DI tracks (WAV or AIFF, mono or stereo) through Gravlok: the same amp, cabinet
and post stage as the plug-in, one processor per file, prepared at the file's own sample rate.
Writes a stereo WAV file at the same rate; with --out-dir each output is named after its input.

The oversampler's latency is removed: output sample n lines up with input sample n. The output
is as long as the input plus the tail.

Options:
  -o, --output FILE    output file (one input only)
  --out-dir DIR        output folder for one or many inputs (created if missing)
  --jobs N             files rendered in parallel (default: the number of cores)
  --state FILE         a state saved with the app's "Save current state..."
  --preset NAME|FILE   a factory preset by name (see --list-presets) or a .gravlokpreset file,
                       after --state: its sound replaces the state's, the oversampling stays
                       (a recorded take's preset brings the oversampling it was played at)
  --set ID=VALUE       set a parameter by its ID (repeatable), after --preset: the raw value in
                       the parameter's range, with or without its unit (post_lpf=5k,
                       input_gain=-6dB); choices also by their text (os_factor=8x),
                       switches also as on/off
  --ir-a FILE          impulse response (WAV) for cabinet slot A, after --state and --preset
  --ir-b FILE          impulse response (WAV) for cabinet slot B, after --state and --preset
  --midi FILE.mid      play the file's control and program changes at their times against the
                       input, through the player's MIDI mappings (~/.Gravlok/Gravlok.settings)
  --midi-map FILE      with --midi: the mappings from this file instead, in the settings' form
                       <MIDI_MAPPINGS><MAPPING channel="0" cc="11" target="kx_gain" low="2"
                       high="8" mode="absolute"/></MIDI_MAPPINGS>
  --tail SECONDS       audio rendered after the input ends (default: the processor's tail, 2.5)
  --block N            processing block size in samples (default 512)
  --bits 16|24|32      output samples: 32-bit float (default), or 16/24-bit integer; an integer
                       render whose peak exceeds full scale is clipped and reported on stderr
  --force              overwrite existing output files
  --list-parameters    list every parameter: ID, name, range, default
  --list-presets       list the factory presets, then the user's (~/.Gravlok/Presets)
  --help               this text
  --version            print the version

Exit status: 0 when every file was rendered, 2 when an input, option or file was bad (nothing
is written for that file), 1 for any other failure, 130 when interrupted (Ctrl+C); with several
files, the worst of them (2 before 1). Outputs are written to a temporary file in
the output folder and renamed when complete.
)";
}

} // namespace gravlok_render
