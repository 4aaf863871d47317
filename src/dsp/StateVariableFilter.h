#pragma once

// The step of the trapezoidal state-variable filter that the voice filter, the
// synth filters and the send filters share. Pure; any thread.

namespace rmx::dsp
{

/** The band-pass and low-pass outputs of one step. */
struct SvfOutputs
{
    float band, low;
};

/** One sample through a state-variable stage with integrator states s1 and s2 and
    coefficients a1 = 1 / (1 + g (g + k)), a2 = g a1, a3 = g a2 (g the warped
    frequency, k the damping). The high-pass output is x - k band - low. */
inline SvfOutputs svfStep (float x, float& s1, float& s2, float a1, float a2, float a3) noexcept
{
    const float t = x - s2;
    const float band = a1 * s1 + a2 * t;
    const float low = s2 + a2 * s1 + a3 * t;
    s1 = 2.0f * band - s1;
    s2 = 2.0f * low - s2;
    return { band, low };
}

} // namespace rmx::dsp
