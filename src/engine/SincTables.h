#pragma once

#include <cmath>
#include <vector>

namespace rmx
{

/** Windowed-sinc (Kaiser) interpolation kernels of N taps for reading a sample at
    any speed: 16 variants with falling cut-off for reading faster than the source
    rate, each with 257 fractional phases. One process-wide, immutable instance per
    length (8 for Eco, 16 for Standard, 32 for Studio), built on the first get().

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

    /** Speed thresholds min (16, 1.06 * 4^(k/7)): variant k serves speeds up to
        threshold k, with the cut-off 1 / threshold k (variant 0: the full band).
    */
    static constexpr double thresholds[numVariants] = {
        1.06, 1.292154473456744, 1.5751539464851654, 1.9201341682394821,
        2.340669768988482, 2.8533084083805953, 3.4782219094723845, 4.24,
        5.168617893826976, 6.300615785940662, 7.680536672957929, 9.362679075953928,
        11.41323363352238, 13.91288763788954, 16.0, 16.0
    };

    /** The one instance of this length; built on the first call (thread-safe). */
    static const SincTablesN& get();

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
        return kernels.data() + ((size_t) variant * numPhases + (size_t) phase) * N;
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

        float taps[N];
        blendKernel (variant, f, taps);
        return dot (taps, source + i - (N / 2 - 1));
    }

    /** Both channels of a stereo frame at x; the kernel is blended once. */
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

        float taps[N];
        blendKernel (variant, f, taps);
        const int first = i - (N / 2 - 1);
        outLeft = dot (taps, left + first);
        outRight = dot (taps, right + first);
    }

private:
    SincTablesN();

    // floor without a library call on baseline x86-64 (no SSE4.1 rounding).
    static int floorToInt (double x) noexcept
    {
        const int i = (int) x;
        return (double) i > x ? i - 1 : i;
    }

    void blendKernel (int variant, float f, float* taps) const noexcept
    {
        float t = f * 256.0f;
        int p = (int) t;
        p = p < 0 ? 0 : (p > 255 ? 255 : p);
        t -= (float) p;

        const float* k0 = kernel (variant, p);
        const float* k1 = k0 + N;

        for (int k = 0; k < N; ++k)
            taps[k] = k0[k] + t * (k1[k] - k0[k]);
    }

    // Four partial sums so that the compiler can keep them in one SSE register.
    static float dot (const float* taps, const float* src) noexcept
    {
        float acc[4] = { 0.0f, 0.0f, 0.0f, 0.0f };

        for (int k = 0; k < N; k += 4)
            for (int lane = 0; lane < 4; ++lane)
                acc[lane] += taps[k + lane] * src[k + lane];

        return (acc[0] + acc[2]) + (acc[1] + acc[3]);
    }

    std::vector<float> kernels;   // numVariants * numPhases * N, variant-major
};

extern template class SincTablesN<8>;
extern template class SincTablesN<16>;
extern template class SincTablesN<32>;

} // namespace rmx
