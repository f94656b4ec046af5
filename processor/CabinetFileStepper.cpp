/*
 * Finds a file's neighbour by listing its folder afresh on each call, sorting it and walking round
 * the list. The caller's callback decides which file is acceptable, and the walk ends at the first
 * one. Nothing is kept between calls, so added or removed files count at the next step.
 */
#include "processor/CabinetFileStepper.h"

namespace amp_ui::cabinet_file_stepper
{

juce::Array<juce::File> wavFilesIn (const juce::File& folder)
{
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::noCycles);
    // Checked here because a "*.wav" pattern is case-sensitive on some platforms and would miss
    // "A.WAV".
    files.removeIf ([] (const juce::File& file) { return ! file.hasFileExtension ("wav"); });

    struct ByName
    {
        static int compareElements (const juce::File& a, const juce::File& b)
        {
            const auto byName = a.getFileName().compareIgnoreCase (b.getFileName());
            // Names that differ only in case still need a fixed order.
            return byName != 0 ? byName : a.getFileName().compare (b.getFileName());
        }
    } byName;

    files.sort (byName);
    return files;
}

std::optional<Step> step (const juce::File& current, int direction, const std::function<bool (const juce::File&)>& readable,
                          juce::StringArray* passedOverWhenNone)
{
    const auto files = wavFilesIn (current.getParentDirectory());
    const auto count = files.size();
    Step result;

    if (count == 0 || direction == 0)
        return std::nullopt;

    // A current file that is gone starts the walk where it would sort.
    auto position = files.indexOf (current);
    const auto stride = direction > 0 ? 1 : -1;

    if (position < 0)
    {
        position = 0;

        while (position < count && files[position].getFileName().compareIgnoreCase (current.getFileName()) < 0)
            ++position;

        // The first stride must land on a neighbour: with a and c listed and b gone, position is
        // 1; forward starts from 0 and meets c, backward starts from 1 and meets a.
        position = stride > 0 ? position - 1 : position;
    }

    for (int taken = 1; taken <= count; ++taken)
    {
        // The remainder of a negative number is negative, hence the added count: from 0 back in 3
        // files, -1 becomes 2.
        const auto& candidate = files[((position + stride * taken) % count + count) % count];

        if (candidate == current)
            break;

        if (readable (candidate))
        {
            result.file = candidate;
            return result;
        }

        result.passedOver.add (candidate.getFileName());
    }

    if (passedOverWhenNone != nullptr)
        *passedOverWhenNone = result.passedOver;

    return std::nullopt;
}

} // namespace amp_ui::cabinet_file_stepper
