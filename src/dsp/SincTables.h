#pragma once

#include <cmath>
#include <vector>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace rmx
{

/** Windowed-sinc (Kaiser) interpolation kernels of N taps for reading a sample at
    any speed: 16 variants with falling cut-off for reading faster than the source
    rate, each with 257 fractional phases. One process-wide, immutable instance per
    length (8 for Eco, 16 for Standard, 32 for Studio), built on the first get().

    Reading at frame position x covers the source frames floor(x) - (N/2 - 1) ..
    floor(x) + N/2, so the source needs N/2 guard frames on both sides.
*/
template <int N>
class SincTablesN
{
public:
    static_assert (N == 8 || N == 16 || N == 32, "kernel lengths are 8, 16 and 32");

    static constexpr int numTaps = N;
    static constexpr int numVariants = 16;
    static constexpr int numPhases = 257;

    /** Speed thresholds min (16, 1.06 * 4^(k/7)): variant k serves speeds up to
        threshold k, with the cut-off 1 / threshold k (variant 0: the full band).
    */
    static constexpr double thresholds[numVariants] = {
        1.06, 1.292154473456744, 1.5751539464851654, 1.9201341682394821,
        2.340669768988482, 2.8533084083805953, 3.4782219094723845, 4.24,
        5.168617893826976, 6.300615785940662, 7.680536672957929, 9.362679075953928,
        11.41323363352238, 13.91288763788954, 16.0, 16.0
    };

    /** The one instance of this length; built on the first call (thread-safe). */
    static const SincTablesN& get();

    /** The variant for speed q (source frames per output frame): the first one
        whose threshold is not below q, 15 past the last.
    */
    static int variantFor (double speed) noexcept
    {
        for (int k = 0; k < numVariants; ++k)
            if (speed <= thresholds[k])
                return k;

        return numVariants - 1;
    }

    /** The N taps of one variant at one phase (0..256). */
    const float* kernel (int variant, int phase) const noexcept
    {
        return kernels.data() + ((size_t) variant * numPhases + (size_t) phase) * N;
    }

    /** One sample of `source` (frame 0 at source[0], guard frames around it) at
        frame position x with the given variant.
    */
    float interpolate (const float* source, double x, int variant) const noexcept
    {
        const int i = floorToInt (x);
        const float f = (float) (x - (double) i);

        if (f == 0.0f && variant == 0)
            return source[i];

        float t;
        const float* k0 = phaseKernels (variant, f, t);
        float out, unused;
        blendAndDot<false> (k0, t, source + i - (N / 2 - 1), nullptr, out, unused);
        return out;
    }

    /** Both channels of a stereo frame at x; the kernel is blended once and each
        blended tap serves both channels.
    */
    void interpolateStereo (const float* left, const float* right, double x, int variant,
                            float& outLeft, float& outRight) const noexcept
    {
        const int i = floorToInt (x);
        const float f = (float) (x - (double) i);

        if (f == 0.0f && variant == 0)
        {
            outLeft = left[i];
            outRight = right[i];
            return;
        }

        float t;
        const float* k0 = phaseKernels (variant, f, t);
        const int first = i - (N / 2 - 1);
        blendAndDot<true> (k0, t, left + first, right + first, outLeft, outRight);
    }

private:
    SincTablesN();

    /** floor without a library call on baseline x86-64 (no SSE4.1 rounding). */
    static int floorToInt (double x) noexcept
    {
        const int i = (int) x;
        return (double) i > x ? i - 1 : i;
    }

    /** The kernel of the phase at or below the fraction f (the next phase follows
        it directly), and in t the weight of the next phase. */
    const float* phaseKernels (int variant, float f, float& t) const noexcept
    {
        t = f * 256.0f;
        int p = (int) t;
        p = p < 0 ? 0 : (p > 255 ? 255 : p);
        t -= (float) p;
        return kernel (variant, p);
    }

    /*  Blends the two phase kernels at k0 with weight t and takes the dot product
        with one or two sources. Each tap is k0 + t * (k1 - k0), and each source
        has four partial sums, lane j collecting the taps j, j + 4, j + 8, ...,
        reduced as (s0 + s2) + (s1 + s3). The vector and the plain paths do
        exactly these operations in this order, so they give the same results, and
        a mono read agrees bit for bit with either channel of a stereo read.
    */
    template <bool TwoSources>
    static void blendAndDot (const float* k0, float t, const float* a, const float* b,
                             float& outA, float& outB) noexcept
    {
        const float* k1 = k0 + N;

       #if defined(__SSE2__)
        const __m128 weight = _mm_set1_ps (t);
        __m128 accA = _mm_setzero_ps();
        __m128 accB = _mm_setzero_ps();

        for (int k = 0; k < N; k += 4)
        {
            const __m128 lower = _mm_loadu_ps (k0 + k);
            const __m128 taps = _mm_add_ps (lower, _mm_mul_ps (weight, _mm_sub_ps (_mm_loadu_ps (k1 + k), lower)));
            accA = _mm_add_ps (accA, _mm_mul_ps (taps, _mm_loadu_ps (a + k)));
            if (TwoSources)
                accB = _mm_add_ps (accB, _mm_mul_ps (taps, _mm_loadu_ps (b + k)));
        }

        // [a0 a1 b0 b1] + [a2 a3 b2 b3], then each pair summed: a in lane 0, b in lane 2.
        const __m128 halves = _mm_add_ps (_mm_movelh_ps (accA, accB), _mm_movehl_ps (accB, accA));
        const __m128 sums = _mm_add_ps (halves, _mm_shuffle_ps (halves, halves, _MM_SHUFFLE (2, 3, 0, 1)));
        outA = _mm_cvtss_f32 (sums);
        outB = TwoSources ? _mm_cvtss_f32 (_mm_movehl_ps (sums, sums)) : 0.0f;
       #else
        float accA[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
        float accB[4] = { 0.0f, 0.0f, 0.0f, 0.0f };

        for (int k = 0; k < N; k += 4)
            for (int lane = 0; lane < 4; ++lane)
            {
                const float tap = k0[k + lane] + t * (k1[k + lane] - k0[k + lane]);
                accA[lane] += tap * a[k + lane];
                if (TwoSources)
                    accB[lane] += tap * b[k + lane];
            }

        outA = (accA[0] + accA[2]) + (accA[1] + accA[3]);
        outB = TwoSources ? (accB[0] + accB[2]) + (accB[1] + accB[3]) : 0.0f;
       #endif
    }

    std::vector<float> kernels;   // numVariants * numPhases * N, variant-major
};

extern template class SincTablesN<8>;
extern template class SincTablesN<16>;
extern template class SincTablesN<32>;

} // namespace rmx
