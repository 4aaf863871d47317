// Texts of the "Layers" slot values: display by generator type, typed values, labels
// and help, and the shared note and frequency texts.

#include "app/controller/LayerValues.h"
#include "ui/controls/LayerValueText.h"
#include "ui/widgets/NoteName.h"

#include <gtest/gtest.h>

namespace rmx::ui
{
namespace
{
// Runs tables of inputs through the text functions and compares whole strings, so a change in
// rounding, spacing or a snapping point fails the row that names it. Display goes from a value
// index, a raw value and a generator type to text; parsing goes back from typed text to a raw
// value, without the type. The constants are the type numbers handed to those functions, where 0
// means the layer is off. The tests share no state and can run in any order.
constexpr int sine = 1, wave = 2, fm = 3, noise = 4, metal = 5, click = 6;

TEST (LayerValueText, DisplayByGeneratorType)
{
    // Named points catch nearby values, others show a percentage: noise shape 0.51 reads "Pink"
    // but 0.6 reads "60 %". With asNote, 100 Hz lies at MIDI 69 + 12 * log2(100 / 440) = 43.35,
    // hence G1 +35 ct.
    const struct { LayerValue v; float x; int type; bool asNote; const char* text; } cases[] = {
        { LayerValue::shape, 0.0f, noise, false, "White" },
        { LayerValue::shape, 0.51f, noise, false, "Pink" },
        { LayerValue::shape, 0.6f, noise, false, "60 %" },
        { LayerValue::shape, 1.0f, noise, false, "Brown" },
        { LayerValue::shape, 0.34f, click, false, "Half Sine" },
        { LayerValue::shape, 0.4f, click, false, "40 %" },
        { LayerValue::shape, 1.0f, click, false, "Burst" },
        { LayerValue::shape, 0.0f, fm, false, "0.50:1" },
        { LayerValue::shape, 1.0f, fm, false, "12.00:1" },
        { LayerValue::shape, 0.5f, metal, false, "Set 2.0" },
        { LayerValue::shape, 0.25f, sine, false, "25 %" },
        { LayerValue::colour, 1.0f, wave, false, "5 %" },
        { LayerValue::colour, 0.5f, fm, false, "4.00" },
        { LayerValue::colour, 0.0f, noise, false, "Off" },
        { LayerValue::colour, 1.0f, noise, false, "500.0 Hz" },
        { LayerValue::colour, 0.0f, click, false, "0.10 ms" },
        { LayerValue::colour, 1.0f, click, false, "10.00 ms" },
        { LayerValue::spread, 1.0f, wave, false, "20.0 ct" },
        { LayerValue::spread, 1.0f, fm, false, "Hold" },
        { LayerValue::spread, 0.0f, fm, false, "5 ms" },
        { LayerValue::freq, 100.0f, sine, true, "G1 +35 ct" },
        { LayerValue::freq, 440.0f, sine, true, "A3" },
        { LayerValue::freq, 100.0f, sine, false, "100.0 Hz" },
        { LayerValue::phase, 90.5f, sine, false, "90\xc2\xb0" },
        { LayerValue::invert, 1.0f, sine, false, "On" },
        { LayerValue::type, 3.0f, sine, false, "FM" },
        { LayerValue::filterType, 2.0f, sine, false, "LP24" },
        { LayerValue::mute, 0.0f, sine, false, "Off" },
    };
    // The expected text is decoded as UTF-8 because the degree sign takes two bytes.
    for (const auto& c : cases)
        EXPECT_EQ (layerValueText ((int) c.v, c.x, c.type, c.asNote), juce::String (juce::CharPointer_UTF8 (c.text)))
            << (int) c.v << " " << c.x << " type " << c.type;
}

TEST (LayerValueText, TypedValues)
{
    // Equal temperament with MIDI 69 at 440 Hz; a fraction is cents, so 60.5 is 50 ct above C3.
    const auto note = [] (double midi) { return (float) (440.0 * std::pow (2.0, (midi - 69.0) / 12.0)); };
    // Octaves count from C3 = 60, which makes E1 40 and c#-1 13. A minus sign is dropped for a
    // frequency but kept for phase and level.
    const struct { LayerValue v; const char* text; float value; } cases[] = {
        { LayerValue::freq, "e", 0.0f },            // one letter is a number, read as 0
        { LayerValue::freq, "E1", note (40) },
        { LayerValue::freq, "Bb2", note (58) },
        { LayerValue::freq, "c#-1", note (13) },
        { LayerValue::freq, " C3 +50 ", note (60.5) },
        { LayerValue::freq, "A3 hz", 3.0f },        // "hz": a number, not a note
        { LayerValue::freq, "2.5k", 2500.0f },
        { LayerValue::freq, "2.5 kHz", 2500.0f },
        { LayerValue::freq, "-440 Hz", 440.0f },
        { LayerValue::phase, "-30", -30.0f },       // the caller clamps it to 0
        { LayerValue::phase, "abc", 0.0f },
        { LayerValue::type, "noise", 4.0f },
        { LayerValue::level, "-6 dB", -6.0f },
    };
    // The absolute part keeps a tolerance for rows that expect 0; the relative part allows about
    // 0.025 at 2500 Hz.
    for (const auto& c : cases)
        EXPECT_NEAR (layerValueFromText ((int) c.v, c.text), c.value, std::abs (c.value) * 1e-5f + 1e-5f) << c.text;
}

TEST (LayerValueText, LabelsAndHelpFollowTheType)
{
    EXPECT_EQ (layerValueLabel ((int) LayerValue::shape, 0), "SHAPE");
    EXPECT_EQ (layerValueHelp ((int) LayerValue::shape, 0), "The layer is off: choose a generator type first.");
    EXPECT_EQ (layerValueLabel ((int) LayerValue::shape, fm), "RATIO");
    EXPECT_EQ (layerValueLabel ((int) LayerValue::spread, wave), "DETUNE");
    EXPECT_EQ (layerValueLabel ((int) LayerValue::solo, fm), "S");
    EXPECT_EQ (layerValueLabel (22, fm), "");
    // Type 0 gets this text too, unlike shape, whose help asks for a generator type first.
    for (int type : { 0, noise, click })
        EXPECT_EQ (layerValueHelp ((int) LayerValue::freq, type), "No effect on noise or a click.");
    EXPECT_EQ (layerValueHelp ((int) LayerValue::phase, metal), "Start phase of the oscillators.");
    EXPECT_EQ (layerValueHelp (40, sine), "Plays only the soloed layers."); // the nearest row

    // The rows keep the controller's names, ranges and defaults.
    for (int i = 0; i < numLayerValues; ++i)
    {
        // Compares the characters, since EXPECT_EQ on C strings would compare addresses.
        EXPECT_STREQ (layerValueInfo (i).name, layerValueRow (i).name);
        EXPECT_EQ (layerValueInfo (i).defaultValue, layerValueRow (i).defaultValue);
    }
    // A plain logarithm has no value at 0; with the offset, log(0 + 1) = 0 puts a zero delay at
    // the bottom of the range.
    EXPECT_NEAR (layerValueInfo ((int) LayerValue::delay).toNormalised (0.0f), 0.0f, 1e-6f); // log with offset 1
}

TEST (LayerValueText, NoteAndFrequencyTexts)
{
    // Cents are taken from the nearest note, so they can be negative: 12500 Hz is MIDI 126.94,
    // shown as G8 -6 ct. 20 Hz is 15.49, which still rounds down to D#-1.
    const struct { double hz; const char* hzText; const char* noteText; } cases[] = {
        { 440.0, "440.0 Hz", "A3  440.0 Hz" },
        { 445.0, "445.0 Hz", "A3 +20 ct  445.0 Hz" },
        { 20.0, "20.00 Hz", "D#-1 +49 ct  20.00 Hz" },
        { 55.0, "55.00 Hz", "A0  55.00 Hz" },
        { 1500.0, "1.50 kHz", "F#5 +23 ct  1.50 kHz" },
        { 12500.0, "12.5 kHz", "G8 -6 ct  12.5 kHz" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (hzText (c.hz), c.hzText);
        EXPECT_EQ (noteCentsHz (c.hz), c.noteText);
    }
    // Below 0 the octave must round down: -1 is the B under C-2, where truncating division would
    // land in the wrong octave.
    EXPECT_EQ (midiNoteName (-1), "B-3");
    EXPECT_EQ (midiNoteName (127), "G8");
}
}
}
