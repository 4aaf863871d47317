#pragma once

namespace rmx
{

/** Loudness and true-peak metering of the main output. Placeholder until the meter is
    built: it accepts the main mix and its resets. Audio thread, except prepare. */
class LoudnessMeter
{
public:
    void prepare (double /*sampleRate*/) noexcept { reset(); }
    void reset() noexcept {}
    void process (const float* /*left*/, const float* /*right*/, int /*n*/) noexcept {}
};

} // namespace rmx
