/*
 * Keeps the ready-made drum patches and the curve shapes as literal tables, and turns one sound
 * row into a complete layer patch. Each table is built on the first call of its accessor, and
 * later calls return a reference to the same constant object. For a patch, the chosen row's
 * entries are laid over default slots that have been switched off, and the result passes through
 * LayerPatch::sanitise before it is returned. The builders use small helpers that assemble an
 * entry or a common curve from positional numbers, so the order of the arguments carries the
 * meaning.
 */
#include "model/BaseSounds.h"

#include <algorithm>

namespace rmx
{

namespace
{
    // BaseSoundEntry stores its type and filter as plain int, so the enumerators are cast here and
    // can be passed to entry() without a cast at each use.
    constexpr int Off = (int) LayerType::Off;
    constexpr int Sine = (int) LayerType::Sine;
    constexpr int FM = (int) LayerType::FM;
    constexpr int Noise = (int) LayerType::Noise;
    constexpr int Metal = (int) LayerType::Metal;
    constexpr int Click = (int) LayerType::Click;

    // Each entry in the sound table that uses NoFilter also passes a cutoff of 20000, the value
    // BaseSoundEntry has by default.
    constexpr int NoFilter = (int) LayerFilterType::Off;
    constexpr int LP12 = (int) LayerFilterType::LP12;
    constexpr int HP12 = (int) LayerFilterType::HP12;
    constexpr int BP12 = (int) LayerFilterType::BP12;

    // These are indices into LayerPatchData::slots, not sound types: the clap, for example, runs
    // Noise in its TONE slot. Renumbering them would move the entries to other slots of the patch.
    constexpr int BODY = 0, TONE = 1, CLICK = 2, NOISE = 3;

    // The arguments follow the field order of BaseSoundEntry. Ten of them are floats, so two
    // swapped values still compile and only show up as a different sound.
    BaseSoundEntry entry (int slot, int type, float freq, float shape, float colour, float spread, float level,
                          float pitchAmt, float length, int filterType, float cutoff, float reso, float drive,
                          const LayerCurve& amp, const LayerCurve& pitch) noexcept
    {
        // All fifteen fields are overwritten below, so no default of BaseSoundEntry survives. A
        // new field needs a line here and another in layerBaseSound to reach the patch.
        BaseSoundEntry e;
        e.slot = slot;
        e.type = type;
        e.freq = freq;
        e.shape = shape;
        e.colour = colour;
        e.spread = spread;
        e.level = level;
        e.pitchAmt = pitchAmt;
        e.length = length;
        e.filterType = filterType;
        e.cutoff = cutoff;
        e.reso = reso;
        e.drive = drive;
        e.amp = amp;
        e.pitch = pitch;
        return e;
    }

    // The flat pitch curve that most percussive slots use.
    LayerCurve flat() noexcept { return makeLayerCurve ({ { 0.0f, 0.0f, 0.0f }, { 1.0f, 0.0f, 0.0f } }); }

    // A level curve that falls from full to silence with the given bend.
    LayerCurve fall (float bend) noexcept { return makeLayerCurve ({ { 0.0f, 1.0f, bend }, { 1.0f, 0.0f, 0.0f } }); }

    // FM modulator ratios 1 and 1.48 expressed as the slot's shape control.
    constexpr float fmRatio1 = 0.04347826f;
    // Both ratio constants fit shape = (ratio - 0.5) / 11.5: 0.5 / 11.5 = 0.0434783 for ratio 1,
    // and 0.98 / 11.5 = 0.0852174 for ratio 1.48.
    constexpr float fmRatio148 = 0.085217394f;
    // The Click entries below use only multiples of a third as their shape: 0, 1/3, 2/3 or 1.
    constexpr float oneThird = 0.33333334f;

    // The index in the array is the row number that layerBaseSound receives, so moving a block
    // changes which sound a row gives. The order must stay the one listed in the header.
    std::array<BaseSound, numBaseSounds> buildSounds()
    {
        std::array<BaseSound, numBaseSounds> t {};

        // The sweep is front-loaded: the pitch curve is down to 0.03 at 0.18 of the length, which
        // is 93.6 of 520, and the rest of the body stays close to its base frequency. This is the
        // one sound that fills all four slots with its lowest tone, 46, in BODY.
        t[0] = { "Kick", "Kick", -9.67f, {
            entry (BODY, Sine, 46.0f, 0.12f, 0.8f, 0.0f, 0.0f, 38.0f, 520.0f, NoFilter, 20000.0f, 0.0f, 0.35f,
                   makeLayerCurve ({ { 0.0f, 1.0f, 0.0f }, { 0.08f, 0.85f, -0.2f }, { 1.0f, 0.0f, -0.45f } }),
                   makeLayerCurve ({ { 0.0f, 1.0f, -0.75f }, { 0.18f, 0.03f, -0.3f }, { 1.0f, 0.0f, 0.0f } })),
            entry (TONE, FM, 160.0f, fmRatio1, 0.25f, 0.3f, -14.0f, 12.0f, 60.0f, NoFilter, 20000.0f, 0.0f, 0.0f,
                   fall (-0.6f),
                   makeLayerCurve ({ { 0.0f, 1.0f, -0.6f }, { 1.0f, 0.0f, 0.0f } })),
            entry (CLICK, Click, 1000.0f, oneThird, 0.15f, 0.0f, -8.0f, 0.0f, 12.0f, HP12, 1500.0f, 0.0f, 0.0f,
                   fall (-0.5f), flat()),
            entry (NOISE, Noise, 1000.0f, 0.5f, 0.0f, 0.0f, -20.0f, 0.0f, 35.0f, LP12, 5000.0f, 0.0f, 0.0f,
                   fall (-0.7f), flat()),
        } };

        // Two sines, at 190 and 330, share one pitch curve that reaches the base at 0.2 of the
        // length. As the lengths differ, that is 40 of 200 for BODY but 26 of 130 for TONE. The
        // noise outlasts both with its 280.
        t[1] = { "Snare", "Snare", -9.87f, {
            entry (BODY, Sine, 190.0f, 0.25f, 0.5f, 0.0f, -3.0f, 9.0f, 200.0f, NoFilter, 20000.0f, 0.0f, 0.3f,
                   fall (-0.5f),
                   makeLayerCurve ({ { 0.0f, 1.0f, -0.7f }, { 0.2f, 0.0f, 0.0f }, { 1.0f, 0.0f, 0.0f } })),
            entry (TONE, Sine, 330.0f, 0.1f, 0.5f, 0.0f, -9.0f, 5.0f, 130.0f, NoFilter, 20000.0f, 0.0f, 0.0f,
                   fall (-0.6f),
                   makeLayerCurve ({ { 0.0f, 1.0f, -0.7f }, { 0.2f, 0.0f, 0.0f }, { 1.0f, 0.0f, 0.0f } })),
            entry (CLICK, Click, 1000.0f, 0.0f, 0.2f, 0.0f, -10.0f, 0.0f, 10.0f, HP12, 2000.0f, 0.0f, 0.0f,
                   fall (-0.5f), flat()),
            entry (NOISE, Noise, 1000.0f, 0.1f, 0.0f, 0.3f, -2.0f, 0.0f, 280.0f, HP12, 1700.0f, 0.1f, 0.0f,
                   makeLayerCurve ({ { 0.0f, 1.0f, -0.4f }, { 0.15f, 0.55f, -0.3f }, { 1.0f, 0.0f, 0.0f } }), flat()),
        } };

        // The level curve makes several strikes out of one noise slot: peaks of 1.0, 0.95, 0.9 and
        // 0.85 at 0, 0.03, 0.065 and 0.1, with dips between them. With a length of 420 the peaks
        // fall at 0, 12.6, 27.3 and 42, so changing the length also changes their spacing. Entries
        // may stand in any order, as here with NOISE first, because the slot field decides where
        // each one goes.
        t[2] = { "Clap", "Clap", 1.87f, {
            entry (NOISE, Noise, 1000.0f, 0.0f, 0.0f, 0.4f, 0.0f, 0.0f, 420.0f, BP12, 1250.0f, 0.35f, 0.0f,
                   makeLayerCurve ({ { 0.0f, 1.0f, -0.5f }, { 0.025f, 0.12f, 0.0f }, { 0.03f, 0.95f, -0.5f }, { 0.06f, 0.12f, 0.0f },
                                     { 0.065f, 0.9f, -0.5f }, { 0.095f, 0.15f, 0.0f }, { 0.1f, 0.85f, -0.45f }, { 1.0f, 0.0f, 0.0f } }),
                   flat()),
            entry (TONE, Noise, 1000.0f, 0.0f, 0.0f, 0.2f, -8.0f, 0.0f, 120.0f, BP12, 2600.0f, 0.2f, 0.0f,
                   fall (-0.6f), flat()),
            entry (CLICK, Click, 1000.0f, 1.0f, 0.4f, 0.0f, -12.0f, 0.0f, 15.0f, HP12, 1000.0f, 0.0f, 0.0f,
                   fall (-0.5f), flat()),
            BaseSoundEntry {},
        } };

        // BODY is left to the metal source, and TONE is not named, so it ends up switched off. The
        // empty fourth entry keeps slot -1 and is skipped when the patch is built.
        t[3] = { "Hat Closed", "HatClosed", -6.25f, {
            entry (BODY, Metal, 420.0f, 0.35f, 0.3f, 0.35f, 0.0f, 0.0f, 75.0f, HP12, 7000.0f, 0.15f, 0.0f,
                   fall (-0.55f), flat()),
            entry (NOISE, Noise, 1000.0f, 0.0f, 0.0f, 0.5f, -6.0f, 0.0f, 55.0f, HP12, 9000.0f, 0.0f, 0.0f,
                   fall (-0.6f), flat()),
            entry (CLICK, Click, 1000.0f, 0.0f, 0.05f, 0.0f, -14.0f, 0.0f, 5.0f, HP12, 5000.0f, 0.0f, 0.0f,
                   fall (-0.5f), flat()),
            BaseSoundEntry {},
        } };

        // Apart from the level offset, this differs from the closed hat only in the lengths and
        // bends of BODY and NOISE: 650 against 75 and 500 against 55. A change to frequency, shape
        // or filter has to be made in both blocks if the two are to stay a matching pair.
        t[4] = { "Hat Open", "HatOpen", -15.3f, {
            entry (BODY, Metal, 420.0f, 0.35f, 0.3f, 0.35f, 0.0f, 0.0f, 650.0f, HP12, 7000.0f, 0.15f, 0.0f,
                   fall (-0.25f), flat()),
            entry (NOISE, Noise, 1000.0f, 0.0f, 0.0f, 0.5f, -6.0f, 0.0f, 500.0f, HP12, 9000.0f, 0.0f, 0.0f,
                   fall (-0.3f), flat()),
            entry (CLICK, Click, 1000.0f, 0.0f, 0.05f, 0.0f, -14.0f, 0.0f, 5.0f, HP12, 5000.0f, 0.0f, 0.0f,
                   fall (-0.5f), flat()),
            BaseSoundEntry {},
        } };

        // The key differs from the label here: the sound is shown as "Tom" but belongs to the
        // "TomMid" category, and the key has to match that category's spelling.
        t[5] = { "Tom", "TomMid", -14.79f, {
            entry (BODY, Sine, 120.0f, 0.15f, 0.6f, 0.0f, 0.0f, 10.0f, 520.0f, NoFilter, 20000.0f, 0.0f, 0.2f,
                   makeLayerCurve ({ { 0.0f, 1.0f, 0.0f }, { 0.1f, 0.8f, -0.2f }, { 1.0f, 0.0f, -0.4f } }),
                   makeLayerCurve ({ { 0.0f, 1.0f, -0.6f }, { 0.3f, 0.05f, -0.2f }, { 1.0f, 0.0f, 0.0f } })),
            entry (CLICK, Click, 1000.0f, oneThird, 0.2f, 0.0f, -10.0f, 0.0f, 12.0f, HP12, 1500.0f, 0.0f, 0.0f,
                   fall (-0.5f), flat()),
            entry (NOISE, Noise, 1000.0f, 0.4f, 0.0f, 0.0f, -18.0f, 0.0f, 90.0f, BP12, 2500.0f, 0.1f, 0.0f,
                   fall (-0.6f), flat()),
            BaseSoundEntry {},
        } };

        // The pitch drop on BODY is over at 0.1 of the length, 26 of 260, so it colours only the
        // attack. The sine in TONE has a flat curve and an amount of 0, so it stays at 812.
        t[6] = { "Perc", "Perc", -16.41f, {
            entry (BODY, FM, 540.0f, fmRatio148, 0.35f, 0.35f, 0.0f, 3.0f, 260.0f, NoFilter, 20000.0f, 0.0f, 0.0f,
                   fall (-0.55f),
                   makeLayerCurve ({ { 0.0f, 1.0f, -0.8f }, { 0.1f, 0.0f, 0.0f }, { 1.0f, 0.0f, 0.0f } })),
            entry (TONE, Sine, 812.0f, 0.0f, 0.5f, 0.0f, -8.0f, 0.0f, 160.0f, NoFilter, 20000.0f, 0.0f, 0.0f,
                   fall (-0.6f), flat()),
            entry (CLICK, Click, 1000.0f, 0.6666667f, 0.3f, 0.0f, -10.0f, 0.0f, 8.0f, NoFilter, 20000.0f, 0.0f, 0.0f,
                   fall (-0.5f), flat()),
            BaseSoundEntry {},
        } };

        // This has the longest slots of the table, 2600 for BODY and 2200 for NOISE. The body's
        // level falls to 0.75 within the first 0.03 of its length, 78 of 2600, and spreads the
        // remaining fall over the rest.
        t[7] = { "Cymbal", "Cymbal", -15.59f, {
            entry (BODY, Metal, 340.0f, 0.75f, 0.55f, 0.7f, 0.0f, 0.0f, 2600.0f, HP12, 4200.0f, 0.1f, 0.0f,
                   makeLayerCurve ({ { 0.0f, 1.0f, 0.0f }, { 0.03f, 0.75f, -0.3f }, { 1.0f, 0.0f, 0.0f } }), flat()),
            entry (NOISE, Noise, 1000.0f, 0.05f, 0.0f, 0.6f, -9.0f, 0.0f, 2200.0f, HP12, 6500.0f, 0.0f, 0.0f,
                   fall (-0.2f), flat()),
            entry (CLICK, Click, 1000.0f, 1.0f, 0.5f, 0.0f, -12.0f, 0.0f, 20.0f, HP12, 3000.0f, 0.0f, 0.0f,
                   fall (-0.5f), flat()),
            BaseSoundEntry {},
        } };

        // A row left unassigned above would keep null label and key pointers from the
        // value-initialisation of t.
        return t;
    }

    // The order here is the menu order. Every level curve ends at 0, so a slot shaped by one of
    // them finishes in silence instead of being cut off at the end of its length.
    std::array<CurveTemplate, numCurveTemplates> buildAmpTemplates()
    {
        // The outer braces are for std::array and the inner ones for the array inside it. An
        // eleventh row would not compile, while a missing one would compile and leave a last
        // template with null texts.
        return { {
            { "Snap", "Full at once, then a fast fall: tight and short.",
              makeLayerCurve ({ { 0.0f, 1.0f, -0.75f }, { 1.0f, 0.0f, 0.0f } }) },
            { "Punch", "Holds full level for a moment, then falls quickly.",
              makeLayerCurve ({ { 0.0f, 1.0f, 0.0f }, { 0.12f, 1.0f, -0.6f }, { 1.0f, 0.0f, 0.0f } }) },
            { "Long Fade", "Full at once, then an even, slow fade to the end.",
              makeLayerCurve ({ { 0.0f, 1.0f, -0.3f }, { 1.0f, 0.0f, 0.0f } }) },
            { "Gate", "Full level for most of the length, then a short release.",
              makeLayerCurve ({ { 0.0f, 1.0f, 0.0f }, { 0.85f, 1.0f, -0.2f }, { 1.0f, 0.0f, 0.0f } }) },
            { "Soft Start", "A short rise instead of a hard start, then a fall.",
              makeLayerCurve ({ { 0.0f, 0.0f, -0.4f }, { 0.08f, 1.0f, -0.55f }, { 1.0f, 0.0f, 0.0f } }) },
            { "Swell", "Grows to the middle and fades again.",
              makeLayerCurve ({ { 0.0f, 0.0f, 0.4f }, { 0.55f, 1.0f, -0.3f }, { 1.0f, 0.0f, 0.0f } }) },
            { "Double Hit", "Two strikes: a strong one and a softer echo.",
              makeLayerCurve ({ { 0.0f, 1.0f, -0.6f }, { 0.3f, 0.1f, 0.0f }, { 0.34f, 0.7f, -0.6f }, { 1.0f, 0.0f, 0.0f } }) },
            { "Body Tail", "A fast drop to a lower level that rings on.",
              makeLayerCurve ({ { 0.0f, 1.0f, -0.7f }, { 0.2f, 0.35f, -0.2f }, { 1.0f, 0.0f, 0.0f } }) },
            { "Reverse", "Rises to the end and stops: a reversed hit.",
              makeLayerCurve ({ { 0.0f, 0.0f, 0.6f }, { 0.93f, 1.0f, 0.0f }, { 1.0f, 0.0f, 0.0f } }) },
            { "Stutter", "Three short bursts that get softer.",
              makeLayerCurve ({ { 0.0f, 1.0f, -0.5f }, { 0.2f, 0.05f, 0.0f }, { 0.25f, 0.7f, -0.5f }, { 0.45f, 0.04f, 0.0f },
                                { 0.5f, 0.45f, -0.5f }, { 1.0f, 0.0f, 0.0f } }) },
        } };
    }

    // Unlike the level curves, these need not end at 0: Rise finishes at 1 and Dip returns to the
    // 0.6 it started from. A value of 0 stands for the base pitch.
    std::array<CurveTemplate, numCurveTemplates> buildPitchTemplates()
    {
        // Jumps are made from two points close together, since a curve needs some width to change
        // level: Two Steps goes from 1.0 to 0.5 between 0.15 and 0.17, and from 0.5 to 0 between
        // 0.4 and 0.42.
        return { {
            { "Drop", "Starts high and falls fast to the base pitch: the classic kick sweep.",
              makeLayerCurve ({ { 0.0f, 1.0f, -0.8f }, { 0.25f, 0.0f, 0.0f }, { 1.0f, 0.0f, 0.0f } }) },
            { "Slow Drop", "Falls from high to the base pitch over the whole length.",
              makeLayerCurve ({ { 0.0f, 1.0f, -0.45f }, { 1.0f, 0.0f, 0.0f } }) },
            { "Zap", "A very short sweep from the top: a laser-like start.",
              makeLayerCurve ({ { 0.0f, 1.0f, -0.9f }, { 0.06f, 0.0f, 0.0f }, { 1.0f, 0.0f, 0.0f } }) },
            { "Steady", "No pitch movement: the base pitch all the way.",
              makeLayerCurve ({ { 0.0f, 0.0f, 0.0f }, { 1.0f, 0.0f, 0.0f } }) },
            { "Rise", "Climbs from the base pitch to the top.",
              makeLayerCurve ({ { 0.0f, 0.0f, 0.4f }, { 1.0f, 1.0f, 0.0f } }) },
            { "Dip", "Bends down and comes back up.",
              makeLayerCurve ({ { 0.0f, 0.6f, -0.4f }, { 0.35f, 0.0f, 0.4f }, { 1.0f, 0.6f, 0.0f } }) },
            { "Two Steps", "Starts high, jumps half way down, then to the base pitch.",
              makeLayerCurve ({ { 0.0f, 1.0f, 0.0f }, { 0.15f, 1.0f, 0.0f }, { 0.17f, 0.5f, 0.0f }, { 0.4f, 0.5f, 0.0f },
                                { 0.42f, 0.0f, 0.0f }, { 1.0f, 0.0f, 0.0f } }) },
            { "Wobble", "Swings up and down a few times.",
              makeLayerCurve ({ { 0.0f, 0.0f, 0.0f }, { 0.15f, 0.5f, 0.0f }, { 0.3f, 0.0f, 0.0f }, { 0.45f, 0.5f, 0.0f },
                                { 0.6f, 0.0f, 0.0f }, { 0.75f, 0.5f, 0.0f }, { 1.0f, 0.0f, 0.0f } }) },
            { "Late Fall", "Stays high, then falls in the second half.",
              makeLayerCurve ({ { 0.0f, 1.0f, 0.0f }, { 0.5f, 1.0f, -0.5f }, { 1.0f, 0.0f, 0.0f } }) },
            { "Bounce", "Falls fast, overshoots a little upwards and settles.",
              makeLayerCurve ({ { 0.0f, 1.0f, -0.7f }, { 0.15f, 0.0f, -0.3f }, { 0.3f, 0.2f, 0.3f }, { 1.0f, 0.0f, 0.0f } }) },
        } };
    }
} // namespace

const std::array<BaseSound, numBaseSounds>& soundTable()
{
    // A function-local static is initialised once, even when several threads arrive together, and
    // does not depend on the initialisation order of other source files. The first caller pays for
    // the building.
    static const auto table = buildSounds();
    return table;
}

const std::array<CurveTemplate, numCurveTemplates>& ampTable()
{
    static const auto table = buildAmpTemplates();
    return table;
}

const std::array<CurveTemplate, numCurveTemplates>& pitchTable()
{
    // The level and pitch tables have the same type, so the compiler would not notice if the wrong
    // builder were called here.
    static const auto table = buildPitchTemplates();
    return table;
}

LayerPatchData layerBaseSound (int row)
{
    // Clamping comes before the cast, so a negative row cannot turn into a huge index. Row -1
    // gives the kick and row 8 the cymbal; a caller that needs "no sound" has to test for it
    // beforehand.
    const auto& sound = soundTable()[(size_t) std::clamp (row, 0, numBaseSounds - 1)];

    LayerPatchData d;
    for (int s = 0; s < LayerPatchData::numSlots; ++s)
    {
        // The slot gets its defaults before it is switched off, so its other settings already hold
        // default values if somebody later turns it on.
        d.slots[s] = LayerPatch::defaultSlot (s);
        d.slots[s].type = Off; // slots the sound does not name stay silent
    }

    for (const auto& e : sound.entries)
    {
        // This drops the empty entries, whose slot is -1, and keeps any other bad slot number from
        // writing outside the array.
        if (e.slot < 0 || e.slot >= LayerPatchData::numSlots)
            continue;

        auto& slot = d.slots[e.slot];
        // Starting again from the defaults gives values to the slot fields that BaseSoundEntry
        // does not carry. If two entries named the same slot, the later one would replace the
        // earlier one completely.
        slot = LayerPatch::defaultSlot (e.slot);
        slot.type = e.type;
        slot.freq = e.freq;
        slot.shape = e.shape;
        slot.colour = e.colour;
        slot.spread = e.spread;
        // The offset moves all entries by the same number of dB, which keeps their balance. For
        // the kick, BODY becomes 0 - 9.67 = -9.67 and TONE -14 - 9.67 = -23.67; for the clap,
        // NOISE rises to 1.87.
        slot.level = e.level + sound.levelOffset;
        slot.pitchAmt = e.pitchAmt;
        slot.length = e.length;
        slot.filterType = e.filterType;
        slot.cutoff = e.cutoff;
        slot.reso = e.reso;
        slot.drive = e.drive;
        slot.amp = e.amp;
        slot.pitch = e.pitch;
    }

    // Sanitising comes last because the levels have their final values only after the offset has
    // been added.
    return LayerPatch::sanitise (d);
}

} // namespace rmx
