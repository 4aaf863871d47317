#pragma once

// tanh of a run of floats, several at a time in vector lanes: the drum models'
// saturation, taken once per control block instead of once per sample.

namespace rmx::synth
{

/** out[i] = FastMaths::tanh (x[i]) for count values, bit for bit, four at a time in
    AVX lanes where the processor has them, two at a time in SSE2 otherwise (the same
    operations in the same order as the scalar form). x and out may be the same
    array. Pure; any thread. */
void tanhArray (const float* x, float* out, int count) noexcept;

/** The two forms themselves, for the test that holds them to the scalar form;
    tanhArrayAvx only where hasAvx(). Any thread. */
void tanhArraySse2 (const float* x, float* out, int count) noexcept;
void tanhArrayAvx (const float* x, float* out, int count) noexcept;

} // namespace rmx::synth
