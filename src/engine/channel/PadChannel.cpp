/*
 * Takes one pad's stereo signal through its channel: transient shaper, drive, tone and a
 * three-band EQ work in place, then the output step applies volume, pan and gate and adds the
 * result to the main and send buses. prepare derives what depends on the rate, activate starts a
 * hit with all values in place, and each chunk after that moves the values through short ramps.
 * Filter and envelope states carry over from chunk to chunk. Channels whose shaper rests can have
 * their envelopes followed together beforehand; a flag then tells the next processStages to skip
 * that work.
 */
#include "engine/channel/PadChannel.h"
#include "engine/synth/SynthRate.h"
#include "dsp/DspMath.h"
#include "dsp/EnvelopeLanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
 #include <emmintrin.h>
 #include <smmintrin.h>
#endif

namespace rmx
{

namespace
{
using dsp::pi;
constexpr float sqrt2 = 1.41421356237f;
using dsp::denormalFloor;
// Output samples above this magnitude, infinities and NaN count as failed in addOutput.
constexpr float hugeSample = 8589934592.0f;     // 2^33

using dsp::flushTiny;

// -60 dB and below is silent.
float dbToGainOrSilent (float db) noexcept
{
    // An exact 0 matters for the sends: processOutput skips a send that rests at 0.
    return db <= -60.0f ? 0.0f : dsp::dbToGain (db);
}

// One-pole coefficient that covers about 63 % of a step in the given time, taken as at least one
// sample. For example 0.5 ms at 48 kHz is 24 samples and gives about 0.959.
float envelopeCoefficient (double seconds, double rate) noexcept
{
    return (float) std::exp (-1.0 / std::max (1.0, seconds * rate));
}

struct PanGains
{
    float left = 1.0f, right = 1.0f;
};

// Two pan laws, with exactly 1 on both sides at the centre. At p = 0.5 the equal-power law gives
// about 0.54 and 1.31, while the balance law lowers only the far side and gives 0.5 and 1.
PanGains panGains (float p, bool equalPower) noexcept
{
    if (p == 0.0f)
        return {};

    if (equalPower)
    {
        // Normalised to 1 at the centre: hard left gives sqrt 2 and 0.
        const float angle = (p + 1.0f) * (float) (pi / 4.0);
        return { std::cos (angle) * sqrt2, std::sin (angle) * sqrt2 };
    }

    return { std::min (1.0f - p, 1.0f), std::min (1.0f + p, 1.0f) };
}

// The two targets tilt the sound in opposite directions: a tone of 1 gives lows of -9 dB (0.355)
// and highs of +9 dB (2.82). A tone of 0 gives exactly 1 for both, which processTone relies on to
// skip its work.
float toneLowTarget (float tone) noexcept  { return std::pow (10.0f, -9.0f * tone / 20.0f); }
float toneHighTarget (float tone) noexcept { return std::pow (10.0f, 9.0f * tone / 20.0f); }
} // namespace

//==============================================================================
void PadChannel::Smoother::setTarget (float newTarget, int length) noexcept
{
    // The same target is set again on every chunk; without this return the ramp would restart each
    // time and stretch out.
    if (newTarget == target)
        return;

    target = newTarget;
    count = std::max (1, length);
    // A new target in the middle of a ramp starts from the value reached, so there is no jump, and
    // takes the full length again.
    step = (target - current) / (float) count;
}

// The target is set as well, so a later setTarget with the same value starts no ramp.
void PadChannel::Smoother::setImmediate (float value) noexcept
{
    current = target = value;
    step = 0.0f;
    count = 0;
}

// Moves the ramp on by n samples and writes each value, or just moves on when values is null. The
// ramp is stepped one sample at a time in both cases, so both end on the same rounded value;
// addOutput needs this when it replays a chunk.
void PadChannel::Smoother::advance (int n, float* values) noexcept
{
    if (! isRamping())
    {
        if (values != nullptr)
            std::fill (values, values + n, current);
        return;
    }

    if (values == nullptr)
    {
        for (int i = 0; i < n; ++i)
            next();
        return;
    }

    for (int i = 0; i < n; ++i)
        values[i] = next();
}

float PadChannel::Smoother::next() noexcept
{
    if (count > 0)
    {
        current += step;

        // The last step lands exactly on the target. Without this, rounding would leave a
        // remainder and the tests for exactly 0 or 1 that switch stages off would fail.
        if (--count == 0)
            current = target;
    }

    return current;
}

//==============================================================================
PadChannel::PadChannel (Scratch* sharedScratch)
    : PadChannel (sharedScratch, 48000.0, QualityLevel::Standard)   // usable before prepare()
{
}

// Allocates a Scratch only when none is shared. scratch may take its pointer from ownScratch, so
// ownScratch has to be initialised first.
PadChannel::PadChannel (Scratch* sharedScratch, double rate, QualityLevel level)
    : ownScratch (sharedScratch == nullptr ? new Scratch : nullptr),
      scratch (sharedScratch != nullptr ? sharedScratch : ownScratch.owned.get())
{
    prepare (rate, level);
}

// Derives all that depends on the rate, then clears the running state and sets the quality.
// Sounding tails are lost, so it belongs between hits, not within one.
void PadChannel::prepare (double rate, QualityLevel level)
{
    sampleRate = (rate > 0.0) ? rate : 48000.0;     // also catches NaN
    rateFactor = (float) synthDivisorFor (sampleRate);
    // Ramps last 10 ms: 480 samples at 48 kHz.
    smoothingLength = std::max (1, (int) std::lround (0.01 * sampleRate));

    // The fast pair reacts to a rise in 0.5 ms, the slow pair in 25 ms; the gap between them is
    // what the shaper reads as an attack.
    fastAttack  = envelopeCoefficient (0.0005, sampleRate);
    fastRelease = envelopeCoefficient (0.050, sampleRate);
    slowAttack  = envelopeCoefficient (0.025, sampleRate);
    slowRelease = envelopeCoefficient (0.400, sampleRate);

    // The tone split lies at 800 Hz. The limit of 0.49 of the rate keeps the tangent finite and
    // positive at very low rates, and g / (1 + g) solves the filter's feedback within the same
    // sample.
    const double g = std::tan (pi * std::min (800.0, 0.49 * sampleRate) / sampleRate);
    toneCoefficient = (float) (g / (1.0 + g));

    // The share of the remaining distance that the EQ values cover at each update, for a time
    // constant of 20 ms counted in steps of 16 samples: about 0.0165 at 48 kHz.
    eqSmoothing = (float) (1.0 - std::exp (-16.0 / (0.02 * sampleRate)));

    // Shelves rest at a Q of 0.7071 and the mid band at the table's default until
    // the first pad values arrive; frequencies likewise.
    eqBands[0].log2Freq = (float) std::log2 (100.0);
    eqBands[1].log2Freq = (float) std::log2 (1000.0);
    eqBands[1].q = 0.9f;
    eqBands[2].log2Freq = (float) std::log2 (8000.0);

    prepareDrive();

    reset();
    setQuality (level, true);
}

//==============================================================================
void PadChannel::reset() noexcept
{
    fastEnvelope = slowEnvelope = 0.0f;
    shaperActive = false;
    envelopesFollowed = false;
    punch.setImmediate (0.0f);
    sustain.setImmediate (0.0f);

    resetDrive();

    // The tone gains rest at 1, not 0, as they multiply the two halves of the signal.
    toneLow.setImmediate (1.0f);
    toneHigh.setImmediate (1.0f);
    toneState[0] = toneState[1] = 0.0f;
    toneActive = false;

    for (auto& band : eqBands)
    {
        band.active = false;
        // Frequency, Q and coefficients are kept. That does no harm to a band that is off, because
        // it takes its next coefficient set at once.
        band.gainDb = 0.0f;
        band.s1[0] = band.s1[1] = band.s2[0] = band.s2[1] = 0.0f;
    }
    eqCountdown = 0;

    gainLeft.setImmediate (0.0f);
    gainRight.setImmediate (0.0f);
    sendA.setImmediate (0.0f);
    sendB.setImmediate (0.0f);
    silentCount = 0;
}

// Starts a hit with the smoothers already at their values, so that the attack is not faded in over
// 10 ms from the zeros left by reset. reset must therefore come first; called later, it would wipe
// these gains.
void PadChannel::activate (const PadValues& values, bool equalPower, float gate) noexcept
{
    reset();

    const auto pan = panGains (values.pad (PadParam::pan), equalPower);
    const float level = dbToGainOrSilent (values.pad (PadParam::volume));
    // gate scales the main gains only, but it reaches the sends too, since they are fed after
    // these gains.
    gainLeft.setImmediate (pan.left * level * gate);
    gainRight.setImmediate (pan.right * level * gate);
    sendA.setImmediate (dbToGainOrSilent (values.pad (PadParam::sendA)));
    sendB.setImmediate (dbToGainOrSilent (values.pad (PadParam::sendB)));

    activateDrive (values);

    punch.setImmediate (values.pad (PadParam::transAttack));
    sustain.setImmediate (values.pad (PadParam::transSustain));

    const float tone = values.pad (PadParam::tone);
    toneLow.setImmediate (toneLowTarget (tone));
    toneHigh.setImmediate (toneHighTarget (tone));

    updateEqCoefficients (values, true);
}

//==============================================================================
void PadChannel::processStages (float* left, float* right, int n, const PadValues& values) noexcept
{
    jassert (n >= 1 && n <= maxChunk);

    // The order shapes the sound: the shaper's envelopes follow the signal before the drive, while
    // tone and EQ also act on the harmonics the drive adds. Envelopes followed beforehand must
    // therefore be given this stage's input.
    processTransientShaper (left, right, n, values);
    processDrive (left, right, n, values);
    processTone (left, right, n, values);
    processEq (left, right, n, values);
}

//==============================================================================
bool PadChannel::isShaperAtWork() const noexcept
{
    // Ramps are tested as well as values, because a ramp may start at 0 or pass through it.
    return punch.isRamping() || sustain.isRamping()
        || punch.current != 0.0f || sustain.current != 0.0f;
}

// The shaper's envelopes, stepped together in vector lanes (a channel's fast and slow
// ones side by side, and beside them those of other channels).
namespace
{
#if defined(__SSE2__)
using dsp::EnvelopeLanes;
#endif

#if defined(__SSE2__) && defined(__GNUC__)
// The same steps over a run of levels, the choice made by one blend instruction where
// the processor has it (one cycle on the chain instead of two; the same lanes chosen).
__attribute__ ((target ("sse4.1")))
__m128 followRunBlending (const EnvelopeLanes& lanes, __m128 state, const float* levels, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const __m128 x = _mm_set1_ps (levels[i]);
        // Both outcomes are computed for each lane and the compare mask picks one: the attack
        // where the level lies above the envelope, the release otherwise.
        const __m128 rise = _mm_add_ps (_mm_mul_ps (lanes.attack, state), _mm_mul_ps (lanes.attackRest, x));
        const __m128 fall = _mm_add_ps (_mm_mul_ps (lanes.release, state), _mm_mul_ps (lanes.releaseRest, x));
        state = _mm_blendv_ps (fall, rise, _mm_cmplt_ps (state, x));
    }
    return state;
}

// Determined once, before main. The explicit init call comes first because a static initialiser
// can run before the runtime has examined the processor.
const bool cpuBlends = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("sse4.1") != 0;
}();
#endif

// The level the envelopes follow: the larger magnitude of the two sides.
void shaperLevels (const float* left, const float* right, int n, float* levels) noexcept
{
    // One level for both sides gives both the same gain, so the shaper does not shift the stereo
    // image.
    for (int i = 0; i < n; ++i)
        levels[i] = std::max (std::abs (left[i]), std::abs (right[i]));
}
} // namespace

// A working copy of one channel's two envelopes with their coefficients. It does not write back to
// the channel: whoever steps it has to store the result. In the vector form lane 0 is the fast
// envelope and lane 1 the slow one; the other two have coefficients of 0 and stay at 0 for finite
// levels.
struct PadChannel::EnvelopePair
{
   #if defined(__SSE2__)
    EnvelopeLanes lanes;
    __m128 state;

    explicit EnvelopePair (const PadChannel& c) noexcept
        : lanes { _mm_setr_ps (c.fastAttack, c.slowAttack, 0.0f, 0.0f),
                  _mm_setr_ps (c.fastRelease, c.slowRelease, 0.0f, 0.0f),
                  _mm_setr_ps (1.0f - c.fastAttack, 1.0f - c.slowAttack, 0.0f, 0.0f),
                  _mm_setr_ps (1.0f - c.fastRelease, 1.0f - c.slowRelease, 0.0f, 0.0f) },
          state (_mm_setr_ps (c.fastEnvelope, c.slowEnvelope, 0.0f, 0.0f))
    {
    }

    void follow (float level) noexcept { state = lanes.follow (state, _mm_set1_ps (level)); }

    void followRun (const float* levels, int n) noexcept
    {
       #if defined(__GNUC__)
        if (cpuBlends)
        {
            state = followRunBlending (lanes, state, levels, n);
            return;
        }
       #endif
        for (int i = 0; i < n; ++i)
            follow (levels[i]);
    }

    float fast() const noexcept { return _mm_cvtss_f32 (state); }
    // Copies lane 1 into the lowest lane, the only one the conversion reads.
    float slow() const noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (state, state, _MM_SHUFFLE (1, 1, 1, 1))); }
   #else
    float fa, fr, sa, sr, f, s;

    explicit EnvelopePair (const PadChannel& c) noexcept
        : fa (c.fastAttack), fr (c.fastRelease), sa (c.slowAttack), sr (c.slowRelease),
          f (c.fastEnvelope), s (c.slowEnvelope)
    {
    }

    void follow (float level) noexcept
    {
        // Each envelope picks its own coefficient, so the fast one may already fall while the slow
        // one still rises. From 0 with a coefficient of 0.959, a level of 1 gives 0.041 after one
        // sample.
        const float cf = level > f ? fa : fr;
        f = cf * f + (1.0f - cf) * level;
        const float cs = level > s ? sa : sr;
        s = cs * s + (1.0f - cs) * level;
    }

    void followRun (const float* levels, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            follow (levels[i]);
    }

    float fast() const noexcept { return f; }
    float slow() const noexcept { return s; }
   #endif
};

// Sets the same targets that processTransientShaper will set for the coming chunk and tells
// whether the shaper will then have nothing to apply. Given the same values, the later call
// changes no target, so the answer still holds there; with other values it might not.
bool PadChannel::shaperRestsFor (const PadValues& values) noexcept
{
    punch.setTarget (values.pad (PadParam::transAttack), smoothingLength);
    sustain.setTarget (values.pad (PadParam::transSustain), smoothingLength);
    return ! isShaperAtWork();
}

// Follows the envelopes of several channels for one chunk and marks each as done, so its next
// processTransientShaper returns early. Pass only channels for which shaperRestsFor has returned
// true, with the n that processStages will get. Eleven channels take two passes: eight in four
// registers, then three in two, the last one alone in its register. Without SSE2 no flag is set
// and each channel does the work itself.
void PadChannel::followRestingShapers (PadChannel* const* channels, const float* const* lefts,
                                       const float* const* rights, int count, int n) noexcept
{
   #if defined(__SSE2__)
    // One channel's envelopes take two lanes of a register and another channel's the
    // other two. A single channel is bound by the latency of its chain (a product, a
    // sum and a choice per sample, with most of the core idle); four registers, eight
    // channels, run in the time of one.
    constexpr int perPass = 8;
    n = std::clamp (n, 0, maxChunk);

    for (int first = 0; first < count; first += perPass)
    {
        const int inPass = std::min (perPass, count - first);
        const int registers = (inPass + 1) / 2;
        alignas (16) float levels[perPass][maxChunk];
        EnvelopeLanes lanes[perPass / 2];
        __m128 state[perPass / 2];

        for (int k = 0; k < inPass; ++k)
            shaperLevels (lefts[first + k], rights[first + k], n, levels[k]);

        for (int g = 0; g < registers; ++g)
        {
            // A lone channel shares its register with envelopes of 0 that follow
            // silence (its own coefficients in the spare lanes): they stay 0 and are
            // thrown away.
            const PadChannel& a = *channels[first + 2 * g];
            const bool pair = 2 * g + 1 < inPass;
            const PadChannel& b = pair ? *channels[first + 2 * g + 1] : a;
            if (! pair)
                std::fill (levels[2 * g + 1], levels[2 * g + 1] + n, 0.0f);

            lanes[g] = { _mm_setr_ps (a.fastAttack, a.slowAttack, b.fastAttack, b.slowAttack),
                         _mm_setr_ps (a.fastRelease, a.slowRelease, b.fastRelease, b.slowRelease),
                         _mm_setr_ps (1.0f - a.fastAttack, 1.0f - a.slowAttack, 1.0f - b.fastAttack, 1.0f - b.slowAttack),
                         _mm_setr_ps (1.0f - a.fastRelease, 1.0f - a.slowRelease, 1.0f - b.fastRelease, 1.0f - b.slowRelease) };
            state[g] = _mm_setr_ps (a.fastEnvelope, a.slowEnvelope, pair ? b.fastEnvelope : 0.0f, pair ? b.slowEnvelope : 0.0f);
        }

        // The register count is carried in the argument's type, which makes it a compile-time
        // constant: the inner loop has a fixed length and the states can stay in registers.
        auto run = [&] (auto numRegisters)
        {
            constexpr int r = decltype (numRegisters)::value;
            __m128 s[r];
            for (int g = 0; g < r; ++g)
                s[g] = state[g];

            // Samples form the outer loop, so the registers advance side by side and the
            // independent chains overlap in the core.
            for (int i = 0; i < n; ++i)
                for (int g = 0; g < r; ++g)
                {
                    // [level of one channel twice, level of the other twice]
                    const __m128 x = _mm_shuffle_ps (_mm_load_ss (levels[2 * g] + i), _mm_load_ss (levels[2 * g + 1] + i),
                                                     _MM_SHUFFLE (0, 0, 0, 0));
                    s[g] = lanes[g].follow (s[g], x);
                }

            for (int g = 0; g < r; ++g)
                state[g] = s[g];
        };

        // One to eight channels give one to four registers, so the default case is exactly four.
        switch (registers)
        {
            case 1:  run (std::integral_constant<int, 1>()); break;
            case 2:  run (std::integral_constant<int, 2>()); break;
            case 3:  run (std::integral_constant<int, 3>()); break;
            default: run (std::integral_constant<int, 4>()); break;
        }

        for (int k = 0; k < inPass; ++k)
        {
            alignas (16) float values[4];
            _mm_store_ps (values, state[k / 2]);
            PadChannel& c = *channels[first + k];
            // Channel k sits in register k / 2, an even one in lanes 0 and 1, an odd one in lanes
            // 2 and 3. So k = 5 reads lanes 2 and 3 of register 2.
            c.fastEnvelope = flushTiny (values[2 * (k % 2)]);
            c.slowEnvelope = flushTiny (values[2 * (k % 2) + 1]);
            c.envelopesFollowed = true;
        }
    }
   #else
    juce::ignoreUnused (channels, lefts, rights, count, n);     // each channel follows its own
   #endif
}

#if defined(__SSE2__)
// Prepares the follow without doing it: writes the levels, which need room for up to maxChunk
// values, and returns coefficients and starting state for the caller to step. The channel is
// marked as followed right away, so finishRestingFollow has to store the final state before the
// envelopes are used again.
dsp::EnvelopeRun PadChannel::deferRestingFollow (const float* left, const float* right, int n, float* levels) noexcept
{
    n = std::clamp (n, 0, maxChunk);
    shaperLevels (left, right, n, levels);
    const EnvelopePair pair (*this);
    envelopesFollowed = true;
    return { pair.lanes, pair.state };
}

void PadChannel::finishRestingFollow (const dsp::EnvelopeRun& run) noexcept
{
    alignas (16) float values[4];
    _mm_store_ps (values, run.state);
    // Lanes 0 and 1 are the ones deferRestingFollow filled from this channel; the rest of the
    // register is ignored.
    fastEnvelope = flushTiny (values[0]);
    slowEnvelope = flushTiny (values[1]);
}
#endif

// Compares a fast and a slow envelope of the level. The fast one lies above during an attack,
// where the gain follows punch, and below in a tail, where it follows sustain. Both settings at
// rest at 0 leave the audio untouched.
void PadChannel::processTransientShaper (float* left, float* right, int n, const PadValues& values) noexcept
{
    punch.setTarget (values.pad (PadParam::transAttack), smoothingLength);
    sustain.setTarget (values.pad (PadParam::transSustain), smoothingLength);
    shaperActive = isShaperAtWork();

    if (envelopesFollowed)
    {
        // followRestingShapers has followed this chunk, with these values.
        envelopesFollowed = false;
        jassert (! shaperActive);
        if (! shaperActive)
            return;
    }

    EnvelopePair envelopes (*this);
    float levels[maxChunk];

    // levels holds maxChunk values, so a longer n is taken in pieces.
    for (int start = 0; start < n; start += maxChunk)
    {
        const int count = std::min (maxChunk, n - start);
        float* l = left + start;
        float* r = right + start;

        shaperLevels (l, r, count, levels);

        if (! shaperActive)
        {
            // At rest no gain is applied, but the envelopes keep following, so that
            // switching the shaper on finds them settled.
            envelopes.followRun (levels, count);
            continue;
        }

        for (int i = 0; i < count; ++i)
        {
            envelopes.follow (levels[i]);
            const float fast = envelopes.fast(), slow = envelopes.slow();

            const float p = punch.next();
            const float s = sustain.next();
            // The small offsets keep division and logarithm finite in silence: two envelopes at 0
            // give a ratio of 1 and d = 0.
            const float d = 20.0f * std::log10 ((fast + 1.0e-6f) / (slow + 1.0e-6f));
            // Differences within 1 dB do nothing, and at most one term is non-zero. Envelopes of
            // 0.5 and 0.125 give d of about 12 dB, so p = 1 adds about 5.5 dB; d = -7 with s = 1
            // adds 6 dB.
            float gainDb = std::max (0.0f, d - 1.0f) * p * 0.5f + std::max (0.0f, -1.0f - d) * s;
            // Limits the factor to between about 0.063 and 15.8.
            gainDb = std::clamp (gainDb, -24.0f, 24.0f);

            if (gainDb != 0.0f)
            {
                const float gain = std::pow (10.0f, gainDb / 20.0f);
                l[i] *= gain;
                r[i] *= gain;
            }
        }
    }

    const float fast = envelopes.fast(), slow = envelopes.slow();
    fastEnvelope = flushTiny (fast);
    slowEnvelope = flushTiny (slow);

    // Both settings may have finished their ramps to 0 within this chunk.
    if (! isShaperAtWork())
        shaperActive = false;
}

//==============================================================================
void PadChannel::processTone (float* left, float* right, int n, const PadValues& values) noexcept
{
    const float tone = values.pad (PadParam::tone);
    toneLow.setTarget (toneLowTarget (tone), smoothingLength);
    toneHigh.setTarget (toneHighTarget (tone), smoothingLength);

    // Comparing with exactly 1 works because a ramp's last step lands on its target. A gain that
    // crosses 1 during a ramp is caught by the ramping tests.
    const bool needed = toneLow.current != 1.0f || toneHigh.current != 1.0f
                     || toneLow.isRamping() || toneHigh.isRamping();

    if (! needed)
    {
        // The first skipped chunk after use forgets the split filter.
        if (toneActive)
        {
            toneState[0] = toneState[1] = 0.0f;
            toneActive = false;
        }
        return;
    }

    toneActive = true;
    const float c = toneCoefficient;
    float sl = toneState[0], sr = toneState[1];

    for (int i = 0; i < n; ++i)
    {
        const float lowGain = toneLow.next();
        const float highGain = toneHigh.next();

        const float xl = left[i];
        // A trapezoidal one-pole: low is the state plus v, and the state moves on by 2v. The highs
        // are the input minus the lows, so two equal gains would return the input scaled, with no
        // phase error from the split.
        const float vl = (xl - sl) * c;
        const float lowL = sl + vl;
        sl = lowL + vl;
        left[i] = lowL * lowGain + (xl - lowL) * highGain;

        const float xr = right[i];
        const float vr = (xr - sr) * c;
        const float lowR = sr + vr;
        sr = lowR + vr;
        right[i] = lowR * lowGain + (xr - lowR) * highGain;
    }

    toneState[0] = flushTiny (sl);
    toneState[1] = flushTiny (sr);
}

//==============================================================================
void PadChannel::updateEqCoefficients (const PadValues& values, bool immediate) noexcept
{
    static constexpr int freqIndex[3] = { PadParam::eqLowFreq, PadParam::eqMidFreq, PadParam::eqHighFreq };
    static constexpr int gainIndex[3] = { PadParam::eqLowGain, PadParam::eqMidGain, PadParam::eqHighGain };

    for (int b = 0; b < 3; ++b)
    {
        auto& band = eqBands[b];
        // Frequencies glide in octaves, so halfway from 100 to 400 Hz lies 200 Hz. The floor keeps
        // the logarithm finite for 0.
        const float freqTarget = std::log2 (std::max (values.pad (freqIndex[b]), 1.0e-3f));
        const float gainTarget = values.pad (gainIndex[b]);
        const float qTarget = b == 1 ? values.pad (PadParam::eqMidQ) : 0.7071f;

        if (immediate)
        {
            band.log2Freq = freqTarget;
            band.gainDb = gainTarget;
            band.q = qTarget;
        }
        else
        {
            auto approach = [this] (float& value, float target, float snap)
            {
                value += (target - value) * eqSmoothing;
                // An exponential approach comes ever closer without a definite end. Snapping makes
                // the gain exactly 0 at last, which the test below needs to switch the band off.
                if (std::abs (target - value) < snap)
                    value = target;
            };
            approach (band.log2Freq, freqTarget, 0.0001f);
            approach (band.gainDb, gainTarget, 0.0001f);
            approach (band.q, qTarget, 0.00001f);
        }

        // The band stays on until its smoothed gain has reached 0, so turning a gain to 0 fades
        // the band out. Its state is cleared then, and a later start does not replay an old tail.
        if (band.gainDb == 0.0f && gainTarget == 0.0f)
        {
            if (band.active)
            {
                band.active = false;
                band.s1[0] = band.s1[1] = band.s2[0] = band.s2[1] = 0.0f;
            }
            continue;
        }

        // Read before active is set, because the loop at the end must know whether the band was
        // already sounding.
        const bool wasActive = band.active;
        band.active = true;

        double f = std::exp2 ((double) band.log2Freq);
        // Kept below half the rate, where sin (w) and with it alpha would reach 0 and then change
        // sign.
        f = std::min (std::max (f, 10.0), 0.49 * sampleRate);
        const double w = 2.0 * pi * f / sampleRate;
        // The square root of the linear gain: +12 dB gives about 2, and the filters reach its
        // square, about 4.
        const double A = std::pow (10.0, band.gainDb / 40.0);
        const double q = b == 1 ? std::max ((double) band.q, 0.05) : (double) band.q;
        const double alpha = std::sin (w) / (2.0 * q);
        const double cw = std::cos (w);

        double b0, b1, b2, a0, a1, a2;

        if (b == 1)
        {
            // A peaking band: at 0 dB A is 1, numerator and denominator are equal and the signal
            // passes unchanged.
            b0 = 1.0 + alpha * A;
            b1 = -2.0 * cw;
            b2 = 1.0 - alpha * A;
            a0 = 1.0 + alpha / A;
            a1 = -2.0 * cw;
            a2 = 1.0 - alpha / A;
        }
        else
        {
            const double sa = 2.0 * std::sqrt (A) * alpha;
            // One set of formulas serves both shelves; the sign mirrors the low shelf into the
            // high one.
            const double sign = b == 0 ? 1.0 : -1.0;     // low shelf, high shelf

            b0 = A * ((A + 1.0) - sign * (A - 1.0) * cw + sa);
            b1 = sign * 2.0 * A * ((A - 1.0) - sign * (A + 1.0) * cw);
            b2 = A * ((A + 1.0) - sign * (A - 1.0) * cw - sa);
            a0 = (A + 1.0) + sign * (A - 1.0) * cw + sa;
            a1 = -sign * 2.0 * ((A - 1.0) + sign * (A + 1.0) * cw);
            a2 = (A + 1.0) + sign * (A - 1.0) * cw - sa;
        }

        // Dividing by a0 leaves five values, in the order processEq reads them: b0, b1, b2, a1,
        // a2.
        const float next[5] = { (float) (b0 / a0), (float) (b1 / a0), (float) (b2 / a0),
                                (float) (a1 / a0), (float) (a2 / a0) };

        // A sounding band glides to the new set over the update interval: stepping a
        // biquad's coefficients at once makes it ring, audibly so at high gains.
        // A band that starts, or a new hit, takes the set at once.
        for (int k = 0; k < 5; ++k)
        {
            if (immediate || ! wasActive)
            {
                band.coef[k] = next[k];
                band.coefStep[k] = 0.0f;
            }
            else
            {
                // processEq adds this step on each sample, so the glide arrives at the new set
                // just as the next update is due.
                band.coefStep[k] = (next[k] - band.coef[k]) / (float) eqUpdateInterval;
            }
        }
    }
}

void PadChannel::processEq (float* left, float* right, int n, const PadValues& values) noexcept
{
    // A band that is still fading out keeps the stage running even when all gains are already set
    // to 0.
    const bool needed = eqBands[0].active || eqBands[1].active || eqBands[2].active
                     || values.pad (PadParam::eqLowGain) != 0.0f
                     || values.pad (PadParam::eqMidGain) != 0.0f
                     || values.pad (PadParam::eqHighGain) != 0.0f;

    if (! needed)
    {
        // At 0 the first chunk that needs the EQ again computes its coefficients before it filters
        // anything.
        eqCountdown = 0;
        return;
    }

    int i = 0;

    while (i < n)
    {
        if (eqCountdown == 0)
        {
            updateEqCoefficients (values, false);
            eqCountdown = eqUpdateInterval;
        }

        // The countdown carries over between chunks, so the update pace does not depend on their
        // size. With 10 samples left and n = 64, the first run takes 10 and the next starts with a
        // new update.
        const int run = std::min (eqCountdown, n - i);
        eqCountdown -= run;

        for (auto& band : eqBands)
        {
            if (! band.active)
                continue;

            float* channels[2] = { left + i, right + i };
            float end[5];

            for (int c = 0; c < 2; ++c)
            {
                float* x = channels[c];
                float s1 = band.s1[c], s2 = band.s2[c];
                // Each side starts from the same stored set and glides by the same steps. The set
                // reached is stored only after both sides, or the right side would start where the
                // left one ended.
                float b0 = band.coef[0], b1 = band.coef[1], b2 = band.coef[2], a1 = band.coef[3], a2 = band.coef[4];
                const float* d = band.coefStep;

                for (int k = 0; k < run; ++k)
                {
                    b0 += d[0]; b1 += d[1]; b2 += d[2]; a1 += d[3]; a2 += d[4];
                    const float in = x[k];
                    // Transposed direct form II: two states per side, and the output y feeds both
                    // of them back.
                    const float y = b0 * in + s1;
                    s1 = b1 * in - a1 * y + s2;
                    s2 = b2 * in - a2 * y;
                    x[k] = y;
                }

                band.s1[c] = s1;
                band.s2[c] = s2;
                end[0] = b0; end[1] = b1; end[2] = b2; end[3] = a1; end[4] = a2;
            }

            std::copy (end, end + 5, band.coef);
        }

        i += run;
    }

    for (auto& band : eqBands)
        for (int c = 0; c < 2; ++c)
        {
            band.s1[c] = flushTiny (band.s1[c]);
            band.s2[c] = flushTiny (band.s2[c]);
        }
}

//==============================================================================
PadChannel::OutputResult PadChannel::processOutput (const float* left, const float* right, int n,
                                                    const PadValues& values, bool equalPower, float gate,
                                                    const OutputTargets& targets) noexcept
{
    const auto pan = panGains (values.pad (PadParam::pan), equalPower);
    const float level = dbToGainOrSilent (values.pad (PadParam::volume));
    // Volume, pan and gate share one gain per side, so a change to any of them, such as a mute
    // through gate, is ramped over the same 10 ms.
    gainLeft.setTarget (pan.left * level * gate, smoothingLength);
    gainRight.setTarget (pan.right * level * gate, smoothingLength);
    sendA.setTarget (dbToGainOrSilent (values.pad (PadParam::sendA)), smoothingLength);
    sendB.setTarget (dbToGainOrSilent (values.pad (PadParam::sendB)), smoothingLength);

    // Sends are post-fader; a send at rest at 0 feeds nothing this chunk.
    const bool feedA = (sendA.isRamping() || sendA.current > 0.0f)
                    && targets.sendALeft != nullptr && targets.sendARight != nullptr;
    const bool feedB = (sendB.isRamping() || sendB.current > 0.0f)
                    && targets.sendBLeft != nullptr && targets.sendBRight != nullptr;

    OutputResult result;

    for (int start = 0; start < n; start += maxChunk)
    {
        // A null bus must stay null, since addOutput tests for it; adding start would hide that.
        auto offset = [start] (float* p) { return p != nullptr ? p + start : nullptr; };
        const OutputTargets piece { offset (targets.left), offset (targets.right),
                                    offset (targets.sendALeft), offset (targets.sendARight),
                                    offset (targets.sendBLeft), offset (targets.sendBRight) };
        const auto r = addOutput (left + start, right + start, std::min (maxChunk, n - start), feedA, feedB, piece);
        result.peak = std::max (result.peak, r.peak);

        if (r.failedAt >= 0)
        {
            // Turned into an index within the whole call. The remaining pieces are dropped, so
            // nothing after the failing sample reaches a bus.
            result.failedAt = start + r.failedAt;
            break;
        }
    }

    return result;
}

PadChannel::OutputResult PadChannel::addOutput (const float* left, const float* right, int n, bool feedA, bool feedB,
                                                const OutputTargets& targets) noexcept
{
    OutputResult result;

    // The chunk is taken in passes that vectorise: gains, then the results and their
    // test, then the additions up to the first result that fails.
    const Smoother startLeft = gainLeft, startRight = gainRight, startA = sendA, startB = sendB;
    float gl[maxChunk], gr[maxChunk], ga[maxChunk], gb[maxChunk];
    gainLeft.advance (n, gl);
    gainRight.advance (n, gr);
    // A send that is not fed still moves its smoother on, so that it keeps time with the others.
    sendA.advance (n, feedA ? ga : nullptr);
    sendB.advance (n, feedB ? gb : nullptr);

    float outL[maxChunk], outR[maxChunk];
    int bad = 0;

    for (int i = 0; i < n; ++i)
    {
        const float l = left[i] * gl[i];
        const float r = right[i] * gr[i];
        outL[i] = l;
        outR[i] = r;
        // NaN fails every comparison, so test for "within range".
        bad |= std::abs (l) <= hugeSample ? 0 : 1;
        bad |= std::abs (r) <= hugeSample ? 0 : 1;
    }

    int end = n;

    if (bad != 0)
    {
        end = 0;
        // Needs no bounds check: bad is set only if at least one sample in the chunk fails this
        // test.
        while (std::abs (outL[end]) <= hugeSample && std::abs (outR[end]) <= hugeSample)
            ++end;

        result.failedAt = end;

        // The smoothers stand where a sample by sample pass stops: the gains have
        // given the failing sample, the sends have not.
        gainLeft = startLeft;
        gainRight = startRight;
        sendA = startA;
        sendB = startB;
        gainLeft.advance (end + 1, nullptr);
        gainRight.advance (end + 1, nullptr);
        sendA.advance (end, nullptr);
        sendB.advance (end, nullptr);
    }

    // The silent count covers every sample up to the failing one.
    const int counted = bad != 0 ? end + 1 : n;
    int lastLoud = counted - 1;
    while (lastLoud >= 0 && std::abs (left[lastLoud]) < 1.0e-8f && std::abs (right[lastLoud]) < 1.0e-8f)
        --lastLoud;
    // Counts the quiet samples in a row up to now, across chunks. With 64 samples and the last
    // loud one at index 40 the count becomes 23; a fully quiet chunk adds 64. The input is tested
    // before the gains, so a volume turned down does not count as silence.
    silentCount = lastLoud < 0 ? silentCount + counted : counted - 1 - lastLoud;

    // Results are added, not assigned, so other signals already on the bus stay. end leaves out
    // the failing sample and all after it.
    if (targets.left != nullptr)
        for (int i = 0; i < end; ++i)
            targets.left[i] += outL[i];

    if (targets.right != nullptr)
        for (int i = 0; i < end; ++i)
            targets.right[i] += outR[i];

    if (feedA)
        for (int i = 0; i < end; ++i)
        {
            targets.sendALeft[i] += outL[i] * ga[i];
            targets.sendARight[i] += outR[i] * ga[i];
        }

    if (feedB)
        for (int i = 0; i < end; ++i)
        {
            targets.sendBLeft[i] += outL[i] * gb[i];
            targets.sendBRight[i] += outR[i] * gb[i];
        }

    // Covers only the samples that were added, so a failing value does not show in the peak.
    result.peak = dsp::peakMagnitude (outL, outR, end);
    return result;
}

} // namespace rmx
