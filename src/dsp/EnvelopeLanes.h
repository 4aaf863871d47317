#pragma once

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace rmx::dsp
{

#if defined(__SSE2__)
/** Envelope followers stepped together in vector lanes. Each takes its attack step
    when the level rises above it and its release step otherwise: c e + (1 - c) x with
    the coefficient c of that step. Both steps are worked out and the comparison picks
    one without a branch (audio makes that choice at random), so the chain from one
    sample to the next is a product, a sum and a choice, with the same values as
    choosing c first. Pure; any thread. */
struct EnvelopeLanes
{
    __m128 attack, release, attackRest, releaseRest;

    __m128 follow (__m128 state, __m128 x) const noexcept
    {
        const __m128 rise = _mm_add_ps (_mm_mul_ps (attack, state), _mm_mul_ps (attackRest, x));
        const __m128 fall = _mm_add_ps (_mm_mul_ps (release, state), _mm_mul_ps (releaseRest, x));
        const __m128 above = _mm_cmplt_ps (state, x);
        return _mm_or_ps (_mm_and_ps (above, rise), _mm_andnot_ps (above, fall));
    }
};

/** Envelopes handed out to be followed over a run of levels alongside other work
    (the chain of one set of envelopes leaves most of a core idle): every lane takes
    one level per step, in order. Whoever holds it (the audio thread) steps it. */
struct EnvelopeRun
{
    EnvelopeLanes lanes;
    __m128 state;

    void step (float level) noexcept    { state = lanes.follow (state, _mm_set1_ps (level)); }

    void run (const float* levels, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            step (levels[i]);
    }
};
#else
/** Never handed out where there are no vector lanes. */
struct EnvelopeRun
{
    void run (const float*, int) noexcept {}
};
#endif

} // namespace rmx::dsp
