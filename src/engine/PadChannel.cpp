/*
 * Applies a pad's level, pan and gate to its signal and adds the result to a destination and two
 * sends. activate jumps every smoother to its value when a pad starts; after that each chunk sets
 * new targets and the gains ramp towards them sample by sample. processOutput also keeps the
 * silence count across chunks and stops at the first unusable sample.
 */
#include "engine/PadChannel.h"

#include <cmath>

namespace rmx
{

void PadChannel::prepare (double sampleRate, QualityLevel level) noexcept
{
    // A zero, negative or NaN rate falls back to 48 kHz, which makes the ramp 480 samples long.
    rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    smoothingLength = std::max (1, (int) std::lround (0.01 * rate));
    reset();
    setQuality (level, true);
}

void PadChannel::setQuality (QualityLevel level, bool) noexcept
{
    quality = level;
}

void PadChannel::reset() noexcept
{
    fastEnvelope = slowEnvelope = 0.0f;
    punch.setImmediate (0.0f);
    sustain.setImmediate (0.0f);
    gainLeft.setImmediate (0.0f);
    gainRight.setImmediate (0.0f);
    sendA.setImmediate (0.0f);
    sendB.setImmediate (0.0f);
    silentCount = 0;
}

float PadChannel::levelOf (float db) noexcept
{
    // At -60 dB and below the level is exactly 0, not 0.001, which lets processOutput skip a send
    // that is turned down.
    return db <= -60.0f ? 0.0f : std::pow (10.0f, db / 20.0f);
}

void PadChannel::panGains (float p, bool equalPower, float& left, float& right) noexcept
{
    if (p == 0.0f)
    {
        left = right = 1.0f;
    }
    else if (equalPower)
    {
        // The factor sqrt(2) makes this curve meet the centre's gain of 1; at p = 1 the left is
        // about 0 and the right about 1.414.
        const float quarterPi = 0.78539816339744830962f;
        left = std::cos ((p + 1.0f) * quarterPi) * std::sqrt (2.0f);
        right = std::sin ((p + 1.0f) * quarterPi) * std::sqrt (2.0f);
    }
    else
    {
        // Balance law: only the side panned away from is lowered, so p = 0.5 gives left 0.5 and
        // right 1.
        left = std::min (1.0f - p, 1.0f);
        right = std::min (1.0f + p, 1.0f);
    }
}

void PadChannel::activate (const PadValues& values, bool equalPower, float gate) noexcept
{
    reset();
    float l, r;
    panGains (values.pad (PadParam::pan), equalPower, l, r);
    const float a = levelOf (values.pad (PadParam::volume));
    gainLeft.setImmediate (l * a * gate);
    gainRight.setImmediate (r * a * gate);
    sendA.setImmediate (levelOf (values.pad (PadParam::sendA)));
    sendB.setImmediate (levelOf (values.pad (PadParam::sendB)));
    punch.setImmediate (values.pad (PadParam::transAttack));
    sustain.setImmediate (values.pad (PadParam::transSustain));
}

bool PadChannel::isShaperBusy() const noexcept
{
    return punch.ramping() || sustain.ramping() || punch.current != 0.0f || sustain.current != 0.0f;
}

void PadChannel::processStages (float*, float*, int, const PadValues& values) noexcept
{
    punch.setTarget (values.pad (PadParam::transAttack), smoothingLength);
    sustain.setTarget (values.pad (PadParam::transSustain), smoothingLength);
}

int PadChannel::processOutput (const float* left, const float* right, int n, const PadValues& values,
                               bool equalPower, float gate, float* destLeft, float* destRight,
                               float* sendALeft, float* sendARight, float* sendBLeft, float* sendBRight,
                               float& peak) noexcept
{
    float pl, pr;
    panGains (values.pad (PadParam::pan), equalPower, pl, pr);
    const float a = levelOf (values.pad (PadParam::volume));
    // setTarget ignores an unchanged target, so calling it every chunk does not restart a running
    // ramp.
    gainLeft.setTarget (pl * a * gate, smoothingLength);
    gainRight.setTarget (pr * a * gate, smoothingLength);
    sendA.setTarget (levelOf (values.pad (PadParam::sendA)), smoothingLength);
    sendB.setTarget (levelOf (values.pad (PadParam::sendB)), smoothingLength);

    // Decided after the targets are set: a send rising from 0 still has current at 0, and only its
    // ramp shows that it must be fed.
    const bool feedA = sendA.ramping() || sendA.current > 0.0f;
    const bool feedB = sendB.ramping() || sendB.current > 0.0f;
    constexpr float limit = 8589934592.0f;
    peak = 0.0f;

    for (int i = 0; i < n; ++i)
    {
        const float gl = gainLeft.next();
        const float gr = gainRight.next();

        // Measured before the gains, so a pad that is merely turned down does not count as silent.
        // NaN fails the comparison and resets the count.
        if (std::abs (left[i]) < 1.0e-8f && std::abs (right[i]) < 1.0e-8f)
            ++silentCount;
        else
            silentCount = 0;

        const float L = left[i] * gl;
        const float R = right[i] * gr;

        // The test comes before any addition, so the bad sample never reaches the destination or
        // the sends; samples before it stay mixed in. The limit also catches infinities.
        if (std::isnan (L) || std::isnan (R) || std::abs (L) > limit || std::abs (R) > limit)
            return i;

        destLeft[i] += L;
        destRight[i] += R;

        const float sa = sendA.next();
        const float sb = sendB.next();

        if (feedA)
        {
            sendALeft[i] += L * sa;
            sendARight[i] += R * sa;
        }

        if (feedB)
        {
            sendBLeft[i] += L * sb;
            sendBRight[i] += R * sb;
        }

        peak = std::max (peak, std::max (std::abs (L), std::abs (R)));
    }

    return -1;
}

} // namespace rmx
