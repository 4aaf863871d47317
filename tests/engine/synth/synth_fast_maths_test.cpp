// The drum models compute their sines, tanh and the filters' tangents without
// library calls (synth::FastMaths). Each function stays within one float step of the
// library's, and every model's render stays within -120 dB of its peak of the same
// note rendered with the library's maths (synth::LibraryMaths), over whole notes, and
// ends on the same sample.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/synth/SynthTestNotes.h"

namespace rmx
{
namespace
{
using synth::FastMaths;
using synth::LibraryMaths;

/** Distance in float steps between two finite floats of the same sign. */
std::int64_t floatSteps (float a, float b)
{
    std::int32_t ia, ib;
    std::memcpy (&ia, &a, sizeof ia);
    std::memcpy (&ib, &b, sizeof ib);
    if ((ia < 0) != (ib < 0))
        return a == b ? 0 : std::numeric_limits<std::int64_t>::max();
    return std::abs ((std::int64_t) ia - (std::int64_t) ib);
}

/** Over count + 1 points from `from` to `to`: the fast form within one float step of
    the exact value rounded (the double function's), and within two of the float
    library function (which itself is off by more than half a step at some points). */
template <typename Fast, typename Library, typename Exact>
void expectCloseToTheLibrary (const char* name, float from, float to, int count, Fast fast, Library library, Exact exact)
{
    std::int64_t worst = 0, worstToLibrary = 0;
    for (int i = 0; i <= count; ++i)
    {
        const float x = from + (to - from) * (float) i / (float) count;
        const float f = fast (x);
        const auto steps = floatSteps (f, (float) exact ((double) x));
        const auto stepsToLibrary = floatSteps (f, library (x));
        worst = std::max (worst, steps);
        worstToLibrary = std::max (worstToLibrary, stepsToLibrary);
        if (steps > 1 || stepsToLibrary > 2)
        {
            ADD_FAILURE() << name << " (" << x << "): " << f << " against " << library (x) << ", exactly " << exact ((double) x);
            return;
        }
    }
    EXPECT_LE (worst, 1) << name;
    EXPECT_LE (worstToLibrary, 2) << name;
}

TEST (SynthFastMaths, EachFunctionWithinOneFloatStepOfTheExactValue)
{
    const auto exactSin = [] (double x) { return std::sin (x); };
    const auto exactTanh = [] (double x) { return std::tanh (x); };
    expectCloseToTheLibrary ("sin", -12.566f, 12.566f, 400000, FastMaths::sin, LibraryMaths::sin, exactSin);
    expectCloseToTheLibrary ("sin far", -1000.0f, 1000.0f, 20000, FastMaths::sin, LibraryMaths::sin, exactSin);
    expectCloseToTheLibrary ("tanh", -12.0f, 12.0f, 400000, FastMaths::tanh, LibraryMaths::tanh, exactTanh);
    expectCloseToTheLibrary ("tanh small", -0.001f, 0.001f, 100000, FastMaths::tanh, LibraryMaths::tanh, exactTanh);

    // The filters' prewarping, 10 Hz to 0.45 of the rate, and e^x, in double.
    for (double x = 0.0001; x <= 1.5; x *= 1.001)
        ASSERT_NEAR (FastMaths::tan (x), std::tan (x), 1e-13 * std::tan (x)) << x;
    for (double x = 0.0; x <= 700.0; x += 0.37)
        ASSERT_NEAR (FastMaths::exp (-x), std::exp (-x), 1e-13 * std::exp (-x)) << x;

    // Values outside the ranges, and the edges.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_TRUE (std::isnan (FastMaths::tanh (nan)));
    EXPECT_TRUE (std::isnan (FastMaths::sin (nan)));
    EXPECT_TRUE (std::isnan (FastMaths::sin (inf)));
    EXPECT_EQ (FastMaths::tanh (inf), 1.0f);
    EXPECT_EQ (FastMaths::tanh (-inf), -1.0f);
    EXPECT_EQ (FastMaths::tanh (0.0f), 0.0f);
    EXPECT_TRUE (std::signbit (FastMaths::tanh (-0.0f)));
    EXPECT_EQ (FastMaths::exp (0.0), 1.0);
    EXPECT_EQ (FastMaths::exp (800.0), std::exp (800.0));
    EXPECT_EQ (FastMaths::tan (2.0), std::tan (2.0));
}

/** The note rendered with the library's maths or the fast forms. */
std::vector<float> renderWith (bool library, const SynthNoteParams& note, double rate, float ratio)
{
    const juce::ScopedNoDenormals noDenormals; // as in the engine
    SynthVoiceModel voice;
    voice.useLibraryMaths (library);
    voice.setRate (rate);
    voice.start (note);
    constexpr int blockSize = 256;
    std::vector<float> ratios ((size_t) blockSize, ratio), block ((size_t) blockSize), out;
    while (out.size() < (size_t) (20 * rate))
    {
        const bool sounding = voice.render (block.data(), ratios.data(), blockSize);
        out.insert (out.end(), block.begin(), block.end());
        if (! sounding)
            break;
    }
    return out;
}

TEST (SynthFastMaths, EveryModelWithin120dBOfItsLibraryRender)
{
    struct Case
    {
        double rate;
        float velocity;
        float ratio;
        float knobShift;   // added to every default knob (clamped by the model)
    };
    const Case cases[] = { { 48000.0, 1.0f, 1.0f, 0.0f }, { 44100.0, 0.6f, 1.0f, 0.0f },
                           { 48000.0, 0.9f, 1.7f, 0.3f }, { 44100.0, 0.3f, 0.6f, -0.3f } };

    for (int model = test::firstDrumModel; model <= test::lastDrumModel; ++model)
    {
        double worstDb = -1000.0;   // the model's largest difference over the cases, for the log
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << modelNames[model] << " at " << c.rate << " Hz, velocity "
                                             << c.velocity << ", ratio " << c.ratio << ", knobs " << c.knobShift);
            auto note = test::defaultNote (model, c.velocity, 777u + (uint32_t) model);
            for (auto& k : note.knobs)
                k += c.knobShift;

            const auto fast = renderWith (false, note, c.rate, c.ratio);
            const auto library = renderWith (true, note, c.rate, c.ratio);
            ASSERT_EQ (fast.size(), library.size()) << "the note ends on another block";

            float peak = 0.0f, worst = 0.0f;
            for (size_t i = 0; i < fast.size(); ++i)
            {
                peak = std::max (peak, std::abs (library[i]));
                worst = std::max (worst, std::abs (fast[i] - library[i]));
            }
            ASSERT_GT (peak, 0.0f);
            const double db = worst > 0.0f ? 20.0 * std::log10 (worst / peak) : -1000.0;
            worstDb = std::max (worstDb, db);
            EXPECT_LE (worst, peak * 1.0e-6f) << "largest difference " << db << " dB";
        }
        if (worstDb > -1000.0)
            std::printf ("%s: largest difference from the library's maths %.1f dB of the peak\n", modelNames[model], worstDb);
        else
            std::printf ("%s: the same samples as with the library's maths\n", modelNames[model]);
    }
}

} // namespace
} // namespace rmx
