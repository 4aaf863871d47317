// Writes the 16 factory kits into the folder given as the only argument (the
// repository keeps them in resources/factory, from where the build embeds them).
//   cmake --build build --target tamberlo_factory_kits
//   build/tamberlo_factory_kits resources/factory
//
// Every kit starts from the 16 pads of the initial kit (notes 36 to 51) and gives
// each role the voice of its style: the kick's pitch, length, sweep and click, the
// snare's tuning and noise, the hats' colour and length, the toms' tuning, the
// cymbals, the pads' drive, and the master bus (glue, warmth, limiter, reverb and
// delay timed to the style's tempo). Four macros per kit move what a player of that
// style reaches for first.

#include "app/InitKit.h"
#include "model/SynthModels.h"
#include "model/BaseSounds.h"
#include "model/KitModel.h"
#include "model/KitSerializer.h"
#include "model/KitState.h"
#include "model/LayerPatch.h"
#include "model/ParamInfo.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <iostream>
#include <map>

namespace
{
using namespace rmx;

// Knob values in each knob's own unit; NaN keeps the initial kit's value.
constexpr float keep = NAN;
using Knobs = std::array<float, 8>;

// One pad's settings within a style. The tables below fill it by position, so a later field can be
// set only by writing out all the ones before it. Fields left off the end take the defaults here,
// and applyVoice writes most of those defaults over the initial kit's values.
struct PadVoice
{
    // Also the index into InitKit::pads, so it must stay in range; applyVoice does not check it.
    int row;              // row of the initial kit (0..15)
    // What each position means depends on the pad's synth model, as the row list above styles()
    // shows. A list with fewer than eight numbers would be filled up with zeros, not NaN, so a
    // knob that should stay as it is needs an explicit keep.
    Knobs knobs;
    // NaN leaves the initial kit's level alone, unlike the fields below, whose defaults are real
    // values that get written.
    float level = NAN;    // synth level, dB
    float drive = 0.0f;   // pad drive 0..1
    int driveType = 0;
    float sendA = -60.0f; // reverb send, dB
    float sendB = -60.0f; // delay send, dB
    float pan = 0.0f;
    float tone = 0.0f;
};

// A macro's name and the pad values it moves. The list may be any length here, but writeKit copies
// no more than KitModel::numMacroSlots of them.
struct MacroDef
{
    const char* name;
    std::vector<MacroTarget> targets;   // plain values are turned into normalised ones below
};

// Everything that sets one kit apart from the initial kit. A row without a PadVoice keeps the
// initial kit's sound, and an effect without an entry in fx is not passed to the serializer.
struct Style
{
    // Doubles as the kit's file name, and the exact text "Layers" switches writeKit to a different
    // way of building the pads.
    const char* name;
    const char* description;
    std::vector<PadVoice> voices;
    std::map<juce::String, double> fx;   // plain host values by id
};

// Maps a knob value in its own unit to the 0..1 position that the state stores for synth knobs. On
// a logarithmic knob from 20 to 20000, for instance, 200 gives log(10) / log(1000), about 0.33; on
// a linear knob from 0 to 10, 4 gives 0.4. NaN would pass straight through, so applyVoice filters
// it out before calling.
float normalisedKnob (int model, int knob, float value)
{
    const auto& k = synthKnobInfo (model, knob);
    // Keeps the result within 0..1 and the logarithm's argument positive. The macros depend on
    // this, because they multiply a decay by up to 3 and can run past the knob's end.
    const float v = juce::jlimit (k.minValue, k.maxValue, value);

    // A logarithmic knob whose minimum is zero or less has no usable ratio, so it falls through to
    // the linear mapping instead of dividing by zero or taking the logarithm of a negative number.
    if (k.log && k.minValue > 0.0f)
        return std::log (v / k.minValue) / std::log (k.maxValue / k.minValue);

    return (v - k.minValue) / (k.maxValue - k.minValue);
}

// A macro target from plain values of a pad value.
MacroTarget padTarget (int pad, int param, float from, float to)
{
    // The ends are normalised through the parameter's own info, since values such as sends are
    // held in the state in plain units. The Room macro's -40 to -6, for example, goes in as dB and
    // comes out as two normalised ends.
    const auto& info = padParamInfo (param);
    return { pad, param, info.toNormalised (from), info.toNormalised (to) };
}

// A macro target over a synth knob, from and to in the knob's unit.
MacroTarget knobTarget (int pad, int model, int knob, float from, float to)
{
    // Knobs count from 0 and their parameters are consecutive, so knob 1 lands on synP2. The model
    // must be the one on the pad, because the same number means a different position in another
    // model's range.
    return { pad, PadParam::synP1 + knob, normalisedKnob (model, knob, from), normalisedKnob (model, knob, to) };
}

// The four macros every styled kit carries: the kick's length, the hats' length,
// the snare's snap and the room around the kit.
std::vector<MacroDef> standardMacros (const KitState& state)
{
    // Reads a knob back in its own unit, the reverse of normalisedKnob, so that the macros below
    // can scale the decay a style has chosen.
    const auto knob = [&state] (int pad, int k)
    {
        // The state holds every pad value as a float, the model number included, hence the cast.
        const int model = (int) state.getPadValue (pad, PadParam::synthModel);
        return synthKnobInfo (model, k).valueAt (state.getPadValue (pad, PadParam::synP1 + k));
    };

    const auto model = [&state] (int pad) { return (int) state.getPadValue (pad, PadParam::synthModel); };

    // The length ranges are multiples of the decay in the state, so each style gets its own. The
    // 606 kick's decay of 260 gives about 104 to 572, while the 808 kick's 1900 gives 760 to 4180
    // before clamping to the knob's range. Snap and the reverb sends use fixed ends instead. The
    // order matters: writeKit replaces the first three by index for the Layers kit.
    return {
        { "Kick Length", { knobTarget (36, model (36), 1, knob (36, 1) * 0.4f, knob (36, 1) * 2.2f),
                           knobTarget (41, model (41), 1, knob (41, 1) * 0.4f, knob (41, 1) * 2.2f) } },
        { "Hat Length", { knobTarget (42, model (42), 1, knob (42, 1) * 0.5f, knob (42, 1) * 3.0f),
                          knobTarget (46, model (46), 1, knob (46, 1) * 0.4f, knob (46, 1) * 2.0f) } },
        { "Snare Snap", { knobTarget (38, model (38), 3, 0.1f, 1.0f), knobTarget (40, model (40), 3, 0.1f, 1.0f),
                          padTarget (38, PadParam::transAttack, -0.3f, 0.7f) } },
        { "Room", { padTarget (38, PadParam::sendA, -40.0f, -6.0f), padTarget (39, PadParam::sendA, -40.0f, -4.0f),
                    padTarget (46, PadParam::sendA, -45.0f, -10.0f), padTarget (49, PadParam::sendA, -40.0f, -6.0f),
                    padTarget (43, PadParam::sendA, -45.0f, -12.0f), padTarget (47, PadParam::sendA, -45.0f, -12.0f) } },
    };
}

// Lays one style entry over a pad that applyInitKitPad has already filled. The pad's synth model
// is never changed here, only read to find the knob ranges.
void applyVoice (KitState& state, const PadVoice& v)
{
    // Styles address pads by row, but the state is indexed by note.
    const int pad = InitKit::pads[v.row].note;
    const int model = (int) state.getPadValue (pad, PadParam::synthModel);

    // Only NaN means "leave alone"; a knob value of 0 is a real setting and is written.
    for (int k = 0; k < numSynthKnobs; ++k)
        if (! std::isnan (v.knobs[(size_t) k]))
            state.setPadValue (pad, PadParam::synP1 + k, normalisedKnob (model, k, v.knobs[(size_t) k]));

    // Levels go in as plain dB, whereas the knobs above had to be normalised first.
    if (! std::isnan (v.level))
        state.setPadValue (pad, PadParam::synthLevel, v.level);

    // Written without a check, so an entry that leaves these out resets them: no drive, type 0,
    // both sends at -60 dB, pan and tone at 0, whatever the initial kit had.
    state.setPadValue (pad, PadParam::drive, v.drive);
    state.setPadValue (pad, PadParam::driveType, (float) v.driveType);
    state.setPadValue (pad, PadParam::sendA, v.sendA);
    state.setPadValue (pad, PadParam::sendB, v.sendB);
    state.setPadValue (pad, PadParam::pan, v.pan);
    state.setPadValue (pad, PadParam::tone, v.tone);
}

// Rows of the initial kit: 0 Kick, 1 Rim, 2 Snare, 3 Clap, 4 Snare 2, 5 Kick 2, 6 Hat Closed,
// 7 Tom Low, 8 Shaker, 9 Tom Mid, 10 Hat Open, 11 Tom High, 12 Conga, 13 Crash, 14 Clave, 15 Ride.
// Kick: Pitch, Decay, Sweep, Click, Sweep Time, Body, Hold, Noise. Snare: Tune, Decay, Noise,
// Snap, Noise Decay, Noise Color, Ring, Tight. Clap: Tone, Decay, Bursts, Spread, Width, Tail,
// Snap, Humanize. Hat: Tune, Decay, Tone, Metal, Noise, Attack, Band, Color. Tom: Pitch, Decay,
// Sweep, Tone, Sweep Time, Noise, Noise Decay, Click. Cymbal: Tune, Decay (s), Tone, Metal, Noise,
// Shimmer, Attack, Bell. FM Perc: Pitch, Decay, FM Amount, Ratio, FM Decay, Sweep, Sweep Time,
// Feedback. Noise: Color, Decay, Resonance, Sweep, Type, Attack, Sweep Time, Grain.

std::vector<Style> styles()
{
    // The list's order is the order in which the files are written. Within a style the order of
    // voices has no effect as long as each row appears once.
    std::vector<Style> s;

    // The first entry reads as row 0 with pitch 62, decay 260, sweep 14, click 0.55, sweep time
    // 18, body 0.2, hold 4 and noise 0.05, then a level of -7 dB. The closed hat writes out drive,
    // type and both sends at their defaults just to reach its pan of 0.15. Rows 1, 8, 12 and 14
    // have no entry and keep the initial kit's sound.
    s.push_back ({ "606", "Thin, ticking analogue drum machine for synth-pop and electro around 120 BPM.",
        { { 0, { 62, 260, 14, 0.55f, 18, 0.2f, 4, 0.05f }, -7 },
          { 5, { 55, 420, 10, 0.35f, 25, 0.15f, 8, 0 }, -9 },
          { 2, { 230, 110, 0.72f, 0.8f, 150, 7800, 0.15f, 0.6f }, -8 },
          { 4, { 270, 80, 0.8f, 0.9f, 110, 9000, 0.1f, 0.7f }, -8 },
          { 3, { 1500, 180, 3, 7, 0.4f, 0.3f, 0.8f, 0.1f }, -5 },
          { 6, { 3, 45, 9500, 0.75f, 0.35f, 0, 0.6f, 0.8f }, -7, 0, 0, -60, -60, 0.15f },
          { 10, { 3, 380, 9200, 0.75f, 0.35f, 0, 0.6f, 0.8f }, -14, 0, 0, -60, -60, 0.15f },
          { 7, { 110, 300, 5, 0.3f, 40, 0.05f, 50, 0.35f }, -9, 0, 0, -60, -60, -0.3f },
          { 9, { 150, 260, 5, 0.3f, 40, 0.05f, 50, 0.35f }, -9 },
          { 11, { 200, 220, 5, 0.3f, 40, 0.05f, 50, 0.35f }, -9, 0, 0, -60, -60, 0.3f },
          { 13, { 2, 1.8f, 0.75f, 0.8f, 0.35f, 0.1f, 0, 0.2f }, -11 },
          { 15, { 4, 2.5f, 0.8f, 0.85f, 0.2f, 0.1f, 0, 0.6f }, -13 } },
        { { "comp_on", 0 }, { "sat_drive", 0.1 }, { "rev_mode", 0 }, { "rev_size", 0.25 }, { "rev_decay", 0.6 },
          { "rev_return", -14 }, { "dly_return", -60 }, { "limiter_on", 1 } } });

    // The second knob is a decay on both the kick and the crash, but not in the same unit: row
    // 13's 3.2 is seconds, while row 0's 380 follows the kick model's own scale.
    s.push_back ({ "707", "Punchy eighties drum machine with crisp snare and bright hats for Italo and dance-pop around 120 BPM.",
        { { 0, { 58, 380, 18, 0.6f, 22, 0.4f, 12, 0.1f }, -7, 0.15f },
          { 5, { 50, 600, 14, 0.4f, 30, 0.3f, 15, 0 }, -9 },
          { 2, { 210, 160, 0.6f, 0.75f, 200, 6500, 0.35f, 0.4f }, -7, 0, 0, -24 },
          { 4, { 190, 240, 0.75f, 0.6f, 300, 5500, 0.4f, 0.2f }, -8, 0, 0, -20 },
          { 3, { 1300, 320, 4, 9, 0.5f, 0.6f, 0.7f, 0.15f }, -4, 0, 0, -18 },
          { 6, { 1, 60, 8000, 0.45f, 0.6f, 0, 0.5f, 0.6f }, -7 },
          { 10, { 1, 520, 7800, 0.45f, 0.6f, 0, 0.5f, 0.6f }, -13 },
          { 13, { 0, 3.2f, 0.6f, 0.5f, 0.55f, 0.3f, 0, 0.1f }, -9, 0, 0, -22 } },
        { { "comp_on", 1 }, { "comp_threshold", -14 }, { "comp_ratio", 3 }, { "sat_drive", 0.15 }, { "rev_mode", 1 },
          { "rev_size", 0.45 }, { "rev_decay", 1.4 }, { "rev_return", -8 }, { "limiter_on", 1 } } });

    // The three toms differ only in pitch and decay: 80 with 900, 110 with 800 and 150 with 700.
    // Changing any other tom knob on one row alone would make them stop sounding like one set.
    s.push_back ({ "808", "Booming sub kick, snappy snare and cowbell-bright percussion for hip-hop and electro from 90 to 110 BPM.",
        { { 0, { 45, 1900, 10, 0.15f, 45, 0.15f, 30, 0 }, -6 },
          { 5, { 38, 2800, 8, 0.05f, 60, 0.1f, 40, 0 }, -8, 0.25f, 2 },
          { 2, { 195, 200, 0.55f, 0.7f, 180, 5000, 0.45f, 0.25f }, -7, 0, 0, -30 },
          { 4, { 240, 120, 0.65f, 0.85f, 120, 7000, 0.3f, 0.5f }, -8 },
          { 3, { 1100, 420, 4, 11, 0.55f, 0.7f, 0.5f, 0.25f }, -4, 0, 0, -22 },
          { 6, { 0, 55, 7000, 0.8f, 0.2f, 0, 0.7f, 0.5f }, -8 },
          { 10, { 0, 700, 7000, 0.8f, 0.2f, 0, 0.7f, 0.5f }, -15 },
          { 7, { 80, 900, 3, 0.15f, 60, 0.02f, 40, 0.1f }, -8 },
          { 9, { 110, 800, 3, 0.15f, 60, 0.02f, 40, 0.1f }, -8 },
          { 11, { 150, 700, 3, 0.15f, 60, 0.02f, 40, 0.1f }, -8 },
          { 12, { 540, 320, 0.3f, 1.5f, 60, 0, 40, 0 }, -6 },
          { 14, { 2500, 40, 0.1f, 2.0f, 10, 0, 5, 0 }, -5 } },
        { { "comp_on", 1 }, { "comp_threshold", -10 }, { "comp_ratio", 2.5 }, { "comp_sc_hp", 80 }, { "sat_drive", 0.25 },
          { "rev_mode", 0 }, { "rev_decay", 0.9 }, { "rev_return", -12 }, { "limiter_on", 1 } } });

    // The ringing toms are spread by pan, low at 0.35, mid at 0 and high at -0.35, with the hats
    // at -0.25. The effects list has no limiter_on entry, so this kit passes no value for it.
    s.push_back ({ "Acoustic", "Natural studio drum kit with ringing toms and washy cymbals for pop and rock around 100 BPM.",
        { { 0, { 62, 330, 6, 0.5f, 12, 0.75f, 6, 0.25f }, -6, 0, 0, -30 },
          { 5, { 56, 420, 5, 0.35f, 15, 0.85f, 8, 0.35f }, -8, 0, 0, -30 },
          { 2, { 190, 260, 0.75f, 0.55f, 320, 4200, 0.6f, 0.15f }, -6, 0, 0, -14 },
          { 4, { 215, 200, 0.65f, 0.35f, 260, 3600, 0.7f, 0.1f }, -9, 0, 0, -14 },
          { 1, { 1200, 70, 0.45f, 2.2f, 18, 3, 8, 0.15f }, -4, 0, 0, -20 },
          { 6, { -3, 90, 5200, 0.35f, 0.7f, 1, 0.3f, 0.3f }, -8, 0, 0, -26, -60, -0.25f },
          { 10, { -3, 1200, 5000, 0.35f, 0.75f, 1, 0.3f, 0.3f }, -13, 0, 0, -24, -60, -0.25f },
          { 7, { 82, 1100, 4, 0.7f, 45, 0.15f, 90, 0.3f }, -7, 0, 0, -16, -60, 0.35f },
          { 9, { 115, 950, 4, 0.7f, 45, 0.15f, 80, 0.3f }, -7, 0, 0, -16 },
          { 11, { 160, 850, 4, 0.7f, 45, 0.15f, 70, 0.3f }, -7, 0, 0, -16, -60, -0.35f },
          { 13, { -2, 5.5f, 0.45f, 0.45f, 0.7f, 0.45f, 2, 0.15f }, -10, 0, 0, -18, -60, 0.3f },
          { 15, { 1, 6.0f, 0.5f, 0.6f, 0.45f, 0.3f, 1, 0.55f }, -12, 0, 0, -22, -60, -0.3f } },
        { { "comp_on", 1 }, { "comp_threshold", -16 }, { "comp_ratio", 2 }, { "comp_attack", 20 }, { "sat_drive", 0.1 },
          { "rev_mode", 0 }, { "rev_size", 0.6 }, { "rev_decay", 1.2 }, { "rev_predelay", 8 }, { "rev_return", -4 } } });

    // The hats end in a tone of -0.2, the last field of all, so every field before it is spelled
    // out. The delay is fed by rows 3, 8, 12 and 14 only; the other entries leave sendB at -60 dB.
    s.push_back ({ "Deep House", "Round soft kick, warm clap and dark shuffling hats with a lush hall for deep house around 122 BPM.",
        { { 0, { 50, 620, 16, 0.12f, 40, 0.5f, 18, 0 }, -6, 0.1f, 2 },
          { 5, { 46, 900, 12, 0.05f, 50, 0.4f, 25, 0 }, -8 },
          { 2, { 175, 220, 0.5f, 0.35f, 260, 3500, 0.35f, 0.3f }, -8, 0, 0, -12 },
          { 3, { 1000, 520, 4, 12, 0.6f, 0.8f, 0.35f, 0.35f }, -4, 0, 0, -10, -22 },
          { 6, { -2, 70, 6200, 0.25f, 0.8f, 1.5f, 0.3f, 0.25f }, -8, 0, 0, -30, -60, 0.2f, -0.2f },
          { 10, { -2, 560, 6000, 0.25f, 0.8f, 2, 0.3f, 0.25f }, -14, 0, 0, -18, -60, -0.2f, -0.2f },
          { 8, { 5200, 140, 0.2f, 0, 0.55f, 8, 100, 0.3f }, -13, 0, 0, -24, -24, 0.35f },
          { 12, { 280, 280, 0.15f, 1.48f, 30, 2, 15, 0 }, -7, 0, 0, -20, -18, -0.3f },
          { 14, { 2100, 60, 0.12f, 2.0f, 12, 0, 5, 0 }, -8, 0, 0, -18, -14, 0.4f } },
        { { "comp_on", 1 }, { "comp_threshold", -14 }, { "comp_ratio", 2 }, { "comp_release", 200 }, { "sat_drive", 0.3 },
          { "rev_mode", 2 }, { "rev_size", 0.7 }, { "rev_decay", 3.2 }, { "rev_damp", 0.6 }, { "rev_return", -6 },
          { "dly_mode", 1 }, { "dly_division", 9 }, { "dly_feedback", 0.4 }, { "dly_highcut", 4500 }, { "dly_return", -8 } } });

    // Position decides meaning in row 5: the first -10 is the level and the second is the reverb
    // send, with drive 0.2 and type 2 between them.
    s.push_back ({ "Deep Techno", "Low rumbling kick, muted percussion and long dub echoes for hypnotic deep techno around 126 BPM.",
        { { 0, { 42, 950, 20, 0.2f, 35, 0.35f, 20, 0 }, -5, 0.3f, 2, -14 },
          { 5, { 40, 1600, 8, 0.05f, 80, 0.2f, 30, 0 }, -10, 0.2f, 2, -10 },
          { 1, { 900, 90, 0.6f, 1.7f, 25, 6, 20, 0.3f }, -6, 0, 0, -16, -10 },
          { 2, { 160, 180, 0.45f, 0.3f, 220, 2800, 0.3f, 0.5f }, -9, 0, 0, -12, -16 },
          { 3, { 900, 380, 5, 14, 0.7f, 0.6f, 0.3f, 0.4f }, -6, 0, 0, -10, -14 },
          { 6, { -5, 50, 5000, 0.6f, 0.5f, 0, 0.8f, 0.2f }, -9, 0, 0, -26, -20 },
          { 10, { -5, 420, 4800, 0.6f, 0.5f, 0, 0.8f, 0.2f }, -15, 0, 0, -16, -18 },
          { 12, { 190, 420, 0.35f, 1.0f, 80, 6, 30, 0.15f }, -8, 0, 0, -14, -10 },
          { 15, { -4, 5.0f, 0.3f, 0.75f, 0.3f, 0.5f, 0, 0.4f }, -15, 0, 0, -14 } },
        { { "comp_on", 1 }, { "comp_threshold", -12 }, { "comp_ratio", 3 }, { "comp_sc_hp", 60 }, { "sat_drive", 0.35 },
          { "rev_mode", 2 }, { "rev_size", 0.9 }, { "rev_decay", 6.5 }, { "rev_damp", 0.75 }, { "rev_lowcut", 60 }, { "rev_return", -4 },
          { "dly_mode", 1 }, { "dly_division", 10 }, { "dly_feedback", 0.68 }, { "dly_highcut", 2500 }, { "dly_duck", 0.5 },
          { "dly_return", -5 }, { "limiter_on", 1 } } });

    // The snare's snap of 1.0 is already the top of the Snare Snap macro's range of 0.1 to 1.0, so
    // on this pad that macro can only soften it.
    s.push_back ({ "Electro", "Snappy sweeping kick, hard snare and zapping FM bleeps for electro and breaks around 128 BPM.",
        { { 0, { 55, 700, 36, 0.45f, 15, 0.3f, 10, 0 }, -6, 0.2f, 1 },
          { 5, { 48, 1200, 30, 0.3f, 20, 0.2f, 15, 0 }, -8 },
          { 2, { 250, 120, 0.7f, 1.0f, 140, 8000, 0.25f, 0.7f }, -6, 0.3f, 1, -26 },
          { 4, { 300, 90, 0.85f, 0.95f, 100, 9500, 0.1f, 0.8f }, -7, 0.2f, 3 },
          { 3, { 1700, 200, 3, 6, 0.35f, 0.35f, 0.9f, 0.05f }, -5 },
          { 12, { 880, 180, 0.8f, 3.5f, 120, 18, 30, 0.2f }, -8, 0, 0, -60, -14, 0.4f },
          { 14, { 1800, 120, 0.7f, 5.0f, 40, 12, 20, 0.35f }, -9, 0, 0, -60, -16, -0.4f },
          { 1, { 2200, 45, 0.6f, 3.1f, 15, 10, 6, 0.4f }, -5 },
          { 6, { 5, 35, 10500, 0.85f, 0.25f, 0, 0.7f, 0.9f }, -7 },
          { 10, { 5, 300, 10000, 0.85f, 0.25f, 0, 0.7f, 0.9f }, -14 } },
        { { "comp_on", 1 }, { "comp_threshold", -12 }, { "comp_ratio", 4 }, { "sat_drive", 0.2 }, { "rev_mode", 1 },
          { "rev_decay", 1.0 }, { "rev_return", -12 }, { "dly_division", 7 }, { "dly_feedback", 0.3 }, { "dly_return", -10 },
          { "limiter_on", 1 }, { "limiter_mode", 1 } } });

    // The kick repeats the default sends and pan merely to reach its tone of -0.3. Drive is set on
    // each listed row except the shaker, row 8.
    s.push_back ({ "Hip Hop", "Dusty boom-bap kick, fat cracking snare and lazy hats with tape warmth for hip-hop around 90 BPM.",
        { { 0, { 52, 520, 9, 0.35f, 30, 0.8f, 25, 0.15f }, -5, 0.35f, 2, -60, -60, 0, -0.3f },
          { 5, { 44, 900, 7, 0.2f, 40, 0.7f, 30, 0.1f }, -7, 0.3f, 2 },
          { 2, { 170, 240, 0.7f, 0.65f, 300, 3800, 0.5f, 0.2f }, -5, 0.4f, 2, -22, -60, 0, -0.15f },
          { 4, { 200, 180, 0.55f, 0.9f, 200, 4200, 0.4f, 0.3f }, -7, 0.5f, 3 },
          { 3, { 1150, 260, 3, 13, 0.5f, 0.4f, 0.6f, 0.5f }, -5, 0.2f, 2, -24 },
          { 1, { 1400, 60, 0.4f, 2.4f, 14, 3, 6, 0.2f }, -5, 0.3f, 2 },
          { 6, { -4, 75, 5800, 0.3f, 0.65f, 2, 0.4f, 0.3f }, -8, 0.3f, 2, -60, -60, 0.2f, -0.3f },
          { 10, { -4, 480, 5600, 0.3f, 0.65f, 2, 0.4f, 0.3f }, -15, 0.3f, 2, -60, -60, 0.2f, -0.3f },
          { 8, { 4800, 130, 0.2f, 0, 0.5f, 6, 100, 0.6f }, -14, 0, 0, -60, -60, -0.35f } },
        { { "comp_on", 1 }, { "comp_threshold", -18 }, { "comp_ratio", 4 }, { "comp_attack", 30 }, { "comp_release", 80 },
          { "sat_drive", 0.55 }, { "rev_mode", 0 }, { "rev_size", 0.3 }, { "rev_decay", 0.7 }, { "rev_return", -10 },
          { "limiter_on", 1 } } });

    // Rows are not listed in ascending order here, which is harmless because each entry names its
    // own row.
    s.push_back ({ "House", "Punchy four-on-the-floor kick, bright clap and open hats on the offbeat for classic house around 124 BPM.",
        { { 0, { 52, 480, 22, 0.4f, 28, 0.45f, 14, 0 }, -6, 0.15f, 0 },
          { 5, { 47, 700, 18, 0.3f, 30, 0.35f, 20, 0 }, -8 },
          { 3, { 1350, 360, 4, 10, 0.55f, 0.55f, 0.6f, 0.2f }, -3, 0, 0, -14 },
          { 2, { 200, 170, 0.6f, 0.6f, 210, 5500, 0.3f, 0.35f }, -7, 0, 0, -16 },
          { 6, { 0, 60, 7600, 0.5f, 0.55f, 0, 0.5f, 0.55f }, -7 },
          { 10, { 0, 620, 7400, 0.5f, 0.6f, 0, 0.5f, 0.55f }, -12, 0, 0, -22 },
          { 8, { 6500, 100, 0.25f, 0, 0.55f, 10, 100, 0.4f }, -13, 0, 0, -60, -60, 0.3f },
          { 12, { 320, 240, 0.2f, 1.48f, 25, 3, 15, 0 }, -7, 0, 0, -22 },
          { 13, { 0, 3.0f, 0.6f, 0.55f, 0.55f, 0.4f, 0, 0.1f }, -9, 0, 0, -18 } },
        { { "comp_on", 1 }, { "comp_threshold", -14 }, { "comp_ratio", 3 }, { "sat_drive", 0.2 }, { "rev_mode", 1 },
          { "rev_size", 0.55 }, { "rev_decay", 1.8 }, { "rev_return", -7 }, { "dly_division", 9 }, { "dly_feedback", 0.3 },
          { "dly_return", -14 }, { "limiter_on", 1 } } });

    // No voices are listed because buildLayers sets up all the pads; entries added here would be
    // applied on top and read in the Layers knob ranges.
    s.push_back ({ "Layers", "Every pad built from the four layers of the Layers synth, ready to reshape, for any style from 90 to 140 BPM.",
        {}, { { "comp_on", 1 }, { "comp_threshold", -12 }, { "comp_ratio", 3 }, { "sat_drive", 0.2 }, { "rev_mode", 1 },
              { "rev_decay", 1.6 }, { "rev_return", -9 }, { "limiter_on", 1 } } });

    // The echoes come from the second send: rows 1, 3, 8, 12 and 14 write -60 for the reverb send
    // only to reach it. The closed hat's decay of 28 gives the Hat Length macro a range of 14 to
    // 84 before clamping.
    s.push_back ({ "Minimal", "Clicky short kick, dry rims and tiny percussion with sparse echoes for minimal house around 125 BPM.",
        { { 0, { 58, 240, 24, 0.7f, 10, 0.2f, 6, 0 }, -6 },
          { 5, { 50, 380, 18, 0.5f, 14, 0.15f, 8, 0 }, -8 },
          { 1, { 1900, 35, 0.55f, 2.9f, 10, 4, 5, 0.1f }, -5, 0, 0, -60, -16, 0.3f },
          { 2, { 260, 70, 0.5f, 0.9f, 70, 8500, 0.1f, 0.85f }, -8 },
          { 3, { 1800, 140, 2, 5, 0.3f, 0.2f, 0.9f, 0.1f }, -6, 0, 0, -60, -18 },
          { 6, { 7, 28, 11000, 0.4f, 0.45f, 0, 0.8f, 0.85f }, -9 },
          { 10, { 7, 160, 10500, 0.4f, 0.45f, 0, 0.8f, 0.85f }, -15 },
          { 8, { 9000, 45, 0.3f, 0, 0.7f, 2, 100, 0.8f }, -12, 0, 0, -60, -14, -0.4f },
          { 12, { 620, 90, 0.25f, 2.4f, 20, 4, 10, 0 }, -8, 0, 0, -60, -12, 0.4f },
          { 14, { 3200, 30, 0.1f, 2.0f, 8, 0, 5, 0 }, -7, 0, 0, -60, -10, -0.3f } },
        { { "comp_on", 0 }, { "sat_drive", 0.05 }, { "rev_mode", 0 }, { "rev_size", 0.2 }, { "rev_decay", 0.5 },
          { "rev_return", -18 }, { "dly_division", 8 }, { "dly_feedback", 0.45 }, { "dly_pingpong", 1 }, { "dly_return", -8 } } });

    // Both kicks are short, so the Kick Length macro stays short too: a decay of 230 gives about
    // 92 to 506, and 300 gives 120 to 660, before clamping.
    s.push_back ({ "Psy Trance", "Tight clicking kick with a fast deep sweep, sharp claps and sizzling hats for psytrance around 145 BPM.",
        { { 0, { 56, 230, 40, 0.8f, 9, 0.3f, 4, 0.05f }, -5, 0.2f, 1 },
          { 5, { 50, 300, 44, 0.6f, 12, 0.25f, 6, 0 }, -7, 0.2f, 1 },
          { 3, { 1600, 240, 3, 6, 0.45f, 0.35f, 0.85f, 0.05f }, -4, 0, 0, -16, -20 },
          { 2, { 240, 140, 0.7f, 0.9f, 160, 8200, 0.2f, 0.6f }, -7, 0, 0, -18 },
          { 6, { 6, 40, 11500, 0.6f, 0.4f, 0, 0.7f, 0.9f }, -8 },
          { 10, { 6, 260, 11000, 0.6f, 0.45f, 0, 0.7f, 0.9f }, -13, 0, 0, -60, -18 },
          { 12, { 1400, 160, 0.9f, 4.7f, 90, 24, 25, 0.45f }, -9, 0, 0, -60, -12, 0.45f },
          { 14, { 2600, 90, 0.75f, 7.1f, 35, 12, 15, 0.5f }, -10, 0, 0, -60, -12, -0.45f } },
        { { "comp_on", 1 }, { "comp_threshold", -10 }, { "comp_ratio", 4 }, { "sat_drive", 0.15 }, { "rev_mode", 1 },
          { "rev_decay", 1.3 }, { "rev_return", -12 }, { "dly_division", 5 }, { "dly_feedback", 0.5 }, { "dly_return", -9 },
          { "limiter_on", 1 } } });

    // Row 3 has drive 0.1 with type 0, so type 0 is used here as a drive type in its own right,
    // not just as the default beside zero drive.
    s.push_back ({ "Tech House", "Fat driving kick, shuffling shakers and tight claps with a groovy swing for tech house around 125 BPM.",
        { { 0, { 48, 560, 20, 0.35f, 30, 0.55f, 16, 0.05f }, -5, 0.35f, 2 },
          { 5, { 44, 800, 16, 0.25f, 35, 0.45f, 20, 0 }, -7, 0.3f, 2 },
          { 3, { 1250, 300, 4, 11, 0.5f, 0.45f, 0.7f, 0.3f }, -4, 0.1f, 0, -16 },
          { 1, { 1600, 55, 0.55f, 2.7f, 12, 4, 6, 0.25f }, -5, 0, 0, -60, -18 },
          { 2, { 205, 140, 0.65f, 0.7f, 180, 6000, 0.25f, 0.5f }, -8, 0.1f, 0, -18 },
          { 6, { 2, 55, 8200, 0.4f, 0.6f, 0, 0.5f, 0.6f }, -8 },
          { 10, { 2, 420, 8000, 0.4f, 0.6f, 0, 0.5f, 0.6f }, -13, 0, 0, -24 },
          { 8, { 7400, 120, 0.3f, 0, 0.6f, 12, 100, 0.55f }, -10, 0, 0, -60, -60, 0.35f },
          { 12, { 360, 200, 0.25f, 1.48f, 25, 4, 15, 0.05f }, -7, 0, 0, -24, -20, -0.3f } },
        { { "comp_on", 1 }, { "comp_threshold", -12 }, { "comp_ratio", 3 }, { "comp_sc_hp", 90 }, { "sat_drive", 0.3 },
          { "rev_mode", 0 }, { "rev_size", 0.4 }, { "rev_decay", 1.1 }, { "rev_return", -10 }, { "dly_division", 9 },
          { "dly_feedback", 0.35 }, { "dly_return", -12 }, { "limiter_on", 1 } } });

    // Every listed pad is driven, with type 1 throughout except row 1, which uses type 3.
    s.push_back ({ "Techno", "Hard distorted kick, metallic hats and industrial claps for peak-time techno around 132 BPM.",
        { { 0, { 50, 640, 26, 0.55f, 22, 0.45f, 18, 0.1f }, -5, 0.6f, 1, -20 },
          { 5, { 46, 1100, 20, 0.4f, 30, 0.35f, 25, 0.05f }, -7, 0.7f, 1, -14 },
          { 3, { 1500, 280, 5, 8, 0.5f, 0.5f, 0.9f, 0.15f }, -4, 0.4f, 1, -14 },
          { 2, { 220, 150, 0.75f, 0.95f, 190, 7200, 0.2f, 0.55f }, -7, 0.5f, 1, -16 },
          { 6, { 4, 50, 9000, 0.85f, 0.3f, 0, 0.85f, 0.7f }, -8, 0.3f, 1 },
          { 10, { 4, 380, 8800, 0.85f, 0.3f, 0, 0.85f, 0.7f }, -13, 0.3f, 1, -24 },
          { 15, { 3, 4.0f, 0.7f, 0.9f, 0.25f, 0.2f, 0, 0.75f }, -12, 0.2f, 1, -22 },
          { 1, { 1300, 80, 0.7f, 1.9f, 30, 8, 10, 0.5f }, -6, 0.4f, 3, -60, -14 } },
        { { "comp_on", 1 }, { "comp_threshold", -16 }, { "comp_ratio", 5 }, { "comp_attack", 3 }, { "sat_drive", 0.5 },
          { "rev_mode", 2 }, { "rev_size", 0.6 }, { "rev_decay", 2.4 }, { "rev_lowcut", 250 }, { "rev_return", -9 },
          { "dly_division", 8 }, { "dly_feedback", 0.4 }, { "dly_return", -14 }, { "limiter_on", 1 }, { "limiter_mode", 1 } } });

    // The large reverb sends sit inside the Room macro's fixed ranges: the clap's -6 lies within
    // -40 to -4, and the snare's and crash's -8 within -40 to -6. A louder send could fall outside
    // the range the macro covers.
    s.push_back ({ "Trance", "Long bright kick, huge hall claps and shimmering open hats for uplifting trance around 138 BPM.",
        { { 0, { 54, 420, 28, 0.5f, 20, 0.4f, 10, 0 }, -5, 0.2f, 0 },
          { 5, { 50, 560, 24, 0.35f, 25, 0.3f, 12, 0 }, -7 },
          { 3, { 1400, 520, 5, 11, 0.6f, 0.75f, 0.7f, 0.15f }, -3, 0, 0, -6, -16 },
          { 2, { 215, 220, 0.7f, 0.7f, 320, 6800, 0.3f, 0.45f }, -6, 0, 0, -8 },
          { 6, { 3, 55, 9800, 0.5f, 0.55f, 0, 0.55f, 0.75f }, -8 },
          { 10, { 3, 480, 9500, 0.5f, 0.6f, 0, 0.55f, 0.75f }, -11, 0, 0, -16 },
          { 13, { 1, 5.0f, 0.8f, 0.55f, 0.6f, 0.6f, 0, 0.1f }, -8, 0, 0, -8 },
          { 15, { 2, 4.5f, 0.75f, 0.7f, 0.35f, 0.5f, 0, 0.6f }, -11, 0, 0, -14 } },
        { { "comp_on", 1 }, { "comp_threshold", -12 }, { "comp_ratio", 3 }, { "sat_drive", 0.15 }, { "rev_mode", 2 },
          { "rev_size", 0.85 }, { "rev_decay", 4.5 }, { "rev_predelay", 30 }, { "rev_return", -5 }, { "dly_division", 10 },
          { "dly_feedback", 0.45 }, { "dly_return", -11 }, { "limiter_on", 1 } } });

    return s;
}

// "Layers": each pad from the base sound that suits its role, tuned apart so no two
// pads of one kind sound alike.
void buildLayers (KitState& state, KitModel& model)
{
    // Base sounds: 0 Kick, 1 Snare, 2 Clap, 3 Hat Closed, 4 Hat Open, 5 Tom, 6 Perc, 7 Cymbal.
    const int baseForRow[InitKit::numRows] = { 0, 6, 1, 2, 1, 0, 3, 5, 3, 5, 4, 5, 6, 7, 6, 7 };
    // These tables are read by row, in step with baseForRow. Rows that share a base sound must
    // differ somewhere: kick rows 0 and 5 have lengths 1 and 1.8, pitches 1 and 0.7, and frequency
    // scales 1 and 0.8. A row added without numbers would get zeros.
    const float lengthForRow[InitKit::numRows] = { 1, 0.6f, 1, 1, 0.7f, 1.8f, 0.8f, 1.4f, 0.5f, 1.2f, 1, 1, 0.9f, 1.3f, 0.4f, 1.6f };
    const float pitchForRow[InitKit::numRows] = { 1, 1.2f, 1, 1, 1.3f, 0.7f, 1, 0.8f, 1, 1, 1, 1.2f, 1.1f, 1, 1.5f, 0.8f };
    // Unlike length and pitch, which become knob positions, this factor is worked into the patch's
    // own layer frequencies.
    const float freqScaleForRow[InitKit::numRows] = { 1, 1.5f, 1, 1, 1.25f, 0.8f, 1, 0.75f, 1.3f, 1, 1, 1.4f, 0.9f, 1, 1.6f, 0.85f };

    for (int row = 0; row < InitKit::numRows; ++row)
    {
        const int pad = InitKit::pads[row].note;
        // A copy for this pad, so the scaling below does not carry over to the next row that uses
        // the same base sound.
        auto data = layerBaseSound (baseForRow[row]);

        // The limits keep scaled layers in the audible range: 15000 times 1.6 would be 24000 and
        // is held at 20000.
        for (auto& slot : data.slots)
            slot.freq = juce::jlimit (20.0f, 20000.0f, slot.freq * freqScaleForRow[row]);

        // The knob positions below are computed on the Layers ranges and mean something else under
        // any other model. standardMacros and the macro targets also rely on the pad having this
        // model.
        state.setSynthModel (pad, SynthModel::layers);
        state.setPadValue (pad, PadParam::synP1, normalisedKnob (SynthModel::layers, 0, lengthForRow[row]));
        state.setPadValue (pad, PadParam::synP2, normalisedKnob (SynthModel::layers, 1, pitchForRow[row]));

        // The zero is in the knob's unit, not the bottom of its travel. On a knob running from -24
        // to 24, for example, it would be stored as 0.5.
        for (int k = 2; k < 6; ++k)
            state.setPadValue (pad, PadParam::synP1 + k, normalisedKnob (SynthModel::layers, k, 0.0f));

        state.setPadValue (pad, PadParam::synP7, normalisedKnob (SynthModel::layers, 6, 0.0f));
        state.setPadValue (pad, PadParam::synP8, normalisedKnob (SynthModel::layers, 7, 0.0f));
        state.setPadValue (pad, PadParam::synthLevel, -6.0f);
        // Built after the frequencies have been scaled, so the patch holds the tuned layers.
        // Patches are indexed by note, like the pad values, not by row.
        model.patches[pad] = new LayerPatch (data);
    }
}

// Builds one kit and writes it; a null style gives the plain initial kit, without description,
// effect values or macros set here. The steps build on each other: initial pads first, then the
// style's sounds, then the macros, which read those sounds. The result tells whether the file was
// written.
bool writeKit (const Style* style, const juce::File& folder)
{
    // Fresh for each call, so nothing from one kit can leak into the next.
    KitState state;
    KitModel model;

    for (int row = 0; row < InitKit::numRows; ++row)
        applyInitKitPad (state, model, row);

    juce::NamedValueSet fx;
    const juce::String name = style != nullptr ? style->name : "Init Kit";
    model.name = name;

    if (style != nullptr)
    {
        model.description = style->description;

        // Has to run before the macros are made, as they look up each pad's model and knob values.
        if (name == "Layers")
            buildLayers (state, model);

        // Rows not listed stay as the initial kit made them.
        for (const auto& v : style->voices)
            applyVoice (state, v);

        for (const auto& [id, value] : style->fx)
            fx.set (juce::Identifier (id), value);

        // Taken only now because the length ranges are multiples of the decays just applied; made
        // earlier, they would follow the initial kit's decays instead.
        auto macros = standardMacros (state);

        // On a Layers pad knob 0 is the length, knob 1 the pitch and knob 3 is no snare snap, so
        // the first three standard macros would move the wrong things. Room works on sends, which
        // do not depend on the model, and keeps its targets.
        if (name == "Layers")
        {
            // The Layers knobs of the kick and snare, and the colour of the whole kit.
            macros[0] = { "Kick Length", { knobTarget (36, SynthModel::layers, 0, 0.5f, 2.5f) } };
            // The kick's pitch knob was set to 1 in buildLayers, so the range reaches both below
            // and above the kit's own sound.
            macros[1] = { "Kick Pitch", { knobTarget (36, SynthModel::layers, 1, 0.3f, 1.8f) } };
            // buildLayers left this knob at 0, so the macro can both cut and raise the noise.
            macros[2] = { "Snare Noise", { knobTarget (38, SynthModel::layers, 5, -24.0f, 9.0f) } };
            macros[3].name = "Room";
        }

        for (size_t m = 0; m < macros.size(); ++m)
        {
            model.macros[m].name = macros[m].name;

            // Stops at the model's fixed number of slots; targets beyond it are dropped silently,
            // so the most important ones belong first in a macro's list.
            for (size_t t = 0; t < macros[m].targets.size() && t < (size_t) KitModel::numMacroSlots; ++t)
                model.macros[m].targets[t] = macros[m].targets[t];
        }
    }

    // The kit's name is used unchanged, spaces included, as in "Deep House.rmkit", so two styles
    // with one name would write to the same file.
    const auto file = folder.getChildFile (name + ".rmkit");
    auto xml = KitSerializer::toXml (state, model, fx, file);
    return xml->writeTo (file);
}
}

// Exit codes let a build script tell the cases apart: 0 when every kit was written, 1 when at
// least one failed, 2 for wrong arguments.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: tamberlo_factory_kits <folder>\n";
        return 2;
    }

    // A relative path is taken from the current directory; JUCE's getChildFile accepts an absolute
    // path as it is.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    // A folder that already exists is fine. If it cannot be made, the writes below fail and the
    // exit code shows it.
    folder.createDirectory();

    bool ok = writeKit (nullptr, folder);

    // The call stands before "&& ok" so that it runs even after a failure. The other way round,
    // one failed kit would skip all the rest.
    for (const auto& style : styles())
        ok = writeKit (&style, folder) && ok;

    // The count is fixed text: the initial kit plus the fifteen styles. Adding or removing a style
    // means changing it here too.
    std::cout << (ok ? "wrote 16 kits to " : "failed writing to ") << folder.getFullPathName() << "\n";
    return ok ? 0 : 1;
}
