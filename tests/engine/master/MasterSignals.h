#pragma once

// Synthesised test signals for the master bus and its meters.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/Signals.h"

namespace rmx::testsignals
{

using test::pi;

struct Stereo
{
    std::vector<float> left, right;

    Stereo() = default;
    explicit Stereo (size_t n) : left (n, 0.0f), right (n, 0.0f) {}
    size_t size() const { return left.size(); }
};

using test::sineWave;

using Noise = test::XorNoise;

// Pink noise (Paul Kellet's refined filter) scaled to the given peak-ish amplitude.
inline std::vector<float> pinkNoise (double amplitude, size_t n, uint32_t seed)
{
    Noise rng { seed };
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    std::vector<float> v (n);
    for (size_t i = 0; i < n; ++i)
    {
        const double w = rng.next();
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        const double pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
        b6 = w * 0.115926;
        v[i] = (float) (pink * 0.11 * amplitude);
    }
    return v;
}

// A drum-like pattern: decaying tones (a kick with a falling pitch, a tom) and noise
// bursts (snare, hats), with silence between the hits.
inline Stereo drumPattern (double rate, double seconds)
{
    const size_t n = (size_t) (rate * seconds);
    Stereo s (n);
    Noise rng { 0xCAFEu };
    const double beat = 0.25 * rate;        // quarter notes at 240 bpm
    for (size_t hit = 0; (double) hit * beat < (double) n; ++hit)
    {
        const size_t start = (size_t) ((double) hit * beat);
        const int kind = (int) (hit % 4);
        const size_t length = std::min (n - start, (size_t) (0.2 * rate));
        double phase = 0.0;
        for (size_t i = 0; i < length; ++i)
        {
            const double t = (double) i / rate;
            float l = 0.0f, r = 0.0f;
            if (kind == 0)          // kick
            {
                const double f = 50.0 + 120.0 * std::exp (-t / 0.03);
                phase += 2.0 * pi * f / rate;
                l = r = (float) (0.9 * std::exp (-t / 0.08) * std::sin (phase));
            }
            else if (kind == 2)     // snare: tone plus noise
            {
                phase += 2.0 * pi * 190.0 / rate;
                const float tone = (float) (0.4 * std::exp (-t / 0.05) * std::sin (phase));
                const float env = (float) (0.5 * std::exp (-t / 0.06));
                l = tone + env * rng.next();
                r = tone + env * rng.next();
            }
            else                    // hats: short noise bursts, one side louder
            {
                const float env = (float) (0.25 * std::exp (-t / 0.015));
                l = env * rng.next();
                r = 0.5f * env * rng.next();
            }
            s.left[start + i] += l;
            s.right[start + i] += r;
        }
    }
    return s;
}

} // namespace rmx::testsignals
