#pragma once

// The render loop shared by the drum models; included only by the model files.

#include "engine/synth/SynthVoiceModel.h"

namespace rmx
{

/** Model supplies three static functions:
     - control<M> (voice, r): recomputes the filter coefficients for pitch ratio r,
       every 16 samples;
     - ended (voice): the model's end test, made at the same points;
     - run<M> (voice, out, ratio, count): computes the next count output samples
       (count at most 16, all within one control block; the voice's sampleCount is
       that of the first of them and is moved on by the loop afterwards);
    M is the maths they use (synth::FastMaths, or synth::LibraryMaths).
    A model whose state lives in the voice sample by sample takes run from
    SampleBySample; the others run a block with their state in locals, which the
    compiler keeps in registers where the voice's members, which any float store
    may alias, go through memory every sample.
    Audio thread (or the preview's thread). */
template <typename Model, typename M>
bool SynthVoiceModel::renderLoop (float* out, const float* ratio, int n) noexcept
{
    for (int i = 0; i < n;)
    {
        if (controlCountdown == 0)
        {
            const float r = ratio[i];
            Model::template control<M> (*this, r);

            // Never before the first sample: every note renders at least one
            // control block.
            if (sampleCount > 0 && Model::ended (*this))
            {
                for (int j = i; j < n; ++j)
                    out[j] = 0.0f;
                active = false;
                return false;
            }
            controlCountdown = 16;
        }

        const int count = controlCountdown < n - i ? controlCountdown : n - i;
        Model::template run<M> (*this, out + i, ratio + i, count);
        controlCountdown -= count;
        sampleCount += count;
        i += count;
    }
    return true;
}

/** run for a Model whose sample<M> (voice, r) computes one output sample; the
    voice's sampleCount moves with each. Audio thread (or the preview's thread). */
template <typename Model>
struct SynthVoiceModel::SampleBySample
{
    template <typename M>
    static void run (SynthVoiceModel& s, float* out, const float* ratio, int count) noexcept
    {
        const int first = s.sampleCount;
        for (int i = 0; i < count; ++i)
        {
            out[i] = Model::template sample<M> (s, ratio[i]);
            ++s.sampleCount;
        }
        s.sampleCount = first;
    }
};

} // namespace rmx
