/*
 * Passes the main mix through either undelayed or delayed by the look-ahead, and blends linearly
 * between the two while a crossfade runs. For each chunk, process first settles the path state and
 * weights, then writes the input into a ring and picks the output from it. prepare must run before
 * process because it allocates the ring.
 */
#include "engine/MasterFx.h"

#include <cmath>

namespace rmx
{

void MasterFx::prepare (double sampleRate, int lookAheadSamples)
{
    lookAhead = lookAheadSamples;
    crossfadeLength = std::max (1, (int) std::lround (0.01 * sampleRate));
    crossfadeRemaining = 0;

    // A power-of-two length lets a mask do the wrapping, even for the negative read positions
    // right after prepare. A look-ahead of 72 needs 72 + 256 + 1 = 329, giving 512.
    int length = 1;
    while (length < lookAhead + maxChunk + 1)
        length <<= 1;

    lineLeft.assign ((size_t) length, 0.0f);
    lineRight.assign ((size_t) length, 0.0f);
    mask = length - 1;
    writePosition = 0;
    pathState = truePeakMode ? 1 : 0;
}

void MasterFx::setQuality (QualityLevel, bool) noexcept {}

void MasterFx::setParams (const HostValues&) noexcept {}

void MasterFx::process (float* left, float* right, int n) noexcept
{
    if (crossfadeRemaining > 0)
    {
        pathState = 2;

        for (int i = 0; i < n; ++i)
        {
            // Once the fade ends mid-chunk, t stays at 1 for the remaining samples.
            const float t = crossfadeRemaining > 0
                              ? 1.0f - (float) crossfadeRemaining / (float) crossfadeLength
                              : 1.0f;
            pathWeight[i] = truePeakMode ? t : 1.0f - t;

            if (crossfadeRemaining > 0)
                --crossfadeRemaining;
        }
    }
    else
    {
        pathState = truePeakMode ? 1 : 0;
    }

    for (int i = 0; i < n; ++i)
    {
        // The line is written in every path state, so a switch to the delayed path finds real
        // history.
        const auto w = (size_t) ((writePosition + i) & mask);
        const auto r = (size_t) ((writePosition - lookAhead + i) & mask);
        lineLeft[w] = left[i];
        lineRight[w] = right[i];

        if (pathState == 1)
        {
            left[i] = lineLeft[r];
            right[i] = lineRight[r];
        }
        else if (pathState == 2)
        {
            left[i] += (lineLeft[r] - left[i]) * pathWeight[i];
            right[i] += (lineRight[r] - right[i]) * pathWeight[i];
        }
    }

    writePosition += n;
}

} // namespace rmx
