#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

#include "common/Signals.h"

namespace rmx::test
{

// A stereo signal as two equal-length channels.
struct Stereo
{
    std::vector<float> left, right;

    explicit Stereo (size_t n = 0) : left (n, 0.0f), right (n, 0.0f) {}
    size_t size() const { return left.size(); }

    void append (const Stereo& other)
    {
        left.insert (left.end(), other.left.begin(), other.left.end());
        right.insert (right.end(), other.right.begin(), other.right.end());
    }
};

inline int samplesOf (double seconds, double rate) { return (int) std::lround (seconds * rate); }

inline Stereo sine (double freq, double rate, int n, float amplitude = 0.25f, int phaseOffset = 0)
{
    Stereo s ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const auto v = (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * freq * (i + phaseOffset) / rate));
        s.left[(size_t) i] = v;
        s.right[(size_t) i] = v;
    }
    return s;
}

inline Stereo noise (int n, float amplitude = 0.25f, unsigned seed = 1)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    Stereo s ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        s.left[(size_t) i] = dist (rng);
        s.right[(size_t) i] = dist (rng);
    }
    return s;
}

inline Stereo impulse (int n, float left = 1.0f, float right = 1.0f)
{
    Stereo s ((size_t) std::max (n, 1));
    s.left[0] = left;
    s.right[0] = right;
    return s;
}

// Runs an effect over a whole signal in engine-sized chunks, with denormals
// flushed as the engine does. beforeChunk(start) may change parameters between
// chunks; chunk sizes cycle through a few lengths so that boundaries fall anywhere.
template <typename Fx>
Stereo runEffect (Fx& fx, const Stereo& in, const std::function<void (int)>& beforeChunk = {},
                  bool varyChunks = false)
{
    const juce::ScopedNoDenormals noDenormals;
    static constexpr int lengths[] = { 256, 100, 1, 37, 256, 255, 16, 64 };
    Stereo out (in.size());
    int start = 0, k = 0;
    while (start < (int) in.size())
    {
        const int n = std::min (varyChunks ? lengths[k++ % 8] : 256, (int) in.size() - start);
        if (beforeChunk)
            beforeChunk (start);
        fx.process (in.left.data() + start, in.right.data() + start,
                    out.left.data() + start, out.right.data() + start, n);
        start += n;
    }
    return out;
}

inline bool allFinite (const Stereo& s)
{
    for (size_t i = 0; i < s.size(); ++i)
        if (! std::isfinite (s.left[i]) || ! std::isfinite (s.right[i]))
            return false;
    return true;
}

// The largest sample-to-sample step of x in [from, to), relative to the step a
// sine of the test frequency could make at the signal's local amplitude (the
// largest magnitude within one to two periods either side). A smooth signal made
// of that frequency stays near 1; a click shows as a large value.
inline double worstStepRatio (const std::vector<float>& x, size_t from, size_t to, double freq, double rate)
{
    const double omega = 2.0 * juce::MathConstants<double>::pi * freq / rate;
    const auto period = (size_t) std::ceil (rate / freq);
    std::vector<float> blockPeaks;
    for (size_t b = 0; b < x.size(); b += period)
        blockPeaks.push_back (peakOf (x, b, b + period));

    to = std::min (to, x.size());
    double worst = 0.0;
    for (size_t i = std::max<size_t> (from, 1); i < to; ++i)
    {
        const size_t b = i / period;
        float local = blockPeaks[b];
        if (b > 0)
            local = std::max (local, blockPeaks[b - 1]);
        if (b + 1 < blockPeaks.size())
            local = std::max (local, blockPeaks[b + 1]);
        const double step = std::abs ((double) x[i] - x[i - 1]);
        worst = std::max (worst, step / (omega * local + 1.0e-9));
    }
    return worst;
}

} // namespace rmx::test
