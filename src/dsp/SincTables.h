#pragma once

#include <cmath>
#include <vector>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace rmx
{

/** The speed thresholds of the kernel variants (SincTablesN::thresholds), outside the
    template so that the kernels' design needs no instance of it. */
inline constexpr double sincSpeedThresholds[16] = {
    1.06, 1.292154473456744, 1.5751539464851654, 1.9201341682394821,
    2.340669768988482, 2.8533084083805953, 3.4782219094723845, 4.24,
    5.168617893826976, 6.300615785940662, 7.680536672957929, 9.362679075953928,
    11.41323363352238, 13.91288763788954, 16.0, 16.0
};

/** Windowed-sinc (Kaiser) interpolation kernels of N taps for reading a sample at
    any speed: 16 variants with falling cut-off for reading faster than the source
    rate, each with 257 fractional phases. One process-wide, immutable instance per
    length (8 for Eco, 16 for Standard, 32 for Studio), made on the first get().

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
    static constexpr int numFloats = numVariants * numPhases * N;

    /** Speed thresholds min (16, 1.06 * 4^(k/7)): variant k serves speeds up to
        threshold k, with the cut-off 1 / threshold k (variant 0: the full band).
    */
    static constexpr const double (&thresholds)[numVariants] = sincSpeedThresholds;

    /** The one instance of this length; its kernels were made when the program was
        built (designed on the first call only if the program holds none). Any thread. */
    static const SincTablesN& get();

    /** Designs the kernels into out (numFloats values, variant-major): what the
        program holds. Any thread; pure. */
    static void design (float* out);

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
        return kernels + ((size_t) variant * numPhases + (size_t) phase) * N;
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

    /** The frames at positions[0] .. positions[n - 1] of one source (mono: `right`
        null) or of both channels, into outLeft (and outRight), bit for bit what
        interpolate and interpolateStereo give frame by frame. The whole parts and
        the phases of a run are worked out together before its reads.
    */
    void interpolateRun (const float* left, const float* right, const double* positions, int n,
                         int variant, float* outLeft, float* outRight) const noexcept
    {
        if (right != nullptr)
            readRun<true> (left, right, positions, n, variant, outLeft, outRight);
        else
            readRun<false> (left, nullptr, positions, n, variant, outLeft, nullptr);
    }

private:
    SincTablesN();

    /** Frames per pass of readRun. */
    static constexpr int runLength = 16;

    template <bool TwoSources>
    void readRun (const float* a, const float* b, const double* x, int n, int variant,
                  float* outA, float* outB) const noexcept
    {
        for (int done = 0; done < n; done += runLength)
        {
            const int count = n - done < runLength ? n - done : runLength;
            int whole[runLength], phase[runLength];
            float fraction[runLength], weight[runLength];
            locate (x + done, count, whole, fraction, phase, weight);

            for (int j = 0; j < count; ++j)
            {
                const int i = whole[j];

                if (variant == 0 && fraction[j] == 0.0f)
                {
                    outA[done + j] = a[i];
                    if (TwoSources)
                        outB[done + j] = b[i];
                    continue;
                }

                const int first = i - (N / 2 - 1);
                float unused;
                blendAndDot<TwoSources> (kernel (variant, phase[j]), weight[j], a + first,
                                         TwoSources ? b + first : nullptr, outA[done + j],
                                         TwoSources ? outB[done + j] : unused);
            }
        }
    }

    /** For each of n positions (n <= runLength): the whole part (floorToInt), the
        fraction, and the phase and weight phaseKernels takes from it; the same
        conversions, two or four at a time. */
    static void locate (const double* x, int n, int* whole, float* fraction, int* phase, float* weight) noexcept
    {
        int j = 0;
       #if defined(__SSE2__)
        for (; j + 4 <= n; j += 4)
        {
            __m128 f4;
            {
                const __m128d x0 = _mm_loadu_pd (x + j), x1 = _mm_loadu_pd (x + j + 2);
                const __m128i t0 = _mm_cvttpd_epi32 (x0), t1 = _mm_cvttpd_epi32 (x1);
                // A truncation above x (negative positions) steps down by one.
                const __m128d d0 = _mm_cvtepi32_pd (t0), d1 = _mm_cvtepi32_pd (t1);
                const __m128d above0 = _mm_cmpgt_pd (d0, x0), above1 = _mm_cmpgt_pd (d1, x1);
                const __m128d w0 = _mm_sub_pd (d0, _mm_and_pd (above0, _mm_set1_pd (1.0)));
                const __m128d w1 = _mm_sub_pd (d1, _mm_and_pd (above1, _mm_set1_pd (1.0)));
                const __m128i i4 = _mm_unpacklo_epi64 (_mm_cvttpd_epi32 (w0), _mm_cvttpd_epi32 (w1));
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (whole + j), i4);
                f4 = _mm_movelh_ps (_mm_cvtpd_ps (_mm_sub_pd (x0, w0)), _mm_cvtpd_ps (_mm_sub_pd (x1, w1)));
            }
            _mm_storeu_ps (fraction + j, f4);

            __m128 t = _mm_mul_ps (f4, _mm_set1_ps (256.0f));
            __m128i p = _mm_cvttps_epi32 (t);
            const __m128i top = _mm_set1_epi32 (255);
            const __m128i over = _mm_cmpgt_epi32 (p, top);
            p = _mm_or_si128 (_mm_andnot_si128 (over, p), _mm_and_si128 (over, top));
            p = _mm_andnot_si128 (_mm_cmplt_epi32 (p, _mm_setzero_si128()), p);
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (phase + j), p);
            _mm_storeu_ps (weight + j, _mm_sub_ps (t, _mm_cvtepi32_ps (p)));
        }
       #endif
        for (; j < n; ++j)
        {
            whole[j] = floorToInt (x[j]);
            fraction[j] = (float) (x[j] - (double) whole[j]);
            float t;
            phase[j] = phaseOf (fraction[j], t);
            weight[j] = t;
        }
    }

    /** The phase at or below the fraction f (0..255), and in t the weight of the next one. */
    static int phaseOf (float f, float& t) noexcept
    {
        t = f * 256.0f;
        int p = (int) t;
        p = p < 0 ? 0 : (p > 255 ? 255 : p);
        t -= (float) p;
        return p;
    }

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
        return kernel (variant, phaseOf (f, t));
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

    const float* kernels = nullptr;   // numFloats, variant-major
    std::vector<float> designed;      // the kernels, when the program holds none
};

extern template class SincTablesN<8>;
extern template class SincTablesN<16>;
extern template class SincTablesN<32>;

} // namespace rmx
