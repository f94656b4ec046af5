/*
 * Makes the two kinds of cabinet setting; stock() keeps an out-of-range index as given, though the
 * name comes from cabinet 0.
 */
#include "dsp/cabinet/CabinetSource.h"

#include "dsp/StockCabinets.h"

namespace amp_dsp
{

CabinetSource CabinetSource::stock (int stockIndex)
{
    return { false, stockIndex, juce::File(), getStockCab (stockIndex).name };
}

CabinetSource CabinetSource::withFile (const juce::File& wavFile, bool matchLevelOfFile) const
{
    return { true, stockIndex, wavFile, wavFile.getFileNameWithoutExtension(), matchLevelOfFile };
}

} // namespace amp_dsp
