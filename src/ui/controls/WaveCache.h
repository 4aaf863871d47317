#pragma once

#include "engine/layers/LayerPlay.h"
#include "model/LayerPatch.h"
#include "samples/SampleData.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace rmx
{
class KitState;
class KitModel;

namespace ui
{
/** A small min/max outline of the sound of each of the 128 pads, rebuilt only when a
    hash of everything that shapes the pad's sound changes. Sample pads are reduced at
    once from the sample's stored outline; drum synth models 1 to 8 are rendered at once
    at 24 kHz; the "Layers" synth is rendered on the thread "Tamberlo wave" and handed
    back through a locked map that `update` reads.

    One per open editor (in the UiContext). Message thread, except where said. */
class WaveCache
{
public:
    static constexpr int numPads = 128;
    static constexpr double renderRate = 24000.0;
    static constexpr int maxRender = 96000;   // 4 s at 24 kHz
    static constexpr int coarsePoints = 64;
    static constexpr int finePoints = 640;

    struct Overview
    {
        bool valid = false;      // an outline is present
        bool synth = false;      // made from a synth render (with a fine outline)
        bool reversed = false;   // a sample outline drawn reversed
        double seconds = 0.0;    // length of the sound shown
        std::vector<float> min, max;         // 64 points when valid, -1..1
        std::vector<float> fineMin, fineMax; // 640 points for synth outlines, else empty

        void clear();
    };

    struct Entry
    {
        std::uint64_t hash = 0;  // inputs of the overview that is, or is being, built
        Overview overview;
        bool fromLayers = false; // the overview came from a "Layers" render
    };

    /** The sample layers mixed into the outline of a pad that plays samples and synth. */
    struct SampleMix
    {
        struct Part
        {
            SampleData::Ptr sample;
            float gain = 1.0f;       // linear
            double step = 1.0;       // source frames per output sample at 24 kHz
            int startFrame = 0;
        };

        std::vector<Part> parts;
        float synthGain = 1.0f;
        bool mixSamples = false;
    };

    /** What the render thread hands back; every access holds `lock`. */
    struct Shared
    {
        std::mutex lock;
        std::map<int, std::pair<std::uint64_t, Overview>> done;  // finished "Layers" renders
        std::map<int, std::uint64_t> wanted;                     // the render wanted per pad
    };

    WaveCache();
    ~WaveCache();

    /** Brings the pad's entry up to date. True exactly when its overview was replaced
        in this call (built, cleared or a finished render taken over), so the caller
        repaints; false for a pad outside 0..127, for unchanged inputs and while a
        "Layers" render is only queued. Message thread. */
    bool update (int pad, const KitState& state, const KitModel& model);

    /** `update` for each of the pads, with the same results; the drum synth outlines
        among them are rendered side by side on up to four threads, so that a kit's
        bank of synth pads does not hold the editor up one render after another. True
        when any pad's overview was replaced. Message thread. */
    bool updateAll (const int* pads, int count, const KitState& state, const KitModel& model);

    /** Takes over a finished "Layers" render of the pad's present inputs. True when the
        overview was replaced, so the caller repaints. Cheap enough for every timer tick.
        Message thread. */
    bool takeFinished (int pad);

    /** The pad's entry (pad clamped to 0..127). Message thread. */
    const Entry& entry (int pad) const noexcept { return entries[(size_t) juce::jlimit (0, numPads - 1, pad)]; }
    const Overview& overview (int pad) const noexcept { return entry (pad).overview; }

    /** The sample layers to mix into a synth outline: empty unless the pad plays both. Any thread. */
    static SampleMix sampleMixFor (const KitState& state, const KitModel& model, int pad);

    /** Shapes a mono render with the pad's amplitude envelope (times in ms) and reduces
        it into the overview; a silent result leaves the overview invalid. Any thread. */
    static void finishSynth (Overview& o, float* x, int count, float attack, float hold, bool holdIsFull,
                             float decay);

    /** Adds the mix's parts into the first n of the maxRender samples of x; the sound
        grows past n to cover the longest part. Returns the new length. Any thread. */
    static int mixParts (const SampleMix& mix, float* x, int n);

    /** The hash of the inputs of the pad's outline. Message thread. */
    static std::uint64_t hashInputs (int pad, const KitState& state, const KitModel& model);

    /** Whether the render thread has been started (on the first "Layers" pad). */
    bool hasRenderThread() const noexcept { return renderThread != nullptr; }

private:
    class LayerJob;
    class RenderThread;
    struct SynthJob;

    /** The part of `update` that reads the kit; a drum synth render it asks for goes
        into `job` (its `pad` set) instead of being made here. */
    bool prepare (int pad, const KitState& state, const KitModel& model, SynthJob& job);

    std::shared_ptr<Shared> shared;
    std::unique_ptr<RenderThread> renderThread;
    std::array<Entry, numPads> entries;
    std::vector<float> scratch;

    JUCE_DECLARE_NON_COPYABLE (WaveCache)
};
}
}
