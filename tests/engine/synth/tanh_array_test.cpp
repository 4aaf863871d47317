// The drum models take their saturation a block at a time through tanhArray: each of
// its forms must give, value for value, the bits of the scalar FastMaths::tanh the
// models' renders were made with, over the whole range and at every edge of the
// scalar form, for any count (the tail after the last whole vector included) and in
// place.

#include "engine/synth/SquareBank.h"
#include "engine/synth/SynthBlocks.h"
#include "engine/synth/TanhArray.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace rmx
{
namespace
{

bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0 || (a != a && b != b); }

using ArrayForm = void (*) (const float*, float*, int) noexcept;

struct Form
{
    const char* name;
    ArrayForm run;
};

std::vector<Form> forms()
{
    std::vector<Form> f { { "SSE2", synth::tanhArraySse2 }, { "chosen", synth::tanhArray } };
    if (synth::hasAvx())
        f.push_back ({ "AVX", synth::tanhArrayAvx });
    return f;
}

void expectScalarBits (const std::vector<float>& x, const char* what)
{
    for (const auto& form : forms())
    {
        std::vector<float> out (x.size(), 123.0f);
        form.run (x.data(), out.data(), (int) x.size());
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_TRUE (sameBits (out[i], synth::FastMaths::tanh (x[i])))
                << what << ", " << form.name << " form, x = " << x[i] << ": " << out[i] << " vs "
                << synth::FastMaths::tanh (x[i]);
    }
}

TEST (TanhArray, EdgesOfTheScalarFormGiveItsBits)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float small = 0.000244140625f; // 2^-12: below it tanh x is x
    std::vector<float> x { 0.0f, -0.0f, 1e-40f, -1e-40f, 1e-30f, std::nextafter (small, 0.0f), small,
                           std::nextafter (small, 1.0f), -small, -std::nextafter (small, 0.0f),
                           std::nextafter (10.0f, 0.0f), 10.0f, std::nextafter (10.0f, 20.0f), -10.0f,
                           -std::nextafter (10.0f, 0.0f), 50.0f, -1e30f, inf, -inf, nan, -nan,
                           0.5f, -0.5f, 1.0f, 1.4f, -1.6f, 3.14159f, 0.346573590f, 0.35f };
    expectScalarBits (x, "edges");
}

TEST (TanhArray, WholeRangeGivesTheScalarBits)
{
    // Evenly over the models' range and log-spread down to the tiny values.
    std::mt19937 random (17);
    std::uniform_real_distribution<float> wide (-12.0f, 12.0f);
    std::uniform_real_distribution<float> exponent (-14.0f, 4.0f);
    std::vector<float> x;
    for (int i = 0; i < 200000; ++i)
        x.push_back (wide (random));
    for (int i = 0; i < 100000; ++i)
        x.push_back ((i % 2 == 0 ? 1.0f : -1.0f) * std::exp2 (exponent (random)));
    expectScalarBits (x, "range");
}

TEST (TanhArray, EveryCountAndInPlace)
{
    // Counts around the vector widths write exactly their values and nothing past
    // them; x and out may be the same array.
    for (const auto& form : forms())
        for (int count = 0; count <= 17; ++count)
        {
            std::vector<float> x ((size_t) count + 4);
            for (size_t i = 0; i < x.size(); ++i)
                x[i] = 0.37f * (float) i - 2.0f;
            std::vector<float> out (x.size(), 123.0f), inPlace = x;
            form.run (x.data(), out.data(), count);
            form.run (inPlace.data(), inPlace.data(), count);
            for (int i = 0; i < count; ++i)
            {
                EXPECT_TRUE (sameBits (out[(size_t) i], synth::FastMaths::tanh (x[(size_t) i]))) << form.name << ", " << count;
                EXPECT_TRUE (sameBits (inPlace[(size_t) i], out[(size_t) i])) << form.name << ", " << count;
            }
            for (size_t i = (size_t) count; i < x.size(); ++i)
            {
                EXPECT_EQ (out[i], 123.0f) << form.name << ", " << count;
                EXPECT_EQ (inPlace[i], x[i]) << form.name << ", " << count;
            }
        }
}

} // namespace
} // namespace rmx
