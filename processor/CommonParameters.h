#pragma once

#include "dsp/StockCabinets.h"
#include "processor/RawParameterValues.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstddef>
#include <memory>

namespace amp_dsp
{

// What a host sees of one parameter, and the range its raw value is clamped to before use.
struct ParameterInfo
{
    enum class Kind
    {
        continuous,
        choice,
        toggle
    };

    const char* id;
    const char* name;
    Kind kind;
    // Continuous parameters only; a choice spans its texts, a toggle 0 and 1.
    float start = 0.0f, end = 1.0f, interval = 0.0f;
    // 0 for a linear range; otherwise the value that sits in the middle of a host's slider.
    float skewCentre = 0.0f;
    // A choice's default item index; a toggle is on by default when this is 1.
    float defaultValue = 0.0f;
    // The unit of a continuous parameter ("dB", "Hz"), which its value text shows and accepts.
    const char* label = "";
    juce::StringArray (*choiceTexts)() = nullptr;

    float clamp (float raw) const noexcept { return clampParameter (raw, start, end); }
};

// Every parameter carries this version hint; hosts match stored automation by ID and hint.
inline constexpr int parameterVersionHint = 1;

std::unique_ptr<juce::RangedAudioParameter> createParameter (const ParameterInfo& info);

juce::StringArray oversamplingFactorTexts();
juce::StringArray oversamplingModeTexts();
juce::StringArray stockCabTexts();

// The parameters every amp model shares, after the model's own.
namespace commonParameter
{
using Kind = ParameterInfo::Kind;

inline constexpr ParameterInfo inputGain { "input_gain", "Input Gain", Kind::continuous, -24.0f, 24.0f, 0.1f, 0.0f, 0.0f, "dB" };
inline constexpr ParameterInfo gateThreshold { "gate_threshold", "Noise Gate", Kind::continuous, -80.0f, -20.0f, 0.5f, 0.0f,
                                               -80.0f,           "dB" };
inline constexpr ParameterInfo osFactor {
    .id = "os_factor", .name = "Oversampling", .kind = Kind::choice, .defaultValue = 1.0f, .choiceTexts = oversamplingFactorTexts
};
inline constexpr ParameterInfo osMode {
    .id = "os_mode", .name = "AA Filter", .kind = Kind::choice, .defaultValue = 0.0f, .choiceTexts = oversamplingModeTexts
};
inline constexpr ParameterInfo cabBypass { "cab_bypass", "Cab Bypass", Kind::toggle };
inline constexpr ParameterInfo irBlend { "ir_blend", "IR Blend", Kind::continuous, 0.0f, 1.0f, 0.001f, 0.0f, 0.0f, "" };
inline constexpr ParameterInfo irPhaseInvert { "ir_phase_invert", "IR B Phase Invert", Kind::toggle };
inline constexpr ParameterInfo irAStock { .id = "ir_a_stock",
                                          .name = "IR A Stock Cab",
                                          .kind = Kind::choice,
                                          .defaultValue = static_cast<float> (stockCabIndex (StockCab::closed4x12Heavy)),
                                          .choiceTexts = stockCabTexts };
inline constexpr ParameterInfo irBStock { .id = "ir_b_stock",
                                          .name = "IR B Stock Cab",
                                          .kind = Kind::choice,
                                          .defaultValue = static_cast<float> (stockCabIndex (StockCab::open1x12Alnico)),
                                          .choiceTexts = stockCabTexts };
inline constexpr ParameterInfo postHpf { "post_hpf", "Post HPF", Kind::continuous, 40.0f, 200.0f, 0.5f, 90.0f, 80.0f, "Hz" };
inline constexpr ParameterInfo postLpf { "post_lpf", "Post LPF", Kind::continuous, 3000.0f, 18000.0f,
                                         10.0f,      8000.0f,    12000.0f,         "Hz" };
inline constexpr ParameterInfo outputLevel { "output_level", "Output", Kind::continuous, -24.0f, 24.0f, 0.1f, 0.0f, 0.0f, "dB" };
// The host's bypass where its format has one: the dry input, latency compensated.
inline constexpr ParameterInfo bypass { "bypass", "Bypass", Kind::toggle };
// A slot's file scaled to the stock cabinets' loudness; stock cabinets are never rescaled.
inline constexpr ParameterInfo irAMatchLevel { "ir_a_match_level", "IR A Match Level", Kind::toggle };
inline constexpr ParameterInfo irBMatchLevel { "ir_b_match_level", "IR B Match Level", Kind::toggle };

// Host index order; stored automation refers to it, so new parameters go at the end.
inline constexpr std::array<const ParameterInfo*, 15> layoutOrder {
    &inputGain, &gateThreshold, &osFactor, &osMode,      &cabBypass, &irBlend,       &irPhaseInvert, &irAStock,
    &irBStock,  &postHpf,       &postLpf,  &outputLevel, &bypass,    &irAMatchLevel, &irBMatchLevel,
};
// The position of a common parameter in the layout order. Not consteval: clang 14 cannot evaluate
// it for a parameter named by a template argument.
constexpr std::size_t layoutIndex (const ParameterInfo& parameter)
{
    for (std::size_t index = 0; index < layoutOrder.size(); ++index)
        if (layoutOrder[index] == &parameter)
            return index;

    throw "not a common parameter";
}
} // namespace commonParameter

} // namespace amp_dsp
