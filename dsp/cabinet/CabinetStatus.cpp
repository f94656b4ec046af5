#include "dsp/cabinet/CabinetStatus.h"

#include "dsp/cabinet/ImpulseResponseReader.h"

namespace amp_dsp
{

namespace
{
// The rate every stock cabinet is stored at; it is what the slot shows for one, whatever the
// processing rate.
constexpr int stockCabinetRate = 48000;
} // namespace

juce::String CabinetStatus::text() const
{
    if (unreadableName.isNotEmpty())
        return unreadableName + " could not be read, playing " + source.name;

    if (load == Load::none)
        return source.name;

    if (! source.isFile)
        return source.name + " (" + juce::String (stockCabinetRate) + " Hz)";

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
