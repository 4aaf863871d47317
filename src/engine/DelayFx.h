#pragma once

#include "engine/HostValues.h"

namespace rmx
{

/** The delay on send B. Pass-through placeholder until the delay is built: it takes
    its parameters and returns silence, so the send path adds nothing to the mix.
    Audio thread, except prepare. */
class DelayFx
{
public:
    void prepare (double /*sampleRate*/) noexcept {}
    void setParams (const HostValues& /*host*/) noexcept {}

    /** Reads n samples (n <= 256) of send B and writes its stereo return. */
    void process (const float* /*inLeft*/, const float* /*inRight*/,
                  float* returnLeft, float* returnRight, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            returnLeft[i] = returnRight[i] = 0.0f;
    }
};

} // namespace rmx
