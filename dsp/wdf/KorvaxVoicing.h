#pragma once

#include "dsp/wdf/WdfPassiveToneStack.h"
#include "dsp/wdf/WdfPowerStage.h"
#include "dsp/wdf/WdfTriodeStage.h"

// The circuit values of the Gravlok amplifier, which its engine gives every channel.
namespace amp_dsp::wdf::korvax
{

// Rising source impedance along the preamp, falling pre-gain and a different operating point for
// each stage, so each clips with its own asymmetry.
// The values stand as tables, a few to a line.
// clang-format off
inline constexpr WdfTriodeStage::Params stage1 {
    .sourceResistance = 68000.0, .couplingCap = 22.0e-9, .gridLeak = 1.0e6, .gridCap = 120.0e-12,
    .couplingHighPassHz = 42.0, .preGain = 3.4, .saturationLevel = 1.25, .cutoffLevel = 1.5,
    .bias = 0.12, .shaperSlope = 1.05, .shelfHz = 190.0, .shelfAmount = 0.28
};

inline constexpr WdfTriodeStage::Params stage2 {
    .sourceResistance = 150000.0, .couplingCap = 22.0e-9, .gridLeak = 470000.0, .gridCap = 180.0e-12,
    .couplingHighPassHz = 34.0, .preGain = 2.8, .saturationLevel = 1.05, .cutoffLevel = 1.38,
    .bias = 0.22, .shaperSlope = 1.15, .shelfHz = 240.0, .shelfAmount = 0.3
};

inline constexpr WdfTriodeStage::Params stage3 {
    .sourceResistance = 220000.0, .couplingCap = 22.0e-9, .gridLeak = 470000.0, .gridCap = 220.0e-12,
    .couplingHighPassHz = 24.0, .preGain = 2.1, .saturationLevel = 1.12, .cutoffLevel = 1.35,
    .bias = 0.16, .shaperSlope = 1.12, .shelfHz = 150.0, .shelfAmount = 0.2
};

// A large bass pot and a 25 kΩ middle pot to ground: the scooped high-gain voicing.
inline constexpr WdfPassiveToneStack::Params toneStack {
    .sourceResistance = 38000.0, .slopeResistance = 47000.0, .treblePot = 250000.0,
    .bassPot = 1.0e6, .middlePot = 25000.0, .loadResistance = 1.0e6, .trebleCap = 470.0e-12,
    .bassCap = 22.0e-9, .middleCap = 22.0e-9, .middleFixed = false, .bassAudioTaper = true,
    .makeupGain = 2.5
};

inline constexpr WdfPowerStage::Params powerStage {
    .driveGain = 1.25, .headroom = 1.2, .expansion = 0.05, .feedback = 0.55, .sagDepth = 0.26,
    .sagAttackMs = 9.0, .sagReleaseMs = 95.0, .lowPassHz = 8800.0, .highPassHz = 40.0,
    .hfDriveHz = 2200.0, .outputScale = 0.9
};
// clang-format on

} // namespace amp_dsp::wdf::korvax
