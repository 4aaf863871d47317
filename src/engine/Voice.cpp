/*
 * Plays one part of a hit, a sample layer or a synth, by adding it into the caller's stereo
 * buffers. start copies most pad and layer values into the voice, resets envelope and fade and
 * chooses the source, using the rate and quality set earlier by prepare and setQuality. render
 * counts down the start delay, refreshes the speed from the current values and hands the rest of
 * the block to the sample or synth loop. Both loops apply the same product of gains and step the
 * envelope and the kill fade once per sample. The shared active flag ends the voice, whether the
 * source, the decay or the fade finishes first.
 */
#include "engine/Voice.h"

#include "engine/SincTables.h"
#include "engine/SynthRate.h"

#include <cmath>

namespace rmx
{

namespace
{
    // Rounds halves away from zero, because the cast cuts towards zero: 2.5 gives 3 and -2.5 gives
    // -3.
    int nearest (double x) noexcept { return (int) (x < 0.0 ? x - 0.5 : x + 0.5); }

    // S-curve with zero slope at 0 and 1, so a fade begins and ends without a corner; 0.25 gives
    // about 0.156 and 0.5 gives 0.5.
    float smoothCurve (float x) noexcept { return x * x * (3.0f - 2.0f * x); }

    // Reads one frame at a fractional position with an N-point kernel. The channel data start with
    // guardSamples extra values, so frame 0 sits at that offset. A mono sample gives both sides
    // the same value.
    template <int N>
    void readFrame (const SampleData& s, bool stereo, double position, int variant, float& l, float& r) noexcept
    {
        const auto& tables = SincTablesN<N>::get();
        const float* left = s.channels[0].data() + SampleData::guardSamples;

        if (stereo)
            tables.interpolateStereo (left, s.channels[1].data() + SampleData::guardSamples, position, variant, l, r);
        else
            r = l = tables.interpolate (left, position, variant);
    }
}

Voice::Voice() noexcept = default;

void Voice::prepare (double newRate, const LayerSynthVoice* prepared)
{
    // A rate of zero, a negative one or NaN fails the comparison and becomes 48000.
    rate = newRate > 0.0 ? newRate : 48000.0;
    const double synthRate = synthRateFor (rate);
    model.setRate (synthRate);

    // A voice prepared at exactly this synth rate is copied, which spares preparing it again;
    // otherwise the layer voice is prepared here.
    if (prepared != nullptr && prepared->getSampleRate() == synthRate)
        layerVoice = *prepared;
    else
        layerVoice.prepare (synthRate, QualityLevel::Standard);

    active = false;
    playsLayers = false;
    patch = nullptr;
    startDelay = 0;
    bothSources = false;
}

void Voice::setQuality (QualityLevel level) noexcept
{
    quality = level;
    layerVoice.setQuality (level);
}

void Voice::start (const StartInfo& info, const PadValues& values, bool normalize) noexcept
{
    active = true;
    pad = info.pad;
    layer = info.layer;
    serial = info.serial;
    sample = info.sample;
    generation = info.generation;
    startTime = info.startTime;
    startDelay = info.startDelay > 0 ? info.startDelay : 0;
    bothSources = info.bothSources;
    // The kernel is fixed for the whole note: a later setQuality changes the sample path only from
    // the next start.
    kernelLength = quality == QualityLevel::Eco ? 8 : (quality == QualityLevel::Studio ? 32 : 16);

    playsLayers = false;
    patch = nullptr;
    fading = false;
    fadeSmooth = false;
    fadeGain = 1.0f;
    fadePosition = 1.0f;
    fadeStep = 0.0f;

    velocityGain = info.velocityGain;
    randomVolumeGain = std::pow (10.0f, info.randomVolumeDb / 20.0f);
    const float v = juce::jlimit (0.0f, 1.0f, info.velocity / 127.0f);
    // In semitones, and kept for the note: velocity 127 adds the whole of velToPitch, velocity 64
    // about half. The tunings are read again in updateSpeed.
    pitchOffset = v * values.pad (PadParam::velToPitch) + info.randomPitch;

    gate = values.pad (PadParam::playMode) >= 0.5f;
    const double attack = values.pad (PadParam::ampAttack) * rate / 1000.0;

    // An attack shorter than one sample starts in hold at full level, which also keeps an attack
    // of 0 out of the division below.
    if (attack < 1.0)
    {
        envStage = 1;
        envLevel = 1.0f;
    }
    else
    {
        envStage = 0;
        envLevel = 0.0f;
        attackStep = (float) (1.0 / attack);
    }

    // A Gate pad holds until releaseGate; a hold time at the top of its range holds without end in
    // the other mode too.
    holdForever = gate || values.pad (PadParam::ampHold) >= padParamInfo (PadParam::ampHold).maxValue;
    holdRemaining = holdForever ? 0 : nearest (values.pad (PadParam::ampHold) * rate / 1000.0);
    // After the decay time the level has fallen to exp (-6.9078), about 0.001 or -60 dB. The voice
    // ends later, at 1.6e-5, after about 1.6 decay times.
    decayFactor = (float) std::exp (-6.907755278982137 / std::max (1.0, values.pad (PadParam::ampDecay) * rate / 1000.0));

    if (layer >= 0 && sample != nullptr)
    {
        const int frames = sample->numFrames;
        // Source frames per output sample at the original pitch: 44100 Hz played at 48000 Hz gives
        // 0.91875.
        baseSpeed = sample->sampleRate / rate;
        const int s = (int) std::floor (values.layer (layer, LayerParam::start) * frames);
        // start and end are fractions of the length, and endFrame is exclusive. At least one frame
        // is kept: with 1000 frames, a start of 0.25 and an end of 0.2 give frames 250 to 251.
        startFrame = s < 0 ? 0 : std::min (s, std::max (frames - 1, 0));
        const int e = (int) std::floor (values.layer (layer, LayerParam::end) * frames);
        endFrame = e > startFrame ? std::min (std::max (frames, startFrame + 1), e) : startFrame + 1;
        direction = values.layer (layer, LayerParam::reverse) >= 0.5f ? -1 : 1;
        position = direction < 0 ? endFrame - 1 : startFrame;
        // Fade lengths are in source frames, as they are compared with position; at double speed a
        // fade takes half the time.
        fadeInLength = values.layer (layer, LayerParam::fadeIn) * sample->sampleRate / 1000.0;
        fadeOutLength = values.layer (layer, LayerParam::fadeOut) * sample->sampleRate / 1000.0;
        stereo = sample->numChannels == 2;

        const float p = values.layer (layer, LayerParam::pan);
        const float quarterPi = juce::MathConstants<float>::pi / 4.0f;

        if (p == 0.0f)
            panLeft = panRight = 1.0f;
        else if (! stereo)
        {
            // A panned mono sample keeps its power, scaled to 1 at the centre: hard left gives
            // sqrt 2 and 0.
            panLeft = std::sqrt (2.0f) * std::cos ((p + 1.0f) * quarterPi);
            panRight = std::sqrt (2.0f) * std::sin ((p + 1.0f) * quarterPi);
        }
        else
        {
            // A stereo sample is balanced instead, so only the far side drops: a pan of 0.5 gives
            // 0.5 and 1.
            panLeft = std::min (1.0f, 1.0f - p);
            panRight = std::min (1.0f, 1.0f + p);
        }

        equalPower = ! stereo && p == 0.0f;

        float gainDb = values.layer (layer, LayerParam::gain);
        if (normalize)
            gainDb += values.layer (layer, LayerParam::normGain);
        levelGain = std::pow (10.0f, gainDb / 20.0f);
    }
    else
    {
        // render and updateSpeed choose the path by layer, so a layer without a sample must become
        // -1 to be played as a synth.
        layer = -1;
        sample = nullptr;
        baseSpeed = 1.0;
        stereo = false;
        panLeft = panRight = 1.0f;
        equalPower = true;
        direction = 1;
        position = 0.0;

        const int m = (int) values.pad (PadParam::synthModel);
        const float levelDb = values.pad (PadParam::synthLevel);
        levelGain = levelDb <= -60.0f ? 0.0f : std::pow (10.0f, levelDb / 20.0f);

        if (m == 9)
        {
            playsLayers = true;
            equalPower = false;
            patch = info.patch;
            layerVoice.start (patch, v, info.seed, layerPlayFromKnobs (&values.padValues[PadParam::synP1]));
        }
        else
        {
            SynthNoteParams note;
            note.model = m;
            for (int k = 0; k < numSynthKnobs; ++k)
                note.knobs[k] = values.pad (PadParam::synP1 + k);
            note.velocity = v;
            note.seed = info.seed;
            model.start (note);
        }
    }

    // Comes last, because it reads the layer, pitchOffset and baseSpeed set above.
    updateSpeed (values);
}

// Sums all tunings in semitones, the fine ones being hundredths, and turns them into a step per
// output sample: 12 semitones double the speed. The sinc variant is chosen from the 16-point
// tables and serves all three kernel lengths.
void Voice::updateSpeed (const PadValues& values) noexcept
{
    float semitones = pitchOffset + values.pad (PadParam::fine) / 100.0f + values.pad (PadParam::tune);

    if (layer >= 0)
        semitones += values.layer (layer, LayerParam::tune) + values.layer (layer, LayerParam::fine) / 100.0f;

    speed = std::exp2 (semitones / 12.0) * baseSpeed;
    sincVariant = SincTablesN<16>::variantFor (speed);
}

void Voice::killFade (int samples, bool smooth) noexcept
{
    // Measured from where the fade stands now: at position 0.5, a call with 100 samples gives
    // 0.005, which replaces the step of about 0.0021 of a running 480-sample fade.
    const float step = fadePosition / (float) std::max (1, samples);

    if (! fading)
    {
        fading = true;
        fadeSmooth = smooth;
        fadeStep = step;
    }
    else if (step > fadeStep)
    {
        fadeStep = step;
    }
}

void Voice::releaseGate() noexcept
{
    // envLevel is left as it is, so a release during the attack decays from the level reached and
    // does not jump to 1.
    if (gate && envStage < 2)
    {
        holdForever = false;
        holdRemaining = 0;
        envStage = 2;
    }
}

// Returns the level for the current sample, then moves the state on for the next one. It may clear
// active while still returning a valid level, so callers mix the sample before they test active.
float Voice::envelopeStep() noexcept
{
    float e = 1.0f;

    if (envStage == 0)
    {
        e = envLevel;
        envLevel += attackStep;
        if (envLevel >= 1.0f)
        {
            envLevel = 1.0f;
            envStage = 1;
        }
    }
    else if (envStage == 1)
    {
        e = 1.0f;
        if (! holdForever)
        {
            if (holdRemaining <= 0)
            {
                envStage = 2;
                envLevel = decayFactor;
                if (envLevel < 1.6e-5f)
                    active = false;
            }
            else
            {
                --holdRemaining;
            }
        }
    }
    else
    {
        e = envLevel;
        envLevel *= decayFactor;
        if (envLevel < 1.6e-5f)
            active = false;
    }

    return e;
}

// Steps the kill fade and returns false once it has reached zero. The new gain counts from the
// next sample. The position falls in a straight line; the S-curve shapes only the gain.
bool Voice::advanceFade() noexcept
{
    if (! fading)
        return true;

    fadePosition -= fadeStep;

    if (fadePosition <= 0.0f)
    {
        fadeGain = 0.0f;
        active = false;
        return false;
    }

    fadeGain = fadeSmooth ? smoothCurve (fadePosition) : fadePosition;
    return true;
}

void Voice::render (float* left, float* right, int n, const PadValues& values, bool, float* scratch) noexcept
{
    if (! active)
        return;

    // The fade runs during the delay too, so a voice killed early may end unheard, while the
    // envelope waits. A delay of 100 with blocks of 64 skips one block, then 36 samples of the
    // next.
    if (startDelay > 0)
    {
        const int k = std::min (n, startDelay);
        startDelay -= k;

        for (int i = 0; i < k && active; ++i)
            advanceFade();

        if (! active || k == n)
            return;

        left += k;
        right += k;
        n -= k;
    }

    updateSpeed (values);

    if (layer >= 0)
        renderSample (left, right, n);
    else
        renderSynth (left, right, n, values, scratch);
}

void Voice::renderSample (float* left, float* right, int n) noexcept
{
    if (sample == nullptr)
    {
        active = false;
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        // Tested before the read: forward play stops short of endFrame, reverse play still
        // includes startFrame.
        if (direction < 0 ? position < startFrame : position >= endFrame)
        {
            active = false;
            return;
        }

        float l, r;
        if (kernelLength == 8)
            readFrame<8> (*sample, stereo, position, sincVariant, l, r);
        else if (kernelLength == 32)
            readFrame<32> (*sample, stereo, position, sincVariant, l, r);
        else
            readFrame<16> (*sample, stereo, position, sincVariant, l, r);

        float gain = envelopeStep() * velocityGain * randomVolumeGain * levelGain * fadeGain;

        // Both fades belong to places in the sample, not to time: played in reverse, the fade-in
        // at startFrame is heard last.
        if (fadeInLength > 0.0)
            gain *= (float) std::min (1.0, (position - startFrame) / fadeInLength);
        if (fadeOutLength > 0.0)
            gain *= (float) std::min (1.0, (endFrame - position) / fadeOutLength);

        left[i] += panLeft * l * gain;
        right[i] += panRight * r * gain;

        if (! active || ! advanceFade())
            return;

        position += direction * speed;
    }
}

void Voice::renderSynth (float* left, float* right, int n, const PadValues&, float* scratch) noexcept
{
    // scratch holds three areas of 256 floats: the speeds, the left side and the right side. So n
    // may be at most 256 and scratch needs 768 floats.
    float* synthLeft = scratch + 256;
    float* synthRight = scratch + 512;
    bool sounding;

    for (int i = 0; i < n; ++i)
        scratch[i] = (float) speed;

    if (playsLayers)
        sounding = layerVoice.render (synthLeft, synthRight, scratch, n);
    else
        sounding = model.render (synthLeft, scratch, n);

    for (int i = 0; i < n; ++i)
    {
        const float gain = envelopeStep() * velocityGain * randomVolumeGain * levelGain * fadeGain;
        left[i] += synthLeft[i] * gain;
        // A drum model renders one channel, which feeds both sides.
        right[i] += (playsLayers ? synthRight[i] : synthLeft[i]) * gain;

        if (! active || ! advanceFade())
            return;
    }

    // Tested after the mix, so the last block of a finished synth is still heard.
    if (! sounding)
        active = false;
}

} // namespace rmx
