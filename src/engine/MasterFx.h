#pragma once

#include "engine/HostValues.h"
#include "engine/QualityLevel.h"

#include <vector>

namespace rmx
{

/** The master bus: glue compressor, saturation, limiter and master volume over the main
    mix. Placeholder until the master bus is built: the main mix passes unchanged, but
    the limiter path already works the way the other buses rely on: in the true-peak
    path (Studio) "Main" is delayed by the look-ahead, and a change of path crossfades
    between the undelayed and the delayed signal, so every output stays aligned.

    Audio thread, except prepare.
*/
class MasterFx
{
public:
    static constexpr int maxChunk = 256;

    /** Control side, no audio running: sizes the look-ahead line for the rate. */
    void prepare (double sampleRate, int lookAheadSamples);
    void setQuality (QualityLevel level, bool force) noexcept;
    void setParams (const HostValues& host) noexcept;

    /** Runs the chain over the main mix in place (n <= 256) and leaves the path state
        and crossfade weights of the chunk for the other buses. */
    void process (float* left, float* right, int n) noexcept;

    /** Path of the chunk just processed: 0 sample-peak only, 1 true-peak only,
        2 crossfading between them with pathWeight[i] the share of the delayed signal. */
    int getPathState() const noexcept { return pathState; }
    float getPathWeight (int i) const noexcept { return pathWeight[i]; }

    // The limiter path (true-peak mode) and its crossfade; switched by the engine.
    bool truePeakMode = false;
    int crossfadeRemaining = 0;
    int crossfadeLength = 480;

private:
    int pathState = 0;
    float pathWeight[maxChunk] {};
    int lookAhead = 72;
    int mask = 0;
    long long writePosition = 0;
    std::vector<float> lineLeft, lineRight;
};

} // namespace rmx
