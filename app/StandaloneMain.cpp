// The standalone program's entry: answers --help and --version on the terminal before JUCE
// starts (they need no display and no audio device); any other command line starts the
// application, which ignores its arguments.
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstring>
#include <iostream>

juce::JUCEApplicationBase* juce_CreateApplication();

namespace
{
// help2man builds the manual page from this text: keep its "Usage:" and "Options:" layout.
constexpr const char* helpText = R"(Usage: gravlok [--help | --version]

Gravlok is a real-time guitar-amplifier simulator: a circuit-level model of a high-gain valve
amplifier (three triode stages, a passive tone stack, a master volume and a power stage with
supply sag) followed by a cabinet stage that blends two impulse responses. This program opens
Gravlok's window on an audio interface through JACK or ALSA; the same amp is installed as LV2
and VST3 plug-ins.

Options:
  --help       print this text and exit
  --version    print the version and exit

Any other argument is ignored. The window opens with the settings and the sound of the last
run, kept in ~/.Gravlok/Gravlok.settings. The audio input starts muted against feedback: turn
"Mute audio input" off in Options > Audio/MIDI Settings.
)";
} // namespace

int main (int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--version") == 0)
        {
            std::cout << "gravlok " << JucePlugin_VersionString << '\n';
            return 0;
        }

        if (std::strcmp (argv[i], "--help") == 0 || std::strcmp (argv[i], "-h") == 0)
        {
            std::cout << helpText;
            return 0;
        }
    }

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
