/*
 * Turns the constant parameter descriptions into JUCE parameter objects and supplies the item
 * texts of the choices. createParameter calls the text function its description points to, so each
 * list is built when its parameter is made. Factor and cabinet texts follow their sources' index
 * order, while the mode texts are written out by hand.
 */
#include "processor/CommonParameters.h"

#include "dsp/StockCabinets.h"
#include "processor/OversampledEngine.h"
#include "processor/ParameterText.h"

namespace amp_dsp
{

std::unique_ptr<juce::RangedAudioParameter> createParameter (const ParameterInfo& info)
{
    const juce::ParameterID parameterID { info.id, parameterVersionHint };

    switch (info.kind)
    {
        case ParameterInfo::Kind::choice:
            // A choice must set choiceTexts, which is called without a null check; its default is
            // an item index.
            return std::make_unique<juce::AudioParameterChoice> (parameterID, info.name, info.choiceTexts(),
                                                                 static_cast<int> (info.defaultValue));

        case ParameterInfo::Kind::toggle:
            return std::make_unique<juce::AudioParameterBool> (parameterID, info.name, info.defaultValue >= 0.5f);

        case ParameterInfo::Kind::continuous:
            break;
    }

    juce::NormalisableRange<float> range { info.start, info.end, info.interval };

    // Zero means linear, so it cannot serve as a centre. With post_hpf's 40 to 200 Hz and centre
    // 90, the slider's middle gives 90 rather than 120.
    if (info.skewCentre != 0.0f)
        range.setSkewForCentre (info.skewCentre);

    return std::make_unique<UnitFloatParameter> (parameterID, info.name, range, info.defaultValue, info.label);
}

juce::StringArray oversamplingFactorTexts()
{
    juce::StringArray texts;

    // The item index is the one factorForIndex takes, so text and factor stay paired.
    for (int32_t index = 0; index < OversampledEngine::numFactors; ++index)
        texts.add (juce::String (OversampledEngine::factorForIndex (index)) + "x");

    return texts;
}

// In the order of OversampledEngine's modes: polyphase IIR, equiripple FIR.
juce::StringArray oversamplingModeTexts()
{
    return { "IIR (Min-Phase)", "Linear Phase" };
}

// The index of a choice is the cabinet loader's stock index.
juce::StringArray stockCabTexts()
{
    juce::StringArray texts;

    for (int index = 0; index < numStockCabs; ++index)
        texts.add (getStockCab (index).name);

    return texts;
}

} // namespace amp_dsp
