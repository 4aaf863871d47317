#include "engine/synth/TanhArray.h"

#include "engine/synth/SquareBank.h"
#include "engine/synth/SynthBlocks.h"

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
 #define RMX_TANH_ARRAY_X86 1
 #include <immintrin.h>
#endif

// Each lane takes FastMaths::tanh's steps: e^2|x| by FastMaths::exp's reduction and
// series (the same constants, the same order), (e - 1) / (e + 1) with x's sign, in
// double, rounded once to float; the lanes outside the series' range are then
// replaced by what the scalar form returns there (x below 2^-12, +-1 from 10 on,
// x itself for a NaN). Neither form may contract a multiply and an add into one
// rounding: the AVX form is built for "avx" alone (no FMA), and the build sets no
// FMA target for the rest.

namespace rmx::synth
{

namespace
{
   #if RMX_TANH_ARRAY_X86
    /** 2^n for lanes whose shifted holds 1.5 * 2^52 + n, n a small whole number
        (0 .. 1000): n + 1023 put into the exponent bits. */
    inline __m128i powerOfTwoBits (__m128i shifted) noexcept
    {
        return _mm_slli_epi64 (_mm_add_epi64 (shifted, _mm_set1_epi64x (1023)), 52);
    }

    inline __m128d tanhLanes (__m128d xd) noexcept
    {
        const __m128d sign = _mm_set1_pd (-0.0);
        const __m128d one = _mm_set1_pd (1.0);
        const __m128d a = _mm_andnot_pd (sign, xd);
        const __m128d x = _mm_add_pd (a, a);

        const __m128d shifter = _mm_set1_pd (6755399441055744.0);
        const __m128d shifted = _mm_add_pd (_mm_mul_pd (x, _mm_set1_pd (1.4426950408889634)), shifter);
        const __m128d n = _mm_sub_pd (shifted, shifter);
        const __m128d r = _mm_sub_pd (_mm_sub_pd (x, _mm_mul_pd (n, _mm_set1_pd (0.6931471805599453))),
                                      _mm_mul_pd (n, _mm_set1_pd (2.3190468138462996e-17)));

        const auto c = [] (double v) { return _mm_set1_pd (v); };
        const __m128d r2 = _mm_mul_pd (r, r);
        const __m128d r4 = _mm_mul_pd (r2, r2);
        const __m128d low = _mm_add_pd (_mm_add_pd (one, r), _mm_mul_pd (r2, _mm_add_pd (c (0.5), _mm_mul_pd (r, c (1.0 / 6.0)))));
        const __m128d mid = _mm_add_pd (_mm_add_pd (c (1.0 / 24.0), _mm_mul_pd (r, c (1.0 / 120.0))),
                                        _mm_mul_pd (r2, _mm_add_pd (c (1.0 / 720.0), _mm_mul_pd (r, c (1.0 / 5040.0)))));
        const __m128d high = _mm_add_pd (_mm_add_pd (c (1.0 / 40320.0), _mm_mul_pd (r, c (1.0 / 362880.0))),
                                         _mm_mul_pd (r2, _mm_add_pd (c (1.0 / 3628800.0), _mm_mul_pd (r, c (1.0 / 39916800.0)))));
        const __m128d series = _mm_add_pd (low, _mm_mul_pd (r4, _mm_add_pd (mid, _mm_mul_pd (r4, high))));
        const __m128d e = _mm_mul_pd (series, _mm_castsi128_pd (powerOfTwoBits (_mm_castpd_si128 (shifted))));

        const __m128d xSign = _mm_and_pd (sign, xd);
        __m128d y = _mm_or_pd (_mm_div_pd (_mm_sub_pd (e, one), _mm_add_pd (e, one)), xSign);

        const auto pick = [] (__m128d mask, __m128d ifSet, __m128d otherwise) {
            return _mm_or_pd (_mm_and_pd (mask, ifSet), _mm_andnot_pd (mask, otherwise));
        };
        y = pick (_mm_cmplt_pd (a, c (0.000244140625)), xd, y);
        y = pick (_mm_cmpnlt_pd (a, c (10.0)), _mm_or_pd (one, xSign), y);
        return pick (_mm_cmpunord_pd (a, a), xd, y);
    }

    __attribute__ ((target ("avx"))) inline __m256d splat4 (double v) noexcept
    {
        return _mm256_set1_pd (v);
    }

    __attribute__ ((target ("avx"))) inline __m256d tanhLanes4 (__m256d xd) noexcept
    {
        const __m256d sign = _mm256_set1_pd (-0.0);
        const __m256d one = _mm256_set1_pd (1.0);
        const __m256d a = _mm256_andnot_pd (sign, xd);
        const __m256d x = _mm256_add_pd (a, a);

        const __m256d shifter = _mm256_set1_pd (6755399441055744.0);
        const __m256d shifted = _mm256_add_pd (_mm256_mul_pd (x, _mm256_set1_pd (1.4426950408889634)), shifter);
        const __m256d n = _mm256_sub_pd (shifted, shifter);
        const __m256d r = _mm256_sub_pd (_mm256_sub_pd (x, _mm256_mul_pd (n, _mm256_set1_pd (0.6931471805599453))),
                                         _mm256_mul_pd (n, _mm256_set1_pd (2.3190468138462996e-17)));

        const __m256d r2 = _mm256_mul_pd (r, r);
        const __m256d r4 = _mm256_mul_pd (r2, r2);
        const __m256d low = _mm256_add_pd (_mm256_add_pd (one, r), _mm256_mul_pd (r2, _mm256_add_pd (splat4 (0.5), _mm256_mul_pd (r, splat4 (1.0 / 6.0)))));
        const __m256d mid = _mm256_add_pd (_mm256_add_pd (splat4 (1.0 / 24.0), _mm256_mul_pd (r, splat4 (1.0 / 120.0))),
                                           _mm256_mul_pd (r2, _mm256_add_pd (splat4 (1.0 / 720.0), _mm256_mul_pd (r, splat4 (1.0 / 5040.0)))));
        const __m256d high = _mm256_add_pd (_mm256_add_pd (splat4 (1.0 / 40320.0), _mm256_mul_pd (r, splat4 (1.0 / 362880.0))),
                                            _mm256_mul_pd (r2, _mm256_add_pd (splat4 (1.0 / 3628800.0), _mm256_mul_pd (r, splat4 (1.0 / 39916800.0)))));
        const __m256d series = _mm256_add_pd (low, _mm256_mul_pd (r4, _mm256_add_pd (mid, _mm256_mul_pd (r4, high))));

        // AVX has no 64-bit integer lanes: the exponent bits are made in two halves.
        const __m256i bits = _mm256_castpd_si256 (shifted);
        const __m128i lowBits = powerOfTwoBits (_mm256_castsi256_si128 (bits));
        const __m128i highBits = powerOfTwoBits (_mm256_extractf128_si256 (bits, 1));
        const __m256d scale = _mm256_castsi256_pd (_mm256_insertf128_si256 (_mm256_castsi128_si256 (lowBits), highBits, 1));
        const __m256d e = _mm256_mul_pd (series, scale);

        const __m256d xSign = _mm256_and_pd (sign, xd);
        __m256d y = _mm256_or_pd (_mm256_div_pd (_mm256_sub_pd (e, one), _mm256_add_pd (e, one)), xSign);

        y = _mm256_blendv_pd (y, xd, _mm256_cmp_pd (a, splat4 (0.000244140625), _CMP_LT_OQ));
        y = _mm256_blendv_pd (y, _mm256_or_pd (one, xSign), _mm256_cmp_pd (a, splat4 (10.0), _CMP_NLT_UQ));
        return _mm256_blendv_pd (y, xd, _mm256_cmp_pd (a, a, _CMP_UNORD_Q));
    }
   #endif

    /** The last values, one by one. */
    void scalarTail (const float* x, float* out, int from, int count) noexcept
    {
        for (int i = from; i < count; ++i)
            out[i] = FastMaths::tanh (x[i]);
    }
}

void tanhArraySse2 (const float* x, float* out, int count) noexcept
{
    int i = 0;
   #if RMX_TANH_ARRAY_X86
    for (; i + 2 <= count; i += 2)
    {
        const __m128 pair = _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (x + i)));
        _mm_storel_epi64 (reinterpret_cast<__m128i*> (out + i), _mm_castps_si128 (_mm_cvtpd_ps (tanhLanes (_mm_cvtps_pd (pair)))));
    }
   #endif
    scalarTail (x, out, i, count);
}

#if RMX_TANH_ARRAY_X86
__attribute__ ((target ("avx"))) void tanhArrayAvx (const float* x, float* out, int count) noexcept
{
    int i = 0;
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps (out + i, _mm256_cvtpd_ps (tanhLanes4 (_mm256_cvtps_pd (_mm_loadu_ps (x + i)))));
    if (i < count)
    {
        // The rest in lanes too, padded with zeros that are not stored.
        alignas (16) float in[4] = {}, result[4];
        for (int j = i; j < count; ++j)
            in[j - i] = x[j];
        _mm_store_ps (result, _mm256_cvtpd_ps (tanhLanes4 (_mm256_cvtps_pd (_mm_load_ps (in)))));
        for (int j = i; j < count; ++j)
            out[j] = result[j - i];
    }
}
#else
void tanhArrayAvx (const float* x, float* out, int count) noexcept
{
    tanhArraySse2 (x, out, count);
}
#endif

void tanhArray (const float* x, float* out, int count) noexcept
{
    if (hasAvx())
        tanhArrayAvx (x, out, count);
    else
        tanhArraySse2 (x, out, count);
}

} // namespace rmx::synth
