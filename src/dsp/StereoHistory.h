#pragma once

#include "dsp/DspMath.h"

#include <algorithm>
#include <cstring>

namespace rmx::dsp
{

/** The last `length` stereo samples that reached a shaper, kept so that a shaper
    slot switched in can first run through them and start from a settled state
    (the pad drive and the master saturation crossfade between two such slots).
    A plain value with no allocation; used by the thread that owns it. */
struct StereoHistory
{
    static constexpr int length = 256;
    static_assert ((length & (length - 1)) == 0, "the history wraps with a mask");

    float left[length] {}, right[length] {};
    int write = 0;
    /** How many of the newest samples are known to be +0 on both sides (up to length). */
    int zeroRun = length;

    void clear() noexcept
    {
        std::memset (left, 0, sizeof (left));
        std::memset (right, 0, sizeof (right));
        write = 0;
        zeroRun = length;
    }

    /** Takes in n samples; knownSilent says the caller knows them all +0. */
    void append (const float* l, const float* r, int n, bool knownSilent = false) noexcept
    {
        const bool silent = knownSilent || (allPositiveZero (l, n) && allPositiveZero (r, n));

        // +0 into a history of nothing but +0: every sample that can be read stays
        // the same, wherever the write position stands.
        if (silent && zeroRun >= length)
            return;

        // The newest `length` samples, written in at most two straight pieces.
        if (n > length)
        {
            l += n - length;
            r += n - length;
            write = (write + n - length) & (length - 1);
        }

        for (int done = 0, count = std::min (n, length); done < count;)
        {
            const int piece = std::min (count - done, length - write);
            std::memcpy (left + write, l + done, sizeof (float) * (size_t) piece);
            std::memcpy (right + write, r + done, sizeof (float) * (size_t) piece);
            write = (write + piece) & (length - 1);
            done += piece;
        }

        zeroRun = silent ? std::min (length, zeroRun + n) : 0;
    }

    /** Copies the history, oldest sample first, into `length` samples of each output. */
    void copyOldestFirst (float* outLeft, float* outRight) const noexcept
    {
        for (int i = 0; i < length; ++i)
        {
            const int p = (write + i) & (length - 1);
            outLeft[i] = left[p];
            outRight[i] = right[p];
        }
    }
};

} // namespace rmx::dsp
