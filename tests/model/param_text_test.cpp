/*
 * Pins the texts, the parsing and the 0..1 mapping of parameter rows with worked cases, then
 * sweeps the tables for round trips. A value goes out through toText, which brings it into range
 * before formatting, and returns through fromText; positions pass through toNormalised and
 * fromNormalised. The synth knob rows take their meaning from a model, so padParamDefault,
 * padParamToText and synthKnobText are given the model as well. Many comparisons are exact, so a
 * change in rounding or in the order of steps shows up here.
 */
#include "model/ParamInfo.h"
#include "model/SynthModels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace rmx;

namespace
{
    constexpr float nanF = std::numeric_limits<float>::quiet_NaN();
    constexpr float infF = std::numeric_limits<float>::infinity();

    // The typed index stops a case from naming a row of the wrong table: a LayerParam value does
    // not convert to PadParam::Index, while the plain accessors take any int.
    const ParamInfo& pad (PadParam::Index i) { return padParamInfo (i); }
    const ParamInfo& layer (LayerParam::Index i) { return layerParamInfo (i); }
    const ParamInfo& host (HostParam::Index i) { return hostParamInfo (i); }
}

// Rounding differs by unit and must not be unified: dB ties go away from zero, while pan ties go
// to the even number. Pan shows 50 steps for each side, so -0.5 gives L25 and 0.03 gives 1.5,
// shown as R2.
TEST (ParamText, ToText)
{
    // The row is held by reference, which stays valid because rows live as long as the program.
    struct Case { const ParamInfo& row; float value; const char* text; };
    // Times and frequencies change unit and precision with size: 12.25 ms shows as 12.3 ms, 150 ms
    // stays whole and 1500 ms becomes 1.5 s. The Full flag needs the maximum itself, so a hold of
    // 4999 still reads 5 s. An infinite value shows the default, unlike a finite one beyond the
    // range, which shows the nearer limit.
    const Case cases[] = {
        { pad (PadParam::volume), -6.0f, "-6 dB" },
        { pad (PadParam::volume), 3.25f, "+3.3 dB" },   // halves away from zero
        { pad (PadParam::volume), -3.25f, "-3.3 dB" },
        { pad (PadParam::volume), -60.0f, "Off" },
        { pad (PadParam::volume), -80.0f, "Off" },       // clamped first
        { pad (PadParam::volume), 0.0f, "0 dB" },
        { pad (PadParam::volume), -0.04f, "0 dB" },      // never "-0"
        { pad (PadParam::volume), nanF, "0 dB" },         // NaN shows the default
        { pad (PadParam::synthLevel), -60.0f, "-60 dB" }, // no "Off" flag on this row
        { pad (PadParam::ampDecay), 150.0f, "150 ms" },
        { pad (PadParam::ampDecay), 1500.0f, "1.5 s" },
        { pad (PadParam::ampDecay), 5.25f, "5.25 ms" },
        { pad (PadParam::ampDecay), 12.25f, "12.3 ms" },
        { pad (PadParam::ampDecay), 10000.0f, "10 s" },
        { pad (PadParam::ampHold), 5000.0f, "Full" },
        { pad (PadParam::ampHold), 4999.0f, "5 s" },
        { pad (PadParam::ampAttack), 0.0f, "0 ms" },
        { pad (PadParam::cutoff), 20000.0f, "20 kHz" },
        { pad (PadParam::cutoff), 55.5f, "55.5 Hz" },
        { pad (PadParam::cutoff), 632.5f, "633 Hz" },
        { pad (PadParam::cutoff), 1234.5f, "1.23 kHz" },
        { pad (PadParam::transAttack), -0.25f, "-25 %" },
        { pad (PadParam::transAttack), 0.5f, "+50 %" },
        { pad (PadParam::transAttack), 0.0f, "0 %" },
        { pad (PadParam::velToVol), 0.8f, "80 %" },
        { pad (PadParam::tune), 7.0f, "+7 st" },
        { pad (PadParam::tune), -2.5f, "-3 st" },        // whole kinds round away from zero
        { pad (PadParam::pitchEnvAmt), 12.25f, "+12.3 st" },
        { pad (PadParam::fine), -12.5f, "-13 ct" },
        { pad (PadParam::rndPitch), 0.5f, "+1 ct" },
        { pad (PadParam::pan), -0.5f, "L25" },
        { pad (PadParam::pan), 1.0f, "R50" },
        { pad (PadParam::pan), 0.004f, "C" },
        { pad (PadParam::pan), 0.01f, "C" },             // 0.5 rounds to even 0
        { pad (PadParam::pan), 0.03f, "R2" },            // 1.5 rounds to even 2
        { pad (PadParam::pan), -0.05f, "L2" },           // 2.5 rounds to even 2
        { host (HostParam::comp_ratio), 4.0f, "4:1" },
        { host (HostParam::comp_ratio), 2.25f, "2.3:1" },   // exact tie: away from zero
        { host (HostParam::comp_ratio), 2.55f, "2.5:1" },   // the float lies below 2.55
        { pad (PadParam::chokeGroup), 0.0f, "Off" },
        { pad (PadParam::chokeGroup), 3.0f, "3" },
        { pad (PadParam::polyphony), 16.0f, "16" },
        { host (HostParam::velocity_curve), 0.25f, "0.25" },
        { host (HostParam::velocity_curve), 2.5f, "1" },
        { host (HostParam::velocity_curve), -0.001f, "0" },
        { pad (PadParam::eqMidQ), 0.9f, "0.9" },
        { pad (PadParam::eqMidQ), 3.0f, "3" },
        { host (HostParam::rev_decay), 1.6f, "1.6 s" },
        { pad (PadParam::mute), 1.0f, "On" },
        { pad (PadParam::mute), 0.0f, "Off" },
        { pad (PadParam::mute), 0.5f, "On" },            // rounds to 1
        { pad (PadParam::layerMode), 1.0f, "Round Robin" },
        { pad (PadParam::layerMode), 7.0f, "Random" },
        { pad (PadParam::output), 0.0f, "Main" },
        { pad (PadParam::synthModel), 7.0f, "FM Perc" },
        { host (HostParam::dly_division), 7.0f, "1/8" },
        { layer (LayerParam::end), 1.0f, "100 %" },
        { layer (LayerParam::velLo), 1.0f, "1" },
        { layer (LayerParam::gain), infF, "0 dB" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.row.toText (c.value), juce::String (c.text)) << c.row.id << " " << c.value;
}

// Parsing has no failure result. Text without a usable number gives the row's default, a number
// outside the range gives the nearer limit, so +30 dB becomes 12, and whole rows round as they do
// elsewhere.
TEST (ParamText, FromText)
{
    // The value is expected in the row's stored unit, not in the one typed: 2 kHz is 2000 and 50 %
    // is 0.5.
    struct Case { const ParamInfo& row; const char* text; float value; };
    // A suffix is converted to the row's unit: 1.5s is 1500 on a millisecond row, and 500ms is 0.5
    // on a row in seconds. Pan divides by 50 only after a side letter, so R25 is 0.5 while a bare
    // 0.3 stays 0.3. Choice names ignore case, and a number is taken as an index, rounded and
    // clamped. Toggles match words rather than numbers, which is why 1.0 and 2 both read as off.
    const Case cases[] = {
        { pad (PadParam::volume), "-inf", -60.0f },
        { pad (PadParam::volume), "OFF", -60.0f },
        { pad (PadParam::volume), "-6 dB", -6.0f },
        { pad (PadParam::volume), "+30", 12.0f },
        { pad (PadParam::volume), "1e99", 0.0f },          // infinite gives the default
        { pad (PadParam::ampDecay), "1.5s", 1500.0f },
        { pad (PadParam::ampDecay), "20 ms", 20.0f },
        { pad (PadParam::ampDecay), "250", 250.0f },
        { pad (PadParam::ampDecay), "full", 150.0f },      // no number, no "Full" flag
        { pad (PadParam::ampHold), "Full", 5000.0f },
        { pad (PadParam::cutoff), "2k", 2000.0f },
        { pad (PadParam::cutoff), "2 kHz", 2000.0f },
        { pad (PadParam::cutoff), "440", 440.0f },
        { pad (PadParam::cutoff), "kk", 20000.0f },        // no number: the default, unscaled
        { pad (PadParam::velToVol), "50", 0.5f },
        { pad (PadParam::velToVol), "50 %", 0.5f },
        { pad (PadParam::velToVol), "full", 0.8f },        // no number: the default, not default / 100
        { pad (PadParam::pan), "L50", -1.0f },
        { pad (PadParam::pan), "R25", 0.5f },
        { pad (PadParam::pan), "0.3", 0.3f },
        { pad (PadParam::pan), " centre ", 0.0f },
        { pad (PadParam::pan), "C", 0.0f },
        { pad (PadParam::pan), "r100", 1.0f },
        { pad (PadParam::pan), "left", 0.0f },
        { pad (PadParam::pan), "xyz", 0.0f },
        { pad (PadParam::layerMode), "Round Robin", 1.0f },
        { pad (PadParam::layerMode), "round robin", 1.0f },
        { pad (PadParam::layerMode), "2", 2.0f },
        { pad (PadParam::layerMode), "7", 2.0f },
        { pad (PadParam::layerMode), "1.5", 2.0f },
        { pad (PadParam::layerMode), "nonsense", 0.0f },
        { pad (PadParam::mute), "yes", 1.0f },
        { pad (PadParam::mute), "off", 0.0f },
        { pad (PadParam::mute), "ON", 1.0f },
        { pad (PadParam::mute), "True", 1.0f },
        { pad (PadParam::mute), "1.0", 0.0f },
        { pad (PadParam::mute), "2", 0.0f },
        { host (HostParam::comp_ratio), "4:1", 4.0f },
        { host (HostParam::rev_decay), "500ms", 0.5f },
        { host (HostParam::rev_decay), "2.5 s", 2.5f },
        { pad (PadParam::tune), "-2.5", -3.0f },
        { pad (PadParam::chokeGroup), "off", 0.0f },
        { pad (PadParam::chokeGroup), "4", 4.0f },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.row.fromText (c.text), c.value) << c.row.id << " \"" << c.text << "\"";
}

// The two directions treat NaN differently: as a position it counts as 0 and gives the row's
// minimum, as a value it is replaced by the default before mapping.
TEST (ParamText, NormalisedMapping)
{
    EXPECT_EQ (pad (PadParam::pan).fromNormalised (0.5f), 0.0f);
    // Halfway along a logarithmic row is the geometric mean: the square root of 20 * 20000 is
    // about 632.456.
    EXPECT_NEAR (pad (PadParam::cutoff).fromNormalised (0.5f), 632.456f, 0.01f);
    EXPECT_EQ (pad (PadParam::pan).fromNormalised (nanF), -1.0f);
    EXPECT_EQ (pad (PadParam::cutoff).fromNormalised (-infF), 20.0f);
    EXPECT_EQ (pad (PadParam::cutoff).fromNormalised (2.0f), 20000.0f);
    // The top position has to give exactly 5000. Taking a logarithm and its inverse can land just
    // beside the limit, and the Full text checked next depends on reaching it.
    EXPECT_EQ (pad (PadParam::ampHold).fromNormalised (1.0f), 5000.0f);
    EXPECT_EQ (pad (PadParam::ampHold).toText (pad (PadParam::ampHold).fromNormalised (1.0f)), "Full");
    EXPECT_EQ (pad (PadParam::ampAttack).fromNormalised (0.0f), 0.0f);

    // Whole kinds come out whole; a position within a millionth of the range snaps.
    EXPECT_EQ (pad (PadParam::tune).fromNormalised (0.51f), 0.0f);
    // The range is -24..24, so 0.6 * 48 - 24 = 4.8 rounds to 5, and the 0.51 above gives 0.48,
    // which rounds to 0.
    EXPECT_EQ (pad (PadParam::tune).fromNormalised (0.6f), 5.0f);
    // 60 / 72 is the place of 0 dB in -60..12. The excess of 1e-7 is worth about 0.000007 dB,
    // below a millionth of the 72 dB range, so the result is exactly 0.
    EXPECT_EQ (pad (PadParam::volume).fromNormalised (60.0f / 72.0f + 1.0e-7f), 0.0f);
    EXPECT_EQ (pad (PadParam::fine).fromNormalised (0.5f + 2.0e-7f), 0.0f);  // snaps to 0 across the range
    EXPECT_EQ (pad (PadParam::eqLowGain).fromNormalised (0.5f), 0.0f);

    // (7 + 24) / 48 = 31 / 48. The 6.5 below gives the same position because it becomes 7 before
    // it is mapped.
    EXPECT_FLOAT_EQ (pad (PadParam::tune).toNormalised (7.0f), 31.0f / 48.0f);
    EXPECT_EQ (pad (PadParam::tune).toNormalised (6.5f), 31.0f / 48.0f);      // rounded first
    EXPECT_EQ (pad (PadParam::cutoff).toNormalised (nanF), 1.0f);             // NaN is the default 20000
    EXPECT_EQ (pad (PadParam::cutoff).toNormalised (1.0e9f), 1.0f);
    EXPECT_EQ (pad (PadParam::cutoff).toNormalised (-5.0f), 0.0f);
    EXPECT_NEAR (pad (PadParam::cutoff).toNormalised (632.456f), 0.5f, 1.0e-6f);

    // Equal limits leave a range of zero, which the mapping would otherwise divide by. Such a row
    // must answer 0 for whatever value it is given.
    ParamInfo flat;
    flat.minValue = flat.maxValue = flat.defaultValue = 5.0f;
    EXPECT_EQ (flat.toNormalised (5.0f), 0.0f);
    EXPECT_EQ (flat.toNormalised (9.0f), 0.0f);

    // Every continuous row maps its positions back to where they came from.
    for (int i = 0; i < numPadParams; ++i)
    {
        const auto& p = padParamInfo (i);

        // Whole rows cannot return an arbitrary position: on tune, 0.6 becomes 5, whose own
        // position is 29 / 48, about 0.604.
        if (p.isWhole())
            continue;

        // The step is 1/16, which a float holds exactly, so the sum reaches exactly 1 and the top
        // position is tested too.
        for (float x = 0.0f; x <= 1.0f; x += 0.0625f)
            EXPECT_NEAR (p.toNormalised (p.fromNormalised (x)), x, 2.0e-5f) << p.id << " at " << x;
    }
}

// Non-finite values become the default. Finite ones are brought into the range, and whole rows
// also round, with ties away from zero.
TEST (ParamText, Sanitise)
{
    EXPECT_EQ (pad (PadParam::cutoff).sanitise (nanF), 20000.0f);
    // Minus infinity gives the default 20000, not the minimum 20; only the finite 5 on the next
    // line is clamped upwards.
    EXPECT_EQ (pad (PadParam::cutoff).sanitise (-infF), 20000.0f);
    EXPECT_EQ (pad (PadParam::cutoff).sanitise (5.0f), 20.0f);
    EXPECT_EQ (pad (PadParam::polyphony).sanitise (2.5f), 3.0f);
    EXPECT_EQ (pad (PadParam::polyphony).sanitise (0.0f), 1.0f);
    EXPECT_EQ (pad (PadParam::tune).sanitise (-2.5f), -3.0f);
    // Together with the line above this fixes the tie: -2.5 moves away from zero to -3, while
    // -2.49 goes to the nearer -2.
    EXPECT_EQ (pad (PadParam::tune).sanitise (-2.49f), -2.0f);
    EXPECT_EQ (pad (PadParam::mute).sanitise (0.5f), 1.0f);
    // fine is a continuous row, so the value keeps its fraction although the text shows whole
    // cents.
    EXPECT_EQ (pad (PadParam::fine).sanitise (12.34f), 12.34f);
}

TEST (ParamText, TextsReadBackForEveryRow)
{
    // Whatever a row shows for its minimum, default and maximum reads back to (about)
    // the same value, within the precision of the display.
    auto check = [] (const ParamInfo& p)
    {
        // The position 0.3 adds a value from inside the range, where the text is more likely to
        // have lost digits than at the limits.
        for (float v : { p.minValue, p.defaultValue, p.maxValue, p.fromNormalised (0.3f) })
        {
            const auto text = p.toText (v);
            const float back = p.fromText (text);
            // Whole rows must read back exactly. Others may be off by 0.6 % of the value or of the
            // range, whichever is larger: for cutoff the range alone allows 0.006 * 19980, about
            // 120 Hz.
            const float tolerance = p.isWhole() ? 0.0f : std::max (0.006f * std::abs (v), 0.006f * (p.maxValue - p.minValue));
            // The comparison is with the sanitised value, because that is what the text shows.
            EXPECT_NEAR (back, p.sanitise (v), tolerance) << p.id << ": " << v << " -> \"" << text << "\"";
        }
    };

    // The synth knob rows are left out, as their displayed range and unit come from a model that
    // this check does not have.
    for (int i = 0; i < numPadParams; ++i)
        if (i < firstSynthKnobParam)
            check (padParamInfo (i));

    for (int i = 0; i < numLayerParams; ++i)
        check (layerParamInfo (i));

    for (int i = 0; i < numHostParams; ++i)
        check (hostParamInfo (i));
}

// For a knob row the default is a 0..1 position worked out from the model's own range; other rows
// ignore the model. Both arguments are clamped.
TEST (ParamText, PadParamDefault)
{
    EXPECT_EQ (padParamDefault (PadParam::cutoff, 3), 20000.0f);
    EXPECT_EQ (padParamDefault (-4, 0), 0.0f);               // volume
    EXPECT_EQ (padParamDefault (99, 0), 0.5f);               // clamped to synP8, model Off
    EXPECT_EQ (padParamDefault (PadParam::synthModel, 5), 0.0f);

    for (int k = 0; k < numSynthKnobs; ++k)
        EXPECT_EQ (padParamDefault (firstSynthKnobParam + k, SynthModel::off), 0.5f);

    // Kick pitch defaults to 50 Hz on a logarithmic 30..120 scale: log (50 / 30) / log (120 / 30)
    // is about 0.368.
    EXPECT_FLOAT_EQ (padParamDefault (PadParam::synP1, SynthModel::kick), (float) (std::log (50.0 / 30.0) / std::log (4.0)));
    EXPECT_EQ (padParamDefault (PadParam::synP3, SynthModel::kick), 0.5f);          // 24 of 0..48
    EXPECT_EQ (padParamDefault (PadParam::synP7, SynthModel::kick), 0.05f);         // 10 of 0..200
    EXPECT_EQ (padParamDefault (PadParam::synP3, SynthModel::clap), 0.5f);          // Bursts 4 of 2..6
    // Model 12 clamps to the last one, Layers. The knob is logarithmic: log (1 / 0.25) / log (4 /
    // 0.25) = log 4 / log 16 = 0.5.
    EXPECT_FLOAT_EQ (padParamDefault (PadParam::synP1, 12), 0.5f);                  // Layers LENGTH 1 of 0.25..4
    // The level knob runs from -60 to 12 dB, so its 0 dB default lies 60 / 72 of the way up.
    EXPECT_FLOAT_EQ (padParamDefault (PadParam::synP3, SynthModel::layers), 60.0f / 72.0f);
    // A negative model clamps to Off, whose knobs default to 0.5.
    EXPECT_EQ (padParamDefault (PadParam::synP1, -3), 0.5f);

    // Every model's knob default maps back to its own default value.
    for (int m = 0; m < numSynthModels; ++m)
        for (int k = 0; k < numSynthKnobs; ++k)
        {
            const auto& knob = models[m].knobs[k];
            const float x = padParamDefault (firstSynthKnobParam + k, m);
            EXPECT_GE (x, 0.0f);
            EXPECT_LE (x, 1.0f);
            // Turning the default into a position and back must return to it. The margin is a
            // ten-thousandth of the range, 0.009 Hz for the kick's pitch, to allow for float error
            // in the logarithms.
            EXPECT_NEAR (knob.valueAt (x), knob.defaultValue, 1.0e-4f * (knob.maxValue - knob.minValue)) << models[m].name << " " << knob.label;
        }
}

// The input is a knob position, not a value: it is limited to 0..1, with NaN as 0, then mapped
// through the model's range and formatted in the knob's unit.
TEST (ParamText, SynthKnobText)
{
    // The position of 1500 ms on the kick's logarithmic 50..3000 ms decay, about 0.83, computed in
    // double and narrowed to float in the table.
    const double decay1500 = std::log (1500.0 / 50.0) / std::log (3000.0 / 50.0);

    struct Case { int model, knob; float x; const char* text; };
    // Linear knobs are easy to trace: 0.0525 of 0..200 ms is 10.5 ms, and 0.5 of -60..12 dB is -24
    // dB. Clap's count runs 2..6, so 0.125 gives 2.5 and shows 2; this tie goes to the even
    // number, unlike the whole rows above.
    const Case cases[] = {
        { SynthModel::kick, 0, 0.0f, "30 Hz" },
        { SynthModel::kick, 0, 0.5f, "60 Hz" },
        { SynthModel::kick, 0, nanF, "30 Hz" },
        { SynthModel::kick, 0, 7.0f, "120 Hz" },
        { SynthModel::kick, 1, (float) decay1500, "1.5 s" },
        { SynthModel::kick, 1, 0.0f, "50 ms" },
        { SynthModel::kick, 2, 0.5f, "+24 st" },
        { SynthModel::kick, 2, 0.0f, "0 st" },
        { SynthModel::kick, 3, 0.3f, "30 %" },
        { SynthModel::kick, 4, 0.0f, "5 ms" },
        { SynthModel::kick, 6, 0.0525f, "10.5 ms" },
        { SynthModel::layers, 2, 0.0f, "Off" },
        { SynthModel::layers, 2, 60.0f / 72.0f, "0 dB" },
        { SynthModel::layers, 2, 1.0f, "+12 dB" },
        { SynthModel::layers, 2, 0.5f, "-24 dB" },
        { SynthModel::layers, 0, 0.5f, "100 %" },
        { SynthModel::layers, 6, 0.0f, "-100 %" },
        { SynthModel::layers, 7, 0.0f, "-48 st" },
        { SynthModel::clap, 2, 0.5f, "4" },
        { SynthModel::clap, 2, 0.125f, "2" },        // 2.5 rounds to even 2
        { SynthModel::clap, 2, 0.375f, "4" },        // 3.5 rounds to even 4
        { SynthModel::fmPerc, 3, 0.0f, "0.5" },      // log knob without unit: two decimals
        { SynthModel::cymbal, 1, 1.0f, "8 s" },
        { SynthModel::snare, 5, 1.0f, "10 kHz" },
        { SynthModel::off, 0, 0.5f, "50 %" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (synthKnobText (c.model, c.knob, c.x), juce::String (c.text)) << c.model << "/" << c.knob << " at " << c.x;

    // Model and knob are clamped: 42/99 is the Layers COLOUR knob, -1/-1 the Off model's P1.
    EXPECT_EQ (synthKnobText (42, 99, 0.0f), "-48 st");
    // Off's knobs run 0..1 as a percentage, so the top position reads 100 %.
    EXPECT_EQ (synthKnobText (-1, -1, 1.0f), "100 %");
}

// Knob rows are worded by the model and read the number as a position, while other rows use their
// own text and read it as a plain value.
TEST (ParamText, PadParamToText)
{
    EXPECT_EQ (padParamToText (PadParam::synP1, 0.0f, SynthModel::kick), "30 Hz");
    // The same position 0 that read 30 Hz for the kick's first knob is the -60 dB end of this one,
    // which shows as Off.
    EXPECT_EQ (padParamToText (PadParam::synP3, 0.0f, SynthModel::layers), "Off");
    EXPECT_EQ (padParamToText (PadParam::volume, -6.0f, SynthModel::kick), "-6 dB");
    EXPECT_EQ (padParamToText (PadParam::synthModel, 1.0f, SynthModel::kick), "Kick");
    // The index clamps to volume, whose minimum of -60 shows as Off.
    EXPECT_EQ (padParamToText (-7, -60.0f, 0), "Off");
}
