// One pad hit rendered offline: the snapshot of the pad, its content key, the render
// through a private engine and the dithered 24-bit conversion.

#include "app/sampletools/PadExport.h"

#include "engine/Engine.h"
#include "model/KitModel.h"
#include "model/KitState.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace rmx::PadExport
{

namespace
{
    std::uint64_t combine (std::uint64_t h, std::uint64_t v) noexcept
    {
        // The running value enters through its shifts, so the order of the calls matters as well
        // as the values.
        return h ^ (v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2));
    }

    std::uint64_t bitsOf (float f) noexcept
    {
        // Copies the bit pattern, so the smallest change of a value counts, and 0.0 and -0.0
        // differ.
        std::uint32_t bits = 0;
        std::memcpy (&bits, &f, sizeof (bits));
        return bits;
    }

    std::uint64_t identityOf (const void* object) noexcept
    {
        // The address stands for the object: equal audio loaded twice gives two identities, and a
        // key means nothing outside this process.
        return (std::uint64_t) reinterpret_cast<std::uintptr_t> (object);
    }

    int clampPad (int pad) noexcept
    {
        return juce::jlimit (0, numPads - 1, pad);
    }
}

//==============================================================================
int maximumFrames (double sampleRate) noexcept
{
    return (int) std::ceil (maximumSeconds * sampleRate);
}

std::uint64_t Input::key() const noexcept
{
    std::uint64_t h = 0x51ED270B27ull;
    h = combine (h, (std::uint64_t) (std::int64_t) pad);
    // Rounded to whole hertz, so 44100.2 and 44100 count as the same rate.
    h = combine (h, (std::uint64_t) std::llround (sampleRate));
    h = combine (h, (std::uint64_t) (std::int64_t) quality);

    for (float v : padValues)
        h = combine (h, bitsOf (v));

    for (const auto& layer : layerValues)
        for (float v : layer)
            h = combine (h, bitsOf (v));

    h = combine (h, normalize ? 1u : 0u);

    // An empty layer adds a 0 instead of being passed over, so the layer a sample sits in affects
    // the key.
    for (const auto& sample : samples)
        h = combine (h, identityOf (sample.get()));

    h = combine (h, identityOf (patch.get()));
    h = combine (h, bitsOf (host.velocityCurve));

    // Host macro values enter the key just for macros that target this pad, so moving another
    // macro leaves the key as it is.
    for (const auto& m : macros)
    {
        // Macro 2, slot 1 and parameter 5 give 262 + 17 + 5 = 284.
        h = combine (h, (std::uint64_t) (std::int64_t) (131 * m.macro + 17 * m.slot + m.param));
        h = combine (h, bitsOf (m.min));
        h = combine (h, bitsOf (m.max));
        h = combine (h, bitsOf (host.macros[juce::jlimit (0, numMacros - 1, m.macro)]));
    }

    return h;
}

//==============================================================================
Input capture (const KitState& state, const KitModel& model, double sampleRate,
               const HostValues& host, int pad)
{
    Input input;
    // A pad outside the range, a negative one included, becomes the last pad.
    const int p = (pad >= 0 && pad < numPads) ? pad : numPads - 1;

    input.pad = p;
    // A rate that is NaN, infinite or not above 0 is replaced here, which also gives key() a
    // finite number to round.
    input.sampleRate = std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : 48000.0;
    input.quality = (int) QualityLevel::Studio;

    for (int i = 0; i < numPadParams; ++i)
        input.padValues[(size_t) i] = state.getPadValue (p, i);

    for (int l = 0; l < numLayers; ++l)
    {
        for (int i = 0; i < numLayerParams; ++i)
            input.layerValues[(size_t) l][(size_t) i] = state.getLayerValue (p, l, i);

        input.samples[(size_t) l] = model.layers[p][l].sample;
    }

    input.normalize = state.getNormalize();
    input.patch = model.patches[p];
    input.host = host;

    for (int m = 0; m < numMacros; ++m)
        for (int s = 0; s < KitModel::numMacroSlots; ++s)
        {
            // Macro and slot are kept with the target, so that render can put it back in the same
            // place.
            const auto& t = model.macros[m].targets[s];
            if (t.pad == p && t.param >= 0 && t.param < numPadParams)
                input.macros.push_back ({ m, s, t.param, t.min, t.max });
        }

    // The export is never muted or soloed and always leaves the engine on "Out 2".
    input.padValues[PadParam::mute] = 0.0f;
    // These follow the copy of the pad's values, so they win over it, and a pad's mute or solo
    // state does not alter the key.
    input.padValues[PadParam::solo] = 0.0f;
    input.padValues[PadParam::output] = 1.0f;
    return input;
}

//==============================================================================
Audio render (const Input& input, const std::function<bool()>& cancelled)
{
    Audio audio;
    audio.sampleRate = input.sampleRate;

    // render does not rely on the input coming from capture: pad, macro and slot are checked again
    // here and below.
    const int p = clampPad (input.pad);

    // A private kit of one pad; every value goes through its table row.
    auto kit = std::make_unique<KitState>();
    for (int pad = 0; pad < numPads; ++pad)
        kit->resetPad (pad);

    for (int i = 0; i < numPadParams; ++i)
        kit->setPadValue (p, i, input.padValues[(size_t) i]);

    for (int l = 0; l < numLayers; ++l)
        for (int i = 0; i < numLayerParams; ++i)
            kit->setLayerValue (p, l, i, input.layerValues[(size_t) l][(size_t) i]);

    kit->setNormalize (input.normalize);

    // Studio is asked for as an offline host render does: the set level stays Standard
    // and the offline request lifts it. prepare() resets the random seed, so equal
    // inputs render equal audio.
    auto engine = std::make_unique<Engine> (*kit);
    const bool studio = input.quality == (int) QualityLevel::Studio;
    engine->setQualityLevel (studio ? QualityLevel::Standard : clampQuality (input.quality));
    engine->setForceStudio (studio);
    engine->prepare (input.sampleRate);

    // The engine's rate: a rate that is not finite or not above 0 plays at 48000.
    const double rate = engine->getSampleRate();
    const int maxFrames = maximumFrames (rate);

    for (int l = 0; l < numLayers; ++l)
    {
        if (auto* sample = input.samples[(size_t) l].get())
        {
            Engine::Command c;
            c.kind = Engine::Command::SetLayerSample;
            c.pad = p;
            c.layer = l;
            c.sample = sample;
            sample->incReferenceCount();   // the engine takes this reference over
            engine->postCommand (c);
        }
    }

    {
        // Unlike an empty layer, a null patch is posted too; the reference count is raised just
        // for a real one.
        Engine::Command c;
        c.kind = Engine::Command::SetPadPatch;
        c.pad = p;
        c.patch = input.patch.get();
        if (c.patch != nullptr)
            c.patch->incReferenceCount();
        engine->postCommand (c);
    }

    for (const auto& m : input.macros)
    {
        if (m.macro < 0 || m.macro >= numMacros || m.slot < 0 || m.slot >= numMacroSlots)
            continue;

        Engine::Command c;
        c.kind = Engine::Command::SetMacroTarget;
        c.macro = m.macro;
        c.slot = m.slot;
        // A parameter outside the table turns the target into pad -1 instead of dropping the
        // command.
        c.targetPad = (m.param >= 0 && m.param < numPadParams) ? p : -1;
        c.param = m.param;
        c.value0 = juce::jlimit (0.0f, 1.0f, m.min);
        c.value1 = juce::jlimit (0.0f, 1.0f, m.max);
        engine->postCommand (c);
    }

    engine->serviceMessageThread();

    std::vector<float> blockLeft ((size_t) blockLength, 0.0f), blockRight ((size_t) blockLength, 0.0f);
    OutputBuses buses;
    // Index 1 is the second bus, matching the output value of 1.0 that capture sets.
    buses.left[1] = blockLeft.data();
    buses.right[1] = blockRight.data();

    juce::MidiBuffer midi;
    // The note number is the pad. No note-off follows, so the hit lasts as long as the pad itself
    // sounds or until the frame limit.
    midi.addEvent (juce::MidiMessage::noteOn (1, p, (juce::uint8) 127), 0);

    // Room for two seconds up front; longer hits make the vectors grow.
    const size_t reserve = (size_t) std::min ((int) (2.0 * rate), maxFrames);
    audio.left.reserve (reserve);
    audio.right.reserve (reserve);

    int rendered = 0;
    int lastAudible = -1;
    bool wasActive = false;

    while (rendered < maxFrames)
    {
        // Asked once per block. An empty function means the render cannot be cancelled.
        if (cancelled && cancelled())
        {
            audio.cancelled = true;
            audio.left.clear();
            audio.right.clear();
            return audio;
        }

        // The last block is shortened so that rendered can land exactly on maxFrames, which the
        // test for a cut ending relies on.
        const int n = std::min (blockLength, maxFrames - rendered);
        // The same buffers serve each block, so nothing of the previous one may remain in them.
        std::fill (blockLeft.begin(), blockLeft.end(), 0.0f);
        std::fill (blockRight.begin(), blockRight.end(), 0.0f);
        buses.numSamples = n;
        engine->process (buses, midi, input.host);
        // Without this the note would be struck again in each block.
        midi.clear();

        for (int i = 0; i < n; ++i)
        {
            const float l = blockLeft[(size_t) i], r = blockRight[(size_t) i];
            audio.left.push_back (l);
            audio.right.push_back (r);
            // One channel at the level is enough. The position counts from the start of the
            // render, not of the block.
            if (std::abs (l) >= audibleLevel || std::abs (r) >= audibleLevel)
                lastAudible = rendered + i;
        }

        rendered += n;

        // Go on while the pad sounds, and for a short while before it has started.
        const bool active = engine->isChannelActive (p);
        // A hit that starts and ends inside one block is never seen as active here, so it ends
        // through startWaitFrames.
        if (! active && (wasActive || rendered >= startWaitFrames))
            break;
        wasActive = active;
    }

    engine->serviceMessageThread();
    engine.reset();

    // No frame reached audibleLevel, so the result is marked silent and holds no frames.
    if (lastAudible < 0)
    {
        audio.silent = true;
        audio.left.clear();
        audio.right.clear();
        return audio;
    }

    // At least one frame, because the fade curve divides by this.
    const int fade = std::max ((int) std::lround (rate * endFadeSeconds), 1);

    // Reaching the limit is not enough: a hit that fell quiet before the last fade frames is
    // trimmed like a shorter one.
    if (rendered == maxFrames && lastAudible >= maxFrames - fade)
    {
        // Still sounding at the limit: keep all of it and fade the end to 0.
        audio.cut = true;
        const int count = std::min (fade, maxFrames);
        for (int i = 1; i <= count; ++i)
        {
            const auto index = (size_t) (maxFrames - count + i - 1);
            // Half a cosine wave: with a fade of 4 frames the gains are about 0.85, 0.5, 0.15 and
            // 0, so the very last frame is 0.
            const auto gain = (float) (0.5 * (1.0 + std::cos (juce::MathConstants<double>::pi * i / fade)));
            audio.left[index] *= gain;
            audio.right[index] *= gain;
        }
    }
    else
    {
        // Drops the inaudible tail; a last audible frame of 99 leaves 100 frames.
        audio.left.resize ((size_t) lastAudible + 1);
        audio.right.resize ((size_t) lastAudible + 1);
    }

    return audio;
}

//==============================================================================
Pcm24 toPcm24 (const Audio& audio)
{
    Pcm24 pcm;
    pcm.sampleRate = audio.sampleRate;

    // The shorter channel sets the length, so neither is read past its end.
    const size_t frames = std::min (audio.left.size(), audio.right.size());
    pcm.left.resize (frames);
    pcm.right.resize (frames);

    std::uint32_t x = ditherSeed;
    // A xorshift generator started from a fixed seed, so equal audio converts to equal samples. It
    // must not start at 0, because it would then yield nothing but 0.
    auto next = [&x]() noexcept
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };

    constexpr double scale = 8388608.0;
    constexpr double unit = 1.0 / 4294967296.0;
    float peak = 0.0f;

    auto convert = [&] (float sample) noexcept
    {
        // Two draws, each scaled to -0.5 up to 0.5, add up to triangular noise of at most one
        // 24-bit step either way.
        const double r1 = next(), r2 = next();
        const double noise = (r1 * unit - 0.5) + (r2 * unit - 0.5);
        // Adding 0.5 before floor rounds to the nearest step: 0.5 with a noise of 0.3 gives
        // 4194304.8 and so 4194304.
        double y = std::floor ((double) sample * scale + noise + 0.5);

        // NaN would pass the range test below, since its comparisons are false, and has no defined
        // conversion to an integer.
        if (std::isnan (y))
            y = 0.0;

        // Full scale is one step beyond the largest value: a sample of 1.0 without noise gives
        // 8388608, is counted as clipped and becomes 8388607.
        if (y < -8388608.0 || y > 8388607.0)
        {
            ++pcm.clipped;
            y = juce::jlimit (-8388608.0, 8388607.0, y);
        }

        // Taken from the sample before noise and clamping, so audio above 1.0 gives a positive
        // peakDb. A NaN sample leaves the peak unchanged.
        peak = std::max (peak, std::abs (sample));
        return (std::int32_t) y;
    };

    for (size_t i = 0; i < frames; ++i)
    {
        // Both channels draw from one noise sequence, left first; changing this order changes the
        // output.
        pcm.left[i] = convert (audio.left[i]);
        pcm.right[i] = convert (audio.right[i]);
    }

    // The logarithm of 0 is avoided, and -200 stands for digital silence or no frames.
    pcm.peakDb = peak > 0.0f ? 20.0 * std::log10 ((double) peak) : -200.0;
    return pcm;
}

} // namespace rmx::PadExport
