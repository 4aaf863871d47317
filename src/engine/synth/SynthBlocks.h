#pragma once

#include "dsp/DspMath.h"
#include "dsp/StateVariableFilter.h"
#include "engine/synth/SquareBank.h"
#include "engine/synth/TanhArray.h"

#include <climits>
#include <cmath>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

// Small building blocks of the drum synth models: envelopes, ramps, filters and
// oscillators. All are plain values that allocate nothing; any thread may use
// an instance (the audio thread for engine voices, a preview's own thread).

namespace rmx::synth
{

using dsp::pi;
using dsp::twoPiF;

/** Every drum model ends itself once its estimated level falls below -90 dB. */
constexpr float endThreshold = 3.1623e-5f;

/** x rounded to the nearest integer, halves away from zero; saturates instead of
    overflowing and gives 0 for a NaN. */
inline int nearestInt (double x) noexcept
{
    if (! (x == x))
        return 0;
    if (x >= (double) INT_MAX)
        return INT_MAX;
    if (x <= (double) INT_MIN)
        return INT_MIN;
    return (int) std::round (x);
}

/** Per-sample factor that falls by 60 dB over ms milliseconds. */
inline float decayFactor (double ms, double rate) noexcept
{
    return (float) std::exp (-6.907755278982137 / std::fmax (1.0, ms * rate / 1000.0));
}

/** Per-sample factor of a one-pole smoother with a time constant of ms milliseconds. */
inline float smoothingFactor (double ms, double rate) noexcept
{
    return (float) std::exp (-1.0 / std::fmax (1.0, ms * rate / 1000.0));
}

/** An exponential envelope: each sample yields its level, then multiplies it. */
struct Envelope
{
    float level = 0.0f;
    float factor = 1.0f;

    void set (float startLevel, float perSampleFactor) noexcept
    {
        level = startLevel;
        factor = perSampleFactor;
    }

    void startDecay (double ms, double rate) noexcept { set (1.0f, decayFactor (ms, rate)); }

    float next() noexcept
    {
        const float v = level;
        level *= factor;
        return v;
    }
};

/** A linear ramp from 0 to exactly 1 in a whole number of steps; each sample
    yields its value before the step. */
struct Ramp
{
    float level = 1.0f;
    float step = 0.0f;
    int stepsLeft = 0;

    void finish() noexcept
    {
        level = 1.0f;
        step = 0.0f;
        stepsLeft = 0;
    }

    void start (int steps) noexcept
    {
        steps = steps < 1 ? 1 : steps;
        level = 0.0f;
        step = 1.0f / (float) steps;
        stepsLeft = steps;
    }

    bool done() const noexcept { return stepsLeft <= 0; }

    float next() noexcept
    {
        const float v = level;
        if (stepsLeft > 0)
            level = --stepsLeft > 0 ? level + step : 1.0f;
        return v;
    }
};

/** Filter frequencies are kept between 10 Hz and 0.45 times the rate (a NaN
    frequency counts as 10 Hz), so the tangent below stays finite. */
inline float clampFilterFrequency (float f, double rate) noexcept
{
    const float hi = (float) (0.45 * rate);
    f = f >= 10.0f ? f : 10.0f;
    return f <= hi ? f : hi;
}

/** The prewarped gain of a filter at f, with the tangent of maths M (LibraryMaths
    or FastMaths below). */
template <typename M>
float filterWarp (float f, double rate) noexcept
{
    return (float) M::tan (pi * (double) clampFilterFrequency (f, rate) / rate);
}

/** State-variable filter in trapezoidal form; k is 1/Q. */
struct Svf
{
    float k = 1.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
    float ic1 = 0.0f, ic2 = 0.0f;
    float low = 0.0f, band = 0.0f;

    template <typename M>
    void setup (float frequency, float damping, double rate) noexcept
    {
        const float g = filterWarp<M> (frequency, rate);
        k = damping;
        a1 = 1.0f / (1.0f + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }

    void reset() noexcept { ic1 = ic2 = low = band = 0.0f; }

    /** Runs one sample; the outputs are then read with the accessors below. */
    void process (float x) noexcept
    {
        const auto out = dsp::svfStep (x, ic1, ic2, a1, a2, a3);
        band = out.band;
        low = out.low;
    }

    float lowpass (float x) noexcept { process (x); return low; }
    float bandpassNormalised (float x) noexcept { process (x); return k * band; }
    float highpass (float x) noexcept { process (x); return x - k * band - low; }
};

/** One-pole low-pass in trapezoidal form. */
struct OnePoleLowpass
{
    float G = 0.0f;
    float s = 0.0f;

    template <typename M>
    void setup (float frequency, double rate) noexcept
    {
        const float g = filterWarp<M> (frequency, rate);
        G = g / (1.0f + g);
    }

    float process (float x) noexcept
    {
        const float t = (x - s) * G;
        const float y = s + t;
        s = y + t;
        return y;
    }
};

inline void wrapPhase (double& phase) noexcept
{
    if (phase >= 1.0)
        phase -= std::floor (phase);
}

/** wrapPhase's result for a phase below 2 (1 taken off from 1 on), without a branch. */
inline double wrapBelowTwo (double phase) noexcept
{
#if defined(__SSE2__)
    const __m128d p = _mm_set_sd (phase);
    const __m128d one = _mm_set_sd (1.0);
    return _mm_cvtsd_f64 (_mm_sub_sd (p, _mm_and_pd (_mm_cmpge_sd (p, one), one)));
#else
    return phase >= 1.0 ? phase - 1.0 : phase;
#endif
}

/** Polynomial correction of a step at phase 0 for a phase increment d. */
inline double polyBlep (double t, double d) noexcept
{
    if (t < d)
    {
        const double x = t / d;
        return 2.0 * x - x * x - 1.0;
    }
    if (t > 1.0 - d)
    {
        const double h = (t - 1.0) / d;
        return h * h + 2.0 * h + 1.0;
    }
    return 0.0;
}

/** Band-limited square: the phase moves first, then the value is taken, in double. */
inline double squareWaveValue (double& phase, double increment) noexcept
{
    phase += increment;
    wrapPhase (phase);
    // One test picks both the level and the other edge's phase; written as
    // selects so that the compiler need not branch on it.
    const bool upper = phase >= 0.5;
    const double half = upper ? phase - 0.5 : phase + 0.5;
    const double level = upper ? -1.0 : 1.0;
    return level + polyBlep (phase, increment) - polyBlep (half, increment);
}

/** Band-limited square: the phase moves first, then the value is taken. */
inline float squareWave (double& phase, double increment) noexcept
{
    return (float) squareWaveValue (phase, increment);
}

#if defined(__SSE2__)
/** polyBlep on two lanes, with the same operations in the same order, so that each
    lane gives polyBlep's value bit for bit; branch-free, the lanes far from an edge
    give 0. */
inline __m128d polyBleps (__m128d t, __m128d d) noexcept
{
    const __m128d one = _mm_set1_pd (1.0);
    const __m128d rising = _mm_cmplt_pd (t, d);
    const __m128d falling = _mm_andnot_pd (rising, _mm_cmpgt_pd (t, _mm_sub_pd (one, d)));
    // t / d before the edge, (t - 1) / d after it.
    const __m128d q = _mm_div_pd (_mm_or_pd (_mm_and_pd (rising, t), _mm_andnot_pd (rising, _mm_sub_pd (t, one))), d);
    const __m128d qq = _mm_mul_pd (q, q);
    const __m128d q2 = _mm_mul_pd (_mm_set1_pd (2.0), q);
    const __m128d before = _mm_sub_pd (_mm_sub_pd (q2, qq), one);
    const __m128d after = _mm_add_pd (_mm_add_pd (qq, q2), one);
    return _mm_or_pd (_mm_and_pd (rising, before), _mm_and_pd (falling, after));
}
#endif

/** The next values of count band-limited squares (count even, at most 16), exactly as
    count calls of squareWaveValue give them, two oscillators at a time in vector lanes.
    The polynomial corrections are computed only for a pair with an oscillator near an
    edge; a phase that moved past 2 is redone afterwards, one by one, by squareWaveValue
    itself. */
inline void squareWaveValues (double* phase, const double* increment, double* out, int count) noexcept
{
#if defined(__SSE2__)
    double before[16];
    int redo = 0;

    const __m128d one = _mm_set1_pd (1.0);
    const __m128d halfOne = _mm_set1_pd (0.5);

    for (int i = 0; i < count; i += 2)
    {
        const __m128d d = _mm_loadu_pd (increment + i);
        const __m128d old = _mm_loadu_pd (phase + i);
        const __m128d moved = _mm_add_pd (old, d);
        // moved - 1 where moved >= 1, which is what wrapPhase gives below 2.
        const __m128d p = _mm_sub_pd (moved, _mm_and_pd (_mm_cmpge_pd (moved, one), one));
        const __m128d upper = _mm_cmpge_pd (p, halfOne);
        // p - 0.5 in the upper half, p + 0.5 in the lower.
        const __m128d half = _mm_add_pd (p, _mm_or_pd (_mm_and_pd (upper, _mm_set1_pd (-0.5)),
                                                       _mm_andnot_pd (upper, halfOne)));
        const __m128d oneLessD = _mm_sub_pd (one, d);
        const __m128d near = _mm_or_pd (_mm_or_pd (_mm_cmplt_pd (p, d), _mm_cmpgt_pd (p, oneLessD)),
                                        _mm_or_pd (_mm_cmplt_pd (half, d), _mm_cmpgt_pd (half, oneLessD)));
        _mm_storeu_pd (before + i, old);
        _mm_storeu_pd (phase + i, p);
        redo |= _mm_movemask_pd (_mm_cmpge_pd (p, one)) << i;

        // -1 in the upper half, +1 in the lower.
        __m128d value = _mm_or_pd (_mm_and_pd (upper, _mm_set1_pd (-1.0)), _mm_andnot_pd (upper, one));
        if (_mm_movemask_pd (near) != 0)
            value = _mm_sub_pd (_mm_add_pd (value, polyBleps (p, d)), polyBleps (half, d));
        _mm_storeu_pd (out + i, value);
    }

    for (int i = 0; redo != 0; ++i, redo >>= 1)
    {
        if ((redo & 1) != 0)
        {
            phase[i] = before[i];
            out[i] = squareWaveValue (phase[i], increment[i]);
        }
    }
#else
    for (int i = 0; i < count; ++i)
        out[i] = squareWaveValue (phase[i], increment[i]);
#endif
}

/** The next values of count band-limited squares (count even, at most 16), exactly as
    count calls of squareWave give them. */
inline void squareWaves (double* phase, const double* increment, float* out, int count) noexcept
{
    double values[16];
    squareWaveValues (phase, increment, values, count);
    for (int i = 0; i < count; ++i)
        out[i] = (float) values[i];
}

/** Sine partial: the value of the phase before it moves, with the sine of maths M. */
template <typename M>
float sinePartial (double& phase, double increment) noexcept
{
    const float v = M::sin (twoPiF * (float) phase);
    phase += increment;
    wrapPhase (phase);
    return v;
}

#if defined(__SSE2__)
/** sin a for two angles a between -2 pi and 2 pi, in double: the angle less its
    nearest multiple of pi (subtracted in two parts, which in this range loses
    nothing), then the Taylor series to the 17th power, whose error stays below
    5e-14 on [-pi/2, pi/2]; the multiple's parity flips the sign. */
inline __m128d sineOfSmallAngles (__m128d a) noexcept
{
    const __m128d shifter = _mm_set1_pd (6755399441055744.0); // 1.5 * 2^52: rounds to an integer
    const __m128d shifted = _mm_add_pd (_mm_mul_pd (a, _mm_set1_pd (0.31830988618379067154)), shifter);
    const __m128d n = _mm_sub_pd (shifted, shifter);
    // The integer sits in the low bits of the shifted value; its lowest bit moved to
    // the top is the sign of (-1)^n.
    const __m128d flip = _mm_castsi128_pd (_mm_slli_epi64 (_mm_castpd_si128 (shifted), 63));

    const __m128d r = _mm_sub_pd (_mm_sub_pd (a, _mm_mul_pd (n, _mm_set1_pd (3.141592653589793116))),
                                  _mm_mul_pd (n, _mm_set1_pd (1.2246467991473532072e-16)));
    const __m128d r2 = _mm_mul_pd (r, r);

    // The odd powers' factors 1/3! ... 1/17! with their signs, summed in pairs and
    // pairs of pairs (a shorter chain than one term after the other).
    const auto term = [] (__m128d x, double a, double b) {
        return _mm_add_pd (_mm_set1_pd (a), _mm_mul_pd (x, _mm_set1_pd (b)));
    };
    const __m128d r4 = _mm_mul_pd (r2, r2);
    const __m128d r8 = _mm_mul_pd (r4, r4);
    const __m128d low = _mm_add_pd (term (r2, -1.6666666666666666667e-01, 8.3333333333333333333e-03),
                                    _mm_mul_pd (r4, term (r2, -1.9841269841269841270e-04, 2.7557319223985890653e-06)));
    const __m128d high = _mm_add_pd (term (r2, -2.5052108385441718775e-08, 1.6059043836821614599e-10),
                                     _mm_mul_pd (r4, term (r2, -7.6471637318198164759e-13, 2.8114572543455207632e-15)));
    const __m128d p = _mm_add_pd (low, _mm_mul_pd (r8, high));
    const __m128d s = _mm_add_pd (r, _mm_mul_pd (_mm_mul_pd (r, r2), p));
    return _mm_xor_pd (s, flip);
}
#endif

/** The per-sample maths of the drum models as the C++ library computes it: the
    reference that FastMaths is held to. */
struct LibraryMaths
{
    static float sin (float x) noexcept { return std::sin (x); }
    static float tanh (float x) noexcept { return std::tanh (x); }
    static float exp2 (float x) noexcept { return std::exp2 (x); }
    static double tan (double x) noexcept { return std::tan (x); }

    /** sines and squareSum take the one-by-one forms: sin above, squares added as floats. */
    static constexpr bool vectorForms = false;
};

/** The same functions, but for exp2, without library calls, inline, in double
    precision and then rounded: a float result lies within one float step of the exact
    value (and of the library's; most are the same), a double one within a few steps.
    Arguments outside the ranges the models use go to the library. */
struct FastMaths
{
    /** sines and squareSum take the vector forms: sinesOf, squareBankSum. */
    static constexpr bool vectorForms = true;

    /** e^x for |x| below 700: x = n ln 2 + r with |r| <= ln 2 / 2, e^r by its series
        to the 11th power (relative error below 3e-13), 2^n put into the exponent. */
    static double exp (double x) noexcept
    {
        if (! (std::abs (x) < 700.0))
            return std::exp (x);

        const double shifter = 6755399441055744.0; // 1.5 * 2^52: rounds to an integer
        const double n = (x * 1.4426950408889634 + shifter) - shifter;
        const double r = (x - n * 0.6931471805599453) - n * 2.3190468138462996e-17;

        const double r2 = r * r;
        const double r4 = r2 * r2;
        const double low = (1.0 + r) + r2 * (0.5 + r * (1.0 / 6.0));
        const double mid = (1.0 / 24.0 + r * (1.0 / 120.0)) + r2 * (1.0 / 720.0 + r * (1.0 / 5040.0));
        const double high = (1.0 / 40320.0 + r * (1.0 / 362880.0)) + r2 * (1.0 / 3628800.0 + r * (1.0 / 39916800.0));
        const double e = low + r4 * (mid + r4 * high);

        double scale;
        const std::uint64_t bits = (std::uint64_t) ((std::int64_t) n + 1023) << 52;
        std::memcpy (&scale, &bits, sizeof scale);
        return e * scale;
    }

    /** The library's: a note's pitch sweep adds every step into its phase, where
        even values one float step apart add up over a note. Below 2^-26 the exact
        value lies within a quarter step of 1, which the library returns: the call
        is saved once a sweep has died away. */
    static float exp2 (float x) noexcept { return std::abs (x) < 0x1p-26f ? 1.0f : std::exp2 (x); }

    /** tanh x = (e^2x - 1) / (e^2x + 1) on |x|, the sign put back; below 2^-12 tanh x
        rounds to x, from 10 on to 1. */
    static float tanh (float x) noexcept
    {
        const double a = std::abs ((double) x);
        if (! (a < 10.0))
            return a == a ? std::copysign (1.0f, x) : x;
        if (a < 0.000244140625)
            return x;
        const double e = exp (2.0 * a);
        return (float) std::copysign ((e - 1.0) / (e + 1.0), (double) x);
    }

    static float sin (float x) noexcept
    {
       #if defined(__SSE2__)
        if (std::abs (x) <= 12.566370614359172f) // 4 pi
            return (float) _mm_cvtsd_f64 (sineOfSmallAngles (_mm_set_sd ((double) x)));
       #endif
        return std::sin (x);
    }

    /** tan x = sin x / cos x by their series (to the 17th and 20th powers) for x in
        0 .. 1.5, the range of a filter's prewarping; relative error below 1e-13. */
    static double tan (double x) noexcept
    {
        if (! (x >= 0.0 && x <= 1.5))
            return std::tan (x);

        const double x2 = x * x;
        const double x4 = x2 * x2;
        const double x8 = x4 * x4;
        const double sLow = (1.0 - x2 * (1.0 / 6.0)) + x4 * (1.0 / 120.0 - x2 * (1.0 / 5040.0));
        const double sHigh = (1.0 / 362880.0 - x2 * (1.0 / 39916800.0)) + x4 * (1.0 / 6227020800.0 - x2 * (1.0 / 1307674368000.0));
        const double sine = x * (sLow + x8 * (sHigh + x8 * (1.0 / 355687428096000.0)));
        const double cLow = (1.0 - x2 * 0.5) + x4 * (1.0 / 24.0 - x2 * (1.0 / 720.0));
        const double cHigh = (1.0 / 40320.0 - x2 * (1.0 / 3628800.0)) + x4 * (1.0 / 479001600.0 - x2 * (1.0 / 87178291200.0));
        const double cosine = cLow + x8 * (cHigh + x8 * (1.0 / 20922789888000.0 - x2 * (1.0 / 6402373705728000.0) + x4 * (1.0 / 2432902008176640000.0)));
        return sine / cosine;
    }
};

#if defined(__SSE2__)
/** sin a for four float angles, in float: the angle less its nearest multiple of pi
    (subtracted in three parts, exact for angles up to 4 pi and close far beyond),
    then an odd polynomial to the 11th power fitted to sin on [-pi/2, pi/2]; the
    multiple's parity flips the sign. The value lies within 1.5e-7 of the exact sine
    of the same angle (under three float steps near 1), a NaN or infinite angle gives NaN. */
inline __m128 sinesOf (__m128 a) noexcept
{
    const __m128i n = _mm_cvtps_epi32 (_mm_mul_ps (a, _mm_set1_ps (0.318309886f)));
    const __m128 m = _mm_cvtepi32_ps (n);
    __m128 r = _mm_sub_ps (a, _mm_mul_ps (m, _mm_set1_ps (3.140625f)));
    r = _mm_sub_ps (r, _mm_mul_ps (m, _mm_set1_ps (9.67502593994140625e-4f)));
    r = _mm_sub_ps (r, _mm_mul_ps (m, _mm_set1_ps (1.509957990978376432e-7f)));
    // The multiple's lowest bit moved to the top is the sign of (-1)^n.
    const __m128 flip = _mm_castsi128_ps (_mm_slli_epi32 (n, 31));

    const __m128 r2 = _mm_mul_ps (r, r);
    __m128 p = _mm_set1_ps (-2.408019029e-8f);
    p = _mm_add_ps (_mm_set1_ps (2.753646413e-6f), _mm_mul_ps (r2, p));
    p = _mm_add_ps (_mm_set1_ps (-1.984108676e-4f), _mm_mul_ps (r2, p));
    p = _mm_add_ps (_mm_set1_ps (8.333332837e-3f), _mm_mul_ps (r2, p));
    p = _mm_add_ps (_mm_set1_ps (-1.666666716e-1f), _mm_mul_ps (r2, p));
    const __m128 s = _mm_add_ps (r, _mm_mul_ps (_mm_mul_ps (r, r2), p));
    return _mm_xor_ps (s, flip);
}
#endif

/** out[i] = sin angle[i] for count angles (at most 4) with the sine of maths M; with
    FastMaths all four at once in vector lanes by sinesOf (within 1.5e-7 of the exact
    sine of the same float angle). */
template <typename M>
void sines (const float* angle, float* out, int count) noexcept
{
#if defined(__SSE2__)
    if constexpr (M::vectorForms)
    {
        // Lanes are put together in registers: four scalar stores read back as one
        // vector would stall the load.
        const auto at = [&] (int j) { return j < count ? angle[j] : 0.0f; };
        alignas (16) float lanes[4];
        _mm_store_ps (lanes, sinesOf (_mm_setr_ps (at (0), at (1), at (2), at (3))));
        for (int j = 0; j < count; ++j)
            out[j] = lanes[j];
        return;
    }
#endif
    for (int j = 0; j < count; ++j)
        out[j] = M::sin (angle[j]);
}

/** out[i] = sin angle[i] for any count of angles with the sine of maths M, the same
    values sines<M> gives; with FastMaths four neighbours at a time straight from the
    array. */
template <typename M>
void sineArray (const float* angle, float* out, int count) noexcept
{
    int i = 0;
#if defined(__SSE2__)
    if constexpr (M::vectorForms)
        for (; i + 4 <= count; i += 4)
            _mm_storeu_ps (out + i, sinesOf (_mm_loadu_ps (angle + i)));
#endif
    for (; i < count; i += 4)
        sines<M> (angle + i, out + i, count - i < 4 ? count - i : 4);
}

/** The next values of N sine partials (N at most 16), as N calls of sinePartial<M>
    give them, the sines taken four at a time by sines<M>; the phases move exactly as
    sinePartial moves them. */
template <typename M, int N>
void sinePartials (double* phase, const double* increment, float* out) noexcept
{
    static_assert (N > 0 && N <= 16);
    float angles[N];
    for (int j = 0; j < N; ++j)
    {
        angles[j] = twoPiF * (float) phase[j];
        phase[j] += increment[j];
        wrapPhase (phase[j]);
    }
    for (int i = 0; i < N; i += 4)
        sines<M> (angles + i, out + i, N - i < 4 ? N - i : 4);
}

/** The next values of a drum head's three sine partials, at 1, second and third times
    a falling pitch: base * 2^(sweep / 12) * ratio, after which the sweep decays by
    sweepFactor; the phases move as sinePartials<M, 3> moves them. */
template <typename M>
void sweptHeadPartials (float base, float& sweep, float sweepFactor, float ratio, float invRate, float second,
                        float third, double* phase, float* out) noexcept
{
    const float f = base * M::exp2 (sweep / 12.0f) * ratio;
    sweep *= sweepFactor;
    const float inc = f * invRate;
    const double increments[3] = { (double) inc, (double) (second * inc), (double) (third * inc) };
    sinePartials<M, 3> (phase, increments, out);
}

/** The sum of the next values of count band-limited squares, oscillator i moved by
    (double) (frequency[i] * scale): with FastMaths squareBankSum's (count a multiple
    of 4, at most 16), rounded once to float; with LibraryMaths squareWaves' floats
    added in order (count even, at most 16). */
template <typename M>
float squareSum (double* phase, const float* frequency, float scale, int count) noexcept
{
    if constexpr (M::vectorForms)
        return (float) squareBankSum (phase, frequency, scale, count);

    double increments[16];
    for (int i = 0; i < count; ++i)
        increments[i] = (double) (frequency[i] * scale);
    float squares[16];
    squareWaves (phase, increments, squares, count);
    float sum = 0.0f;
    for (int i = 0; i < count; ++i)
        sum += squares[i];
    return sum;
}

/** out[i] = M::tanh (x[i]) for count values; with FastMaths by tanhArray, several
    at a time (the same bits). x and out may be the same array. */
template <typename M>
void tanhs (const float* x, float* out, int count) noexcept
{
    if constexpr (M::vectorForms)
    {
        tanhArray (x, out, count);
        return;
    }
    for (int i = 0; i < count; ++i)
        out[i] = M::tanh (x[i]);
}

/** samples steps of squareSum<M>, step j with scale[j], each sum into out[j]; with
    FastMaths squareBankSums' (the same bits as one call at a time). */
template <typename M>
void squareSums (double* phase, const float* frequency, const float* scale, float* out, int samples,
                 int count) noexcept
{
    if constexpr (M::vectorForms)
    {
        squareBankSums (phase, frequency, scale, out, samples, count);
        return;
    }
    for (int j = 0; j < samples; ++j)
        out[j] = squareSum<M> (phase, frequency, scale[j], count);
}

} // namespace rmx::synth
