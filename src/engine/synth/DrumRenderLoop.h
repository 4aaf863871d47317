#pragma once

// The render loop shared by the drum models; included only by the model files.

#include "engine/synth/SynthVoiceModel.h"

namespace rmx
{

/** Model supplies three static functions:
     - control<M> (voice, r): recomputes the filter coefficients for pitch ratio r,
       every 16 samples;
     - ended (voice): the model's end test, made at the same points;
     - sample<M> (voice, r): computes one output sample;
    M is the maths they use (synth::FastMaths, or synth::LibraryMaths).
    Audio thread (or the preview's thread). */
template <typename Model, typename M>
bool SynthVoiceModel::renderLoop (float* out, const float* ratio, int n) noexcept
{
    for (int i = 0; i < n; ++i)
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

        --controlCountdown;
        out[i] = Model::template sample<M> (*this, ratio[i]);
        ++sampleCount;
    }
    return true;
}

} // namespace rmx
