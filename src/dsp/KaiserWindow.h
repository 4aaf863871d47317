#pragma once

#include <cmath>

namespace rmx
{

/** Zeroth-order modified Bessel function of the first kind, as its power series
    (converges long before the term limit for every window this engine designs).
    Any thread. */
inline double besselI0 (double x) noexcept
{
    const double q = (x * 0.5) * (x * 0.5);
    double sum = 1.0, term = 1.0;
    for (int i = 1; i <= 64; ++i)
    {
        term *= q / ((double) i * (double) i);
        sum += term;
        if (term < 1e-17 * sum)
            break;
    }
    return sum;
}

/** The Kaiser window at u in -1..1 (0 outside), given besselI0 (beta) precomputed
    by the caller, since kernels evaluate it for every tap. Any thread. */
inline double kaiserWindow (double u, double beta, double i0Beta) noexcept
{
    return std::abs (u) < 1.0 ? besselI0 (beta * std::sqrt (1.0 - u * u)) / i0Beta : 0.0;
}

} // namespace rmx
