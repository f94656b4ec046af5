#include "tests/support/WavFixture.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include <X11/Xlib.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wnon-virtual-dtor", "-Wshadow", "-Wconversion", "-Wsign-conversion", "-Wunused-parameter",
                                     "-Wextra-semi", "-Wzero-as-null-pointer-constant")
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstevents.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

// The built plug-in bundles, loaded the way a DAW loads them, and put through the battery a
// strict plug-in validator runs. The host never switches flush-to-zero on: whatever the plug-in
// does about denormals it must do itself, and leave the host's floating-point mode as it was.
namespace
{
// JUCE installs its X error handlers only in an application of its own, so in this console host
// Xlib's default handler would end the process at the first error. Requests on a window that
// vanished meanwhile (JUCE's embedding of an editor races with its teardown, the more so on a
// busy machine) are what real hosts shrug off; any other error still ends the process.
XErrorHandler xlibDefaultErrorHandler = nullptr;

int tolerateVanishedWindows (Display* display, XErrorEvent* error)
{
    if (error->error_code == BadWindow || error->error_code == BadDrawable)
        return 0;

    return xlibDefaultErrorHandler != nullptr ? xlibDefaultErrorHandler (display, error) : 0;
}

[[maybe_unused]] const bool xErrorsHandled = []
{
    xlibDefaultErrorHandler = XSetErrorHandler (tolerateVanishedWindows);
    return true;
}();

enum class Format
{
    vst3,
    lv2
};

juce::AudioPluginFormat& pluginFormat (Format format)
{
    static juce::VST3PluginFormat vst3;
    static juce::LV2PluginFormat lv2;
    return format == Format::vst3 ? static_cast<juce::AudioPluginFormat&> (vst3) : lv2;
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (Format format, double sampleRate = 48000.0, int blockSize = 512)
{
    auto& host = pluginFormat (format);
    juce::OwnedArray<juce::PluginDescription> types;

    if (format == Format::vst3)
    {
        host.findAllTypesForFile (types, GRAVLOK_VST3_BUNDLE);
    }
    else
    {
        const auto folder = juce::File (GRAVLOK_LV2_BUNDLE).getParentDirectory().getFullPathName();
        host.searchPathsForPlugins (juce::FileSearchPath (folder), true);
        host.findAllTypesForFile (types, GRAVLOK_LV2_URI);
    }

    if (types.isEmpty())
        return nullptr;

    juce::String error;
    auto instance = host.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

//==============================================================================
// The host-visible parameters in their order, as a user sees them in any host.
struct ExpectedParameter
{
    const char* name;
    float start;
    float end;
    float interval;
    float centre; // 0 for a linear range
    float defaultValue;
    int numChoices; // 0 for a continuous parameter, 2 for a switch
};

const std::vector<ExpectedParameter> expectedParameters {
    { "Gain", 0, 10, 0.05f, 0, 6.5f, 0 },        { "Bass", 0, 10, 0.05f, 0, 5.5f, 0 },
    { "Middle", 0, 10, 0.05f, 0, 6.0f, 0 },      { "Treble", 0, 10, 0.05f, 0, 5.8f, 0 },
    { "HF Drive", 0, 10, 0.05f, 0, 5.0f, 0 },    { "Master Volume", 0, 10, 0.05f, 0, 6.0f, 0 },
    { "Master Bypass", 0, 1, 1, 0, 0, 2 },       { "Input Gain", -24, 24, 0.1f, 0, 0, 0 },
    { "Noise Gate", -80, -20, 0.5f, 0, -80, 0 }, { "Oversampling", 0, 2, 1, 0, 1, 3 },
    { "AA Filter", 0, 1, 1, 0, 0, 2 },           { "Cab Bypass", 0, 1, 1, 0, 0, 2 },
    { "IR Blend", 0, 1, 0.001f, 0, 0, 0 },       { "IR B Phase Invert", 0, 1, 1, 0, 0, 2 },
    { "IR A Stock Cab", 0, 2, 1, 0, 2, 3 },      { "IR B Stock Cab", 0, 2, 1, 0, 1, 3 },
    { "Post HPF", 40, 200, 0.5f, 90, 80, 0 },    { "Post LPF", 3000, 18000, 10, 8000, 12000, 0 },
    { "Output", -24, 24, 0.1f, 0, 0, 0 },        { "Bypass", 0, 1, 1, 0, 0, 2 },
    { "IR A Match Level", 0, 1, 1, 0, 0, 2 },    { "IR B Match Level", 0, 1, 1, 0, 0, 2 },
};

// Normalised to raw without snapping, so that a host value can be compared with a step. A VST3
// host sees the plug-in's own normalisation, skew included; JUCE's LV2 host normalises the raw
// range of the TTL linearly.
juce::NormalisableRange<float> continuousRange (const ExpectedParameter& expected, Format format)
{
    juce::NormalisableRange<float> range { expected.start, expected.end };

    if (expected.centre > 0.0f && format == Format::vst3)
        range.setSkewForCentre (expected.centre);

    return range;
}

float expectedDefaultNormalised (const ExpectedParameter& expected, Format format)
{
    return continuousRange (expected, format).convertTo0to1 (expected.defaultValue);
}

// The plug-in's own parameters in the order of expectedParameters, found by name: a VST3 host
// lists them in the plug-in's order, an LV2 host in whatever order its world gives them, and a
// host may add its own bypass. Empty when any is missing.
std::vector<juce::AudioProcessorParameter*> pluginParameters (juce::AudioPluginInstance& instance)
{
    std::vector<juce::AudioProcessorParameter*> parameters;

    for (const auto& expected : expectedParameters)
    {
        for (auto* parameter : instance.getParameters())
        {
            if (parameter != instance.getBypassParameter() && parameter->getName (100) == expected.name)
            {
                parameters.push_back (parameter);
                break;
            }
        }
    }

    if (parameters.size() != expectedParameters.size())
        parameters.clear();

    return parameters;
}

// The plug-in's own parameters: not a host's bypass, nor the program parameter that JUCE's VST3
// wrapper adds for the programs.
int countPluginParameters (juce::AudioPluginInstance& instance)
{
    auto count = 0;

    for (auto* parameter : instance.getParameters())
        count += parameter != instance.getBypassParameter() && parameter->getName (100) != "Program" ? 1 : 0;

    return count;
}

// The value the plug-in keeps for a host value: its own step for a continuous parameter, the
// nearest item for a choice.
bool sameWithinStep (const ExpectedParameter& expected, Format format, float set, float restored)
{
    if (expected.numChoices > 0)
    {
        const auto last = static_cast<float> (expected.numChoices - 1);
        return std::lround (set * last) == std::lround (restored * last);
    }

    const auto range = continuousRange (expected, format);
    return std::abs (range.convertFrom0to1 (set) - range.convertFrom0to1 (restored)) <= expected.interval * 1.0001f;
}

int expectedLatency (juce::dsp::Oversampling<float>::FilterType filterType)
{
    juce::dsp::Oversampling<float> oversampler (2, 2, filterType, true, false);
    return static_cast<int> (std::lround (oversampler.getLatencyInSamples()));
}

//==============================================================================
struct AudioReport
{
    bool allFinite = true;
    bool noSubnormals = true;
    bool hostModeKept = true;
    double energy = 0.0;
    double maxLeftRightDifference = 0.0;
};

// The flush-to-zero and denormals-are-zero bits of MXCSR; other processors report no mode.
unsigned int denormalMode()
{
#if defined(__SSE__)
    return _mm_getcsr() & 0x8040u;
#else
    return 0;
#endif
}

// Plays numSamples of a guitar-like test signal, then as much silence (where decaying filters
// would go subnormal), in blocks of blockSize; beforeBlock runs before every block, as host
// automation would.
AudioReport playAudio (juce::AudioPluginInstance& instance, double sampleRate, int numSamples, int blockSize,
                       const std::function<void (int)>& beforeBlock = {})
{
    juce::FloatVectorOperations::disableDenormalisedNumberSupport (false);

    AudioReport report;
    const auto channels = std::max (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    const auto outputs = instance.getTotalNumOutputChannels();
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (4321);
    auto phase = 0.0;

    for (int start = 0, block = 0; start < 2 * numSamples; start += blockSize, ++block)
    {
        if (beforeBlock)
            beforeBlock (block);

        buffer.clear();

        for (int i = 0; i < blockSize && start + i < numSamples; ++i)
        {
            phase += 2.0 * juce::MathConstants<double>::pi * 110.0 / sampleRate;
            const auto value =
                static_cast<float> (0.25 * std::sin (phase) + 0.1 * std::sin (3.0 * phase) + 0.01 * (random.nextFloat() - 0.5f));

            for (int channel = 0; channel < instance.getTotalNumInputChannels(); ++channel)
                buffer.setSample (channel, i, value);
        }

        const auto modeBefore = denormalMode();
        instance.processBlock (buffer, midi);
        report.hostModeKept = report.hostModeKept && denormalMode() == modeBefore;

        for (int channel = 0; channel < outputs; ++channel)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const auto sample = buffer.getSample (channel, i);
                report.allFinite = report.allFinite && std::isfinite (sample);
                report.noSubnormals = report.noSubnormals && std::fpclassify (sample) != FP_SUBNORMAL;
                report.energy += static_cast<double> (sample) * sample;

                if (channel == 1)
                    report.maxLeftRightDifference = std::max (report.maxLeftRightDifference,
                                                              static_cast<double> (std::abs (sample - buffer.getSample (0, i))));
            }
        }
    }

    return report;
}

void expectCleanAudio (const AudioReport& report, const std::string& where)
{
    EXPECT_TRUE (report.allFinite) << where;
    EXPECT_TRUE (report.noSubnormals) << where;
    EXPECT_TRUE (report.hostModeKept) << where << ": the plug-in changed the host's denormal mode";
    EXPECT_GT (report.energy, 1.0e-3) << where << ": silent output";
}

void prepare (juce::AudioPluginInstance& instance, double sampleRate, int blockSize)
{
    instance.setRateAndBufferSizeDetails (sampleRate, blockSize);
    instance.prepareToPlay (sampleRate, blockSize);
}

juce::MemoryBlock saveState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    return state;
}

// JUCE 7.0.5 (the host's copy and the plug-in's) looks up some window-manager atoms only if
// they exist and then sets window properties through them unchecked: on an X server where no
// window manager or session has made them yet (a bare Xvfb) the property atom is 0 and the X
// error ends the process. Make them, as any desktop session has, before JUCE opens the display.
// The connection stays open: an X server without clients resets itself and forgets its atoms.
const bool windowManagerAtomsMade = []
{
    if (std::getenv ("DISPLAY") == nullptr)
        return false;

    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return false;

    for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
                              "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        XInternAtom (display, name, False);

    XSync (display, False);
    return true;
}();

// Hosts learn a changed latency from the plug-in's notification, which JUCE's hosts take on the
// message thread, and JUCE's LV2 host only after a block.
// The latency the host has been told once the plug-in settled on the expected one (five seconds
// at the most). The news takes blocks and the message loop: an LV2 host may hand a parameter
// change over a block later, the plug-in reports a new latency from the message thread, and the
// host reads it back after a block.
int reportedLatency (juce::AudioPluginInstance& instance, int expected)
{
    for (int waited = 0; waited < 5000; waited += 50)
    {
        playAudio (instance, instance.getSampleRate(), instance.getBlockSize(), instance.getBlockSize());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

        if (instance.getLatencySamples() == expected)
            break;
    }

    return instance.getLatencySamples();
}
} // namespace

//==============================================================================
class HostedPlugin : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        plugin = loadPlugin (GetParam());
        ASSERT_NE (plugin, nullptr) << "the bundle did not load";
    }

    void TearDown() override
    {
        if (plugin != nullptr)
            plugin->releaseResources();
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

TEST_P (HostedPlugin, ShowsTwentyTwoParametersWithTheirNamesAndDefaults)
{
    EXPECT_EQ (countPluginParameters (*plugin), 22);
    const auto parameters = pluginParameters (*plugin);
    ASSERT_EQ (parameters.size(), expectedParameters.size()) << "a parameter name is missing";

    for (size_t i = 0; i < parameters.size(); ++i)
    {
        // VST3 has a parameter index order, which is the plug-in's layout order.
        if (GetParam() == Format::vst3)
        {
            EXPECT_EQ (parameters[i]->getParameterIndex(), static_cast<int> (i)) << expectedParameters[i].name;
        }

        EXPECT_NEAR (parameters[i]->getDefaultValue(), expectedDefaultNormalised (expectedParameters[i], GetParam()), 1.0e-4)
            << expectedParameters[i].name;
        // A fresh instance plays Gravlok Default, the default knobs at an output of -13.1 dB. An LV2
        // host writes every control port's default into the plug-in, which then plays those.
        auto fresh = expectedParameters[i];

        if (GetParam() == Format::vst3 && juce::String (fresh.name) == "Output")
            fresh.defaultValue = -13.1f;

        EXPECT_NEAR (parameters[i]->getValue(), expectedDefaultNormalised (fresh, GetParam()), 1.0e-4) << fresh.name;
    }
}

// The values' texts come from the plug-in's parameters, so a VST3 host shows and reads the units
// the editor does. An LV2 control port carries no text: the host formats the number itself.
TEST_P (HostedPlugin, ShowsAndReadsValuesInTheirUnits)
{
    if (GetParam() == Format::lv2)
    {
        GTEST_SKIP() << "an LV2 host formats control values itself";
    }

    const auto parameters = pluginParameters (*plugin);
    ASSERT_EQ (parameters.size(), expectedParameters.size()) << "a parameter name is missing";
    auto& inputGain = *parameters[7];
    auto& postLpf = *parameters[17];

    EXPECT_EQ (inputGain.getCurrentValueAsText(), "0.0 dB");
    EXPECT_EQ (postLpf.getCurrentValueAsText(), "12.00 kHz");

    const struct
    {
        juce::AudioProcessorParameter* parameter;
        const char* typed;
        float raw;
    } cases[] = {
        { &postLpf, "5k", 5000.0f },    { &postLpf, "5 kHz", 5000.0f }, { &postLpf, "30k", 18000.0f },
        { &inputGain, "-6 dB", -6.0f }, { &inputGain, "-6", -6.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        const auto& expected = expectedParameters[c.parameter == &postLpf ? 17 : 7];
        EXPECT_NEAR (c.parameter->getValueForText (c.typed), continuousRange (expected, GetParam()).convertTo0to1 (c.raw),
                     1.0e-4f);
    }

    postLpf.setValueNotifyingHost (postLpf.getValueForText ("5k"));
    const auto before = postLpf.getValue();
    EXPECT_NEAR (postLpf.getValueForText ("bright"), before, 1.0e-6f) << "text that is no value moves nothing";
}

// Switches and choices as a host reads them: a switch as a toggle, a choice by its labels, each
// step at the parameter's own value (an LV2 host reads the TTL; a VST3 host asks the plug-in).
TEST_P (HostedPlugin, OffersSwitchesAsTogglesAndChoicesByTheirLabels)
{
    struct Discrete
    {
        size_t index; // in expectedParameters
        bool isSwitch;
        std::vector<const char*> labels;
    };

    const std::vector<Discrete> discrete {
        { 6, true, { "Off", "On" } },
        { 9, false, { "2x", "4x", "8x" } },
        { 10, false, { "IIR (Min-Phase)", "Linear Phase" } },
        { 11, true, { "Off", "On" } },
        { 13, true, { "Off", "On" } },
        { 14, false, { "1x12 Open Ceramic", "1x12 Open Alnico", "4x12 Closed Heavy" } },
        { 15, false, { "1x12 Open Ceramic", "1x12 Open Alnico", "4x12 Closed Heavy" } },
    };

    const auto parameters = pluginParameters (*plugin);
    ASSERT_EQ (parameters.size(), expectedParameters.size()) << "a parameter name is missing";

    for (const auto& expected : discrete)
    {
        const auto& parameter = *parameters[expected.index];
        const auto* name = expectedParameters[expected.index].name;
        const auto steps = static_cast<int> (expected.labels.size());

        EXPECT_TRUE (parameter.isDiscrete()) << name;

        // VST3 has no flag for a switch: there it is a parameter of one step, two values.
        if (GetParam() == Format::lv2)
        {
            EXPECT_EQ (parameter.isBoolean(), expected.isSwitch) << name;
        }

        EXPECT_EQ (parameter.getNumSteps(), steps) << name;

        for (int step = 0; step < steps; ++step)
            EXPECT_EQ (parameter.getText (static_cast<float> (step) / static_cast<float> (steps - 1), 100),
                       juce::String (expected.labels[(size_t) step]))
                << name << " step " << step;
    }

    // Nothing else is discrete: the knobs stay continuous.
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        if (expectedParameters[i].numChoices == 0)
        {
            EXPECT_FALSE (parameters[i]->isDiscrete()) << expectedParameters[i].name;
        }
    }
}

TEST_P (HostedPlugin, ProcessesAudioAndReportsTheOversamplersLatency)
{
    prepare (*plugin, 48000.0, 512);
    expectCleanAudio (playAudio (*plugin, 48000.0, 24000, 512), "defaults");
    EXPECT_EQ (reportedLatency (*plugin, expectedLatency (juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR)),
               expectedLatency (juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR));

    // "AA Filter" to "Linear Phase", then prepared again as a host does after a latency change.
    const auto parameters = pluginParameters (*plugin);
    ASSERT_FALSE (parameters.empty());
    parameters[10]->setValueNotifyingHost (1.0f);
    playAudio (*plugin, 48000.0, 512, 512);
    plugin->releaseResources();
    prepare (*plugin, 48000.0, 512);
    expectCleanAudio (playAudio (*plugin, 48000.0, 4800, 512), "linear phase");
    EXPECT_EQ (reportedLatency (*plugin, expectedLatency (juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple)),
               expectedLatency (juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple));
}

TEST_P (HostedPlugin, RunsAtEveryRateAndBlockSize)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto block : { 1, 7, 32, 64, 192, 512, 1024 })
        {
            plugin->releaseResources();
            prepare (*plugin, rate, block);
            expectCleanAudio (playAudio (*plugin, rate, static_cast<int> (rate * 0.05), block),
                              std::to_string (rate) + " Hz, block " + std::to_string (block));
        }
    }
}

TEST_P (HostedPlugin, TakesABlockLongerThanPrepared)
{
    if (GetParam() == Format::vst3)
        GTEST_SKIP() << "JUCE 7.0.5's own VST3 wrapper overruns its buffers on a block longer than prepared, "
                        "before the plug-in is called";

    prepare (*plugin, 48000.0, 256);
    expectCleanAudio (playAudio (*plugin, 48000.0, 8192, 1024), "1024-sample blocks after preparing for 256");
}

TEST_P (HostedPlugin, FollowsAutomationInSubBlocksOf32Samples)
{
    prepare (*plugin, 48000.0, 32);
    const auto parameters = pluginParameters (*plugin);
    ASSERT_FALSE (parameters.empty());
    juce::Random random (2024);

    // Every sub-block moves a few parameters, oversampling and cabinet choices among them.
    const auto report =
        playAudio (*plugin, 48000.0, 48000, 32,
                   [&] (int)
                   {
                       for (int changes = 0; changes < 3; ++changes)
                       {
                           auto* parameter =
                               parameters[static_cast<size_t> (random.nextInt (static_cast<int> (parameters.size())))];

                           // Output level stays up, or a random setting may be silent.
                           if (parameter != parameters[18])
                               parameter->setValue (random.nextFloat());
                       }
                   });

    EXPECT_TRUE (report.allFinite);
    EXPECT_TRUE (report.noSubnormals);
    EXPECT_TRUE (report.hostModeKept);
}

TEST_P (HostedPlugin, RestoresRandomValuesFromItsStateAndSavesTheSameBlockAgain)
{
    prepare (*plugin, 48000.0, 512);
    const auto parameters = pluginParameters (*plugin);
    ASSERT_FALSE (parameters.empty());
    juce::Random random (777);
    std::vector<float> set;

    // A host offers a switch or a choice by its steps (an LV2 host sends their typed value, which
    // JUCE's truncates to an integer), so those are set to a random step, the rest anywhere.
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const auto steps = expectedParameters[i].numChoices;
        set.push_back (steps > 0 ? static_cast<float> (random.nextInt (steps)) / static_cast<float> (steps - 1)
                                 : random.nextFloat());
        parameters[i]->setValueNotifyingHost (set.back());
    }

    // The values reach the plug-in's processor with the next block.
    playAudio (*plugin, 48000.0, 512, 512);
    const auto saved = saveState (*plugin);

    auto restored = loadPlugin (GetParam());
    ASSERT_NE (restored, nullptr);
    prepare (*restored, 48000.0, 512);
    restored->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    playAudio (*restored, 48000.0, 512, 512);

    const auto restoredParameters = pluginParameters (*restored);
    ASSERT_EQ (restoredParameters.size(), parameters.size());

    for (size_t i = 0; i < parameters.size(); ++i)
        EXPECT_TRUE (sameWithinStep (expectedParameters[i], GetParam(), set[i], restoredParameters[i]->getValue()))
            << expectedParameters[i].name << ": set " << set[i] << ", restored " << restoredParameters[i]->getValue();

    EXPECT_EQ (saveState (*restored), saved);
    restored->releaseResources();
}

TEST_P (HostedPlugin, OpensAndClosesItsEditorWhileAudioRuns)
{
    if (! windowManagerAtomsMade)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    prepare (*plugin, 48000.0, 256);
    std::atomic<bool> stop { false };
    AudioReport report;

    std::thread audio (
        [&]
        {
            while (! stop.load())
            {
                const auto part = playAudio (*plugin, 48000.0, 2048, 256);
                report.allFinite = report.allFinite && part.allFinite;
                report.noSubnormals = report.noSubnormals && part.noSubnormals;
            }
        });

    for (int round = 0; round < 2; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);

        juce::DocumentWindow window ("Gravlok editor", juce::Colours::black, 0);
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (400);

        // JUCE 7.0.5's XEmbedComponent, in which JUCE's hosts embed a plug-in's window, answers
        // a ConfigureNotify of the embedded window by posting a message that holds a bare
        // pointer to itself: a host that deletes the editor before that message has run has it
        // run on freed memory (seen in the LV2 host, whose editor nests two of them, when the
        // window's last resize reached it late under load). So the window is hidden first and
        // the message loop left to settle before the editor goes.
        window.setVisible (false);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
        window.clearContentComponent();
        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    stop.store (true);
    audio.join();
    EXPECT_TRUE (report.allFinite);
    EXPECT_TRUE (report.noSubnormals);
}

// The user's scale is kept in ~/.Gravlok/Gravlok.settings; HOME points at a folder of the test's.
class UserHome
{
public:
    UserHome()
    {
        if (const auto* home = std::getenv ("HOME"))
            previous = home;

        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~UserHome()
    {
        if (previous.isNotEmpty())
            setenv ("HOME", previous.toRawUTF8(), 1);
        else
            unsetenv ("HOME");

        folder.deleteRecursively();
    }

    juce::File settingsFile() const { return folder.getChildFile (".Gravlok/Gravlok.settings"); }

private:
    juce::File folder = juce::File::createTempFile ("home");
    juce::String previous;
};

TEST_P (HostedPlugin, TheEditorOpensAtTheUsersScaleAndTellsTheHostItsSize)
{
    if (! windowManagerAtomsMade)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    UserHome home;
    ASSERT_TRUE (home.settingsFile().getParentDirectory().createDirectory());
    ASSERT_TRUE (home.settingsFile().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                                      "  <VALUE name=\"uiScale\" val=\"125\"/>\n</PROPERTIES>\n"));

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    juce::DocumentWindow window ("Gravlok editor", juce::Colours::black, 0);
    window.setContentNonOwned (editor.get(), true);
    window.setVisible (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

    EXPECT_EQ (editor->getWidth(), 1175);
    EXPECT_EQ (editor->getHeight(), 700);

    window.clearContentComponent();
    editor.reset();
}

TEST_P (HostedPlugin, AcceptsStereoAndRefusesMonoAndSurround)
{
    juce::AudioProcessor::BusesLayout surround;
    surround.inputBuses.add (juce::AudioChannelSet::create5point1());
    surround.outputBuses.add (juce::AudioChannelSet::create5point1());
    EXPECT_FALSE (plugin->setBusesLayout (surround));

    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add (juce::AudioChannelSet::stereo());
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_TRUE (plugin->setBusesLayout (stereo));

    // Both formats keep the stereo buses the plug-in announces: JUCE's LV2 wrapper fixes them, and
    // under VST3 the plug-in refuses others, as hosts go on passing the announced channels.
    juce::AudioProcessor::BusesLayout monoInput;
    monoInput.inputBuses.add (juce::AudioChannelSet::mono());
    monoInput.outputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_FALSE (plugin->setBusesLayout (monoInput));
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
}

TEST_P (HostedPlugin, PreparesAgainAtAnotherRateAfterRelease)
{
    prepare (*plugin, 44100.0, 512);
    expectCleanAudio (playAudio (*plugin, 44100.0, 8820, 512), "44.1 kHz");
    plugin->releaseResources();

    prepare (*plugin, 96000.0, 128);
    expectCleanAudio (playAudio (*plugin, 96000.0, 19200, 128), "96 kHz after release");
    EXPECT_EQ (reportedLatency (*plugin, expectedLatency (juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR)),
               expectedLatency (juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR));
}

namespace
{
// The factory presets, in program order, as every host lists them.
const juce::StringArray factoryPresetNames { "Glass Clean", "Edge of Breakup", "Classic Crunch",  "Rhythm",     "Singing Lead",
                                             "Doom",        "Stoner Fuzz",     "Tight Low Tuned", "Dark Voice", "Bright Voice",
                                             "Blues Drive", "Gravlok Default", "Maximum Gain" };

juce::AudioProcessorParameter* parameterNamed (const std::vector<juce::AudioProcessorParameter*>& parameters, const char* name)
{
    for (size_t i = 0; i < expectedParameters.size(); ++i)
        if (juce::String (expectedParameters[i].name) == name)
            return parameters[i];

    return nullptr;
}

// Blocks and the message loop until the plug-in's value has reached the host (five seconds at
// the most): a host hears of a program's values through a later call to re-read them all.
float settledValue (juce::AudioPluginInstance& instance, juce::AudioProcessorParameter& parameter, float expected)
{
    const auto start = juce::Time::getMillisecondCounter();

    while (std::abs (parameter.getValue() - expected) > 1.0e-3f && juce::Time::getMillisecondCounter() - start < 5000)
    {
        playAudio (instance, instance.getSampleRate(), instance.getBlockSize(), instance.getBlockSize());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    return parameter.getValue();
}
} // namespace

// The host lists the factory presets as programs; choosing one plays its sound and leaves the
// oversampling alone, and a saved session brings back its own sound, not its program's.
TEST_P (HostedPlugin, ListsTheFactoryPresetsAsProgramsAndASessionKeepsItsOwnSound)
{
    prepare (*plugin, 48000.0, 512);
    ASSERT_EQ (plugin->getNumPrograms(), factoryPresetNames.size());
    juce::StringArray listed;

    for (int index = 0; index < plugin->getNumPrograms(); ++index)
        listed.add (plugin->getProgramName (index));

    // VST3 keeps the plug-in's order; an LV2 host lists presets in the order its world finds them.
    if (GetParam() == Format::vst3)
    {
        EXPECT_EQ (listed, factoryPresetNames);
    }
    else
    {
        auto sorted = listed, expected = factoryPresetNames;
        sorted.sort (false);
        expected.sort (false);
        EXPECT_EQ (sorted, expected);
    }

    const auto parameters = pluginParameters (*plugin);
    ASSERT_FALSE (parameters.empty());
    auto* gain = parameterNamed (parameters, "Gain");
    auto* bypass = parameterNamed (parameters, "Master Bypass");
    auto* oversampling = parameterNamed (parameters, "Oversampling");
    oversampling->setValueNotifyingHost (1.0f);
    playAudio (*plugin, 48000.0, 512, 512);

    // Doom: gain 7.5 of 10, the master bypassed.
    const auto doom = listed.indexOf ("Doom");
    ASSERT_GE (doom, 0);
    plugin->setCurrentProgram (doom);
    EXPECT_NEAR (settledValue (*plugin, *gain, 0.75f), 0.75f, 1.0e-3f);
    EXPECT_NEAR (bypass->getValue(), 1.0f, 1.0e-3f);
    EXPECT_NEAR (oversampling->getValue(), 1.0f, 1.0e-3f) << "a preset leaves the oversampling alone";
    EXPECT_EQ (plugin->getCurrentProgram(), doom);

    gain->setValueNotifyingHost (0.2f);
    playAudio (*plugin, 48000.0, 512, 512);
    const auto session = saveState (*plugin);

    auto restored = loadPlugin (GetParam());
    ASSERT_NE (restored, nullptr);
    prepare (*restored, 48000.0, 512);
    // Stoner Fuzz: gain 9 of 10. An LV2 host may list the presets in another order each time.
    juce::StringArray restoredList;
    for (int index = 0; index < restored->getNumPrograms(); ++index)
        restoredList.add (restored->getProgramName (index));
    restored->setCurrentProgram (restoredList.indexOf ("Stoner Fuzz"));
    const auto restoredParameters = pluginParameters (*restored);
    ASSERT_NEAR (settledValue (*restored, *parameterNamed (restoredParameters, "Gain"), 0.9f), 0.9f, 1.0e-3f);
    // A program chosen just before the restore (bass 4 of 10) is behind the session, not over it.
    restored->setCurrentProgram (restoredList.indexOf ("Tight Low Tuned"));
    restored->setStateInformation (session.getData(), static_cast<int> (session.getSize()));

    EXPECT_NEAR (settledValue (*restored, *parameterNamed (restoredParameters, "Gain"), 0.2f), 0.2f, 1.0e-3f);
    EXPECT_NEAR (parameterNamed (restoredParameters, "Bass")->getValue(), 0.8f, 1.0e-3f);
    EXPECT_NEAR (parameterNamed (restoredParameters, "Master Bypass")->getValue(), 1.0f, 1.0e-3f);
    EXPECT_NEAR (parameterNamed (restoredParameters, "Oversampling")->getValue(), 1.0f, 1.0e-3f);
    restored->releaseResources();
}

namespace
{
constexpr int changeBlock = 256;
constexpr int changeRenderStart = 96 * changeBlock; // 0.512 s into the DI excerpt
constexpr int changeAt = 222 * changeBlock; // 1.184 s, just before a chord
constexpr int changeWindow = 16800; // 350 ms
constexpr int changeBrightWindow = 2400; // 50 ms
constexpr int changeRenderEnd = changeAt + (changeWindow + changeBlock - 1) / changeBlock * changeBlock;

std::vector<float> diExcerpt()
{
    return gravlok_test::readWavFixtureSamples (juce::File (GRAVLOK_DI_EXCERPT));
}

int programNamed (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (int index = 0; index < instance.getNumPrograms(); ++index)
        if (instance.getProgramName (index) == name)
            return index;

    return -1;
}

struct ChangeReading
{
    double peak = 0.0;
    double brightEnergy = 0.0;
    // The left output over the last 100 ms of the window.
    std::vector<float> end;
};

// The DI excerpt on every input of a fresh instance playing program `from`, `to` chosen at changeAt
// when given; the peak in the window after the change and the energy above 6 kHz in its first 50 ms.
ChangeReading playProgramChange (Format format, const juce::String& from, const std::optional<juce::String>& to)
{
    static const auto di = diExcerpt();
    // The programs' gain knobs, as the host shows them.
    static const std::map<juce::String, float> gains {
        { "Glass Clean", 0.0f }, { "Maximum Gain", 1.0f }, { "Doom", 0.75f }, { "Stoner Fuzz", 0.9f }
    };
    ChangeReading reading;
    auto instance = loadPlugin (format, 48000.0, changeBlock);
    EXPECT_NE (instance, nullptr);
    EXPECT_GT (di.size(), static_cast<size_t> (changeRenderEnd)) << GRAVLOK_DI_EXCERPT;

    if (instance == nullptr || di.size() <= static_cast<size_t> (changeRenderEnd))
        return reading;

    prepare (*instance, 48000.0, changeBlock);
    instance->setCurrentProgram (programNamed (*instance, from));
    auto* gain = parameterNamed (pluginParameters (*instance), "Gain");
    EXPECT_NEAR (settledValue (*instance, *gain, gains.at (from)), gains.at (from), 1.0e-3f) << from;

    const auto outputs = instance->getTotalNumOutputChannels();
    juce::AudioBuffer<float> block (std::max (instance->getTotalNumInputChannels(), outputs), changeBlock);
    juce::MidiBuffer midi;
    juce::dsp::IIR::Filter<double> highPass[2][2];

    for (auto& channel : highPass)
    {
        // Fourth-order Butterworth high-pass at 6 kHz.
        channel[0].coefficients = juce::dsp::IIR::Coefficients<double>::makeHighPass (48000.0, 6000.0, 0.5411961);
        channel[1].coefficients = juce::dsp::IIR::Coefficients<double>::makeHighPass (48000.0, 6000.0, 1.3065630);
    }

    // Played at the audio's own pace, as a live host plays it: the plug-in loads a program's
    // cabinets in the background meanwhile, and a render faster than that would leave them behind
    // by an amount that depends on the machine.
    const auto wallStart = std::chrono::steady_clock::now();

    for (int start = changeRenderStart; start < changeRenderEnd; start += changeBlock)
    {
        std::this_thread::sleep_until (wallStart + std::chrono::microseconds ((start - changeRenderStart) * 1000000LL / 48000));

        if (start == changeAt && to)
            instance->setCurrentProgram (programNamed (*instance, *to));

        block.clear();
        for (int channel = 0; channel < instance->getTotalNumInputChannels(); ++channel)
            block.copyFrom (channel, 0, di.data() + start, changeBlock);

        instance->processBlock (block, midi);

        for (int channel = 0; channel < std::min (outputs, 2); ++channel)
        {
            for (int i = 0; i < changeBlock; ++i)
            {
                const auto position = start + i;
                const double sample = block.getSample (channel, i);
                const auto high = highPass[channel][1].processSample (highPass[channel][0].processSample (sample));

                if (position >= changeAt && position < changeAt + changeWindow)
                    reading.peak = std::max (reading.peak, std::abs (sample));
                if (position >= changeAt && position < changeAt + changeBrightWindow)
                    reading.brightEnergy += high * high;
                if (channel == 0 && position >= changeAt + changeWindow - 4800 && position < changeAt + changeWindow)
                    reading.end.push_back (static_cast<float> (sample));
            }
        }
    }

    instance->releaseResources();
    return reading;
}
} // namespace

// The worst changes between factory presets, chosen as a host's programs while the DI excerpt
// plays: in the 350 ms from the change no peak more than 1 dB above the louder program's own
// there, and no more than 3 dB more energy above 6 kHz in its first 50 ms than the brighter's.
TEST_P (HostedPlugin, ChangesProgramsWithoutABurst)
{
    const std::pair<const char*, const char*> changes[] = { { "Glass Clean", "Maximum Gain" },
                                                            { "Maximum Gain", "Glass Clean" },
                                                            { "Doom", "Glass Clean" },
                                                            { "Glass Clean", "Stoner Fuzz" } };
    std::map<juce::String, ChangeReading> alone;

    for (const auto& [from, to] : changes)
        for (const auto* name : { from, to })
            if (alone.count (name) == 0)
                alone[name] = playProgramChange (GetParam(), name, std::nullopt);

    for (const auto& [from, to] : changes)
    {
        const auto changed = playProgramChange (GetParam(), from, juce::String (to));
        const auto& a = alone[from];
        const auto& b = alone[to];
        ASSERT_GT (std::min (a.peak, b.peak), 0.01) << "each program plays the DI";

        EXPECT_LE (20.0 * std::log10 (changed.peak / std::max (a.peak, b.peak)), 1.0)
            << from << " -> " << to << ": peak " << 20.0 * std::log10 (changed.peak) << " dBFS";
        EXPECT_LE (10.0 * std::log10 (changed.brightEnergy / std::max (a.brightEnergy, b.brightEnergy)), 3.0)
            << from << " -> " << to;

        // By the end of the window the new program plays: far nearer the one alone than the old.
        double fromNew = 0.0, fromOld = 0.0;
        for (size_t i = 0; i < changed.end.size() && i < a.end.size() && i < b.end.size(); ++i)
        {
            fromNew += std::pow (changed.end[i] - b.end[i], 2.0);
            fromOld += std::pow (changed.end[i] - a.end[i], 2.0);
        }
        EXPECT_LT (fromNew, 0.01 * fromOld) << from << " -> " << to << ": the program did not change";
    }
}

// A fresh instance plays Gravlok Default and reports it as its program, so the host's first
// program, Glass Clean, is a change: JUCE's VST3 wrapper passes a program on only when it differs
// from the current one.
TEST (FreshVst3Instance, PlaysGravlokDefaultThenGlassCleanWhenTheHostChoosesProgramZero)
{
    auto plugin = loadPlugin (Format::vst3);
    auto atDefaults = loadPlugin (Format::vst3);
    ASSERT_NE (plugin, nullptr);
    ASSERT_NE (atDefaults, nullptr);
    prepare (*plugin, 48000.0, 512);
    prepare (*atDefaults, 48000.0, 512);

    const auto parameters = pluginParameters (*plugin);
    ASSERT_FALSE (parameters.empty());
    auto* gain = parameterNamed (parameters, "Gain");
    auto* output = parameterNamed (parameters, "Output");
    const auto outputDb = [&]
    {
        const auto& expected = *std::find_if (expectedParameters.begin(), expectedParameters.end(),
                                              [] (const ExpectedParameter& p) { return juce::String (p.name) == "Output"; });
        return continuousRange (expected, Format::vst3).convertFrom0to1 (output->getValue());
    };

    EXPECT_EQ (plugin->getProgramName (plugin->getCurrentProgram()), "Gravlok Default");
    EXPECT_NEAR (gain->getValue(), 0.65f, 1.0e-3f);
    EXPECT_NEAR (outputDb(), -13.1f, 0.01f);

    // The same knobs at the parameters' defaults (Output 0 dB) are 13.1 dB louder.
    auto* defaultOutput = parameterNamed (pluginParameters (*atDefaults), "Output");
    defaultOutput->setValueNotifyingHost (defaultOutput->getDefaultValue());
    const auto freshReport = playAudio (*plugin, 48000.0, 24000, 512);
    const auto defaultsReport = playAudio (*atDefaults, 48000.0, 24000, 512);
    expectCleanAudio (freshReport, "fresh instance");
    EXPECT_NEAR (10.0 * std::log10 (freshReport.energy / defaultsReport.energy), -13.1, 1.0);

    plugin->setCurrentProgram (0);
    EXPECT_NEAR (settledValue (*plugin, *gain, 0.0f), 0.0f, 1.0e-3f) << "Glass Clean: the first stage barely driven";
    EXPECT_NEAR (outputDb(), 13.9f, 0.01f);
    EXPECT_EQ (plugin->getCurrentProgram(), 0);
    expectCleanAudio (playAudio (*plugin, 48000.0, 24000, 512), "Glass Clean");

    plugin->releaseResources();
    atDefaults->releaseResources();
}

// Bypassed a second in, by the host's own bypass (VST3's bypass flag, LV2's lv2:enabled port) or by
// the plug-in's "Bypass" parameter (the window, MIDI, automation): once the fade is over each output
// is the DI delayed by the latency the plug-in reports (so a host that compensates it hears the DI
// in time), and the fade makes no step larger than the DI's own largest.
TEST_P (HostedPlugin, BypassedFromOneSecondPlaysTheDiInTimeWithoutAStep)
{
    constexpr int block = 256;
    constexpr int toggleAt = 187 * block;
    constexpr int fadeEnd = toggleAt + 1024;
    const auto di = diExcerpt();
    ASSERT_GT (static_cast<int> (di.size()), fadeEnd + 48000) << GRAVLOK_DI_EXCERPT;

    float diStep = 0.0f, diPeak = 0.0f;

    for (size_t i = 1; i < di.size(); ++i)
    {
        diStep = std::max (diStep, std::abs (di[i] - di[i - 1]));
        diPeak = std::max (diPeak, std::abs (di[i]));
    }

    for (const auto viaHostsBypass : { true, false })
    {
        SCOPED_TRACE (viaHostsBypass ? "the host's bypass" : "the Bypass parameter");
        auto instance = loadPlugin (GetParam());
        ASSERT_NE (instance, nullptr);
        auto* bypass = viaHostsBypass ? instance->getBypassParameter() : parameterNamed (pluginParameters (*instance), "Bypass");
        ASSERT_NE (bypass, nullptr);

        prepare (*instance, 48000.0, block);
        const auto latency =
            reportedLatency (*instance, expectedLatency (juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR));
        const auto length = static_cast<int> (di.size()) / block * block;

        juce::AudioBuffer<float> buffer (2, block), output (2, length);
        juce::MidiBuffer midi;

        for (int start = 0; start < length; start += block)
        {
            if (start == toggleAt)
                bypass->setValueNotifyingHost (1.0f);

            for (int channel = 0; channel < 2; ++channel)
                buffer.copyFrom (channel, 0, di.data() + start, block);

            instance->processBlock (buffer, midi);

            for (int channel = 0; channel < 2; ++channel)
                output.copyFrom (channel, start, buffer, channel, 0, block);
        }

        instance->releaseResources();

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto* out = output.getReadPointer (channel);
            float step = 0.0f, difference = 0.0f;

            for (int i = toggleAt; i < fadeEnd; ++i)
                step = std::max (step, std::abs (out[i] - out[i - 1]));

            for (int i = fadeEnd; i < length; ++i)
                difference = std::max (difference, std::abs (out[i] - di[static_cast<size_t> (i - latency)]));

            EXPECT_LE (step, diStep) << "channel " << channel;
            EXPECT_LT (juce::Decibels::gainToDecibels (difference / diPeak, -200.0f), -60.0f) << "channel " << channel;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Vst3AndLv2, HostedPlugin, ::testing::Values (Format::vst3, Format::lv2),
                          [] (const ::testing::TestParamInfo<Format>& testInfo)
                          { return testInfo.param == Format::vst3 ? std::string ("VST3") : std::string ("LV2"); });

//==============================================================================
// VST3 bus arrangements: whatever a host asks for and the plug-in's wrapper accepts, a guitar on
// the input is the amp on both outputs.
namespace
{
constexpr int busTestBlock = 512;
constexpr int busTestLength = 48 * busTestBlock; // half a second at 48 kHz

// Plucked-string-like notes: a few harmonics under a decay, restarted every 0.1 s.
std::vector<float> pluckedNotes()
{
    std::vector<float> di (busTestLength);

    for (size_t i = 0; i < di.size(); ++i)
    {
        const auto t = static_cast<double> (i % 4800) / 48000.0;
        const auto f = 82.41 * (1.0 + static_cast<double> ((i / 4800) % 3));
        double sample = 0.0;

        for (int harmonic = 1; harmonic <= 4; ++harmonic)
            sample += std::sin (2.0 * juce::MathConstants<double>::pi * f * harmonic * t) / harmonic;

        di[i] = static_cast<float> (0.2 * sample * std::exp (-t * 12.0));
    }

    return di;
}

// A state with "Cab Bypass" on: the cabinet's stock impulse responses arrive from a worker thread
// at a moment of their own, so outputs are compared with the cabinet out of the way.
juce::MemoryBlock cabinetBypassedState()
{
    auto donor = loadPlugin (Format::vst3);

    if (donor == nullptr)
        return {};

    const auto parameters = pluginParameters (*donor);

    if (parameters.empty())
        return {};

    prepare (*donor, 48000.0, busTestBlock);
    parameters[11]->setValueNotifyingHost (1.0f);
    playAudio (*donor, 48000.0, busTestBlock, busTestBlock);
    const auto state = saveState (*donor);
    donor->releaseResources();
    return state;
}

std::unique_ptr<juce::AudioPluginInstance> vst3WithCabinetBypassed()
{
    static const auto state = cabinetBypassedState();
    auto instance = loadPlugin (Format::vst3);

    if (instance != nullptr && state.getSize() > 0)
        instance->setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    return instance;
}

// The DI on every input channel of a prepared JUCE-hosted instance, in blocks; the outputs.
juce::AudioBuffer<float> playThrough (juce::AudioPluginInstance& instance, const std::vector<float>& di)
{
    const auto inputs = instance.getTotalNumInputChannels();
    const auto outputs = instance.getTotalNumOutputChannels();
    juce::AudioBuffer<float> block (std::max (inputs, outputs), busTestBlock);
    juce::AudioBuffer<float> result (outputs, static_cast<int> (di.size()));
    juce::MidiBuffer midi;

    for (int start = 0; start + busTestBlock <= static_cast<int> (di.size()); start += busTestBlock)
    {
        block.clear();

        for (int channel = 0; channel < inputs; ++channel)
            block.copyFrom (channel, 0, di.data() + start, busTestBlock);

        instance.processBlock (block, midi);

        for (int channel = 0; channel < outputs; ++channel)
            result.copyFrom (channel, start, block, channel, 0, busTestBlock);
    }

    return result;
}

// The largest difference between two channels, in dB below the peak of the second.
double differenceDb (const float* a, const float* b, int numSamples)
{
    double peak = 0.0, difference = 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        peak = std::max (peak, static_cast<double> (std::abs (b[i])));
        difference = std::max (difference, static_cast<double> (std::abs (a[i] - b[i])));
    }

    return 20.0 * std::log10 (std::max (difference, 1.0e-30) / std::max (peak, 1.0e-30));
}

// The amp's answer to the DI with both stereo inputs carrying it, the arrangement every host can
// give: left and right alike.
const juce::AudioBuffer<float>& stereoReference()
{
    static const auto reference = []
    {
        auto instance = vst3WithCabinetBypassed();
        juce::AudioBuffer<float> output;

        if (instance != nullptr)
        {
            prepare (*instance, 48000.0, busTestBlock);
            output = playThrough (*instance, pluckedNotes());
            instance->releaseResources();
        }

        return output;
    }();

    return reference;
}
} // namespace

TEST (Vst3BusArrangements, EveryArrangementTheWrapperAcceptsPlaysTheAmpOnBothOutputs)
{
    const auto& reference = stereoReference();
    ASSERT_EQ (reference.getNumChannels(), 2);
    ASSERT_GT (reference.getRMSLevel (0, 0, reference.getNumSamples()), 0.01f) << "the amp plays nothing";
    ASSERT_LT (differenceDb (reference.getReadPointer (1), reference.getReadPointer (0), reference.getNumSamples()), -120.0);

    using Set = juce::AudioChannelSet;
    const std::pair<Set, const char*> inputs[] { { Set::mono(), "mono" },
                                                 { Set::stereo(), "stereo" },
                                                 { Set::disabled(), "deactivated" } };
    const std::pair<Set, const char*> outputs[] { { Set::mono(), "mono" }, { Set::stereo(), "stereo" } };
    juce::StringArray accepted;

    for (const auto& input : inputs)
    {
        for (const auto& output : outputs)
        {
            auto instance = vst3WithCabinetBypassed();
            ASSERT_NE (instance, nullptr);
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (input.first);
            layout.outputBuses.add (output.first);

            if (! instance->setBusesLayout (layout))
                continue;

            const auto where = juce::String (input.second) + " in, " + output.second + " out";
            accepted.add (where);
            prepare (*instance, 48000.0, busTestBlock);
            const auto played = playThrough (*instance, pluckedNotes());
            instance->releaseResources();

            for (int channel = 0; channel < played.getNumChannels(); ++channel)
            {
                const auto level =
                    differenceDb (played.getReadPointer (channel), reference.getReadPointer (0), played.getNumSamples());

                // A deactivated input bus is silence to the plug-in: it must play the amp's
                // silence, not whatever the buffers held.
                if (input.first.isDisabled())
                    EXPECT_LT (played.getMagnitude (channel, 0, played.getNumSamples()), 1.0e-4f)
                        << where << ", channel " << channel;
                else
                    EXPECT_LT (level, -120.0) << where << ", channel " << channel << " is not the amp's output";
            }
        }
    }

    // Only the stereo buses the plug-in announces, the input also switched off: a host that passes
    // the announced channels whatever it arranged (Ardour) is then never silenced by the wrapper,
    // and a one-channel track feeds the left input.
    EXPECT_EQ (accepted.joinIntoString ("; "), "stereo in, stereo out; deactivated in, stereo out");
}

// Ardour 7's calls on a one-channel track with strict I/O, the plug-in inserted first, replayed on
// the plug-in's VST3 interfaces directly (JUCE's host cannot make them: it passes the channels of
// the arrangement). On instantiation Ardour switches the event bus on, activates both audio
// buses, arranges them stereo and activates the plug-in once; on the track it arranges them again
// after the pins it connects: the first input and output only. Without an event bus it asks for a
// stereo input and a mono output; with one, for mono on both. Whatever the plug-in answers, it
// then passes blocks with the two channels each bus was announced with, the DI on the first
// input, silence on the second, with its event list, and takes the first output.
struct ArdourTrackCalls
{
    const char* name;
    bool eventBus;
    Steinberg::Vst::SpeakerArrangement input, output;
};

void PrintTo (const ArdourTrackCalls& calls, std::ostream* stream)
{
    *stream << calls.name;
}

class Vst3ArdourMonoTrack : public testing::TestWithParam<ArdourTrackCalls>
{
};

// Ardour hands the plug-in its event list on every block; a guitar track's is empty.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wnon-virtual-dtor")
struct EmptyEventList : Steinberg::Vst::IEventList
{
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** object) override
    {
        *object = nullptr;
        return Steinberg::kNoInterface;
    }

    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    Steinberg::int32 PLUGIN_API getEventCount() override { return 0; }
    Steinberg::tresult PLUGIN_API getEvent (Steinberg::int32, Steinberg::Vst::Event&) override { return Steinberg::kResultFalse; }
    Steinberg::tresult PLUGIN_API addEvent (Steinberg::Vst::Event&) override { return Steinberg::kResultFalse; }
};
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

TEST_P (Vst3ArdourMonoTrack, WithStrictInputsAndOutputsHearsTheAmp)
{
    using namespace Steinberg;

    const auto& reference = stereoReference();
    ASSERT_EQ (reference.getNumChannels(), 2);
    auto instance = vst3WithCabinetBypassed();
    ASSERT_NE (instance, nullptr);

    struct ComponentOf : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Vst::IComponent* component = nullptr;
    } visitor;

    instance->getExtensions (visitor);
    auto* component = visitor.component;
    ASSERT_NE (component, nullptr);
    FUnknownPtr<Vst::IAudioProcessor> processor (component);
    ASSERT_TRUE (processor);

    const auto& calls = GetParam();

    if (calls.eventBus)
    {
        ASSERT_EQ (component->getBusCount (Vst::kEvent, Vst::kInput), 1) << "the plug-in has no MIDI input";
        component->activateBus (Vst::kEvent, Vst::kInput, 0, true);
    }

    const auto arrange = [&] (Vst::SpeakerArrangement input, Vst::SpeakerArrangement output)
    {
        component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
        component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
        processor->setBusArrangements (&input, 1, &output, 1);
    };

    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, busTestBlock, 48000.0 };
    ASSERT_EQ (processor->setupProcessing (setup), kResultOk);
    arrange (Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kStereo);
    ASSERT_EQ (component->setActive (true), kResultOk);
    component->setActive (false);
    arrange (calls.input, calls.output);
    ASSERT_EQ (component->setActive (true), kResultOk);
    processor->setProcessing (true);

    const auto di = pluckedNotes();
    std::vector<float> left (busTestBlock), right (busTestBlock), outLeft (busTestBlock), outRight (busTestBlock);
    std::vector<float> firstOutput (di.size());
    float* inputChannels[] { left.data(), right.data() };
    float* outputChannels[] { outLeft.data(), outRight.data() };

    Vst::AudioBusBuffers inputBus, outputBus;
    inputBus.numChannels = 2;
    inputBus.channelBuffers32 = inputChannels;
    outputBus.numChannels = 2;
    outputBus.channelBuffers32 = outputChannels;

    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = busTestBlock;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inputBus;
    data.outputs = &outputBus;
    EmptyEventList events;
    data.inputEvents = calls.eventBus ? &events : nullptr;

    for (size_t start = 0; start + busTestBlock <= di.size(); start += busTestBlock)
    {
        std::copy_n (di.begin() + static_cast<std::ptrdiff_t> (start), busTestBlock, left.begin());
        std::fill (right.begin(), right.end(), 0.0f);
        ASSERT_EQ (processor->process (data), kResultOk);
        std::copy (outLeft.begin(), outLeft.end(), firstOutput.begin() + static_cast<std::ptrdiff_t> (start));
    }

    processor->setProcessing (false);
    component->setActive (false);

    const auto played = juce::FloatVectorOperations::findMinAndMax (firstOutput.data(), static_cast<int> (firstOutput.size()));
    ASSERT_GT (played.getLength(), 0.0f) << "the first output is silent";
    EXPECT_LT (differenceDb (firstOutput.data(), reference.getReadPointer (0), static_cast<int> (firstOutput.size())), -120.0)
        << "the first output is not the amp's output";
}

INSTANTIATE_TEST_SUITE_P (Calls, Vst3ArdourMonoTrack,
                          testing::Values (ArdourTrackCalls { "StereoInMonoOut", false, Steinberg::Vst::SpeakerArr::kStereo,
                                                              Steinberg::Vst::SpeakerArr::kMono },
                                           ArdourTrackCalls { "EventBusOnMonoInMonoOut", true, Steinberg::Vst::SpeakerArr::kMono,
                                                              Steinberg::Vst::SpeakerArr::kMono }),
                          [] (const testing::TestParamInfo<ArdourTrackCalls>& caseInfo)
                          { return std::string (caseInfo.param.name); });
