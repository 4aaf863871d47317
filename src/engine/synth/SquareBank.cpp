#include "engine/synth/SquareBank.h"

#include "engine/synth/SynthBlocks.h"


#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
 #define RMX_SQUARE_BANK_X86 1
 #include <immintrin.h>
#endif

// Both vector forms below take, lane for lane, the same steps as the scalar
// squareWaveValue, with one saving: at most one of an oscillator's two edges can be
// near when its increment is below a quarter turn, and the correction of the far one
// is exactly 0, so  level + blep (p) - blep (half)  is  level + blep (p)  or
// level - blep (half)  bit for bit; one division serves. Groups where both edges of
// some oscillator are near take the whole formula. Neither form may contract a
// multiply and an add into one rounding: the AVX form is built for "avx" alone (no
// FMA), and the build sets no FMA target for the rest.

namespace rmx::synth
{

namespace
{
    /** The sum in the lane order of the vector forms, for the rare step redone
        one by one. */
    double laneSum (const double* values, int count) noexcept
    {
        double lanes[4] = { values[0], values[1], values[2], values[3] };
        for (int i = 4; i < count; i += 4)
            for (int j = 0; j < 4; ++j)
                lanes[j] += values[i + j];
        return (lanes[0] + lanes[2]) + (lanes[1] + lanes[3]);
    }

    /** The step taken one oscillator at a time, added in the vector forms' order:
        for a phase that moves past 2 in one step (wrapPhase then takes off more
        than one turn). */
    double oneByOne (double* phase, const float* frequency, float scale, int count) noexcept
    {
        double values[maxBankSquares];
        for (int i = 0; i < count; ++i)
            values[i] = squareWaveValue (phase[i], (double) (frequency[i] * scale));
        return laneSum (values, count);
    }

   #if RMX_SQUARE_BANK_X86
    bool detectAvx() noexcept
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx") != 0;
    }

    // Read at load time; a call before that would take the SSE2 form, which gives
    // the same bits.
    const bool avxAvailable = detectAvx();

    /** Two oscillators of a group of four: the moved phase and the masks that pick
        the formula of their value. */
    struct PairStep
    {
        __m128d d, p, half, level, nearPhase, nearHalf;
    };

    inline PairStep stepPair (double* phase, __m128d increment) noexcept
    {
        const __m128d one = _mm_set1_pd (1.0);
        const __m128d halfOne = _mm_set1_pd (0.5);
        const __m128d sign = _mm_set1_pd (-0.0);

        PairStep s;
        s.d = increment;
        const __m128d old = _mm_loadu_pd (phase);
        const __m128d moved = _mm_add_pd (old, s.d);
        s.p = _mm_sub_pd (moved, _mm_and_pd (_mm_cmpge_pd (moved, one), one));
        const __m128d upperSign = _mm_and_pd (_mm_cmpge_pd (s.p, halfOne), sign);
        s.half = _mm_add_pd (s.p, _mm_xor_pd (halfOne, upperSign));
        s.level = _mm_xor_pd (one, upperSign);
        const __m128d oneLessD = _mm_sub_pd (one, s.d);
        s.nearPhase = _mm_or_pd (_mm_cmplt_pd (s.p, s.d), _mm_cmpgt_pd (s.p, oneLessD));
        s.nearHalf = _mm_or_pd (_mm_cmplt_pd (s.half, s.d), _mm_cmpgt_pd (s.half, oneLessD));
        _mm_storeu_pd (phase, s.p);
        return s;
    }

    inline __m128d pairValueOneEdge (const PairStep& s) noexcept
    {
        const __m128d t = _mm_or_pd (_mm_and_pd (s.nearPhase, s.p), _mm_andnot_pd (s.nearPhase, s.half));
        const __m128d b = _mm_xor_pd (polyBleps (t, s.d), _mm_andnot_pd (s.nearPhase, _mm_set1_pd (-0.0)));
        return _mm_add_pd (s.level, b);
    }

    inline __m128d pairValueBothEdges (const PairStep& s) noexcept
    {
        return _mm_sub_pd (_mm_add_pd (s.level, polyBleps (s.p, s.d)), polyBleps (s.half, s.d));
    }

    __attribute__ ((target ("avx"))) inline __m256d polyBleps4 (__m256d t, __m256d d) noexcept
    {
        const __m256d one = _mm256_set1_pd (1.0);
        const __m256d rising = _mm256_cmp_pd (t, d, _CMP_LT_OQ);
        const __m256d falling = _mm256_andnot_pd (rising, _mm256_cmp_pd (t, _mm256_sub_pd (one, d), _CMP_GT_OQ));
        const __m256d q = _mm256_div_pd (_mm256_or_pd (_mm256_and_pd (rising, t), _mm256_andnot_pd (rising, _mm256_sub_pd (t, one))), d);
        const __m256d qq = _mm256_mul_pd (q, q);
        const __m256d q2 = _mm256_mul_pd (_mm256_set1_pd (2.0), q);
        const __m256d beforeEdge = _mm256_sub_pd (_mm256_sub_pd (q2, qq), one);
        const __m256d afterEdge = _mm256_add_pd (_mm256_add_pd (qq, q2), one);
        return _mm256_or_pd (_mm256_and_pd (rising, beforeEdge), _mm256_and_pd (falling, afterEdge));
    }
   #endif
}

bool hasAvx() noexcept
{
   #if RMX_SQUARE_BANK_X86
    return avxAvailable;
   #else
    return false;
   #endif
}

namespace
{
   #if RMX_SQUARE_BANK_X86
    /** The SSE2 form for N oscillators: each group of four as two pairs. */
    template <int N>
    double sse2Sum (double* phase, const float* frequency, float scale) noexcept
    {
        const __m128d two = _mm_set1_pd (2.0);

        // Each increment is the float product, then widened, as one by one.
        __m128d increments[N / 2];
        for (int i = 0; i < N; i += 4)
        {
            const __m128 f = _mm_mul_ps (_mm_loadu_ps (frequency + i), _mm_set1_ps (scale));
            increments[i / 2] = _mm_cvtps_pd (f);
            increments[i / 2 + 1] = _mm_cvtps_pd (_mm_movehl_ps (f, f));
        }

        // A phase still past 1 once a turn is taken off moved past 2: the step is
        // taken one by one, before any phase moves.
        int redo = 0;
        for (int i = 0; i < N; i += 2)
            redo |= _mm_movemask_pd (_mm_cmpge_pd (_mm_add_pd (_mm_loadu_pd (phase + i), increments[i / 2]), two));
        if (redo != 0)
            return oneByOne (phase, frequency, scale, N);

        __m128d sumLow = _mm_setzero_pd(), sumHigh = _mm_setzero_pd();
        for (int i = 0; i < N; i += 4)
        {
            const PairStep low = stepPair (phase + i, increments[i / 2]);
            const PairStep high = stepPair (phase + i + 2, increments[i / 2 + 1]);

            __m128d valueLow = low.level, valueHigh = high.level;
            if ((_mm_movemask_pd (_mm_or_pd (_mm_or_pd (low.nearPhase, low.nearHalf), _mm_or_pd (high.nearPhase, high.nearHalf)))) != 0)
            {
                if (_mm_movemask_pd (_mm_or_pd (_mm_and_pd (low.nearPhase, low.nearHalf), _mm_and_pd (high.nearPhase, high.nearHalf))) != 0)
                {
                    valueLow = pairValueBothEdges (low);
                    valueHigh = pairValueBothEdges (high);
                }
                else
                {
                    valueLow = pairValueOneEdge (low);
                    valueHigh = pairValueOneEdge (high);
                }
            }
            sumLow = i == 0 ? valueLow : _mm_add_pd (sumLow, valueLow);
            sumHigh = i == 0 ? valueHigh : _mm_add_pd (sumHigh, valueHigh);
        }

        const __m128d pairs = _mm_add_pd (sumLow, sumHigh);
        return _mm_cvtsd_f64 (_mm_add_sd (pairs, _mm_unpackhi_pd (pairs, pairs)));
    }

    /** The increments of the AVX form: each the float product, then widened, as one by one. */
    template <int N>
    __attribute__ ((target ("avx"))) inline void avxIncrements (const float* frequency, float scale, __m256d* increments) noexcept
    {
        for (int i = 0; i < N; i += 4)
            increments[i / 4] = _mm256_cvtps_pd (_mm_mul_ps (_mm_loadu_ps (frequency + i), _mm_set1_ps (scale)));
    }

    /** True when a phase would move past 2, where the step is taken one by one. */
    template <int N>
    __attribute__ ((target ("avx"))) inline bool avxNeedsOneByOne (const __m256d* phase, const __m256d* increments) noexcept
    {
        const __m256d two = _mm256_set1_pd (2.0);
        int redo = 0;
        for (int i = 0; i < N / 4; ++i)
            redo |= _mm256_movemask_pd (_mm256_cmp_pd (_mm256_add_pd (phase[i], increments[i]), two, _CMP_GE_OQ));
        return redo != 0;
    }

    /** One step of the AVX form on phases held in vectors, none of which moves past 2. */
    template <int N>
    __attribute__ ((target ("avx"))) inline double avxStep (__m256d* phase, const __m256d* increments) noexcept
    {
        const __m256d one = _mm256_set1_pd (1.0);
        const __m256d halfOne = _mm256_set1_pd (0.5);
        const __m256d sign = _mm256_set1_pd (-0.0);

        __m256d sum = _mm256_setzero_pd();
        for (int i = 0; i < N; i += 4)
        {
            const __m256d d = increments[i / 4];
            const __m256d moved = _mm256_add_pd (phase[i / 4], d);
            const __m256d p = _mm256_sub_pd (moved, _mm256_and_pd (_mm256_cmp_pd (moved, one, _CMP_GE_OQ), one));
            const __m256d upperSign = _mm256_and_pd (_mm256_cmp_pd (p, halfOne, _CMP_GE_OQ), sign);
            const __m256d half = _mm256_add_pd (p, _mm256_xor_pd (halfOne, upperSign));
            const __m256d level = _mm256_xor_pd (one, upperSign);
            const __m256d oneLessD = _mm256_sub_pd (one, d);
            const __m256d nearPhase = _mm256_or_pd (_mm256_cmp_pd (p, d, _CMP_LT_OQ), _mm256_cmp_pd (p, oneLessD, _CMP_GT_OQ));
            const __m256d nearHalf = _mm256_or_pd (_mm256_cmp_pd (half, d, _CMP_LT_OQ), _mm256_cmp_pd (half, oneLessD, _CMP_GT_OQ));
            phase[i / 4] = p;

            __m256d value = level;
            if (_mm256_movemask_pd (_mm256_or_pd (nearPhase, nearHalf)) != 0)
            {
                if (_mm256_movemask_pd (_mm256_and_pd (nearPhase, nearHalf)) != 0)
                {
                    value = _mm256_sub_pd (_mm256_add_pd (level, polyBleps4 (p, d)), polyBleps4 (half, d));
                }
                else
                {
                    const __m256d t = _mm256_or_pd (_mm256_and_pd (nearPhase, p), _mm256_andnot_pd (nearPhase, half));
                    value = _mm256_add_pd (level, _mm256_xor_pd (polyBleps4 (t, d), _mm256_andnot_pd (nearPhase, sign)));
                }
            }
            sum = i == 0 ? value : _mm256_add_pd (sum, value);
        }

        const __m128d pairs = _mm_add_pd (_mm256_castpd256_pd128 (sum), _mm256_extractf128_pd (sum, 1));
        return _mm_cvtsd_f64 (_mm_add_sd (pairs, _mm_unpackhi_pd (pairs, pairs)));
    }

    /** The AVX form for N oscillators, four in each vector. */
    template <int N>
    __attribute__ ((target ("avx"))) double avxSum (double* phase, const float* frequency, float scale) noexcept
    {
        __m256d increments[N / 4], phases[N / 4];
        avxIncrements<N> (frequency, scale, increments);
        for (int i = 0; i < N / 4; ++i)
            phases[i] = _mm256_loadu_pd (phase + 4 * i);
        if (avxNeedsOneByOne<N> (phases, increments))
            return oneByOne (phase, frequency, scale, N);

        const double sum = avxStep<N> (phases, increments);
        for (int i = 0; i < N / 4; ++i)
            _mm256_storeu_pd (phase + 4 * i, phases[i]);
        return sum;
    }

    /** avxSum for a run of samples, the phases held in registers between them. */
    template <int N>
    __attribute__ ((target ("avx"))) void avxSums (double* phase, const float* frequency, const float* scale,
                                                    float* out, int samples) noexcept
    {
        __m256d phases[N / 4];
        for (int i = 0; i < N / 4; ++i)
            phases[i] = _mm256_loadu_pd (phase + 4 * i);

        for (int j = 0; j < samples; ++j)
        {
            __m256d increments[N / 4];
            avxIncrements<N> (frequency, scale[j], increments);
            if (avxNeedsOneByOne<N> (phases, increments))
            {
                for (int i = 0; i < N / 4; ++i)
                    _mm256_storeu_pd (phase + 4 * i, phases[i]);
                out[j] = (float) oneByOne (phase, frequency, scale[j], N);
                for (int i = 0; i < N / 4; ++i)
                    phases[i] = _mm256_loadu_pd (phase + 4 * i);
                continue;
            }
            out[j] = (float) avxStep<N> (phases, increments);
        }

        for (int i = 0; i < N / 4; ++i)
            _mm256_storeu_pd (phase + 4 * i, phases[i]);
    }

    template <int N>
    void sse2Sums (double* phase, const float* frequency, const float* scale, float* out, int samples) noexcept
    {
        for (int j = 0; j < samples; ++j)
            out[j] = (float) sse2Sum<N> (phase, frequency, scale[j]);
    }
   #endif

   #if RMX_SQUARE_BANK_X86
    using Form = double (*) (double*, const float*, float) noexcept;
    const Form sse2Forms[4] = { sse2Sum<4>, sse2Sum<8>, sse2Sum<12>, sse2Sum<16> };
    const Form avxForms[4] = { avxSum<4>, avxSum<8>, avxSum<12>, avxSum<16> };

    using RunForm = void (*) (double*, const float*, const float*, float*, int) noexcept;
    const RunForm sse2RunForms[4] = { sse2Sums<4>, sse2Sums<8>, sse2Sums<12>, sse2Sums<16> };
    const RunForm avxRunForms[4] = { avxSums<4>, avxSums<8>, avxSums<12>, avxSums<16> };
   #endif

    bool hasForm (int count) noexcept
    {
        return count > 0 && count <= maxBankSquares && count % 4 == 0;
    }

    /** A count the forms do not take: one by one, added in order, at most
        maxBankSquares. */
    double plainSum (double* phase, const float* frequency, float scale, int count) noexcept
    {
        double sum = 0.0;
        for (int i = 0; i < count && i < maxBankSquares; ++i)
            sum += squareWaveValue (phase[i], (double) (frequency[i] * scale));
        return sum;
    }
}

namespace
{
    double sumWith (bool avx, double* phase, const float* frequency, float scale, int count) noexcept
    {
        if (! hasForm (count))
            return plainSum (phase, frequency, scale, count);
       #if RMX_SQUARE_BANK_X86
        // The table is held in a pointer first: GCC 12's undefined-behaviour check reads
        // an index into `(avx ? a : b)[i]` as out of bounds.
        const Form* forms = avx ? avxForms : sse2Forms;
        return forms[count / 4 - 1] (phase, frequency, scale);
       #else
        (void) avx;
        return oneByOne (phase, frequency, scale, count);
       #endif
    }
}

double squareBankSumSse2 (double* phase, const float* frequency, float scale, int count) noexcept
{
    return sumWith (false, phase, frequency, scale, count);
}

double squareBankSumAvx (double* phase, const float* frequency, float scale, int count) noexcept
{
    return sumWith (true, phase, frequency, scale, count);
}

double squareBankSum (double* phase, const float* frequency, float scale, int count) noexcept
{
    return sumWith (hasAvx(), phase, frequency, scale, count);
}

void squareBankSums (double* phase, const float* frequency, const float* scale, float* out, int samples,
                     int count) noexcept
{
   #if RMX_SQUARE_BANK_X86
    if (hasForm (count))
    {
        (hasAvx() ? avxRunForms : sse2RunForms)[count / 4 - 1] (phase, frequency, scale, out, samples);
        return;
    }
   #endif
    for (int j = 0; j < samples; ++j)
        out[j] = (float) squareBankSum (phase, frequency, scale[j], count);
}

} // namespace rmx::synth
