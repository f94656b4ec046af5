#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <thread>

#include <X11/Xlib.h>

#if defined(__SSE__)
 #include <xmmintrin.h>
#endif

// The built plug-in bundles, loaded the way a DAW loads them, and put through the battery a
// strict plug-in validator runs. The host never switches flush-to-zero on: whatever the plug-in
// does about denormals it must do itself, and leave the host's floating-point mode as it was.
namespace
{
enum class Format { vst3, lv2 };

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
    { "Gain", 0, 10, 0.05f, 0, 6.5f, 0 },
    { "Bass", 0, 10, 0.05f, 0, 5.5f, 0 },
    { "Middle", 0, 10, 0.05f, 0, 6.0f, 0 },
    { "Treble", 0, 10, 0.05f, 0, 5.8f, 0 },
    { "HF Drive", 0, 10, 0.05f, 0, 5.0f, 0 },
    { "Master Volume", 0, 10, 0.05f, 0, 6.0f, 0 },
    { "Master Bypass", 0, 1, 1, 0, 0, 2 },
    { "Input Gain", -24, 24, 0.1f, 0, 0, 0 },
    { "Noise Gate", -80, -20, 0.5f, 0, -80, 0 },
    { "Oversampling", 0, 2, 1, 0, 1, 3 },
    { "AA Filter", 0, 1, 1, 0, 0, 2 },
    { "Cab Bypass", 0, 1, 1, 0, 0, 2 },
    { "IR Blend", 0, 1, 0.001f, 0, 0, 0 },
    { "IR B Phase Invert", 0, 1, 1, 0, 0, 2 },
    { "IR A Stock Cab", 0, 2, 1, 0, 2, 3 },
    { "IR B Stock Cab", 0, 2, 1, 0, 1, 3 },
    { "Post HPF", 40, 200, 0.5f, 90, 80, 0 },
    { "Post LPF", 3000, 18000, 10, 8000, 12000, 0 },
    { "Output", -24, 24, 0.1f, 0, 0, 0 },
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
            const auto value = static_cast<float> (0.25 * std::sin (phase) + 0.1 * std::sin (3.0 * phase) + 0.01 * (random.nextFloat() - 0.5f));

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

    for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE",
                              "_NET_WM_STATE_HIDDEN" })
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

TEST_P (HostedPlugin, ShowsNineteenParametersWithTheirNamesAndDefaults)
{
    EXPECT_EQ (countPluginParameters (*plugin), 19);
    const auto parameters = pluginParameters (*plugin);
    ASSERT_EQ (parameters.size(), expectedParameters.size()) << "a parameter name is missing";

    for (size_t i = 0; i < parameters.size(); ++i)
    {
        // VST3 has a parameter index order, which is the plug-in's layout order.
        if (GetParam() == Format::vst3)
            EXPECT_EQ (parameters[i]->getParameterIndex(), static_cast<int> (i)) << expectedParameters[i].name;

        EXPECT_NEAR (parameters[i]->getDefaultValue(), expectedDefaultNormalised (expectedParameters[i], GetParam()), 1.0e-4)
            << expectedParameters[i].name;
        EXPECT_NEAR (parameters[i]->getValue(), expectedDefaultNormalised (expectedParameters[i], GetParam()), 1.0e-4)
            << expectedParameters[i].name;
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

    const struct { juce::AudioProcessorParameter* parameter; const char* typed; float raw; } cases[] = {
        { &postLpf, "5k", 5000.0f },
        { &postLpf, "5 kHz", 5000.0f },
        { &postLpf, "30k", 18000.0f },
        { &inputGain, "-6 dB", -6.0f },
        { &inputGain, "-6", -6.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        const auto& expected = expectedParameters[c.parameter == &postLpf ? 17 : 7];
        EXPECT_NEAR (c.parameter->getValueForText (c.typed), continuousRange (expected, GetParam()).convertTo0to1 (c.raw), 1.0e-4f);
    }

    postLpf.setValueNotifyingHost (postLpf.getValueForText ("5k"));
    const auto before = postLpf.getValue();
    EXPECT_NEAR (postLpf.getValueForText ("bright"), before, 1.0e-6f) << "text that is no value moves nothing";
}

TEST_P (HostedPlugin, ProcessesAudioAndReportsTheOversamplersLatency)
{
    prepare (*plugin, 48000.0, 512);
    expectCleanAudio (playAudio (*plugin, 48000.0, 24000, 512), "defaults");
    EXPECT_EQ (reportedLatency (*plugin, expectedLatency (juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR)), expectedLatency (juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR));

    // "AA Filter" to "Linear Phase", then prepared again as a host does after a latency change.
    const auto parameters = pluginParameters (*plugin);
    ASSERT_FALSE (parameters.empty());
    parameters[10]->setValueNotifyingHost (1.0f);
    playAudio (*plugin, 48000.0, 512, 512);
    plugin->releaseResources();
    prepare (*plugin, 48000.0, 512);
    expectCleanAudio (playAudio (*plugin, 48000.0, 4800, 512), "linear phase");
    EXPECT_EQ (reportedLatency (*plugin, expectedLatency (juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple)), expectedLatency (juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple));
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
    const auto report = playAudio (*plugin, 48000.0, 48000, 32, [&] (int)
    {
        for (int changes = 0; changes < 3; ++changes)
        {
            auto* parameter = parameters[static_cast<size_t> (random.nextInt (static_cast<int> (parameters.size())))];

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

    for (auto* parameter : parameters)
    {
        set.push_back (random.nextFloat());
        parameter->setValueNotifyingHost (set.back());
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

    std::thread audio ([&]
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
        window.clearContentComponent();
        window.setVisible (false);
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

TEST_P (HostedPlugin, AcceptsMonoAndStereoWhereTheFormatAllowsAndRefusesSurround)
{
    juce::AudioProcessor::BusesLayout surround;
    surround.inputBuses.add (juce::AudioChannelSet::create5point1());
    surround.outputBuses.add (juce::AudioChannelSet::create5point1());
    EXPECT_FALSE (plugin->setBusesLayout (surround));

    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add (juce::AudioChannelSet::stereo());
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_TRUE (plugin->setBusesLayout (stereo));

    // JUCE's LV2 wrapper fixes the layout to stereo; VST3 hosts may ask for a mono input.
    if (GetParam() == Format::vst3)
    {
        juce::AudioProcessor::BusesLayout mono;
        mono.inputBuses.add (juce::AudioChannelSet::mono());
        mono.outputBuses.add (juce::AudioChannelSet::stereo());
        ASSERT_TRUE (plugin->setBusesLayout (mono));
        ASSERT_EQ (plugin->getTotalNumInputChannels(), 1);

        prepare (*plugin, 48000.0, 512);
        const auto report = playAudio (*plugin, 48000.0, 9600, 512);
        expectCleanAudio (report, "mono input");
        EXPECT_EQ (report.maxLeftRightDifference, 0.0) << "a mono input plays the same on both sides";
    }
}

TEST_P (HostedPlugin, PreparesAgainAtAnotherRateAfterRelease)
{
    prepare (*plugin, 44100.0, 512);
    expectCleanAudio (playAudio (*plugin, 44100.0, 8820, 512), "44.1 kHz");
    plugin->releaseResources();

    prepare (*plugin, 96000.0, 128);
    expectCleanAudio (playAudio (*plugin, 96000.0, 19200, 128), "96 kHz after release");
    EXPECT_EQ (reportedLatency (*plugin, expectedLatency (juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR)), expectedLatency (juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR));
}

namespace
{
// The factory presets, in program order, as every host lists them.
const juce::StringArray factoryPresetNames { "Glass Clean", "Edge of Breakup", "Classic Crunch", "Rhythm", "Singing Lead", "Doom",
                                             "Stoner Fuzz", "Tight Low Tuned", "Dark Voice", "Bright Voice", "Blues Drive",
                                             "Gravlok Default", "Maximum Gain" };

juce::AudioProcessorParameter* parameterNamed (const std::vector<juce::AudioProcessorParameter*>& parameters, const char* name)
{
    for (size_t i = 0; i < expectedParameters.size(); ++i)
        if (juce::String (expectedParameters[i].name) == name)
            return parameters[i];

    return nullptr;
}

// Blocks and the message loop until the plug-in's value has reached the host (five seconds at
// the most): the plug-in applies a program on its own message thread.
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
    restored->setStateInformation (session.getData(), static_cast<int> (session.getSize()));

    EXPECT_NEAR (settledValue (*restored, *parameterNamed (restoredParameters, "Gain"), 0.2f), 0.2f, 1.0e-3f);
    EXPECT_NEAR (parameterNamed (restoredParameters, "Master Bypass")->getValue(), 1.0f, 1.0e-3f);
    EXPECT_NEAR (parameterNamed (restoredParameters, "Oversampling")->getValue(), 1.0f, 1.0e-3f);
    restored->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Vst3AndLv2, HostedPlugin, ::testing::Values (Format::vst3, Format::lv2),
                          [] (const ::testing::TestParamInfo<Format>& testInfo)
                          { return testInfo.param == Format::vst3 ? std::string ("VST3") : std::string ("LV2"); });
