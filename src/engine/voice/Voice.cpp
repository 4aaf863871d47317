#include "engine/voice/Voice.h"

#include "engine/layers/LayerPlay.h"
#include "samples/SampleData.h"
#include "dsp/SincTables.h"
#include "dsp/StateVariableFilter.h"
#include "engine/synth/SynthRate.h"
#include "model/LayerPatch.h"
#include "dsp/DspMath.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace rmx
{

namespace
{
using dsp::pi;

// The amplitude envelope ends the voice once its decay falls below this level.
constexpr float silentLevel = 1.6e-5f;

// ln (10^-3) per control update of 16 samples, and ln (10^-3) per sample:
// -60 dB after the envelope's time.
constexpr double controlDecayLog = -110.52408446371419;
constexpr double sampleDecayLog = -6.907755278982137;

// Low-rate samples the upsamplers run on after the synth has ended, so that the
// interpolators empty.
constexpr int synthFlushSamples = 32;

// Nearest integer, halves away from zero.
int nearest (double x) noexcept
{
    return (int) (x < 0.0 ? -std::floor (-x + 0.5) : std::floor (x + 0.5));
}

float smoothStep (float t) noexcept
{
    return t * t * (3.0f - 2.0f * t);
}

// The level memo takes a plain function of a double.
double dbToGain (double db) noexcept { return dsp::dbToGain (db); }

double log2Of (double x) noexcept
{
    return std::log2 (x);
}

// True when every one of the n positions lies in [first, last); a position that
// is not a number fails. Without a branch per position, as it runs over every run
// of every voice.
bool allWithin (const double* positions, int n, double first, double last) noexcept
{
   #if defined(__SSE2__)
    const __m128d low = _mm_set1_pd (first);
    const __m128d high = _mm_set1_pd (last);
    __m128d inside = _mm_cmpeq_pd (low, low);
    int i = 0;

    for (; i + 2 <= n; i += 2)
    {
        const __m128d p = _mm_loadu_pd (positions + i);
        inside = _mm_and_pd (inside, _mm_and_pd (_mm_cmpge_pd (p, low), _mm_cmplt_pd (p, high)));
    }

    bool result = _mm_movemask_pd (inside) == 3;
    if (i < n)
        result = result && positions[i] >= first && positions[i] < last;
    return result;
   #else
    bool result = true;
    for (int i = 0; i < n; ++i)
        result &= positions[i] >= first && positions[i] < last;
    return result;
   #endif
}

} // namespace

//==============================================================================
void Voice::Smoothed::glide (float x, int length) noexcept
{
    if (remaining < 0)
    {
        current = start = target = x;
        remaining = 0;
        total = 0;
        return;
    }

    if (x != target || std::isnan (x) || std::isnan (target))
    {
        start = current;
        target = x;
        total = remaining = length;
    }

    if (remaining > 0)
    {
        --remaining;
        current = remaining == 0 ? target
                                 : start + (target - start) * smoothStep (1.0f - (float) remaining / (float) total);
    }
}

//==============================================================================
Voice::Voice() noexcept = default;

// Control side, no audio running.
void Voice::prepare (double sampleRate, const LayerSynthVoice* prepared)
{
    rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    synthDivisor = synthDivisorFor (rate);
    synthRate = synthRateFor (rate);
    drumModel.setRate (synthRate);

    smoothingBlocks = std::max (1, nearest (0.01 * rate / controlInterval));
    for (auto* m : { &speedMemo, &pitchDecayMemo, &filterDecayMemo, &ampDecayMemo, &levelMemo, &cutoffMemo,
                     &resonanceMemo })
        *m = Memo();

    const auto& design = OversamplingDesign::shared (synthRate, synthDivisor, 120.0);
    if (! upsampler[0].setDesign (design) || ! upsampler[1].setDesign (design))
        throw std::length_error ("Voice: the synth's oversampling design exceeds the voice's states");
    groupPosition = 0;
    kernelLength = 16;

    layerSynth.prepare (synthRate, prepared);

    active = false;
    playsLayerSynth = false;
    patch = nullptr;
    startDelay = 0;
    bothSources = false;
    flushCounter = -1;
}

// Control side, or the audio thread between blocks.
void Voice::setQuality (QualityLevel level) noexcept
{
    quality = level;
    layerSynth.setQuality (level);
}

//==============================================================================
// Audio thread.
void Voice::start (const StartInfo& info, const PadValues& values, bool normalize) noexcept
{
    active = true;
    pad = info.pad;
    layer = info.layer;
    serial = info.serial;
    sample = info.sample;
    generation = info.generation;
    startTime = info.startTime;
    kernelLength = quality == QualityLevel::Eco ? 8 : (quality == QualityLevel::Studio ? 32 : 16);
    startDelay = std::max (0, info.startDelay);
    bothSources = info.bothSources;

    playsLayerSynth = false;
    patch = nullptr;
    fadeRunning = false;
    fadeSmooth = false;
    fadePosition = 1.0f;
    fadeStep = 0.0f;
    fadeGain = 1.0f;

    velocityGain = info.velocityGain;
    randomGain = (float) dbToGain (info.randomVolumeDb);
    velocityNorm = std::clamp (info.velocity / 127.0f, 0.0f, 1.0f);
    pitchOffset = velocityNorm * values.pad (PadParam::velToPitch) + info.randomPitch;
    pitchEnvLevel = 1.0f;
    filterEnvLevel = 1.0f;

    filterType = (int) values.pad (PadParam::filterType);
    if (filterType < 0 || filterType > 4)
        filterType = 0;
    std::fill (&ic1[0][0], &ic1[0][0] + 4, 0.0f);
    std::fill (&ic2[0][0], &ic2[0][0] + 4, 0.0f);
    gate = (int) values.pad (PadParam::playMode) == 1;

    const double attackSamples = values.pad (PadParam::ampAttack) * rate / 1000.0;
    if (attackSamples < 1.0)
    {
        stage = hold;
        envLevel = 1.0f;
        attackStep = 0.0f;
    }
    else
    {
        stage = attack;
        envLevel = 0.0f;
        attackStep = (float) (1.0 / attackSamples);
    }

    const float holdMs = values.pad (PadParam::ampHold);
    holdForever = gate || holdMs >= padParamInfo (PadParam::ampHold).maxValue;
    holdRemaining = holdForever ? 0 : nearest (holdMs * rate / 1000.0);

    if (layer >= 0)
    {
        // A sample layer. A layer voice without a playable sample ends at its first
        // render; it never turns into a synth voice.
        const SampleData* s = sample;
        const int frames = s != nullptr ? s->numFrames : 0;
        const bool usable = s != nullptr && frames > 0
                            && s->channels[0].size() >= (size_t) frames + 2 * SampleData::guardSamples;
        if (! usable)
            sample = nullptr;

        const int l = std::clamp (layer, 0, numLayers - 1);
        const double sourceRate = usable ? s->sampleRate : rate;
        baseSpeed = sourceRate / rate;

        const double first = std::floor ((double) values.layer (l, LayerParam::start) * frames);
        startFrame = first < 0.0 ? 0 : (int) std::min (first, (double) std::max (frames - 1, 0));
        const double last = std::floor ((double) values.layer (l, LayerParam::end) * frames);
        endFrame = last > (double) startFrame ? (int) std::min ((double) std::max (frames, startFrame + 1), last)
                                              : startFrame + 1;

        if (values.layer (l, LayerParam::reverse) >= 0.5f)
        {
            direction = -1;
            position = endFrame - 1;
        }
        else
        {
            direction = 1;
            position = startFrame;
        }

        fadeInLength = values.layer (l, LayerParam::fadeIn) * sourceRate / 1000.0;
        fadeOutLength = values.layer (l, LayerParam::fadeOut) * sourceRate / 1000.0;
        stereo = usable && s->numChannels >= 2
                 && s->channels[1].size() >= (size_t) frames + 2 * SampleData::guardSamples;

        const float p = values.layer (l, LayerParam::pan);
        if (p == 0.0f)
        {
            panLeft = panRight = 1.0f;
        }
        else if (! stereo)
        {
            const double angle = (p + 1.0) * pi / 4.0;
            panLeft = (float) (std::sqrt (2.0) * std::cos (angle));
            panRight = (float) (std::sqrt (2.0) * std::sin (angle));
        }
        else
        {
            panLeft = std::min (1.0f, 1.0f - p);
            panRight = std::min (1.0f, 1.0f + p);
        }
        equalPower = ! stereo && p == 0.0f;
    }
    else
    {
        layer = -1;
        sample = nullptr;
        baseSpeed = 1.0;
        stereo = false;
        panLeft = panRight = 1.0f;
        equalPower = true;
        direction = 1;
        position = 0.0;
        upsampler[0].reset();
        upsampler[1].reset();
        std::fill (&upsampled[0][0], &upsampled[0][0] + 16, 0.0f);
        groupPosition = 0;
        flushCounter = -1;

        const float* knobs = &values.padValues[firstSynthKnobParam];
        const int model = (int) values.pad (PadParam::synthModel);
        if (model != SynthModel::layers)
        {
            SynthNoteParams note;
            note.model = model;
            std::copy (knobs, knobs + numSynthKnobs, note.knobs);
            note.velocity = velocityNorm;
            note.seed = info.seed;
            drumModel.start (note);
        }
        else if (layerSynth.isPrepared())   // never prepared: nothing to play it with
        {
            playsLayerSynth = true;
            equalPower = false;
            patch = info.patch;
            layerSynth.forHit().start (patch, velocityNorm, info.seed, layerPlayFromKnobs (knobs));
        }
    }

    cutoffLog2.reset();
    resonance.reset();
    level.reset();
    updateControl (values, normalize);
    speed = targetSpeed;
    speedStep = 0.0;
    levelGain = level.current;
    levelStep = 0.0f;
    controlCountdown = controlInterval;
}

//==============================================================================
// The per-update factor of an envelope that falls by 60 dB in ms milliseconds.
double Voice::controlDecayPerUpdate (double ms) const noexcept
{
    return std::exp (controlDecayLog / std::max (1.0, ms * rate / 1000.0));
}

double Voice::semitonesAt (const PadValues& values, float pitchEnvelope) const noexcept
{
    double semitones = (double) values.pad (PadParam::pitchEnvAmt) * pitchEnvelope + pitchOffset
                     + values.pad (PadParam::fine) / 100.0 + values.pad (PadParam::tune);

    if (layer >= 0)
    {
        const int l = std::clamp (layer, 0, numLayers - 1);
        semitones += values.layer (l, LayerParam::tune) + values.layer (l, LayerParam::fine) / 100.0;
    }

    return semitones;
}

// Audio thread.
void Voice::updateControl (const PadValues& values, bool normalize) noexcept
{
    targetSpeed = speedMemo (semitonesAt (values, pitchEnvLevel), [] (double st) { return std::exp2 (st / 12.0); })
                * baseSpeed;
    if (layer >= 0)
        sincVariant = SincTablesN<8>::variantFor (targetSpeed);

    pitchEnvLevel *= (float) pitchDecayMemo (values.pad (PadParam::pitchEnvDecay),
                                             [this] (double ms) { return controlDecayPerUpdate (ms); });

    if (filterType != 0)
        updateFilterCoefficients (values);

    decayFactor = (float) ampDecayMemo (values.pad (PadParam::ampDecay), [this] (double ms) {
        return std::exp (sampleDecayLog / std::max (1.0, ms * rate / 1000.0));
    });

    float target;
    if (layer < 0)
    {
        const float db = values.pad (PadParam::synthLevel);
        target = db <= -60.0f ? 0.0f : (float) levelMemo (db, dbToGain);
    }
    else
    {
        const int l = std::clamp (layer, 0, numLayers - 1);
        double db = values.layer (l, LayerParam::gain);
        if (normalize)
            db += values.layer (l, LayerParam::normGain);
        target = (float) levelMemo (db, dbToGain);
    }
    level.glide (target, smoothingBlocks);

    if (cutoffLog2.remaining < 0)
    {
        cutoffLog2.glide ((float) cutoffMemo (values.pad (PadParam::cutoff), log2Of), smoothingBlocks);
        resonance.glide (values.pad (PadParam::resonance), smoothingBlocks);
    }
}

void Voice::updateFilterCoefficients (const PadValues& values) noexcept
{
    cutoffLog2.glide ((float) cutoffMemo (values.pad (PadParam::cutoff), log2Of), smoothingBlocks);
    resonance.glide (values.pad (PadParam::resonance), smoothingBlocks);

    const double semitones = (double) values.pad (PadParam::filterEnvAmt) * filterEnvLevel
                           + (double) velocityNorm * values.pad (PadParam::velToFilter);
    const double fc = std::exp2 (semitones / 12.0 + cutoffLog2.current);
    const double q = resonanceMemo (resonance.current, [] (double r) { return 0.5 * std::pow (24.0, r); });
    const double k = 1.0 / std::max (q, 0.05);
    const double g = fc < 5.0 ? std::tan (5.0 * pi / rate)
                              : std::tan (pi * std::min (fc, 0.49 * rate) / rate);
    const double a1 = 1.0 / (1.0 + g * (g + k));

    fg = (float) g;
    fk = (float) k;
    fa1 = (float) a1;
    fa2 = (float) (g * a1);
    fa3 = (float) (g * g * a1);

    filterEnvLevel *= (float) filterDecayMemo (values.pad (PadParam::filterEnvDecay),
                                               [this] (double ms) { return controlDecayPerUpdate (ms); });
}

//==============================================================================
// The filter over a run of samples, with the type chosen once for the run.
void Voice::filterRun (float* left, float* right, int count, bool stereoInput) noexcept
{
    const float a1 = fa1, a2 = fa2, a3 = fa3, k = fk;
    const int channels = stereoInput ? 2 : 1;

    for (int c = 0; c < channels; ++c)
    {
        float* x = c == 0 ? left : right;
        float s1 = ic1[c][0], s2 = ic2[c][0], t1 = ic1[c][1], t2 = ic2[c][1];

        switch (filterType)
        {
            case 1:
                for (int i = 0; i < count; ++i)
                    x[i] = dsp::svfStep (x[i], s1, s2, a1, a2, a3).low;
                break;
            case 2:
                for (int i = 0; i < count; ++i)
                    x[i] = dsp::svfStep (dsp::svfStep (x[i], s1, s2, a1, a2, a3).low, t1, t2, a1, a2, a3).low;
                break;
            case 3:
                for (int i = 0; i < count; ++i)
                {
                    const auto out = dsp::svfStep (x[i], s1, s2, a1, a2, a3);
                    x[i] = x[i] - k * out.band - out.low;
                }
                break;
            case 4:
                for (int i = 0; i < count; ++i)
                    x[i] = k * dsp::svfStep (x[i], s1, s2, a1, a2, a3).band;
                break;
            default:
                return;
        }

        ic1[c][0] = s1;
        ic2[c][0] = s2;
        ic1[c][1] = t1;
        ic2[c][1] = t2;
    }
}

//==============================================================================
// Audio thread.
void Voice::startKillFade (double seconds, bool smoothCurve) noexcept
{
    const int n = std::max (1, nearest (rate * seconds));
    const float step = fadePosition / (float) n;

    if (! fadeRunning)
    {
        fadeRunning = true;
        fadeSmooth = smoothCurve;
        fadeStep = step;
    }
    else if (step > fadeStep)
    {
        fadeStep = step;
    }
}

// Audio thread.
void Voice::release() noexcept
{
    if (! gate || stage == decay)
        return;

    holdForever = false;
    holdRemaining = 0;
    stage = decay;
}

// Moves a running kill fade on by `steps` samples; false once it has reached 0.
bool Voice::advanceKillFade (int steps) noexcept
{
    fadePosition -= fadeStep * (float) steps;

    // In exact arithmetic the position reaches 0 after its n steps; the half-step
    // margin keeps float rounding from adding a sample at a gain of almost 0.
    if (fadePosition <= 0.5f * fadeStep)
    {
        fadePosition = 0.0f;
        fadeGain = 0.0f;
        return false;
    }

    fadeGain = fadeSmooth ? smoothStep (fadePosition) : fadePosition;
    return true;
}

inline float Voice::nextEnvelope (bool& ended) noexcept
{
    switch (stage)
    {
        case attack:
        {
            const float e = envLevel;
            envLevel += attackStep;
            if (envLevel >= 1.0f)
            {
                stage = hold;
                envLevel = 1.0f;
            }
            return e;
        }
        case hold:
            if (! holdForever)
            {
                if (holdRemaining <= 0)
                {
                    stage = decay;
                    envLevel = decayFactor;
                    ended = envLevel < silentLevel;
                }
                else
                {
                    --holdRemaining;
                }
            }
            return 1.0f;
        default:
        {
            const float e = envLevel;
            envLevel *= decayFactor;
            ended = envLevel < silentLevel;
            return e;
        }
    }
}

//==============================================================================
// Audio thread.
void Voice::render (float* left, float* right, int n, const PadValues& values, bool normalize,
                    float* scratch) noexcept
{
    // The engine renders chunks of at most 256 samples; a longer block is taken in
    // pieces so that the scratch area is never overrun.
    while (active && n > 0)
    {
        int count = std::min (n, maxBlock);
        float* l = left;
        float* r = right;
        left += count;
        right += count;
        n -= count;

        if (startDelay > 0)
        {
            const int k = std::min (count, startDelay);
            startDelay -= k;
            if (fadeRunning && ! advanceKillFade (k))
            {
                active = false;
                return;
            }
            l += k;
            r += k;
            count -= k;
            if (count == 0)
                continue;
        }

        if (layer >= 0)
            renderSample (l, r, count, values, normalize);
        else
            renderSynth (l, r, count, values, normalize, scratch);
    }
}

//==============================================================================
void Voice::renderSample (float* left, float* right, int count, const PadValues& values,
                          bool normalize) noexcept
{
    if (sample == nullptr)
    {
        active = false;
        return;
    }

    switch (kernelLength)
    {
        case 8:
            return stereo ? renderSampleWith<8, true> (left, right, count, values, normalize)
                          : renderSampleWith<8, false> (left, right, count, values, normalize);
        case 32:
            return stereo ? renderSampleWith<32, true> (left, right, count, values, normalize)
                          : renderSampleWith<32, false> (left, right, count, values, normalize);
        default:
            return stereo ? renderSampleWith<16, true> (left, right, count, values, normalize)
                          : renderSampleWith<16, false> (left, right, count, values, normalize);
    }
}

// The block is taken in runs between control updates. Each run first walks the
// envelope, gains and positions (where every end test lives), then interpolates
// the run in one tight loop, then filters, pans and adds it.
template <int N, bool Stereo>
void Voice::renderSampleWith (float* left, float* right, int count, const PadValues& values,
                              bool normalize) noexcept
{
    const auto& tables = SincTablesN<N>::get();
    const float* sourceLeft = sample->channels[0].data() + SampleData::guardSamples;
    const float* sourceRight = Stereo ? sample->channels[1].data() + SampleData::guardSamples : sourceLeft;
    const double first = startFrame;
    const double last = endFrame;

    double positions[controlInterval];
    float gains[controlInterval];

    int done = 0;
    while (done < count)
    {
        if (controlCountdown == 0)
        {
            updateControl (values, normalize);
            speedStep = (targetSpeed - speed) / controlInterval;
            levelStep = (level.current - levelGain) / controlInterval;
            controlCountdown = controlInterval;
        }

        const int run = std::min (controlCountdown, count - done);
        const float fixedGain = velocityGain * randomGain;
        int played = 0;
        bool ends = false;

        if (stage == hold && holdForever && ! fadeRunning && fadeInLength <= 0.0 && fadeOutLength <= 0.0)
        {
            // The common steady state: only the level ramp moves the gain, so the
            // walk is left with the position and its end test. The walk runs on
            // local copies without a branch, and the whole run is tested at once
            // afterwards; only a run that leaves the sample is walked again with
            // the test at every frame.
            double pos = position;
            double sp = speed;
            float lg = levelGain;
            const double step = speedStep;
            const double dir = direction;
            const float ls = levelStep;

            bool inside;

            if (step == 0.0 && ls == 0.0f && sp != 0.0 && lg != 0.0f)
            {
                // No glide under way (the usual case): adding the zero steps would
                // change neither the speed nor the level, so the position moves by
                // the same amount at every frame and the gain stays.
                const double move = dir * sp;
                const float gain = fixedGain * lg;
                for (int i = 0; i < run; ++i)
                {
                    positions[i] = pos;
                    gains[i] = gain;
                    pos += move;
                }

                // Adding one fixed step never turns back under rounding, so the run
                // lies between its first and last positions (a step that is not a
                // number makes the last one fail).
                inside = allWithin (positions, 1, first, last) && allWithin (positions + run - 1, 1, first, last);
            }
            else
            {
                for (int i = 0; i < run; ++i)
                {
                    positions[i] = pos;
                    gains[i] = fixedGain * lg;
                    lg += ls;
                    sp += step;
                    pos += dir * sp;
                }

                inside = allWithin (positions, run, first, last);
            }

            if (inside)
            {
                played = run;
                position = pos;
                speed = sp;
                levelGain = lg;
            }
            else
            {
                for (; played < run; ++played)
                {
                    // Written so that a position that is not a number also ends
                    // the voice: no read may ever leave the sample's guard frames.
                    if (! (position >= first && position < last))
                    {
                        ends = true;
                        break;
                    }

                    levelGain += levelStep;
                    speed += speedStep;
                    position += direction * speed;
                }
            }
        }
        else
        {
            for (int i = 0; i < run; ++i)
            {
                if (! (position >= first && position < last))
                {
                    ends = true;
                    break;
                }

                bool envelopeEnded = false;
                float gain = nextEnvelope (envelopeEnded) * fixedGain * levelGain * fadeGain;
                if (fadeInLength > 0.0)
                    gain *= (float) std::min (1.0, (position - first) / fadeInLength);
                if (fadeOutLength > 0.0)
                    gain *= (float) std::min (1.0, (last - position) / fadeOutLength);

                positions[i] = position;
                gains[i] = gain;
                played = i + 1;

                if (fadeRunning && ! advanceKillFade (1))
                    envelopeEnded = true;

                if (envelopeEnded)
                {
                    ends = true;
                    break;
                }

                levelGain += levelStep;
                speed += speedStep;
                position += direction * speed;
            }
        }

        // The run is read in one tight loop; the gains, the filter and the pan
        // follow as passes over the run that vectorise.
        const int variant = sincVariant;
        float runLeft[controlInterval], runRight[controlInterval];

        tables.interpolateRun (sourceLeft, Stereo ? sourceRight : nullptr, positions, played, variant,
                               runLeft, runRight);

        float* outL = left + done;
        float* outR = right + done;
        const float pl = panLeft, pr = panRight;

        if (filterType == 0)
        {
            // Without a filter the frames go straight into the buffers.
            for (int i = 0; i < played; ++i)
            {
                outL[i] += pl * (gains[i] * runLeft[i]);
                outR[i] += pr * (gains[i] * (Stereo ? runRight[i] : runLeft[i]));
            }
        }
        else
        {
            for (int i = 0; i < played; ++i)
            {
                runLeft[i] *= gains[i];
                runRight[i] = Stereo ? runRight[i] * gains[i] : 0.0f;
            }

            filterRun (runLeft, runRight, played, Stereo);

            for (int i = 0; i < played; ++i)
            {
                outL[i] += pl * runLeft[i];
                outR[i] += pr * (Stereo ? runRight[i] : runLeft[i]);
            }
        }

        controlCountdown -= played;
        done += played;

        if (ends)
        {
            active = false;
            return;
        }
    }
}

//==============================================================================
// Pitch ratios of the block, mirroring the control updates the main loop will make.
void Voice::computeSynthRatios (float* ratios, int count, const PadValues& values) const noexcept
{
    double r = speed;
    double step = speedStep;
    int countdown = controlCountdown;
    float envelope = pitchEnvLevel;
    const float envelopeFactor = (float) controlDecayPerUpdate (values.pad (PadParam::pitchEnvDecay));

    for (int i = 0; i < count; ++i)
    {
        if (countdown == 0)
        {
            const double target = std::exp2 (semitonesAt (values, envelope) / 12.0) * baseSpeed;
            envelope *= envelopeFactor;
            step = (target - r) / controlInterval;
            countdown = controlInterval;
        }

        --countdown;
        ratios[i] = (float) r;
        r += step;
    }
}

// Renders the synth at the output rate into outLeft (and outRight for the layered
// synth); false once it has ended (after the upsamplers have emptied).
bool Voice::renderSynthSource (float* ratios, float* outLeft, float* outRight, int count,
                               float* scratch) noexcept
{
    if (playsLayerSynth && patch != nullptr)
        patch->checkAlive(); // counts reads of a destroyed patch; the render goes on

    const int d = synthDivisor;
    if (d <= 1)
        return playsLayerSynth ? layerSynth->render (outLeft, outRight, ratios, count)
                               : drumModel.render (outLeft, ratios, count);

    // The rest of a group begun in the previous block.
    int u = 0;
    while (groupPosition > 0 && u < count)
    {
        outLeft[u] = upsampled[0][groupPosition];
        outRight[u] = upsampled[1][groupPosition];
        groupPosition = (groupPosition + 1) % d;
        ++u;
    }

    const int lowCount = (count - u + d - 1) / d;
    float* lowRatios = scratch + 768;
    float* lowLeft = scratch + 896;
    float* lowRight = scratch + 1024;

    for (int j = 0; j < lowCount; ++j)
        lowRatios[j] = ratios[u + d * j];

    int valid = 0;
    if (flushCounter < 0)
    {
        bool sounds;
        long long before, after;
        if (playsLayerSynth)
        {
            before = layerSynth->getPosition();
            sounds = layerSynth->render (lowLeft, lowRight, lowRatios, lowCount);
            after = layerSynth->getPosition();
        }
        else
        {
            before = drumModel.getSamplesRendered();
            sounds = drumModel.render (lowLeft, lowRatios, lowCount);
            after = drumModel.getSamplesRendered();
            std::fill (lowRight, lowRight + lowCount, 0.0f);
        }

        valid = lowCount;
        if (! sounds)
        {
            valid = (int) std::clamp (after - before, 0LL, (long long) lowCount);
            flushCounter = synthFlushSamples;
        }
    }
    else
    {
        std::fill (lowLeft, lowLeft + lowCount, 0.0f);
        std::fill (lowRight, lowRight + lowCount, 0.0f);
    }

    for (int j = 0; j < lowCount; ++j)
    {
        if (flushCounter >= 0 && j >= valid)
        {
            if (flushCounter == 0)
            {
                std::fill (outLeft + u, outLeft + count, 0.0f);
                std::fill (outRight + u, outRight + count, 0.0f);
                groupPosition = 0;
                return false;
            }
            --flushCounter;
        }

        upsampler[0].process (lowLeft + j, upsampled[0], 1);
        if (playsLayerSynth)
            upsampler[1].process (lowRight + j, upsampled[1], 1);

        const int used = std::min (d, count - u);
        for (int k = 0; k < used; ++k)
        {
            outLeft[u + k] = upsampled[0][k];
            outRight[u + k] = upsampled[1][k];
        }
        groupPosition = used < d ? used : 0;
        u += d;
    }

    return true;
}

void Voice::renderSynth (float* left, float* right, int count, const PadValues& values,
                         bool normalize, float* scratch) noexcept
{
    float* ratios = scratch;
    float* synthLeft = scratch + 256;
    float* synthRight = scratch + 512;

    computeSynthRatios (ratios, count, values);
    const bool sounds = renderSynthSource (ratios, synthLeft, synthRight, count, scratch);

    // A run up to the next control update at a time: its gains first, then they
    // scale the synth's output, the filter runs over it, and it is added.
    const float fixedGain = velocityGain * randomGain;
    for (int i = 0; i < count;)
    {
        if (controlCountdown == 0)
        {
            updateControl (values, normalize);
            speedStep = (targetSpeed - speed) / controlInterval;
            levelStep = (level.current - levelGain) / controlInterval;
            controlCountdown = controlInterval;
        }

        const int run = std::min (controlCountdown, count - i);
        float* runLeft = synthLeft + i;
        float* runRight = synthRight + i;
        int played = run;
        bool ends = false;
        // The gains go into a local array first: stores to the output, which may
        // alias the voice's members, would send these through memory each sample.
        // The level and the speed ride in locals for the same reason.
        float gains[controlInterval];
        float runLevel = levelGain;
        double runSpeed = speed;
        for (int j = 0; j < run; ++j)
        {
            bool ended = false;
            gains[j] = nextEnvelope (ended) * fixedGain * runLevel * fadeGain;

            if (fadeRunning && ! advanceKillFade (1))
                ended = true;

            if (ended)
            {
                // This sample still sounds; the voice ends after it.
                played = j + 1;
                ends = true;
                break;
            }

            runLevel += levelStep;
            runSpeed += speedStep;
        }
        levelGain = runLevel;
        speed = runSpeed;

        for (int j = 0; j < played; ++j)
            runLeft[j] *= gains[j];
        if (playsLayerSynth)
            for (int j = 0; j < played; ++j)
                runRight[j] *= gains[j];

        filterRun (runLeft, runRight, played, playsLayerSynth);
        float* outLeft = left + i;
        float* outRight = right + i;
        if (playsLayerSynth)
        {
            for (int j = 0; j < played; ++j)
            {
                outLeft[j] += runLeft[j];
                outRight[j] += runRight[j];
            }
        }
        else
        {
            for (int j = 0; j < played; ++j)
            {
                outLeft[j] += runLeft[j];
                outRight[j] += runLeft[j];
            }
        }

        if (ends)
        {
            active = false;
            return;
        }
        controlCountdown -= played;
        i += played;
    }

    if (! sounds)
        active = false;
}

} // namespace rmx
