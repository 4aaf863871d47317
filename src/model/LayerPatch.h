#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <initializer_list>

namespace rmx
{

// Generator of one "Layers" slot; stored as an int in LayerSlotData::type.
enum class LayerType : int
{
    Off = 0,
    Sine = 1,
    Wave = 2,
    FM = 3,
    Noise = 4,
    Metal = 5,
    Click = 6
};

// Filter of one "Layers" slot; stored as an int in LayerSlotData::filterType.
enum class LayerFilterType : int
{
    Off = 0,
    LP12 = 1,
    LP24 = 2,
    HP12 = 3,
    BP12 = 4
};

// One point of a drawn curve. The bend shapes the segment that starts here.
struct LayerCurveNode
{
    float time = 0.0f;  // 0..1, fraction of the slot's length
    float value = 0.0f; // 0..1
    float bend = 0.0f;  // -1..1; the last node's bend is not used
};

// A level ("amp") or pitch curve over the normalised time of one hit.
// Only the first `count` nodes mean anything. A fresh curve is the blank
// curve: two nodes, (0, 0, 0) and (1, 0, 0).
struct LayerCurve
{
    static constexpr int maxNodes = 16;

    int count = 2;
    LayerCurveNode nodes[maxNodes] { { 0.0f, 0.0f, 0.0f }, { 1.0f, 0.0f, 0.0f } };

    // The curve's value at normalised time t. A segment's bend b makes it
    // follow expm1(8 b f) / expm1(8 b) of the straight fraction f: negative
    // bends move fast first, positive bends slowly first.
    double valueAt (double t) const noexcept;
};

// A curve of the given nodes, in order; at most LayerCurve::maxNodes of them.
LayerCurve makeLayerCurve (std::initializer_list<LayerCurveNode> nodes) noexcept;

// One generator slot of the "Layers" synth. The field names are also the
// attribute names of the kit file.
struct LayerSlotData
{
    int type = 0;               // LayerType, 0..6
    float shape = 0.0f;         // 0..1
    float colour = 0.0f;        // 0..1
    float spread = 0.0f;        // 0..1
    float level = 0.0f;         // dB, -60..12
    float pan = 0.0f;           // -1..1
    float freq = 0.0f;          // Hz, 20..20000
    float pitchAmt = 0.0f;      // semitones, -48..96
    float length = 0.0f;        // ms, 1..8000
    int filterType = 0;         // LayerFilterType, 0..4
    float cutoff = 20000.0f;    // Hz, 20..20000
    float reso = 0.0f;          // 0..1
    float filterEnv = 0.0f;     // semitones, -96..96
    float filterDecay = 200.0f; // ms, 1..4000
    float drive = 0.0f;         // 0..1
    float delay = 0.0f;         // ms, 0..100
    float phase = 0.0f;         // degrees, 0..360
    bool invert = false;
    float velLevel = 0.0f;      // 0..1
    float velPitch = 0.0f;      // -1..1
    bool mute = false;
    bool solo = false;
    LayerCurve amp;             // level curve
    LayerCurve pitch;           // pitch curve
};

// The four slots of a patch: BODY, TONE, CLICK, NOISE. A plain value.
struct LayerPatchData
{
    static constexpr int numSlots = 4;

    LayerSlotData slots[numSlots];
};

// "BODY", "TONE", "CLICK", "NOISE"; the index is clamped to 0..3.
const char* layerSlotName (int slot) noexcept;

// The shared, immutable form of one pad's patch. It is built on a control
// thread, never changed afterwards, and handed to the audio thread by pointer.
// Every constructor passes the data through sanitise(), so a LayerPatch always
// holds a playable patch.
class LayerPatch : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<LayerPatch>;

    static constexpr std::uint32_t liveMarker = 0x4c59524bu;  // set while alive
    static constexpr std::uint32_t deadMarker = 0xdeadbeefu;  // written on destruction

    explicit LayerPatch (const LayerPatchData& source);
    ~LayerPatch() override;

    // The sanitised data; never modified.
    const LayerPatchData data;

    std::uint32_t getCheckWord() const noexcept { return checkWord.load (std::memory_order_relaxed); }

    // For readers that hold a raw pointer: true while the patch is alive;
    // otherwise counts the read in deadReads (a diagnostic only) and returns false.
    bool checkAlive() const noexcept;

    // Patches constructed and not yet destroyed, process-wide.
    static std::atomic<std::int32_t> numLive;
    // Raw-pointer reads that found a destroyed patch, process-wide.
    static std::atomic<std::int32_t> deadReads;

    // The default settings of a slot (index clamped to 0..3).
    static LayerSlotData defaultSlot (int slot) noexcept;

    // Repairs any data into a playable patch: out-of-range values clamped,
    // non-finite values replaced by the slot's defaults, curves repaired.
    static LayerPatchData sanitise (const LayerPatchData& source) noexcept;

    // Repairs one curve: 2..16 nodes, times 0 .. 1 strictly ascending, values
    // and bends in range; a level curve (isAmp) ends at 0. A curve of fewer
    // than two nodes is replaced by the fallback.
    static LayerCurve sanitiseCurve (const LayerCurve& curve, bool isAmp, const LayerCurve& fallback) noexcept;

    // True when every value is in range and every curve is well formed. Each
    // problem adds one message ("TONE: cutoff", "NOISE: pitch curve: node count 1")
    // to errors when it is given.
    static bool isValid (const LayerPatchData& data, juce::StringArray* errors);

    // Exact comparison (floating-point ==: a NaN never equals anything).
    static bool equal (const LayerSlotData& a, const LayerSlotData& b) noexcept;
    static bool equal (const LayerPatchData& a, const LayerPatchData& b) noexcept;

private:
    std::atomic<std::uint32_t> checkWord;

    JUCE_DECLARE_NON_COPYABLE (LayerPatch)
};

} // namespace rmx
