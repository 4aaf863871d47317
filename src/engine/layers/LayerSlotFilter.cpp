/*
 * Shapes one slot's sound in place, first with a state-variable filter whose cutoff moves, then
 * with a cubic soft clip. Starting the filter turns the slot's settings into a base cutoff,
 * damping and decay constant and clears its memory. Processing derives coefficients from these at
 * intervals and carries the memory from slice to slice, so a start must come before a hit's first
 * process.
 */
#include "engine/layers/LayerSlotFilter.h"

#include "dsp/DspMath.h"

#include <algorithm>
#include <cmath>

namespace rmx::layergen
{

void SlotFilter::start (const LayerSlotData& slot, float colourSemitones, double lengthScale,
                        double rate, int f, bool twoStreams) noexcept
{
    type = std::clamp (slot.filterType, 0, 4);
    factor = f;
    streams = twoStreams ? 2 : 1;
    nextStream = 0;
    filterRate = (double) f * rate / (double) streams;

    const double shift = std::clamp ((double) colourSemitones, -48.0, 48.0);
    cutoffBase = (double) slot.cutoff * std::exp2 (shift / 12.0);
    jump = (double) slot.filterEnv;
    // Dividing by ln 100 makes exp(-w / decaySamples) reach 0.01 when the decay time is over: 100
    // ms at 48 kHz gives 4800 / 4.605, about 1042 samples.
    decaySamples = std::max (lengthScale * (double) slot.filterDecay * 0.001 * rate, 0.001) / std::log (100.0);

    const double reso = (double) slot.reso;
    const double q = type == (int) LayerFilterType::LP24 ? 0.5412 : 0.7071 * std::pow (28.0, reso);
    const double q2 = 1.3066 * std::pow (15.0, reso);
    k = (float) (1.0 / std::max (q, 0.05));
    k2 = (float) (1.0 / std::max (q2, 0.05));
    lastRatio = 1.0f;

    for (auto& channel : state)
        for (auto& stream : channel)
            for (auto& stage : stream)
                stage = {};
}

void SlotFilter::updateCoefficients (double cutoffHz) noexcept
{
    // The slot filter keeps its own range (5 Hz up to 0.49 times its rate).
    const double fc = std::clamp (cutoffHz, 5.0, 0.49 * filterRate);
    const double g = std::tan (dsp::pi * fc / filterRate);

    auto set = [g] (synth::Svf& svf, float kk)
    {
        const double a1 = 1.0 / (1.0 + g * (g + (double) kk));
        svf.k = kk;
        svf.a1 = (float) a1;
        svf.a2 = (float) (g * a1);
        svf.a3 = (float) (g * g * a1);
    };

    const bool lp24 = type == (int) LayerFilterType::LP24;
    for (auto& channel : state)
        for (auto& stream : channel)
        {
            set (stream[0], k);
            if (lp24)
                set (stream[1], k2);
        }
}

float SlotFilter::run (float x, synth::Svf* st) noexcept
{
    switch (type)
    {
        case (int) LayerFilterType::LP12: return st[0].lowpass (x);
        case (int) LayerFilterType::LP24: return st[1].lowpass (st[0].lowpass (x));
        case (int) LayerFilterType::HP12: return st[0].highpass (x);
        case (int) LayerFilterType::BP12: return st[0].bandpassNormalised (x);
        default: return x;
    }
}

void SlotFilter::process (float* left, float* right, bool stereo, int count, long long firstSample,
                          const float* pitchRatios) noexcept
{
    if (type == 0)
        return;

    for (int i = 0; i < count; ++i)
    {
        const long long w = firstSample + i;
        if (w < 0)
            continue;

        // Sample 0 lies on this grid, so the coefficients are set before the first value is
        // filtered, however the caller cuts its slices.
        if (w % 8 == 0)
        {
            const float ratio = pitchRatios[i];
            // A jump of 12 semitones starts at twice the pitched cutoff and has 0.12 semitones
            // left after the decay time.
            if (jump != 0.0)
                updateCoefficients (cutoffBase * (double) ratio * std::exp2 (std::exp (-(double) w / decaySamples) * jump / 12.0));
            else if (w == 0 || ratio != lastRatio)
                updateCoefficients (cutoffBase * (double) ratio);
            lastRatio = ratio;
        }

        float* l = left + i * factor;
        float* r = right + i * factor;
        for (int j = 0; j < factor; ++j)
        {
            // With two streams and a factor of 4, values 0 and 2 of a sample use state 0, values 1
            // and 3 use state 1.
            const int s = nextStream;
            l[j] = run (l[j], state[0][s]);
            if (stereo)
                r[j] = run (r[j], state[1][s]);
            nextStream = (s + 1) % streams;
        }
    }
}

//==============================================================================
void SlotDrive::start (float slotDrive, float drivePercent) noexcept
{
    const float knob = std::clamp (drivePercent / 100.0f, -1.0f, 1.0f);
    const float total = std::clamp (slotDrive + knob, 0.0f, 1.0f);
    on = total > 0.0f;
    if (! on)
        return;
    d = total / 2.0f;
    // The curve's slope, 1 + d - 1.92 * d * x * x, is zero at this input, so clamping here stops
    // the cubic from folding back. Full drive gives d = 0.5 and a limit of 1.25.
    limit = 1.25f * std::sqrt ((1.0f + d) / (3.0f * d));
    // For a unit sine, re is the fundamental after the cubic and im the size of the third
    // harmonic, so the gain restores the sine's RMS level: d = 0.5 gives 1.26, 0.08 and about
    // 0.79.
    const float re = 1.0f + d - 0.48f * d;
    const float im = 0.16f * d;
    gain = 1.0f / std::sqrt (re * re + im * im);
}

void SlotDrive::process (float* buffer, int n) const noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float x = std::clamp (buffer[i], -limit, limit);
        buffer[i] = (x + d * (x - 0.64f * x * x * x)) * gain;
    }
}

} // namespace rmx::layergen
