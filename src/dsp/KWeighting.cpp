/*
 * Computes both K-weighting biquads by the bilinear transform, each from K, the tangent of a
 * constant over the sample rate.
 */
#include "dsp/KWeighting.h"

#include <cmath>

namespace rmx
{

KWeighting KWeighting::forRate (double fs) noexcept
{
    KWeighting k;
    {
        const double K = std::tan (5284.078578647628 / fs);
        const double Vh = 1.5848647011308556, Vb = 1.2587209302325617, Q = 0.7071752369554196;
        const double a0 = 1.0 + K / Q + K * K;
        // Gain at 0 Hz is 1: numerator and denominator both sum to 4 K^2 / a0.
        k.shelf[0] = (Vh + Vb * K / Q + K * K) / a0;
        k.shelf[1] = 2.0 * (K * K - Vh) / a0;
        k.shelf[2] = (Vh - Vb * K / Q + K * K) / a0;
        k.shelf[3] = 2.0 * (K * K - 1.0) / a0;
        k.shelf[4] = (1.0 - K / Q + K * K) / a0;
    }
    {
        const double K = std::tan (119.8061151453059 / fs);
        const double Q = 0.5003270373238773;
        const double a0 = 1.0 + K / Q + K * K;
        // Undivided, so the gain at half the rate is a0.
        k.highPass[0] = 1.0;
        k.highPass[1] = -2.0;
        k.highPass[2] = 1.0;
        k.highPass[3] = 2.0 * (K * K - 1.0) / a0;
        k.highPass[4] = (1.0 - K / Q + K * K) / a0;
    }
    return k;
}

} // namespace rmx
