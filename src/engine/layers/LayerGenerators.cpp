/*
 * Makes the raw sound of one layer slot, at the oversampled rate, in one of six ways chosen by the
 * slot's type. start() turns the slot's settings into per-type state, and render() then turns
 * slices of knots (frequency and amp at both ends of a sample) into left and right sub-samples. FM
 * also needs fillIndexKnots() on a slice before it is rendered. Phases, random states and the
 * type's own state carry over between slices, so slices must be rendered in order.
 */
#include "engine/layers/LayerGenerators.h"

#include "engine/synth/SynthBlocks.h"
#include "dsp/XorShift.h"
#include "dsp/DspMath.h"
#include "dsp/ProcessWideCache.h"

#include <algorithm>
#include <cmath>

namespace rmx::layergen
{

namespace
{
    using dsp::twoPi;
    using dsp::twoPiF;
    constexpr float piF = (float) dsp::pi;

    // Fades partials out between 18 and 20 kHz so nothing the generators
    // make can fold back into the audible band.
    inline float bandFade (double hz) noexcept
    {
        if (hz <= 18000.0)
            return 1.0f;
        if (hz >= 20000.0)
            return 0.0f;
        // A smoothstep rather than a straight ramp, so the gain has no corner at either end: 19
        // kHz gives y = 0.5 and a gain of 0.5, 19.5 kHz gives y = 0.25 and about 0.16.
        const float y = (float) ((20000.0 - hz) / 2000.0);
        return y * y * (3.0f - 2.0f * y);
    }

    // Phases stay in [0, 1): the whole part is dropped after each step.
    inline void advance (double& phase, double increment) noexcept
    {
        phase += increment;
        synth::wrapPhase (phase);
    }

    // Brings a phase back into [0, 1) after a subtraction of less than one cycle; a single
    // addition is enough because waveValue() subtracts a pulse width of at most 0.5.
    inline double wrapped (double phase) noexcept
    {
        return phase < 0.0 ? phase + 1.0 : phase;
    }

    // Three sets of partial ratios between which metalRatios() moves as shape goes from 0 to 1.
    // The first entry is 1 in each set, so the first oscillator stays at the played pitch.
    constexpr double metalTuning[3][6] {
        { 1.0, 1.483, 1.932, 2.546, 2.873, 3.761 },
        { 1.0, 1.341, 1.715, 2.233, 3.157, 4.112 },
        { 1.0, 1.618, 2.059, 2.778, 3.467, 5.321 },
    };

    constexpr float noiseScale = 0.8660254f;

    // One sounding sample of a slice, spread over the F oversampled
    // sub-samples: frequency and amp glide linearly from the knot's start
    // values towards its end values.
    struct KnotGlide
    {
        double f0, df, invF;
        float a0, da, invFf;

        // With a factor of 4, freqAt() and ampAt() read the glide at 0, 1/4, 1/2 and 3/4. The end
        // value itself is not reached here; it belongs to the start of the following sample.
        KnotGlide (const Knots& kn, int i, int factor) noexcept
            : f0 (kn.freq0[i]), df (kn.freq1[i] - kn.freq0[i]), invF (1.0 / factor),
              a0 (kn.amp0[i]), da (kn.amp1[i] - kn.amp0[i]), invFf (1.0f / (float) factor)
        {
        }

        // The frequency at the start of sub-sample k.
        double freqAt (int k) const noexcept { return f0 + (double) k * invF * df; }
        // The frequency in the middle of sub-sample k: what the phase advances by.
        double midFreqAt (int k) const noexcept { return f0 + ((double) k + 0.5) * invF * df; }
        float ampAt (int k) const noexcept { return a0 + (float) k * invFf * da; }
    };

    // Walks the samples of a slice: one that does not sound, or that silent()
    // turns away, is written as F zeros on both sides; for the others
    // sounding (i, glide, outL, outR) writes the F sub-samples.
    template <typename Silent, typename Sounding>
    inline void forEachKnot (const Knots& kn, int count, int factor, float* l, float* r,
                             Silent&& silent, Sounding&& sounding) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            float* outL = l + i * factor;
            float* outR = r + i * factor;
            // Skipped samples never reach the sounding callback, so phases and clocks stand still
            // through them. silent() is asked again for each active sample because the callback
            // may change its answer within a slice.
            if (! kn.active[i] || silent())
            {
                std::fill (outL, outL + factor, 0.0f);
                std::fill (outR, outR + factor, 0.0f);
                continue;
            }
            sounding (i, KnotGlide (kn, i, factor), outL, outR);
        }
    }

    constexpr auto neverSilent = [] () noexcept { return false; };
}

//==============================================================================
ColourSection ColourSection::make (double rate, double cornerHz) noexcept
{
    const double p = std::exp (-twoPi * cornerHz / rate);
    const double ratio = rate / (2.0 * cornerHz);
    // The gain an analogue one-pole low-pass with this corner has at half the sample rate.
    const double g = 1.0 / std::sqrt (ratio * ratio + 1.0);
    ColourSection s;
    s.p = (float) p;
    // b0 + b1 equals 1 - p and b0 - b1 equals (1 + p) g. With a pole at p that means a gain of 1
    // at DC and of g at half the rate, so the top of the spectrum follows the analogue curve
    // instead of dropping away.
    s.b0 = (float) (((1.0 - p) + (1.0 + p) * g) / 2.0);
    s.b1 = (float) (((1.0 - p) - (1.0 + p) * g) / 2.0);
    return s;
}

NoiseColouring NoiseColouring::make (double rate) noexcept
{
    static constexpr double corners[numPink] { 12.0, 60.0, 300.0, 1500.0, 7500.0 };
    NoiseColouring c;
    for (int i = 0; i < numPink; ++i)
        c.pink[i] = ColourSection::make (rate, corners[i]);
    c.brown = ColourSection::make (rate, 40.0);
    // A fixed corner passes a smaller share of white noise's power as the rate rises, so the gains
    // grow with the square root of the rate to keep the level steady.
    c.pinkGain = (float) std::sqrt (rate / (5.0 * dsp::pi));
    c.brownGain = (float) std::sqrt (rate / (40.0 * dsp::pi));
    // Keeps the noise power per Hz constant: 1 at 48 kHz, about 1.41 at 96 kHz.
    c.whiteGain = (float) std::sqrt (rate / 48000.0);
    return c;
}

const NoiseColouring& NoiseColouring::shared (double rate)
{
    // Allocated once on first use and never deleted, so no destructor runs at exit while another
    // thread may still be using the cache. The allocation is why this belongs outside the audio
    // callback.
    static auto* cache = new dsp::ProcessWideCache<double, NoiseColouring>();
    return cache->get (rate, [rate] { return make (rate); });
}

//==============================================================================
void Generator::start (const LayerSlotData& slot, double startPhase, const std::uint32_t seeds[2],
                       const GeneratorContext& ctx) noexcept
{
    type = slot.type;
    stereo = false;
    shape = slot.shape;
    colour = slot.colour;
    spread = slot.spread;
    // The floor keeps freq above zero, since the noise hold and the click clock divide by it.
    freq = std::max ((double) slot.freq, 1e-3);
    rng[0] = seeds[0];
    rng[1] = seeds[1];
    for (auto& p : phase)
        p = startPhase;

    switch (type)
    {
        case (int) LayerType::Sine:
        {
            own.sine = SineState {};
            // Colour balances even against odd overtones: 0 gives only even ones, 1 only odd ones,
            // and 0.5 both at full strength.
            const float e = std::min (2.0f * (1.0f - colour), 1.0f);
            const float o = std::min (2.0f * colour, 1.0f);
            own.sine.overtone[2] = shape * e / 2.0f;
            own.sine.overtone[3] = shape * o / 3.0f;
            own.sine.overtone[4] = shape * e / 4.0f;
            own.sine.overtone[5] = shape * o / 5.0f;
            own.sine.overtone[6] = shape * e / 6.0f;
            // Divides by the sum of all partial amplitudes so the peak cannot pass 1. Shape 1 with
            // colour 0.5 sums to 1 + 1.45, giving a norm of about 0.41.
            own.sine.norm = 1.0f / (1.0f + own.sine.overtone[2] + own.sine.overtone[3] + own.sine.overtone[4] + own.sine.overtone[5] + own.sine.overtone[6]);
            break;
        }
        case (int) LayerType::Wave:
            own.wave = WaveState {};
            // The blend runs from 0 to 2: triangle at 0, saw at 1 (shape 0.5), pulse at 2.
            own.wave.blend = 2.0f * shape;
            own.wave.pulseWidth = 0.5f - 0.45f * colour;
            // The pulse is the difference of two saws, whose two levels have magnitudes 2 - 2w and
            // 2w for a width w. Scaling by the larger brings the peak to 1; w = 0.05 gives 1 /
            // 1.9.
            own.wave.pulseNorm = 1.0f / std::max (2.0f - 2.0f * own.wave.pulseWidth, 2.0f * own.wave.pulseWidth);
            // Full spread moves each side by 20 cents in opposite directions, so the sides end up
            // 40 cents apart.
            own.wave.detuneOctaves = (double) spread * 20.0 / 1200.0;
            own.wave.detuneRatio = std::exp2 (own.wave.detuneOctaves);
            stereo = spread > 0.0f;
            break;

        case (int) LayerType::FM:
        {
            // The modulator begins at zero whatever the start phase, which applies to the carrier
            // alone.
            phase[1] = 0.0;
            own.fm = FmState {};
            own.fm.ratio = 0.5 + 11.5 * (double) shape;
            own.fm.index = 8.0f * colour;
            // At full spread the index is held for the whole hit instead of decaying.
            if (spread >= 0.999f)
            {
                own.fm.decay = 1.0f;
            }
            else
            {
                // The time constant grows exponentially from 5 ms at spread 0 towards 5 s; spread
                // 0.5 gives about 158 ms. The decay factor is per sample of the voice's rate, not
                // per sub-sample, to match fillIndexKnots().
                const double tau = 0.005 * std::pow (1000.0, (double) spread);
                own.fm.decay = (float) std::exp (-1.0 / (tau * ctx.rate));
            }
            break;
        }
        case (int) LayerType::Noise:
        {
            own.noise = NoiseState {}; // silent colouring states and holds
            stereo = spread > 0.0f;
            // Two independent sources mixed as a + s b have 1 + s * s times the power of one, so
            // this norm keeps the loudness the same at any spread; s = 1 gives 0.707.
            own.noise.spreadNorm = 1.0f / std::sqrt (spread * spread + 1.0f);
            for (auto& up : own.noise.upsampler)
                up.setDesign (*ctx.design);
            own.noise.hold = colour > 0.0f;
            if (own.noise.hold)
            {
                // The hold rate falls from 20 kHz just above colour 0 to 500 Hz at colour 1. A
                // hold phase of 1 makes the first sounding sample draw a value at once, so the
                // initial zero in held is not heard.
                own.noise.holdRate = 20000.0 * std::pow (0.025, (double) colour);
                own.noise.holdPhase = 1.0;
                own.noise.whiteGain = 1.0f;
            }
            else
            {
                own.noise.holdRate = 0.0;
                own.noise.holdPhase = 1.0;
                own.noise.whiteGain = ctx.colouring->whiteGain;
            }
            break;
        }
        case (int) LayerType::Metal:
        {
            own.metal = MetalState {};
            stereo = spread > 0.0f;
            metalRatios (shape, own.metal.ratio);
            for (int j = 0; j < 6; ++j)
                own.metal.octaves[j] = std::log2 (own.metal.ratio[j]);
            // Ring products contain sums of partial frequencies, so the tables need a lower limit
            // when ringing is on. At an oversampled rate of 48 kHz the limit is 11520 Hz and the
            // shift about 1.74; from about 83.3 kHz up it stays at 1.
            own.metal.bandShift = colour > 0.0f ? 20000.0 / std::min (0.24 * ctx.oversampledRate, 20000.0) : 1.0;
            // No real frequency equals -1, so the first sub-sample is sure to choose the table
            // levels.
            own.metal.levelFreq = -1.0;
            break;
        }
        case (int) LayerType::Click:
        {
            own.click = ClickState {};
            // The click lasts from 0.1 ms at colour 0 to 10 ms at colour 1, with 1 ms in the
            // middle.
            own.click.width = 0.1 * std::pow (100.0, (double) colour);
            own.click.noiseGain = (float) std::sqrt (ctx.oversampledRate / 96000.0);
            const float y = 3.0f * shape;
            // Shape 0.5 gives y = 1.5, halfway between forms 1 and 2. The clamp makes shape 1 use
            // form 2 with a blend of 1, which is form 3 alone, so form + 1 never passes 3.
            own.click.form = std::clamp ((int) y, 0, 2);
            own.click.blend = y - (float) own.click.form;
            break;
        }
        default:
            break;
    }
}

void Generator::metalRatios (float shapeValue, double ratios[6]) noexcept
{
    const double t = 2.0 * std::clamp ((double) shapeValue, 0.0, 1.0);
    // Limited to 1 so that shape 1 reads sets 1 and 2 with f = 1 instead of going past the last
    // set.
    const int a = std::min ((int) std::floor (t), 1);
    const double f = t - (double) a;
    for (int j = 0; j < 6; ++j)
    {
        const double lo = metalTuning[a][j];
        const double hi = metalTuning[a + 1][j];
        // Interpolates by ratio, so equal moves of shape give equal musical steps. Shape 0.25 lies
        // halfway between the first two sets and puts the second partial at sqrt (1.483 * 1.341),
        // about 1.41.
        ratios[j] = lo * std::pow (hi / lo, f);
    }
}

// Writes the FM index at both ends of each active sample, so the active flags must be set
// beforehand. Call it once per slice, as every call moves the decay on; one sample's end index is
// the next active sample's start index, which keeps the glide free of steps.
void Generator::fillIndexKnots (Knots& knots, int count) noexcept
{
    if (type != (int) LayerType::FM)
        return; // only FM has an index (and its state)

    for (int i = 0; i < count; ++i)
    {
        if (! knots.active[i])
            continue;
        knots.index0[i] = own.fm.index;
        own.fm.index *= own.fm.decay;
        knots.index1[i] = own.fm.index;
    }
}

// Fills count * factor values in both outputs whatever the type; a type without a generator gives
// silence.
void Generator::render (const Knots& knots, int count, const GeneratorContext& ctx,
                        float* left, float* right) noexcept
{
    switch (type)
    {
        case (int) LayerType::Sine:  renderSine (knots, count, ctx, left, right); break;
        case (int) LayerType::Wave:  renderWave (knots, count, ctx, left, right); break;
        case (int) LayerType::FM:    renderFm (knots, count, ctx, left, right); break;
        case (int) LayerType::Noise: renderNoise (knots, count, ctx, left, right); break;
        case (int) LayerType::Metal: renderMetal (knots, count, ctx, left, right); break;
        case (int) LayerType::Click: renderClick (knots, count, ctx, left, right); break;
        default:
            std::fill (left, left + count * ctx.factor, 0.0f);
            std::fill (right, right + count * ctx.factor, 0.0f);
            break;
    }
}

// Each call moves that channel's random state on by one, so adding, dropping or reordering calls
// changes the noise that a given seed produces.
float Generator::bipolar (int channel) noexcept
{
    return XorShift::toUniform (XorShift::step (rng[channel])) * 2.0f - 1.0f;
}

//==============================================================================
void Generator::renderSine (const Knots& kn, int count, const GeneratorContext& ctx, float* l, float* r) noexcept
{
    const int F = ctx.factor;
    const double osRate = ctx.oversampledRate;
    // With shape 0 every overtone is zero and the norm is exactly 1, so the overtone loop can be
    // skipped.
    const bool overtones = own.sine.norm < 1.0f;

    forEachKnot (kn, count, F, l, r, neverSilent, [&] (int, const KnotGlide& g, float* outL, float* outR) noexcept
    {
        for (int k = 0; k < F; ++k)
        {
            const double fk = g.freqAt (k);
            const float ak = g.ampAt (k);
            const float theta = (float) (twoPi * phase[0]);
            const float s1 = std::sin (theta);
            float value = s1 * bandFade (fk);

            if (overtones)
            {
                const float c2 = 2.0f * std::cos (theta);
                float prev = 0.0f, cur = s1;
                for (int j = 2; j <= 6; ++j)
                {
                    // Uses sin (j x) = 2 cos (x) sin ((j - 1) x) - sin ((j - 2) x), starting from
                    // sin 0 and sin x, so five overtones cost one cosine.
                    const float nextS = c2 * cur - prev;
                    prev = cur;
                    cur = nextS;
                    // Each partial fades at its own frequency: at 5 kHz the third (15 kHz) is kept
                    // in full and the fourth (20 kHz) is gone.
                    value += own.sine.overtone[j] * cur * bandFade ((double) j * fk);
                }
                value *= own.sine.norm;
            }

            outL[k] = outR[k] = ak * value;
            advance (phase[0], g.midFreqAt (k) / osRate);
        }
    });
}

float Generator::waveValue (const WaveTables& t, WaveTables::Level level, double ph) const noexcept
{
    const float b = own.wave.blend;
    if (b < 1.0f)
    {
        const float tri = t.lookup (WaveTables::triangle, level, ph);
        const float saw = t.lookup (WaveTables::saw, level, ph);
        return tri + b * (saw - tri);
    }
    const float saw = t.lookup (WaveTables::saw, level, ph);
    // Plain saw needs neither the triangle nor the second saw lookup.
    if (b == 1.0f)
        return saw;
    // Subtracting a saw delayed by the pulse width cancels the ramps and leaves two flat levels.
    // Both lookups use the same band-limited level, so the pulse is band-limited too.
    const float pulse = (saw - t.lookup (WaveTables::saw, level, wrapped (ph - (double) own.wave.pulseWidth))) * own.wave.pulseNorm;
    return saw + (b - 1.0f) * (pulse - saw);
}

void Generator::renderWave (const Knots& kn, int count, const GeneratorContext& ctx, float* l, float* r) noexcept
{
    const int F = ctx.factor;
    const double osRate = ctx.oversampledRate;
    const WaveTables& tables = *ctx.tables;

    forEachKnot (kn, count, F, l, r, neverSilent, [&] (int, const KnotGlide& g, float* outL, float* outR) noexcept
    {
        for (int k = 0; k < F; ++k)
        {
            const double fk = g.freqAt (k);
            const float ak = g.ampAt (k);
            const double inc = g.midFreqAt (k) / osRate;

            if (stereo)
            {
                // Each side picks its table level for its own detuned pitch, as the higher side
                // runs out of room for harmonics first.
                outL[k] = ak * waveValue (tables, WaveTables::levelFor (fk, own.wave.detuneOctaves), phase[0]);
                outR[k] = ak * waveValue (tables, WaveTables::levelFor (fk, -own.wave.detuneOctaves), phase[1]);
                advance (phase[0], inc * own.wave.detuneRatio);
                advance (phase[1], inc / own.wave.detuneRatio);
            }
            else
            {
                outL[k] = outR[k] = ak * waveValue (tables, WaveTables::levelFor (fk), phase[0]);
                advance (phase[0], inc);
            }
        }
    });
}

void Generator::renderFm (const Knots& kn, int count, const GeneratorContext& ctx, float* l, float* r) noexcept
{
    const int F = ctx.factor;
    const double osRate = ctx.oversampledRate;

    forEachKnot (kn, count, F, l, r, neverSilent, [&] (int i, const KnotGlide& g, float* outL, float* outR) noexcept
    {
        const float i0 = kn.index0[i], di = kn.index1[i] - kn.index0[i];

        for (int k = 0; k < F; ++k)
        {
            const double fk = g.freqAt (k);
            const float ak = g.ampAt (k);
            const float ik = i0 + (float) k * g.invFf * di;

            // The largest index whose sidebands stay below 20 kHz.
            const double imax = (20000.0 - fk) / std::max (fk * own.fm.ratio, 0.001) - 1.0;
            // The negative case is taken first because std::clamp needs its upper bound no lower
            // than its lower one. At 5 kHz with ratio 2 the limit is 15000 / 10000 - 1 = 0.5,
            // however large the index knot is.
            const float index = imax < 0.0 ? 0.0f : std::clamp (ik, 0.0f, (float) imax);

            const float modulator = std::sin ((float) (twoPi * phase[1]));
            const float value = std::sin ((float) (twoPi * phase[0]) + index * modulator) * bandFade (fk);
            outL[k] = outR[k] = ak * value;

            const double inc = g.midFreqAt (k) / osRate;
            advance (phase[0], inc);
            // The modulator's step is derived from the carrier's, so their ratio holds through
            // pitch glides.
            advance (phase[1], inc * own.fm.ratio);
        }
    });
}

// Gives one coloured noise value for a channel: white at shape 0, pink at 0.5, brown at 1, with
// linear crossfades between them.
float Generator::noiseValue (int ch, const NoiseColouring& c) noexcept
{
    const float scaled = noiseScale * bipolar (ch);
    const float white = scaled * own.noise.whiteGain;
    const float col = shape;

    float pink = 0.0f;
    // Pink has no share at either end of the range, so its filters and their five extra random
    // draws are skipped there.
    if (col > 0.0f && col < 1.0f)
    {
        for (int j = 0; j < NoiseColouring::numPink; ++j)
            pink += NoiseColouring::pinkWeights[j] * own.noise.pinkState[ch][j].process (c.pink[j], noiseScale * bipolar (ch));
        pink *= c.pinkGain;
    }

    if (col <= 0.5f)
        return white + 2.0f * col * (pink - white);

    // Brown filters the same draw that white uses, before the white gain, since brownGain already
    // holds its own rate correction.
    const float brown = own.noise.brownState[ch].process (c.brown, scaled) * c.brownGain;
    if (col >= 1.0f)
        return brown;
    return pink + (2.0f * col - 1.0f) * (brown - pink);
}

void Generator::renderNoise (const Knots& kn, int count, const GeneratorContext& ctx, float* l, float* r) noexcept
{
    const int F = ctx.factor;
    const float invFf = 1.0f / (float) F;
    const NoiseColouring& colouring = *ctx.colouring;

    // These buffers set the limits of a call: count may be at most maxSlice and the factor at most
    // maxFactor.
    float rawL[maxSlice], rawR[maxSlice];
    float upL[maxSlice * maxFactor], upR[maxSlice * maxFactor];

    int i = 0;
    while (i < count)
    {
        if (! kn.active[i])
        {
            std::fill (l + i * F, l + (i + 1) * F, 0.0f);
            std::fill (r + i * F, r + (i + 1) * F, 0.0f);
            ++i;
            continue;
        }

        // A run of sounding samples: make the noise at the voice's rate...
        const int runStart = i;
        // Sounding samples are gathered into an unbroken run because the upsampler takes its input
        // as a block; silent samples are not fed to it.
        for (; i < count && kn.active[i]; ++i)
        {
            bool take = true;
            if (own.noise.hold)
            {
                const double mid = 0.5 * (kn.freq0[i] + kn.freq1[i]);
                // The hold rate follows the pitch relative to the slot's own frequency. At that
                // frequency, 500 Hz at a 48 kHz rate gives steps of about 0.0104, so a value lasts
                // some 96 samples.
                const double step = (mid / ctx.rate) * own.noise.holdRate / freq;
                take = own.noise.holdPhase >= 1.0;
                // Keeping the fraction past 1 makes the average hold rate exact even though values
                // change on whole samples only; the whole part is dropped so a step above 1 cannot
                // build up a backlog.
                if (take)
                    own.noise.holdPhase = (own.noise.holdPhase - std::floor (own.noise.holdPhase)) + step;
                else
                    own.noise.holdPhase += step;
            }
            if (take)
            {
                own.noise.held[0] = noiseValue (0, colouring);
                if (stereo)
                    own.noise.held[1] = noiseValue (1, colouring);
            }

            if (stereo)
            {
                // The second source is added on the left and subtracted on the right, so it
                // cancels in a mono sum and leaves only the first.
                rawL[i - runStart] = (own.noise.held[0] + spread * own.noise.held[1]) * own.noise.spreadNorm;
                rawR[i - runStart] = (own.noise.held[0] - spread * own.noise.held[1]) * own.noise.spreadNorm;
            }
            else
            {
                rawL[i - runStart] = own.noise.held[0];
            }
        }

        // ...then raise it to the oversampled rate and apply the amp.
        const int n = i - runStart;
        // Turns n values into n * F. In mono the second upsampler is not run and rawR and upR stay
        // unwritten, so the loop below must take the right side from vl.
        own.noise.upsampler[0].process (rawL, upL, n);
        if (stereo)
            own.noise.upsampler[1].process (rawR, upR, n);

        for (int s = 0; s < n; ++s)
        {
            const int idx = runStart + s;
            const float a0 = kn.amp0[idx], da = kn.amp1[idx] - kn.amp0[idx];
            for (int k = 0; k < F; ++k)
            {
                const float ak = a0 + (float) k * invFf * da;
                const float vl = upL[s * F + k];
                l[idx * F + k] = ak * vl;
                r[idx * F + k] = ak * (stereo ? upR[s * F + k] : vl);
            }
        }
    }
}

void Generator::renderMetal (const Knots& kn, int count, const GeneratorContext& ctx, float* l, float* r) noexcept
{
    const int F = ctx.factor;
    const double osRate = ctx.oversampledRate;
    const WaveTables& tables = *ctx.tables;

    const float sigma = stereo ? spread : 0.0f;
    // Oscillators 0, 2 and 4 lean left and 1, 3 and 5 lean right. At full spread the weights are 2
    // and 0, a complete split; at 0 they are all 1 and both sides are equal.
    const float plus = 1.0f + sigma, minus = 1.0f - sigma;
    const float ring = colour;

    forEachKnot (kn, count, F, l, r, neverSilent, [&] (int, const KnotGlide& g, float* outL, float* outR) noexcept
    {
        for (int k = 0; k < F; ++k)
        {
            const double fk = g.freqAt (k);
            const float ak = g.ampAt (k);
            const double inc = g.midFreqAt (k) / osRate;

            // The level is chosen as if the pitch were raised by the band-limit
            // shift, so ring products stay below the lowered limit. One log
            // serves all six; levels are reused while the pitch holds still.
            if (fk != own.metal.levelFreq)
            {
                own.metal.levelFreq = fk;
                // Multiplying by a partial's ratio is adding its octaves in the log domain, which
                // is why start() stores log2 of the ratios.
                const double base = WaveTables::approxLog2 (fk * own.metal.bandShift / 20.0);
                for (int j = 0; j < 6; ++j)
                    own.metal.level[j] = WaveTables::levelFromLog (base + own.metal.octaves[j]);
            }
            float o[6];
            for (int j = 0; j < 6; ++j)
            {
                o[j] = tables.lookup (WaveTables::square, own.metal.level[j], phase[j]);
                advance (phase[j], inc * own.metal.ratio[j]);
            }

            // The six weights add up to 6 at any spread, so dividing by 6 makes each side a
            // weighted average of the oscillators.
            const float x = (o[0] * plus + o[1] * minus + o[2] * plus + o[3] * minus + o[4] * plus + o[5] * minus) / 6.0f;
            const float y = (o[0] * minus + o[1] * plus + o[2] * minus + o[3] * plus + o[4] * minus + o[5] * plus) / 6.0f;
            float vl = x, vr = y;
            if (ring > 0.0f)
            {
                const float p01 = o[0] * o[1], p23 = o[2] * o[3], p45 = o[4] * o[5];
                const float rx = (p01 * plus + p23 * minus + p45 * plus) / 3.0f;
                const float ry = (p01 * minus + p23 * plus + p45 * minus) / 3.0f;
                // Colour crossfades from the plain sum to the products of neighbouring pairs; at
                // colour 0 the products are not computed.
                vl = x + ring * (rx - x);
                vr = y + ring * (ry - y);
            }
            outL[k] = ak * vl;
            outR[k] = ak * vr;
        }
    });
}

void Generator::renderClick (const Knots& kn, int count, const GeneratorContext& ctx, float* l, float* r) noexcept
{
    const int F = ctx.factor;
    const double msPerSubSample = 1000.0 / ctx.oversampledRate;

    auto form = [] (int which, float x, float grain) noexcept -> float
    {
        switch (which)
        {
            case 0:  return 0.5f - 0.5f * std::cos (twoPiF * x);
            // In float, the sine of pi can come out slightly below zero, and a fractional power or
            // square root of that would be NaN; hence the max with 0 here and in the next form.
            case 1:  return std::pow (std::max (0.0f, std::sin (piF * x)), 1.5f);
            case 2:  return std::sqrt (std::max (0.0f, std::sin (piF * x))) * std::sin (twoPiF * x);
            default: return grain * (0.5f - 0.5f * std::cos (twoPiF * x));
        }
    };

    // Once the click has run its width the rest of the hit is silence.
    auto clickDone = [this] () noexcept { return own.click.clock >= own.click.width; };

    forEachKnot (kn, count, F, l, r, clickDone, [&] (int, const KnotGlide& g, float* outL, float* outR) noexcept
    {
        for (int k = 0; k < F; ++k)
        {
            const float ak = g.ampAt (k);
            const float x = (float) (own.click.clock / own.click.width);
            float value = 0.0f;
            // clickDone is asked once per sample, so the click may reach its width partway through
            // the sub-samples; those left over are silent.
            if (x < 1.0f)
            {
                value = form (own.click.form, x, 0.0f);
                if (own.click.blend > 0.0f)
                {
                    // Only form 3 uses the grain, so a random value is drawn just when form 2 is
                    // blending into it.
                    const float grain = own.click.form == 2 ? bipolar (0) * own.click.noiseGain : 0.0f;
                    value += own.click.blend * (form (own.click.form + 1, x, grain) - value);
                }
            }
            outL[k] = outR[k] = ak * value;

            // The clock counts milliseconds scaled by pitch: at twice the slot's frequency a 1 ms
            // click is over in 0.5 ms.
            own.click.clock += (g.midFreqAt (k) / freq) * msPerSubSample;
        }
    });
}

} // namespace rmx::layergen
