#pragma once

#include "engine/QualityLevel.h"
#include "model/PadValues.h"

namespace rmx
{

/** The channel strip of one pad, after its voices and before the mix.

    Interim implementation: the output stage (level, pan, gate, sends, silence count,
    non-finite guard) with its 10 ms smoothing; the tone-shaping stages pass the
    signal through until the full channel (transient shaper, drive, tone, EQ)
    replaces it.

    Audio thread, except prepare (no audio running).
*/
class PadChannel
{
public:
    struct Smoother
    {
        float current = 0.0f, target = 0.0f, step = 0.0f;
        int remaining = 0;

        void setImmediate (float v) noexcept { current = target = v; step = 0.0f; remaining = 0; }

        void setTarget (float v, int length) noexcept
        {
            if (v != target)
            {
                target = v;
                remaining = length < 1 ? 1 : length;
                step = (target - current) / (float) remaining;
            }
        }

        float next() noexcept
        {
            if (remaining > 0 && --remaining == 0)
                current = target;
            else if (remaining > 0)
                current += step;
            return current;
        }

        bool ramping() const noexcept { return remaining > 0; }
    };

    void prepare (double sampleRate, QualityLevel level) noexcept;
    void setQuality (QualityLevel level, bool force) noexcept;

    void activate (const PadValues& values, bool equalPower, float gate) noexcept;
    void reset() noexcept;

    /** Transient shaper, drive, tone and EQ, in place. */
    void processStages (float* left, float* right, int n, const PadValues& values) noexcept;

    /** Level, pan and gate; adds into the destination and the two sends. Returns the
        index of the first sample whose result was NaN or above 2^33 in magnitude (the
        stage stops there), or -1. peak receives the chunk's largest |L| or |R|. */
    int processOutput (const float* left, const float* right, int n, const PadValues& values,
                       bool equalPower, float gate, float* destLeft, float* destRight,
                       float* sendALeft, float* sendARight, float* sendBLeft, float* sendBRight,
                       float& peak) noexcept;

    /** Consecutive near-silent input samples seen by the output stage. */
    int getSilentCount() const noexcept { return silentCount; }

    /** True while the transient shaper still works (a ramp running or a value not 0). */
    bool isShaperBusy() const noexcept;

    /** True when both envelopes of the transient shaper are below 1e-6. */
    bool isShaperSettled() const noexcept { return fastEnvelope < 1.0e-6f && slowEnvelope < 1.0e-6f; }

private:
    static void panGains (float p, bool equalPower, float& left, float& right) noexcept;
    static float levelOf (float db) noexcept;

    double rate = 48000.0;
    int smoothingLength = 480;
    QualityLevel quality = QualityLevel::Standard;

    float fastEnvelope = 0.0f, slowEnvelope = 0.0f;
    Smoother punch, sustain;
    Smoother gainLeft, gainRight, sendA, sendB;
    int silentCount = 0;
};

} // namespace rmx
