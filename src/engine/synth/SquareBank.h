#pragma once

// The sum of a bank of band-limited squares, the per-sample heart of the metal
// models, four oscillators at a time where the processor has AVX.

namespace rmx::synth
{

/** The oscillators a bank sums: a multiple of 4, at most 16. */
constexpr int maxBankSquares = 16;

/** Moves count squares (count a multiple of 4, at most maxBankSquares) one sample on,
    oscillator i by the increment (double) (frequency[i] * scale), and returns the sum
    of their values in double. Each value and each phase is, bit for bit, what
    squareWaveValue gives one oscillator at a time; the values are
    added in four lanes (oscillator i in lane i % 4, in order), then lanes 0 + 2 and
    1 + 3, then those two. The AVX and the SSE2 forms run the same operations in the
    same order, so every processor gets the same bits; this one picks the AVX form
    when the processor has it. Another count moves at most maxBankSquares squares
    one by one and adds them in order. Pure apart from the phases; any thread. */
double squareBankSum (double* phase, const float* frequency, float scale, int count) noexcept;

/** samples steps of squareBankSum, step j with scale[j], each sum rounded to float
    into out[j]: the same bits as that many calls, with the phases kept in registers
    between them. Pure apart from the phases; any thread. */
void squareBankSums (double* phase, const float* frequency, const float* scale, float* out, int samples,
                     int count) noexcept;

/** The two forms themselves, for the test that holds them to the same bits;
    squareBankSumAvx only where hasAvx(). Any thread. */
double squareBankSumSse2 (double* phase, const float* frequency, float scale, int count) noexcept;
double squareBankSumAvx (double* phase, const float* frequency, float scale, int count) noexcept;
bool hasAvx() noexcept;

} // namespace rmx::synth
