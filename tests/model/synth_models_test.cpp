/*
 * Checks the table of synth models, the mapping of knob positions to values and the accessors that
 * clamp bad indices. A model is chosen by its index, and each of its knobs carries its own range,
 * unit and curve, which valueAt applies to a 0..1 position.
 */
#include "model/SynthModels.h"
#include "model/ParamInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace rmx;

TEST (SynthModels, TableIsConsistent)
{
    // The order matters as much as the spelling: position in this list is the model index, and
    // both models and modelNames must follow it.
    const char* names[] = { "Off", "Kick", "Snare", "Clap", "Hat", "Tom", "Cymbal", "FM Perc", "Noise", "Layers" };

    for (int m = 0; m < numSynthModels; ++m)
    {
        SCOPED_TRACE (names[m]);
        EXPECT_STREQ (models[m].name, names[m]);
        EXPECT_STREQ (modelNames[m], names[m]);
        EXPECT_GT (std::string (models[m].help).size(), 0u);

        for (int k = 0; k < numSynthKnobs; ++k)
        {
            const auto& knob = models[m].knobs[k];
            SCOPED_TRACE (knob.label);
            EXPECT_GT (std::string (knob.label).size(), 0u);
            EXPECT_GT (std::string (knob.help).size(), 0u);
            EXPECT_LT (knob.minValue, knob.maxValue);
            EXPECT_GE (knob.defaultValue, knob.minValue);
            EXPECT_LE (knob.defaultValue, knob.maxValue);

            const int unit = knob.unit;
            // Knobs may use only these units; 6 and anything above 7 fail.
            EXPECT_TRUE (unit == 0 || unit == 1 || unit == 2 || unit == 3 || unit == 4 || unit == 5 || unit == 7);

            // A logarithmic knob has no offset to lift it, so its minimum must itself be above 0.
            if (knob.log)
                EXPECT_GT (knob.minValue, 0.0f);
        }
    }

    // The neutral knobs of "Off": a pad without a synth still carries knob values.
    for (int k = 0; k < numSynthKnobs; ++k)
    {
        const auto& knob = models[SynthModel::off].knobs[k];
        EXPECT_EQ (std::string (knob.label), "P" + std::to_string (k + 1));
        EXPECT_EQ (knob.minValue, 0.0f);
        EXPECT_EQ (knob.maxValue, 1.0f);
        EXPECT_EQ (knob.defaultValue, 0.5f);
        EXPECT_EQ (knob.unit, 7);
        EXPECT_FALSE (knob.log);
    }

    EXPECT_STREQ (models[SynthModel::layers].knobs[7].label, "COLOUR");
    EXPECT_STREQ (models[SynthModel::cymbal].knobs[1].label, "Decay");
    EXPECT_EQ (models[SynthModel::cymbal].knobs[1].unit, 3);
}

TEST (SynthModels, KnobMapping)
{
    const auto& pitch = models[SynthModel::kick].knobs[0];       // 30..120 Hz, log
    // 30 * (120 / 30) ^ 0.5 = 60.
    EXPECT_NEAR (pitch.valueAt (0.5f), 60.0f, 1.0e-4f);          // geometric mean
    EXPECT_EQ (pitch.valueAt (0.0f), 30.0f);
    EXPECT_FLOAT_EQ (pitch.valueAt (1.0f), 120.0f);

    const auto& sweep = models[SynthModel::noise].knobs[3];      // -48..48 st, linear
    EXPECT_EQ (sweep.valueAt (0.5f), 0.0f);
    // -48 + 0.75 * 96 = 24.
    EXPECT_EQ (sweep.valueAt (0.75f), 24.0f);

    struct Case { float k; float expected; };
    // Anything non-finite counts as position 0, so plus infinity gives 30 while the finite 3
    // clamps to the top, 120.
    const Case edges[] = {
        { std::numeric_limits<float>::quiet_NaN(), 30.0f },
        { std::numeric_limits<float>::infinity(), 30.0f },
        { -std::numeric_limits<float>::infinity(), 30.0f },
        { -0.5f, 30.0f },
        { 3.0f, 120.0f },
    };

    for (const auto& c : edges)
        EXPECT_FLOAT_EQ (pitch.valueAt (c.k), c.expected) << "k = " << c.k;
}

// Comparing addresses shows that the accessors return the table's own entries, not copies.
TEST (SynthModels, AccessorsClampModelAndKnob)
{
    EXPECT_EQ (&synthModelInfo (-1), &models[0]);
    EXPECT_EQ (&synthModelInfo (12), &models[9]);
    EXPECT_EQ (&synthKnobInfo (3, 9), &models[3].knobs[7]);
    EXPECT_EQ (&synthKnobInfo (99, -4), &models[9].knobs[0]);
}

TEST (SynthModels, NoteDefaults)
{
    SynthNoteParams note;
    EXPECT_EQ (note.model, 0);
    EXPECT_EQ (note.seed, 0u);

    // A fresh note has its knobs at 0, not at the 0.5 that Off's knobs have as their default.
    for (float k : note.knobs)
        EXPECT_EQ (k, 0.0f);
}
