#pragma once

#include "model/LayerPatch.h"

#include <array>

namespace rmx
{

// A named curve shape offered by the layer editor for a slot's level or
// pitch curve.
struct CurveTemplate
{
    const char* name;
    const char* help; // one sentence for the help line
    LayerCurve curve;
};

// One slot of a base sound. Slot fields not listed here keep the slot's default.
struct BaseSoundEntry
{
    int slot = -1; // 0 BODY, 1 TONE, 2 CLICK, 3 NOISE; -1 = no entry
    int type = 0;  // LayerType
    float freq = 0.0f;
    float shape = 0.0f;
    float colour = 0.0f;
    float spread = 0.0f;
    float level = 0.0f; // dB, before the sound's level offset
    float pitchAmt = 0.0f;
    float length = 0.0f;
    int filterType = 0; // LayerFilterType
    float cutoff = 20000.0f;
    float reso = 0.0f;
    float drive = 0.0f;
    LayerCurve amp;
    LayerCurve pitch;
};

// A ready-made "Layers" patch that a pad starts from.
struct BaseSound
{
    const char* label;  // shown in menus
    const char* key;    // key of the sample category this sound suits
    float levelOffset;  // dB, added to the level of every entry
    BaseSoundEntry entries[4];
};

constexpr int numBaseSounds = 8;
constexpr int numCurveTemplates = 10;

// The eight base sounds: Kick, Snare, Clap, Hat Closed, Hat Open, Tom, Perc, Cymbal.
const std::array<BaseSound, numBaseSounds>& soundTable();

// The patch of base sound `row` (clamped to 0..7), repaired and ready to use.
// Slots that the sound does not use are switched off.
LayerPatchData layerBaseSound (int row);

// Level-curve and pitch-curve templates, in menu order.
const std::array<CurveTemplate, numCurveTemplates>& ampTable();
const std::array<CurveTemplate, numCurveTemplates>& pitchTable();

} // namespace rmx
