#pragma once

// A real PadChannel fed with real buffers, chunk by chunk, the way the engine
// drives it: stages in place, then the output stage into a destination and sends.

#include "engine/channel/PadChannel.h"

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace rmx::test
{

constexpr double pi = 3.14159265358979323846;

inline std::vector<float> sine (double freq, double rate, int length, float amplitude, double phase = 0.0)
{
    std::vector<float> x ((size_t) length);
    for (int i = 0; i < length; ++i)
        x[(size_t) i] = amplitude * (float) std::sin (2.0 * pi * freq * i / rate + phase);
    return x;
}

inline double rms (const std::vector<float>& x, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += (double) x[(size_t) i] * x[(size_t) i];
    return std::sqrt (sum / std::max (1, to - from));
}

inline double toDb (double gain) { return 20.0 * std::log10 (gain); }

/** Amplitude and phase of one frequency over [from, to) (a whole number of periods
    is best), by correlation with a sine and a cosine. */
struct Tone
{
    double amplitude = 0.0, phase = 0.0;
};

inline Tone measureTone (const std::vector<float>& x, double freq, double rate, int from, int to)
{
    double s = 0.0, c = 0.0;
    for (int i = from; i < to; ++i)
    {
        const double w = 2.0 * pi * freq * i / rate;
        s += x[(size_t) i] * std::sin (w);
        c += x[(size_t) i] * std::cos (w);
    }
    const double n = to - from;
    return { 2.0 * std::sqrt (s * s + c * c) / n, std::atan2 (c, s) };
}

/** Largest |second difference| of x over [from, to): a step or a click in a smooth
    signal shows up here far above the signal's own curvature. */
inline double maxCurvature (const std::vector<float>& x, int from, int to)
{
    double worst = 0.0;
    for (int i = std::max (2, from); i < to; ++i)
        worst = std::max (worst, (double) std::abs (x[(size_t) i] - 2.0f * x[(size_t) i - 1] + x[(size_t) i - 2]));
    return worst;
}

struct ChannelRig
{
    explicit ChannelRig (double rate = 48000.0, QualityLevel quality = QualityLevel::Standard)
        : sampleRate (rate), channel (std::make_unique<PadChannel>())
    {
        values.setDefaults();
        channel->prepare (rate, quality);
    }

    void set (int index, float value) { values.padValues[index] = value; }
    void activate() { channel->activate (values, equalPower, gate); }

    struct Output
    {
        std::vector<float> left, right, sendALeft, sendARight, sendBLeft, sendBRight;
        float peak = 0.0f;
        int failedAt = -1;     // absolute sample index of the first failure
    };

    /** Runs the input through the channel in chunks of `chunk` samples; `beforeChunk`
        may change values or the quality at the start of a chunk. */
    Output run (const std::vector<float>& inLeft, const std::vector<float>& inRight, int chunk = 256,
                const std::function<void (int)>& beforeChunk = {})
    {
        const int length = (int) inLeft.size();
        Output out;
        for (auto* v : { &out.left, &out.right, &out.sendALeft, &out.sendARight, &out.sendBLeft, &out.sendBRight })
            v->assign ((size_t) length, 0.0f);

        std::vector<float> l ((size_t) chunk), r ((size_t) chunk);

        for (int start = 0; start < length; start += chunk)
        {
            const int n = std::min (chunk, length - start);

            if (beforeChunk)
                beforeChunk (start);

            std::copy (inLeft.begin() + start, inLeft.begin() + start + n, l.begin());
            std::copy (inRight.begin() + start, inRight.begin() + start + n, r.begin());

            channel->processStages (l.data(), r.data(), n, values);

            PadChannel::OutputTargets targets;
            targets.left = out.left.data() + start;
            targets.right = out.right.data() + start;
            targets.sendALeft = out.sendALeft.data() + start;
            targets.sendARight = out.sendARight.data() + start;
            targets.sendBLeft = out.sendBLeft.data() + start;
            targets.sendBRight = out.sendBRight.data() + start;

            const auto result = channel->processOutput (l.data(), r.data(), n, values, equalPower, gate, targets);
            out.peak = std::max (out.peak, result.peak);

            if (result.failedAt >= 0 && out.failedAt < 0)
            {
                out.failedAt = start + result.failedAt;
                activate();
            }
        }

        return out;
    }

    Output run (const std::vector<float>& mono, int chunk = 256, const std::function<void (int)>& beforeChunk = {})
    {
        return run (mono, mono, chunk, beforeChunk);
    }

    int latency() const { return channel->getLatencySamples(); }

    double sampleRate;
    std::unique_ptr<PadChannel> channel;
    PadValues values;
    bool equalPower = false;
    float gate = 1.0f;
};

} // namespace rmx::test
