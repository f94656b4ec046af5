#include "processor/KorvaxFactoryPresets.h"

#include "dsp/KorvaxKnobs.h"
#include "dsp/StockCabinets.h"
#include "processor/CommonParameters.h"

namespace
{
using amp_dsp::StockCab;

// One sound: the amp's knobs, the front, the cabinet and the post stage. What is not set here
// plays at its parameter's default.
struct Sound
{
    float gain, bass, middle, treble, hfDrive, master;
    bool masterBypass;
    float inputGain, gateThreshold;
    // Stock cabinets of slots A and B, and how much of B is heard.
    StockCab cabA, cabB;
    float blend;
    float postHpf, postLpf, outputLevel;
};

// IDs from the parameter tables, so that a renamed parameter cannot leave a preset on its default.
const char* knobID (amp_dsp::korvax::Param param)
{
    return amp_dsp::korvax::knobs[param].id;
}

float choice (StockCab cab)
{
    return static_cast<float> (amp_dsp::stockCabIndex (cab));
}

amp_ui::FactoryPreset preset (const char* name, const char* purpose, const Sound& sound)
{
    namespace korvax = amp_dsp::korvax;
    namespace common = amp_dsp::commonParameter;

    amp_ui::Preset::Values values {
        { knobID (korvax::gain), sound.gain },
        { knobID (korvax::bass), sound.bass },
        { knobID (korvax::middle), sound.middle },
        { knobID (korvax::treble), sound.treble },
        { knobID (korvax::hfDrive), sound.hfDrive },
        { knobID (korvax::master), sound.master },
        { knobID (korvax::masterBypass), sound.masterBypass ? 1.0f : 0.0f },
        { common::inputGain.id, sound.inputGain },
        { common::gateThreshold.id, sound.gateThreshold },
        { common::cabBypass.id, 0.0f },
        { common::irAMatchLevel.id, 0.0f },
        { common::irBMatchLevel.id, 0.0f },
        { common::irBlend.id, sound.blend },
        { common::irPhaseInvert.id, 0.0f },
        { common::irAStock.id, choice (sound.cabA) },
        { common::irBStock.id, choice (sound.cabB) },
        { common::postHpf.id, sound.postHpf },
        { common::postLpf.id, sound.postLpf },
        { common::outputLevel.id, sound.outputLevel },
    };

    return { amp_ui::Preset (name, std::move (values)), purpose };
}

constexpr auto ceramic = StockCab::open1x12Ceramic, alnico = StockCab::open1x12Alnico, closedHeavy = StockCab::closed4x12Heavy;
constexpr float gateOff = -80.0f;
} // namespace

// Designed by measurement on the clean reference DI: the distortion figure (the share of the
// output that is not a linear response to the input), the balance of low, middle and high bands
// in the output, and its RMS and peak, levelled by each preset's output.
std::vector<amp_ui::FactoryPreset> korvaxFactoryPresets()
{
    //                          gain  bass  mid  treb  hf   mstr  byp   in    gate   A     B      blend  hpf   lpf     out
    return {
        preset ("Glass Clean", "Clean chords and arpeggios: the first stage barely driven, two open 1x12s.",
                { 0.0f, 5.0f, 5.0f, 6.5f, 2.0f, 3.0f, false, -6.0f, gateOff, alnico, ceramic, 0.3f, 70.0f, 12000.0f, 13.9f }),
        preset ("Edge of Breakup", "Breaks up when picked hard, cleans up when picked softly.",
                { 2.0f, 5.0f, 6.0f, 6.0f, 4.0f, 4.0f, false, 0.0f, gateOff, alnico, closedHeavy, 0.5f, 70.0f, 11000.0f, 0.1f }),
        preset ("Classic Crunch", "Open-chord crunch for rock rhythm, mids forward.",
                { 4.0f, 5.0f, 7.0f, 6.0f, 5.0f, 5.0f, false, 0.0f, gateOff, closedHeavy, alnico, 0.3f, 80.0f, 10000.0f, -7.9f }),
        preset ("Rhythm", "Full, heavy rhythm: power chords and palm mutes.",
                { 6.5f, 6.0f, 5.5f, 6.0f, 5.0f, 6.0f, false, 0.0f, -70.0f, closedHeavy, alnico, 0.2f, 85.0f, 9000.0f, -13.0f }),
        preset ("Singing Lead", "Sustaining single notes, mids up, the top softened.",
                { 8.0f, 5.0f, 7.5f, 5.5f, 6.0f, 6.0f, false, 3.0f, -68.0f, closedHeavy, alnico, 0.35f, 90.0f, 7500.0f, -14.7f }),
        preset ("Doom", "Slow, huge and dark: full bass, master bypassed, the closed 4x12 alone.",
                { 7.5f, 8.0f, 4.0f, 4.0f, 6.0f, 0.0f, true, 0.0f, gateOff, closedHeavy, alnico, 0.0f, 50.0f, 6000.0f, -15.4f }),
        preset ("Stoner Fuzz", "A fuzzy wall with the mids scooped and the power stage pushed.",
                { 9.0f, 7.0f, 3.0f, 6.0f, 8.0f, 0.0f, true, 3.0f, gateOff, closedHeavy, ceramic, 0.4f, 55.0f, 7000.0f, -16.0f }),
        preset ("Tight Low Tuned", "Drop-tuned chugs: a tight low end, the gate closing between them.",
                { 7.5f, 4.0f, 6.5f, 6.5f, 4.0f, 6.0f, false, 3.0f, -52.0f, closedHeavy, alnico, 0.15f, 120.0f, 9000.0f, -14.3f }),
        preset ("Dark Voice", "A warm, dark drive for neck-pickup leads.",
                { 5.0f, 6.5f, 6.0f, 2.5f, 3.0f, 5.0f, false, 0.0f, gateOff, closedHeavy, alnico, 0.5f, 70.0f, 5000.0f, -9.4f }),
        preset ("Bright Voice", "A bright, cutting drive that sits above a dense mix.",
                { 5.5f, 3.5f, 6.0f, 8.5f, 6.0f, 5.5f, false, 0.0f, -70.0f, ceramic, alnico, 0.4f, 100.0f, 14000.0f, -11.2f }),
        preset ("Blues Drive", "A touch-sensitive medium drive for blues and classic-rock leads.",
                { 3.0f, 5.5f, 6.5f, 6.0f, 5.0f, 5.0f, false, 2.0f, gateOff, alnico, closedHeavy, 0.5f, 75.0f, 9500.0f, -7.0f }),
        preset (korvaxFreshPresetName, "The amp's default knobs at the set's loudness: a heavy, all-round sound to start from.",
                { 6.5f, 5.5f, 6.0f, 5.8f, 5.0f, 6.0f, false, 0.0f, gateOff, closedHeavy, alnico, 0.0f, 80.0f, 12000.0f, -13.1f }),
        preset ("Maximum Gain", "Every stage and the power stage flat out, the gate holding the noise.",
                { 10.0f, 5.5f, 6.0f, 6.0f, 10.0f, 0.0f, true, 6.0f, -50.0f, closedHeavy, alnico, 0.2f, 90.0f, 8000.0f, -18.1f }),
    };
}
