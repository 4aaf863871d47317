#pragma once

namespace rmx
{

/** The two biquads of the ITU-R BS.1770 K-weighting derived for any rate: the
    high-shelf pre-filter and the high-pass (b0 = 1, b1 = -2, b2 = 1, not divided
    by a0). Each as b0, b1, b2, a1, a2 for y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2.
    The loudness meter and the loudness of a loaded sample use it. Pure; any thread.
*/
struct KWeighting
{
    double shelf[5] {};
    double highPass[5] {};

    static KWeighting forRate (double sampleRate) noexcept;
};

} // namespace rmx
