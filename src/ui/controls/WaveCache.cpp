/*
 * Keeps one outline per pad and rebuilds it only when the hash of its inputs changes. A sample pad
 * is reduced straight from its stored outline, and a drum synth pad becomes a job that updateAll
 * runs before it returns. A "Layers" pad is queued for the render thread, and its result comes
 * back through the locked maps in Shared. Both synth paths go through the same steps: render, mix
 * in sample layers, apply the envelope, reduce to columns. The entries belong to the message
 * thread; jobs work on copied inputs, so they never read the kit while it is being edited.
 */
#include "ui/controls/WaveCache.h"

#include "dsp/SpreadWork.h"
#include "engine/layers/LayerSynthVoice.h"
#include "engine/synth/SynthVoiceModel.h"
#include "model/KitModel.h"
#include "model/KitState.h"
#include "model/ParamInfo.h"
#include "platform/ThreadExit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

namespace rmx::ui
{
namespace
{
// The running hash feeds into each step, so the order of the calls counts as well as the values.
void combine (std::uint64_t& h, std::uint64_t v) noexcept
{
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
}

// Hashes the bit pattern, not the number: 0.0 and -0.0 count as different, which costs at most one
// needless rebuild.
void combineFloat (std::uint64_t& h, float v) noexcept
{
    std::uint32_t bits = 0;
    std::memcpy (&bits, &v, sizeof (bits));
    combine (h, bits);
}

// Hashes the identity of an object, not its contents. A changed sample or patch must therefore
// arrive as a new object for the outline to be rebuilt.
void combinePointer (std::uint64_t& h, const void* p) noexcept
{
    combine (h, (std::uint64_t) reinterpret_cast<std::uintptr_t> (p));
}

/** Reduces min/max data to `points` columns, scaled by gain and clamped to -1..1. */
void decimate (const float* mins, const float* maxs, int count, int points, float gain, std::vector<float>& outMin,
               std::vector<float>& outMax)
{
    outMin.assign ((size_t) points, 0.0f);
    outMax.assign ((size_t) points, 0.0f);
    if (count < 1)
        return;

    for (int j = 0; j < points; ++j)
    {
        // Column j covers the entries b to e - 1: with 24000 entries and 64 columns, column 1
        // takes 375 to 749. With fewer entries than columns, b + 1 keeps at least one entry in
        // each column, so entries repeat instead of leaving gaps. The 64-bit product cannot
        // overflow for long inputs.
        const auto b = (int) ((std::int64_t) count * j / points);
        const auto e = std::min (count, std::max ((int) ((std::int64_t) count * (j + 1) / points), b + 1));
        // Starting at 0 keeps the zero line inside each column. It also lets finishSynth pass the
        // same samples as mins and maxs.
        float lo = 0.0f, hi = 0.0f;
        for (int k = b; k < e; ++k)
        {
            lo = std::min (lo, mins[k]);
            hi = std::max (hi, maxs[k]);
        }
        outMin[(size_t) j] = juce::jlimit (-1.0f, 1.0f, lo * gain);
        outMax[(size_t) j] = juce::jlimit (-1.0f, 1.0f, hi * gain);
    }
}

// Amplitude decibels: 0 gives 1, 20 gives 10 and -20 gives 0.1.
float dbToGain (float db) noexcept { return std::pow (10.0f, db / 20.0f); }
} // namespace

void WaveCache::Overview::clear()
{
    valid = synth = reversed = false;
    seconds = 0.0;
    min.clear();
    max.clear();
    fineMin.clear();
    fineMax.clear();
}

//==============================================================================
/** One "Layers" render, with copies of every input it needs. */
class WaveCache::LayerJob
{
public:
    std::shared_ptr<Shared> shared;
    int pad = 0;
    std::uint64_t hash = 0;
    LayerPatch::Ptr patch;
    LayerPlay play;
    float pitch = 0.0f, attack = 0.0f, hold = 0.0f, decay = 1.0f;
    bool holdIsFull = false;
    SampleMix mix;

    /** Render thread; `exitRequested` is the thread's own exit flag. */
    void run (const std::function<bool()>& exitRequested)
    {
        // Turning a knob can queue many jobs for one pad; the outdated ones end here, before the
        // buffers are allocated.
        if (! stillWanted())
            return;

        std::vector<float> left ((size_t) maxRender, 0.0f), right ((size_t) maxRender, 0.0f);
        LayerSynthVoice voice;
        voice.prepare (renderRate, QualityLevel::Standard);
        voice.start (patch.get(), 1.0f, 1, play);
        std::array<float, 256> ratios;
        // The pitch is in semitones and fixed for the whole render, so one ratio fills the block:
        // 12 gives 2, -12 gives 0.5.
        ratios.fill (std::pow (2.0f, pitch / 12.0f));

        bool aborted = false;
        int l = 0;
        while (l <= maxRender - 1)
        {
            aborted = aborted || exitRequested() || ! stillWanted();
            if (aborted)
                return;

            const int n = std::min (256, maxRender - l);
            const bool sounding = voice.render (left.data() + l, right.data() + l, ratios.data(), n);
            if (sounding)
            {
                l += n;
                continue;
            }

            // The block in which the voice stops can still hold the end of the sound, so the
            // length runs to its last sample that is not zero. If the block is all zeros, the
            // length stays at l.
            int end = l;
            for (int i = l; i < l + n; ++i)
                if (left[(size_t) i] != 0.0f || right[(size_t) i] != 0.0f)  // NaN counts as sound
                    end = i + 1;
            l = end;
            break;
        }

        int n = l < 1 ? 0 : std::min (l, maxRender);
        for (int i = 0; i < n; ++i)
            left[(size_t) i] = (left[(size_t) i] + right[(size_t) i]) * 0.5f;

        // The synth gain is applied before the parts are added, because each part already carries
        // its own gain.
        if (mix.mixSamples)
        {
            for (int i = 0; i < n; ++i)
                left[(size_t) i] *= mix.synthGain;
            n = mixParts (mix, left.data(), n);
        }

        Overview result;
        if (n > 0)
            finishSynth (result, left.data(), n, attack, hold, holdIsFull, decay);

        // The inputs may have changed since the last block. Checking and storing under one lock
        // keeps an outdated outline from replacing a newer one.
        const std::lock_guard<std::mutex> guard (shared->lock);
        if (shared->wanted[pad] == hash)
            shared->done[pad] = { hash, std::move (result) };
    }

private:
    bool stillWanted()
    {
        const std::lock_guard<std::mutex> guard (shared->lock);
        return shared->wanted[pad] == hash;
    }
};

//==============================================================================
/** The one thread that renders "Layers" outlines, oldest job first. Its destructor
    drops the queue and waits for the running render, which stops at its next block. */
class WaveCache::RenderThread : private juce::Thread
{
public:
    RenderThread() : juce::Thread ("Tamberlo wave") { startThread(); }

    ~RenderThread() override
    {
        {
            // Jobs still waiting are dropped first, so the thread finds nothing new to start. The
            // running job has already left the queue and stops through the exit flag.
            const std::lock_guard<std::mutex> guard (queueLock);
            queue.clear();
        }
        signalThreadShouldExit();
        // An idle thread sleeps on this event without a timeout and would not notice the exit flag
        // without the signal.
        wake.signal();
        // The render checks the exit flag before every 256-sample block: never kill it.
        platform::waitForThreadExit (*this, -1);
    }

    /** Message thread. */
    void post (std::unique_ptr<LayerJob> job)
    {
        {
            const std::lock_guard<std::mutex> guard (queueLock);
            queue.push_back (std::move (job));
        }
        wake.signal();
    }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            std::unique_ptr<LayerJob> job;
            {
                // The lock covers only taking the job, not rendering it, so post never has to wait
                // for a render.
                const std::lock_guard<std::mutex> guard (queueLock);
                if (! queue.empty())
                {
                    job = std::move (queue.front());
                    queue.pop_front();
                }
            }

            if (job == nullptr)
            {
                // A signal sent between the empty check and this wait is kept by the event, so no
                // job is missed. Several posts may merge into one signal, which is enough because
                // the loop empties the queue before it sleeps again.
                wake.wait (-1);
                continue;
            }
            job->run ([this] { return threadShouldExit(); });
        }
    }

    std::mutex queueLock;
    std::deque<std::unique_ptr<LayerJob>> queue;
    juce::WaitableEvent wake;
};

//==============================================================================
WaveCache::WaveCache() : shared (std::make_shared<Shared>()), scratch ((size_t) maxRender, 0.0f) {}

// Defined here because RenderThread is a complete type only in this file. Members are destroyed in
// reverse order, so the thread has ended before the cache lets go of the shared maps.
WaveCache::~WaveCache() = default;

// Must cover every input that prepare and sampleMixFor use; a value read there but not hashed here
// would leave an old outline on screen. The different start values keep sample and synth outlines
// apart. The pad is used as an index unchecked, so it must be 0..127.
std::uint64_t WaveCache::hashInputs (int pad, const KitState& state, const KitModel& model)
{
    const auto padValue = [&] (int index) { return state.getPadValue (pad, index); };
    const float source = padValue (PadParam::source);

    if (source < 0.5f)
    {
        // Only the first layer's sample and direction shape this outline. Gain is left out because
        // the drawing is scaled to its own peak.
        std::uint64_t h = 1;
        combinePointer (h, model.layers[pad][0].sample.get());
        combine (h, state.getLayerValue (pad, 0, LayerParam::reverse) >= 0.5f ? 1 : 0);
        return h;
    }

    std::uint64_t h = 2;
    const float model9 = padValue (PadParam::synthModel);
    combine (h, (std::uint64_t) (std::int64_t) model9);
    if ((int) model9 == 9)
        combinePointer (h, model.patches[pad].get());

    // Same test as in sampleMixFor: the layer values count only when the pad plays samples and
    // synth together.
    if (juce::roundToInt (source) == 2)
    {
        combine (h, 77);
        for (int l = 0; l < KitModel::numLayers; ++l)
        {
            combinePointer (h, model.layers[pad][l].sample.get());
            for (int index : { (int) LayerParam::gain, (int) LayerParam::normGain, (int) LayerParam::tune,
                               (int) LayerParam::fine, (int) LayerParam::start, (int) LayerParam::enabled,
                               (int) LayerParam::velHi })
                combineFloat (h, state.getLayerValue (pad, l, index));
        }
        combineFloat (h, padValue (PadParam::synthLevel));
        combineFloat (h, padValue (PadParam::layerMode));
        combine (h, state.getNormalize() ? 1 : 0);
    }

    // Without a synth model nothing is drawn, so turning these knobs then causes no rebuild.
    if (model9 > 0.0f)
    {
        for (int k = 0; k < 8; ++k)
            combineFloat (h, padValue (firstSynthKnobParam + k));
        for (int index : { (int) PadParam::tune, (int) PadParam::fine, (int) PadParam::ampAttack,
                           (int) PadParam::ampHold, (int) PadParam::ampDecay })
            combineFloat (h, padValue (index));
    }
    return h;
}

/** One drum synth outline to render, with copies of every input it needs. */
struct WaveCache::SynthJob
{
    // Stays -1 unless prepare asks for a render; updateAll drops such jobs.
    int pad = -1;
    SynthNoteParams params;
    float pitch = 0.0f, attack = 0.0f, hold = 0.0f, decay = 1.0f;
    bool holdIsFull = false;
    SampleMix mix;
    Overview result;

    /** Any thread; x has room for maxRender samples, its contents do not matter. */
    void run (float* x)
    {
        int n = juce::jlimit (0, maxRender, renderSynthPreview (params, renderRate, x, maxRender, pitch));
        if (mix.mixSamples)
        {
            for (int i = 0; i < n; ++i)
                x[i] *= mix.synthGain;
            n = mixParts (mix, x, n);
        }
        if (n > 0)
            finishSynth (result, x, n, attack, hold, holdIsFull, decay);
    }
};

bool WaveCache::update (int pad, const KitState& state, const KitModel& model)
{
    return updateAll (&pad, 1, state, model);
}

// Works in three steps: the kit is read pad by pad on the calling thread, the renders run, and the
// results move into the entries on the calling thread again. A pad listed twice is rendered once,
// since the second prepare finds the hash already stored.
bool WaveCache::updateAll (const int* pads, int count, const KitState& state, const KitModel& model)
{
    bool any = false;
    std::vector<SynthJob> jobs;
    for (int i = 0; i < count; ++i)
    {
        SynthJob job;
        // prepare stands before the "or" so that it runs for each pad even when any is already
        // true.
        any = prepare (pads[i], state, model, job) || any;
        if (job.pad >= 0)
            jobs.push_back (std::move (job));
    }

    // A single job runs right here in the member buffer. Parallel jobs cannot share it, so each
    // gets its own, and each writes only to its own element of jobs.
    if (jobs.size() == 1)
    {
        jobs.front().run (scratch.data());
    }
    else if (! jobs.empty())
    {
        dsp::spreadWork ((int) jobs.size(), [&jobs] (int i)
        {
            const std::unique_ptr<float[]> x (new float[(size_t) maxRender]);
            jobs[(size_t) i].run (x.get());
        });
    }

    for (auto& job : jobs)
        entries[(size_t) job.pad].overview = std::move (job.result);
    return any;
}

// Stores the new hash before any result exists, so the same inputs ask for a render only once. For
// a drum synth pad it returns true with the overview still empty; updateAll fills it in before its
// caller can look.
bool WaveCache::prepare (int pad, const KitState& state, const KitModel& model, SynthJob& job)
{
    if (pad < 0 || pad >= numPads)
        return false;

    auto& e = entries[(size_t) pad];
    const auto hash = hashInputs (pad, state, model);
    const float source = state.getPadValue (pad, PadParam::source);
    const int synthModel = (int) state.getPadValue (pad, PadParam::synthModel);
    const auto padValue = [&] (int index) { return state.getPadValue (pad, index); };

    if (source >= 0.5f && synthModel == 9)
    {
        bool cleared = false;
        if (hash != e.hash)
        {
            e.hash = hash;
            // A knob turn keeps the pad's last "Layers" outline until the new one arrives;
            // the outline of another sound (a kit or model just replaced) goes at once.
            if (! e.fromLayers && e.overview.valid)
            {
                e.overview.clear();
                cleared = true;
            }
            if (auto patch = model.patches[pad])
            {
                auto job = std::make_unique<LayerJob>();
                job->shared = shared;
                job->pad = pad;
                job->hash = hash;
                job->patch = patch;
                float knobs[8];
                for (int k = 0; k < 8; ++k)
                    knobs[k] = padValue (firstSynthKnobParam + k);
                job->play = layerPlayFromKnobs (knobs);
                job->pitch = padValue (PadParam::tune) + padValue (PadParam::fine) / 100.0f;
                job->attack = padValue (PadParam::ampAttack);
                job->hold = padValue (PadParam::ampHold);
                // A hold at the top of its range means that it never ends; finishSynth then leaves
                // out the decay.
                job->holdIsFull = job->hold >= padParamInfo (PadParam::ampHold).maxValue;
                job->decay = std::max (padValue (PadParam::ampDecay), 1.0f);
                job->mix = sampleMixFor (state, model, pad);

                {
                    // The wanted hash must be set before the job is posted. Otherwise the thread
                    // could start it, find it not wanted and drop it, and the stored hash would
                    // keep it from being asked for again.
                    const std::lock_guard<std::mutex> guard (shared->lock);
                    shared->wanted[pad] = hash;
                }
                if (renderThread == nullptr)
                    renderThread = std::make_unique<RenderThread>();
                renderThread->post (std::move (job));
            }
        }
        // Runs for unchanged inputs too, so repeated calls of update also pick up a finished
        // render.
        return takeFinished (pad) || cleared;
    }

    if (hash == e.hash)
        return false;

    // From here on the call returns true even if no new outline follows, because the old one is
    // gone and the pad needs a repaint.
    e.hash = hash;
    e.overview.clear();
    e.fromLayers = false;
    {
        // A render still running for this pad is of no use any more: let it stop.
        const std::lock_guard<std::mutex> guard (shared->lock);
        shared->wanted.erase (pad);
    }

    auto& o = e.overview;
    if (source < 0.5f)
    {
        const auto* sample = model.layers[pad][0].sample.get();
        if (sample == nullptr)
            return true;

        // The shorter of the two lists sets the count, so decimate reads past the end of neither.
        const int count = (int) std::min (sample->overviewMin.size(), sample->overviewMax.size());
        float peak = 0.0f;
        for (int i = 0; i < count; ++i)
            peak = std::max ({ peak, std::abs (sample->overviewMin[(size_t) i]),
                               std::abs (sample->overviewMax[(size_t) i]) });
        // Scales the loudest point to 0.95 of the height: a peak of 0.5 gets a gain of 1.9. Near
        // silence keeps a gain of 1 instead of dividing by almost nothing.
        const float gain = peak < 1e-6f ? 1.0f : 0.95f / peak;
        decimate (sample->overviewMin.data(), sample->overviewMax.data(), count, coarsePoints, gain, o.min, o.max);
        if (state.getLayerValue (pad, 0, LayerParam::reverse) >= 0.5f)
        {
            std::reverse (o.min.begin(), o.min.end());
            std::reverse (o.max.begin(), o.max.end());
            o.reversed = true;
        }
        o.valid = true;
        o.seconds = sample->sampleRate > 0.0 ? sample->numFrames / sample->sampleRate : 0.0;
        return true;
    }

    if (synthModel <= 0)
        return true;

    // Setting the pad is what makes updateAll keep and run this job.
    job.pad = pad;
    job.params.model = synthModel;
    for (int k = 0; k < 8; ++k)
        job.params.knobs[k] = padValue (firstSynthKnobParam + k);
    // Velocity and seed are fixed, so the outline depends only on values that are hashed.
    job.params.velocity = 1.0f;
    job.params.seed = 1;
    job.pitch = padValue (PadParam::tune) + padValue (PadParam::fine) / 100.0f;
    job.mix = sampleMixFor (state, model, pad);
    job.attack = padValue (PadParam::ampAttack);
    job.hold = padValue (PadParam::ampHold);
    job.holdIsFull = job.hold >= padParamInfo (PadParam::ampHold).maxValue;
    job.decay = std::max (padValue (PadParam::ampDecay), 1.0f);
    return true;
}

bool WaveCache::takeFinished (int pad)
{
    if (pad < 0 || pad >= numPads)
        return false;
    auto& e = entries[(size_t) pad];
    const std::lock_guard<std::mutex> guard (shared->lock);
    // The map holds one result per pad. One made for older inputs is refused here and stays until
    // a newer result overwrites it.
    const auto it = shared->done.find (pad);
    if (it == shared->done.end() || it->second.first != e.hash)
        return false;

    e.overview = std::move (it->second.second);
    e.fromLayers = true;
    // Removing the result makes sure that one finished render is reported for repainting only
    // once.
    shared->done.erase (it);
    return true;
}

WaveCache::SampleMix WaveCache::sampleMixFor (const KitState& state, const KitModel& model, int pad)
{
    SampleMix mix;
    if (pad < 0 || pad >= numPads || juce::roundToInt (state.getPadValue (pad, PadParam::source)) != 2)
        return mix;

    mix.mixSamples = true;
    const float synthLevel = state.getPadValue (pad, PadParam::synthLevel);
    // At -60 dB and below the synth is fully silent, not just reduced to a gain of 0.001.
    mix.synthGain = synthLevel <= -60.0f ? 0.0f : dbToGain (synthLevel);

    const float padPitch = state.getPadValue (pad, PadParam::tune) + state.getPadValue (pad, PadParam::fine) / 100.0f;
    const bool firstOnly = (int) state.getPadValue (pad, PadParam::layerMode) != 0;

    for (int l = 0; l < KitModel::numLayers; ++l)
    {
        const auto& sample = model.layers[pad][l].sample;
        const auto layerValue = [&] (int index) { return state.getLayerValue (pad, l, index); };
        // The outline shows a hit at full velocity, so a layer whose velHi is below 127 is left
        // out, as are empty and disabled ones.
        if (sample == nullptr || layerValue (LayerParam::enabled) < 0.5f || layerValue (LayerParam::velHi) < 127.0f)
            continue;

        SampleMix::Part part;
        part.sample = sample;
        part.gain = dbToGain (layerValue (LayerParam::gain));
        if (state.getNormalize())
            part.gain *= dbToGain (layerValue (LayerParam::normGain));
        const float semitones = padPitch + layerValue (LayerParam::tune) + layerValue (LayerParam::fine) / 100.0f;
        // A 48 kHz sample raised by 12 semitones advances 48000 / 24000 * 2 = 4 source frames per
        // output sample.
        part.step = sample->sampleRate / renderRate * std::pow (2.0, semitones / 12.0);
        part.startFrame = (int) (sample->numFrames * layerValue (LayerParam::start));
        mix.parts.push_back (std::move (part));
        // With a layerMode other than 0 only the first layer that passed the checks above is mixed
        // in.
        if (firstOnly)
            break;
    }
    return mix;
}

int WaveCache::mixParts (const SampleMix& mix, float* x, int n)
{
    for (const auto& part : mix.parts)
    {
        const auto* sample = part.sample.get();
        if (sample == nullptr || sample->channels[0].empty())
            continue;
        const int frames = sample->numFrames;
        // Interpolation needs a frame after the start frame, and a step above 0 is needed to move
        // forward at all.
        if (frames - 1 <= part.startFrame || part.step <= 0.0)
            continue;

        // Skips the guard samples in front, so data[0] is the first frame of the sound.
        const float* data = sample->channels[0].data() + SampleData::guardSamples;
        double p = part.startFrame;
        for (int i = 0; i < maxRender; ++i)
        {
            const auto f = (int) p;
            const auto frac = (float) (p - f);
            // Linear interpolation: at p = 10.25 the value is three quarters of frame 10 and one
            // quarter of frame 11.
            const float v = (data[f] + (data[f + 1] - data[f]) * frac) * part.gain;
            // Samples past n may hold leftovers of an earlier render, so each is zeroed before it
            // is added to. As i rises by one, the length grows without gaps.
            if (i >= n)
            {
                x[i] = 0.0f;
                n = i + 1;
            }
            x[i] += v;
            p += part.step;
            // Stops while f + 1 is still at most the last frame.
            if (! (p < frames - 1))
                break;
        }
    }
    return n;
}

void WaveCache::finishSynth (Overview& o, float* x, int count, float attack, float hold, bool holdIsFull, float decay)
{
    if (count < 1)
        return;

    // The decay falls to a thousandth (-60 dB) in decay milliseconds. The sound is cut at 1e-4, a
    // third later: a decay of 100 ms ends about 133 ms after the hold.
    const double fall = std::log (1000.0) / std::max (decay, 1e-3f);
    int length = count;
    for (int i = 0; i < count; ++i)
    {
        // Time in milliseconds, 24 samples each at 24 kHz; this number has to change together with
        // renderRate.
        const double t = i / 24.0;
        double g = (attack > 0.0f && t < attack) ? t / attack : 1.0;
        if (! holdIsFull && t > attack + hold)
        {
            g *= std::exp (-fall * (t - attack - hold));
            // Only the decay ends the sound: the attack ramp starts at 0 on purpose.
            if (g < 1e-4)
            {
                length = i;
                break;
            }
        }
        x[i] = (float) (x[i] * g);
    }

    int l = std::max (length, 1);
    float m = 0.0f;
    for (int i = 0; i < l; ++i)
        m = std::max (m, std::abs (x[i]));
    // Returns before o is touched, so a silent sound stays invalid only if the caller passes a
    // cleared overview, as both jobs do.
    if (! (m > 1e-7f))
        return;

    int k = 1;
    // Finds the last sample that reaches a thousandth of the peak and keeps 240 more, which is 10
    // ms. If that is sample 12000, the outline covers 12240 samples or 0.51 s.
    for (int j = l; j >= 2; --j)
        if (std::abs (x[j - 1]) >= 0.001f * m)
        {
            k = j;
            break;
        }
    l = std::min (k + 240, l);

    // Both outlines use the same gain and length, so the fine one lines up with the coarse one.
    decimate (x, x, l, coarsePoints, 0.95f / m, o.min, o.max);
    decimate (x, x, l, finePoints, 0.95f / m, o.fineMin, o.fineMax);
    o.valid = true;
    o.synth = true;
    o.seconds = l / renderRate;
}
}
