/*
 * Turns a cabinet slot's status into one line of text: the conditions are tested in order of
 * precedence, and the first that holds decides the wording.
 */
#include "dsp/cabinet/CabinetStatus.h"

namespace amp_dsp
{

namespace
{
// The rate every stock cabinet is stored at; it is what the slot shows for one, whatever the
// processing rate.
constexpr int stockCabinetRate = 48000;
} // namespace

juce::String CabinetStatus::refusalText (Refusal refusal)
{
    switch (refusal)
    {
        case Refusal::empty:
            return "is empty";
        case Refusal::notWav:
            return "is not a WAV file";
        case Refusal::unsupportedEncoding:
            return "is in an unsupported WAV encoding";
        case Refusal::noSamples:
            return "holds no samples";
        // Shares the final return, which also covers a value outside the enum.
        case Refusal::unreadable:
            break;
    }

    return "could not be read";
}

juce::String CabinetStatus::text() const
{
    // Tested before load, so the notice shows while the replacement is still loading too.
    if (isRefused())
        return unreadableName + " " + refusalText (refusal) + ", playing " + source.name;

    if (load == Load::none)
        return source.name;

    if (! source.isFile)
        return source.name + " (" + juce::String (stockCabinetRate) + " Hz)";

    // Until the new file is installed, the fields read below describe the previous response and
    // must not appear beside the new name.
    if (load == Load::loading)
        return source.name + " (loading...)";

    auto details = juce::String (sourceRate) + " Hz";

    if (resampled)
        details << ", resampled";

    details << (stereo ? ", stereo" : ", mono");

    if (cut)
        details << ", cut to " << juce::String (ImpulseResponseReader::maximumSeconds, 1) << " s";

    return source.name + " (" + details + ")";
}

} // namespace amp_dsp
