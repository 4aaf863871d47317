#pragma once

#include <algorithm>
#include <cmath>

namespace rmx
{

/** The look-ahead limiter of the master bus's true-peak path. Placeholder until the
    limiter is built: it knows its look-ahead, which sets the latency at Studio
    quality and the delay of the other output buses. */
class TruePeakLimiter
{
public:
    /** Look-ahead in samples at a rate: 1.5 ms, at least 36. Any thread. */
    static int lookAheadFor (double sampleRate) noexcept
    {
        return std::max (36, (int) std::lround (sampleRate * 0.0015));
    }

    void prepare (double sampleRate) noexcept { lookAhead = lookAheadFor (sampleRate); }
    void reset() noexcept {}

    int getLookAhead() const noexcept { return lookAhead; }

private:
    int lookAhead = 72;
};

} // namespace rmx
