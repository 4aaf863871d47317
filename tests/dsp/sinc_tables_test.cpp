#include <gtest/gtest.h>

#include "dsp/DspMath.h"
#include "dsp/SincTables.h"
#include "dsp/GeneratedTables.h"
#include "common/ThreadsAtOnce.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace rmx;

namespace
{
using rmx::dsp::pi;
constexpr int guard = 16;

// A source laid out as the sample store does: guard frames before and after the audio.
struct Source
{
    std::vector<float> data;
    int frames;

    explicit Source (int numFrames, float fill = 0.0f)
        : data ((size_t) (numFrames + 2 * guard), fill), frames (numFrames) {}

    float* audio() { return data.data() + guard; }
};

/** Fills two sources with unrelated noise in -1..1. */
void fillNoise (Source& left, Source& right, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    for (size_t i = 0; i < left.data.size(); ++i)
    {
        left.data[i] = dist (rng);
        right.data[i] = dist (rng);
    }
}

template <typename Tables>
class SincTablesTest : public testing::Test {};

using AllLengths = testing::Types<SincTablesN<8>, SincTablesN<16>, SincTablesN<32>>;
TYPED_TEST_SUITE (SincTablesTest, AllLengths);
} // namespace

TYPED_TEST (SincTablesTest, EveryPhaseSumsToOne)
{
    const auto& tables = TypeParam::get();
    constexpr int N = TypeParam::numTaps;

    for (int v = 0; v < TypeParam::numVariants; ++v)
        for (int p = 0; p < TypeParam::numPhases; ++p)
        {
            const float* k = tables.kernel (v, p);
            double sum = 0.0;
            for (int i = 0; i < N; ++i)
                sum += k[i];
            ASSERT_NEAR (sum, 1.0, 1e-6) << "variant " << v << " phase " << p;
        }
}

TYPED_TEST (SincTablesTest, KernelsAreUnitImpulsesAtWholeFramesAndSymmetricHalfway)
{
    const auto& tables = TypeParam::get();
    constexpr int N = TypeParam::numTaps;

    for (int i = 0; i < N; ++i)
    {
        EXPECT_EQ (tables.kernel (0, 0)[i], i == N / 2 - 1 ? 1.0f : 0.0f) << i;
        EXPECT_EQ (tables.kernel (0, 256)[i], i == N / 2 ? 1.0f : 0.0f) << i;
    }

    // Halfway between two frames the kernel is the same read from either side; the
    // phases p and 256 - p mirror each other.
    for (int v : { 0, 5, 15 })
        for (int p : { 128, 1, 77 })
            for (int i = 0; i < N; ++i)
                EXPECT_NEAR (tables.kernel (v, p)[i], tables.kernel (v, 256 - p)[N - 1 - i], 1e-6f)
                    << "variant " << v << " phase " << p << " tap " << i;

    // The two top variants share the cut-off 1/16.
    for (int p = 0; p < TypeParam::numPhases; ++p)
        for (int i = 0; i < N; ++i)
            ASSERT_EQ (tables.kernel (14, p)[i], tables.kernel (15, p)[i]);
}

TYPED_TEST (SincTablesTest, SpeedOneAtWholeFramesReproducesTheSourceExactly)
{
    const auto& tables = TypeParam::get();
    Source src (200);
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    for (auto& s : src.data)
        s = dist (rng);

    const int v = TypeParam::variantFor (1.0);
    ASSERT_EQ (v, 0);

    for (int i = 0; i < src.frames; ++i)
    {
        ASSERT_EQ (tables.interpolate (src.audio(), (double) i, v), src.audio()[i]) << i;

        float l = 0.0f, r = 0.0f;
        tables.interpolateStereo (src.audio(), src.audio() + 1, (double) i, v, l, r);
        ASSERT_EQ (l, src.audio()[i]);
        ASSERT_EQ (r, src.audio()[i + 1]);
    }
}

TYPED_TEST (SincTablesTest, ReadsOnlyTheFramesItCovers)
{
    // Frames outside i - (N/2 - 1) .. i + N/2 are NaN: any read of them would show.
    const auto& tables = TypeParam::get();
    constexpr int N = TypeParam::numTaps;
    const float nan = std::numeric_limits<float>::quiet_NaN();

    for (int i : { 0, 5, 63 })
        for (double f : { 0.0, 0.25, 0.999, 1.0 - 1e-12 })
            for (int v : { 0, 3, 15 })
            {
                Source src (64, nan);
                for (int k = i - (N / 2 - 1); k <= i + N / 2; ++k)
                    src.audio()[k] = 0.5f;

                const float y = tables.interpolate (src.audio(), i + f, v);
                EXPECT_NEAR (y, 0.5f, 1e-6f) << "frame " << i << " + " << f << " variant " << v;
            }
}

TYPED_TEST (SincTablesTest, FractionalPositionsFollowABandLimitedSignal)
{
    // A tone well inside the band, read at fractional positions: the longer the
    // kernel, the closer to the true value.
    const auto& tables = TypeParam::get();
    constexpr int N = TypeParam::numTaps;
    const double cycles = 0.05;
    Source src (400);
    for (int i = -guard; i < src.frames + guard; ++i)
        src.audio()[i] = (float) std::sin (2.0 * pi * cycles * i);

    const double tolerance = N == 8 ? 1e-2 : (N == 16 ? 2e-4 : 1e-5);
    double worst = 0.0;

    for (double x = 100.0; x < 300.0; x += 0.37)
    {
        const double expected = std::sin (2.0 * pi * cycles * x);
        worst = std::max (worst, std::abs (tables.interpolate (src.audio(), x, 0) - expected));

        float l = 0.0f, r = 0.0f;
        tables.interpolateStereo (src.audio(), src.audio(), x, 0, l, r);
        ASSERT_EQ (l, tables.interpolate (src.audio(), x, 0));
        ASSERT_EQ (r, l);
    }

    EXPECT_LT (worst, tolerance);
}

TYPED_TEST (SincTablesTest, StereoReadsMatchTheBlendedKernelOnEachChannel)
{
    // Two unrelated channels read at random positions with every variant: each
    // output is the kernel blended between its two phases, applied to its own
    // channel, computed here in double precision one tap at a time. A tap taken
    // from the wrong phase, lane or channel would stand out.
    const auto& tables = TypeParam::get();
    constexpr int N = TypeParam::numTaps;
    Source left (300), right (300);
    fillNoise (left, right, 11);
    std::mt19937 rng (110);

    std::uniform_real_distribution<double> where (20.0, 280.0);
    for (int v = 0; v < TypeParam::numVariants; ++v)
        for (int trial = 0; trial < 200; ++trial)
        {
            const double x = trial == 0 ? 100.5 : where (rng);
            const int i = (int) std::floor (x);
            const double t = (float) (x - i) * 256.0;
            const int p = std::min (255, (int) t);
            const double w = t - p;

            double expected[2] = { 0.0, 0.0 };
            for (int k = 0; k < N; ++k)
            {
                const double tap = tables.kernel (v, p)[k] + w * (tables.kernel (v, p + 1)[k] - tables.kernel (v, p)[k]);
                expected[0] += tap * left.audio()[i - (N / 2 - 1) + k];
                expected[1] += tap * right.audio()[i - (N / 2 - 1) + k];
            }

            float l = 0.0f, r = 0.0f;
            tables.interpolateStereo (left.audio(), right.audio(), x, v, l, r);
            ASSERT_NEAR (l, expected[0], 2e-6) << "variant " << v << " x " << x;
            ASSERT_NEAR (r, expected[1], 2e-6) << "variant " << v << " x " << x;
            ASSERT_EQ (l, tables.interpolate (left.audio(), x, v));
            ASSERT_EQ (r, tables.interpolate (right.audio(), x, v));
        }
}

TYPED_TEST (SincTablesTest, RunReadsAreTheFrameByFrameReadsBitForBit)
{
    // Runs work out whole parts and phases several at a time: every frame must still
    // be the single read, bit for bit, mono and stereo, for runs of every length up
    // to past one pass (16), at positions where the conversions have edges: whole
    // frames (the plain copy of variant 0), fractions that round up to 1 in float,
    // negative positions inside the guard (down to -1), the last phase and large positions.
    const auto& tables = TypeParam::get();
    Source left (70000), right (70000);
    fillNoise (left, right, 5);
    std::mt19937 rng (50);

    const double below = std::nextafter (41.0, 0.0);
    const std::vector<double> edges { 0.0, 7.0, 7.5, below, -0.25, -1.0, 40.99609375, 40.998046875,
                                      3.0 + 255.0 / 256.0, 65536.0 + 1.0 / 3.0, 69999.0, -0.0, 12.0000001 };
    std::uniform_real_distribution<double> where (0.0, 69990.0);

    for (int v : { 0, 1, 15 })
        for (int n = 1; n <= 37; ++n)
        {
            std::vector<double> x ((size_t) n);
            for (int j = 0; j < n; ++j)
                x[(size_t) j] = (j + n) % 3 == 0 ? where (rng) : edges[(size_t) (j + n) % edges.size()];

            std::vector<float> l ((size_t) n), r ((size_t) n), mono ((size_t) n);
            tables.interpolateRun (left.audio(), right.audio(), x.data(), n, v, l.data(), r.data());
            tables.interpolateRun (left.audio(), nullptr, x.data(), n, v, mono.data(), nullptr);

            for (int j = 0; j < n; ++j)
            {
                float wantL = 0.0f, wantR = 0.0f;
                tables.interpolateStereo (left.audio(), right.audio(), x[(size_t) j], v, wantL, wantR);
                const auto same = [] (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; };
                ASSERT_TRUE (same (l[(size_t) j], wantL)) << "variant " << v << " x " << x[(size_t) j];
                ASSERT_TRUE (same (r[(size_t) j], wantR)) << "variant " << v << " x " << x[(size_t) j];
                ASSERT_TRUE (same (mono[(size_t) j], tables.interpolate (left.audio(), x[(size_t) j], v)))
                    << "variant " << v << " x " << x[(size_t) j];
            }
        }
}

TYPED_TEST (SincTablesTest, FasterVariantsCutWhatWouldAlias)
{
    // Reading at twice the source rate (variant for speed 2 has the cut-off 1/2.34),
    // a tone at 0.4 cycles per source frame would fold; the kernel suppresses it while
    // a low tone passes.
    const auto& tables = TypeParam::get();
    constexpr int N = TypeParam::numTaps;
    const int v = TypeParam::variantFor (2.0);
    ASSERT_EQ (v, 4);

    auto gainAt = [&] (double cycles) {
        double worst = 0.0;
        for (int p = 0; p <= 256; p += 32)
        {
            std::complex<double> acc;
            for (int i = 0; i < N; ++i)
                acc += (double) tables.kernel (v, p)[i] * std::polar (1.0, -2.0 * pi * cycles * i);
            worst = std::max (worst, std::abs (acc));
        }
        return worst;
    };

    EXPECT_GT (gainAt (0.02), 0.99);
    EXPECT_LT (gainAt (0.45), N == 8 ? 0.1 : 0.01);
}

TEST (SincTables, SpeedThresholdsChooseTheVariant)
{
    using T = SincTablesN<16>;
    for (int k = 0; k < T::numVariants; ++k)
        EXPECT_DOUBLE_EQ (T::thresholds[k], std::min (16.0, 1.06 * std::pow (4.0, k / 7.0))) << k;

    struct Case { double speed; int variant; };
    const Case cases[] = { { 0.01, 0 }, { 1.0, 0 }, { 1.06, 0 }, { 1.07, 1 }, { 4.24, 7 },
                           { 4.25, 8 }, { 15.9, 14 }, { 16.0, 14 }, { 16.5, 15 }, { 1e9, 15 } };
    for (const auto& c : cases)
    {
        EXPECT_EQ (SincTablesN<8>::variantFor (c.speed), c.variant) << c.speed;
        EXPECT_EQ (SincTablesN<32>::variantFor (c.speed), c.variant) << c.speed;
    }
}

TEST (SincTables, OneSharedInstancePerLengthAcrossThreads)
{
    constexpr int numThreads = 8;
    std::vector<const void*> seen8 (numThreads), seen32 (numThreads);
    rmx::test::runAtOnce (numThreads, [&] (int i) {
        seen32[(size_t) i] = &SincTablesN<32>::get();
        seen8[(size_t) i] = &SincTablesN<8>::get();
    });

    for (int i = 0; i < numThreads; ++i)
    {
        EXPECT_EQ (seen8[(size_t) i], &SincTablesN<8>::get());
        EXPECT_EQ (seen32[(size_t) i], &SincTablesN<32>::get());
    }
    EXPECT_NE ((const void*) &SincTablesN<8>::get(), (const void*) &SincTablesN<16>::get());
}

// The kernels come built into the program; they must be the ones the design computes
// in this very process, bit for bit, for every length.
template <int N>
void expectBuiltInKernelsAreTheDesign()
{
    using T = SincTablesN<N>;
    std::vector<float> designed ((size_t) T::numFloats);
    T::design (designed.data());
    const auto& tables = T::get();
    EXPECT_EQ (std::memcmp (tables.kernel (0, 0), designed.data(), designed.size() * sizeof (float)), 0) << N;
}

TEST (SincTables, BuiltInKernelsAreTheDesignBitForBit)
{
    EXPECT_NE (dsp::generated::table (dsp::generated::Table::sinc16).data, nullptr)
        << "the program holds no built-in kernels";
    expectBuiltInKernelsAreTheDesign<8>();
    expectBuiltInKernelsAreTheDesign<16>();
    expectBuiltInKernelsAreTheDesign<32>();
}
