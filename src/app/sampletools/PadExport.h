#pragma once

#include "engine/HostValues.h"
#include "samples/SampleData.h"
#include "model/LayerPatch.h"
#include "model/ParamInfo.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace rmx
{

class KitState;
class KitModel;

/** One pad hit rendered offline, away from the live engine: a snapshot of everything
    the pad's sound depends on, its content key, the render through a private engine and
    the conversion to dithered 24-bit integers. The export plays the pad alone through
    its own channel strip onto "Out 2"; the master chain and the rest of the kit stay
    out of it. */
namespace PadExport
{
    constexpr int blockLength = 512;
    constexpr double maximumSeconds = 10.0;
    constexpr int startWaitFrames = 2048;
    constexpr float audibleLevel = 3.1623e-5f;   // about -90 dBFS
    constexpr double endFadeSeconds = 0.005;
    constexpr std::uint32_t ditherSeed = 0x2417D17Eu;

    /** Everything the pad's sound depends on. Copies share the samples and the patch and
        copy all numbers, so the live kit may change while a render runs. */
    struct Input
    {
        /** A macro slot that moves a value of the captured pad. */
        struct Macro
        {
            int macro = 0;      // 0..15
            int slot = 0;       // 0..7, the target's place in that macro
            int param = 0;      // pad value index below 52
            float min = 0.0f;   // normalised value at 0 %
            float max = 1.0f;   // normalised value at 100 %
        };

        int pad = 0;
        double sampleRate = 48000.0;
        int quality = 2;   // QualityLevel; Studio
        std::array<float, numPadParams> padValues {};
        std::array<std::array<float, numLayerParams>, numLayers> layerValues {};
        bool normalize = true;
        std::array<SampleData::Ptr, numLayers> samples;
        LayerPatch::Ptr patch;
        HostValues host;
        std::vector<Macro> macros;

        /** A 64-bit key of the content: equal keys render equal audio. Samples and the
            patch enter by identity, so a key is valid only within one process. Any thread. */
        std::uint64_t key() const noexcept;
    };

    /** The rendered hit. */
    struct Audio
    {
        double sampleRate = 48000.0;
        std::vector<float> left, right;   // equal length
        bool cut = false;         // still audible within 5 ms of the 10 s limit
        bool cancelled = false;
        bool silent = false;      // nothing reached the audibility threshold
    };

    /** The hit as 24-bit sample values (-8388608..8388607 in 32-bit integers). Shared
        read-only between threads once made. */
    struct Pcm24
    {
        double sampleRate = 48000.0;
        std::vector<std::int32_t> left, right;
        int clipped = 0;           // samples clamped, counted per channel
        double peakDb = -200.0;    // peak of the float audio; -200 for a peak of 0
    };

    /** The number of frames of the 10 s limit at a rate. */
    int maximumFrames (double sampleRate) noexcept;

    /** A snapshot of one pad (a pad outside 0..127 is taken as 127) from the kit's
        numbers and names, the engine's rate (not finite or not above 0: 48000) and the
        host values. The pad is captured unmuted, unsoloed and routed to "Out 2"; the
        quality is Studio. Message thread (it reads the live kit model). */
    Input capture (const KitState& state, const KitModel& model, double sampleRate,
                   const HostValues& host, int pad);

    /** Plays one note of the pad at full velocity through a private engine and records
        "Out 2" until the sound has ended, at most 10 s. `cancelled` (may be empty) is
        polled before every block. Any thread but the message and audio threads. */
    Audio render (const Input& input, const std::function<bool()>& cancelled);

    /** Triangular-dithered 24-bit values with a fixed seed: the same audio always gives
        the same integers. Any thread. */
    Pcm24 toPcm24 (const Audio& audio);
}

} // namespace rmx
