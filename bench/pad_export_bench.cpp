// What one WAV export of a pad hit costs: the offline render at Studio, the dithered
// 24-bit conversion and the write with its no-replace placement, for a pad of four
// long sample layers (cut at 10 s) and for a "Layers" synth pad whose four slots all
// sound for their longest length (8 s). The counter "x_realtime" is the seconds of
// audio exported per second of work.

#include "BenchSamples.h"
#include "app/sampletools/PadExport.h"
#include "app/sampletools/WavFileWriter.h"
#include "model/KitModel.h"
#include "model/KitState.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace rmx;

namespace
{
    constexpr double rate = 48000.0;
    constexpr int pad = 36;

    /** Every slot sounding at a steady level for its longest length. */
    LayerPatch::Ptr longLayersPatch()
    {
        LayerPatchData data;
        const LayerType types[] = { LayerType::Sine, LayerType::Wave, LayerType::FM, LayerType::Noise };

        for (int s = 0; s < LayerPatchData::numSlots; ++s)
        {
            auto& slot = data.slots[s];
            slot = LayerPatch::defaultSlot (s);
            slot.type = (int) types[s];
            slot.level = -12.0f;
            slot.length = 8000.0f;
            slot.amp = makeLayerCurve ({ { 0.0f, 1.0f, 0.0f }, { 1.0f, 1.0f, 0.0f } });
        }

        return new LayerPatch (data);
    }

    struct ExportRig
    {
        explicit ExportRig (bool synth)
        {
            for (int p = 0; p < numPads; ++p)
                state.resetPad (p);

            if (synth)
            {
                state.setPadValue (pad, PadParam::source, 1.0f);
                state.setSynthModel (pad, 9);   // "Layers"
                model.patches[pad] = longLayersPatch();
            }
            else
            {
                // 44.1 kHz read at 48 kHz: every position interpolates.
                for (int layer = 0; layer < 4; ++layer)
                    model.layers[pad][layer].sample = bench::makeStereoNoiseSample ((int) (12.0 * 44100.0), 44100.0,
                                                                                    10u + (unsigned) layer, 0.2f);
            }

            input = PadExport::capture (state, model, rate, HostValues(), pad);
        }

        ~ExportRig() { folder.deleteRecursively(); }

        KitState state;
        KitModel model;
        PadExport::Input input;
        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("tamberlo-bench-" + juce::Uuid().toString());
    };

    void exportOnce (benchmark::State& state, bool synth)
    {
        ExportRig rig (synth);
        double seconds = 0.0;
        PadExport::Pcm24 pcm;
        juce::int64 written = 0;

        for (auto _ : state)
        {
            const auto audio = PadExport::render (rig.input, {});
            pcm = PadExport::toPcm24 (audio);
            const auto target = rig.folder.getChildFile ("Hit.wav");
            juce::String error;
            if (! PadExport::writeWav (target, pcm, error, {}))
            {
                state.SkipWithError (("the WAV file was not written: " + error).toRawUTF8());
                break;
            }
            written = target.getSize();
            target.deleteFile();
            seconds = (double) pcm.left.size() / rate;
        }

        // A hit that sounds for seconds, in a file that holds all of it (3 bytes a
        // sample, two channels).
        if (! state.error_occurred())
        {
            if (seconds < 1.0 || pcm.peakDb <= -200.0)
                state.SkipWithError (("the pad rendered " + juce::String (seconds, 2) + " s of audio with a peak of "
                                      + juce::String (pcm.peakDb, 1) + " dB").toRawUTF8());
            else if (written < (juce::int64) pcm.left.size() * 6)
                state.SkipWithError ("the WAV file holds less than the rendered hit");
        }

        state.counters["audio_s"] = seconds;
        state.counters["x_realtime"] = benchmark::Counter (seconds * (double) state.iterations(), benchmark::Counter::kIsRate);
    }
}

static void BM_ExportSamplePad (benchmark::State& state) { exportOnce (state, false); }
BENCHMARK (BM_ExportSamplePad)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (3.0);

static void BM_ExportLayersPad (benchmark::State& state) { exportOnce (state, true); }
BENCHMARK (BM_ExportLayersPad)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (3.0);

// The write alone: 10 s of 24-bit stereo through the WAV writer and the hard link.
static void BM_WriteTenSeconds (benchmark::State& state)
{
    ExportRig rig (false);
    PadExport::Pcm24 pcm;
    pcm.left.assign ((size_t) (10.0 * rate), 1234567);
    pcm.right.assign ((size_t) (10.0 * rate), -7654321);
    const auto target = rig.folder.getChildFile ("Hit.wav");

    juce::int64 written = 0;
    for (auto _ : state)
    {
        juce::String error;
        if (! PadExport::writeWav (target, pcm, error, {}))
        {
            state.SkipWithError (("the WAV file was not written: " + error).toRawUTF8());
            break;
        }
        written = target.getSize();
        target.deleteFile();
    }

    if (! state.error_occurred() && written < (juce::int64) pcm.left.size() * 6)
        state.SkipWithError ("the WAV file holds less than the ten seconds written");

    state.counters["x_realtime"] = benchmark::Counter (10.0 * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (BM_WriteTenSeconds)->Unit (benchmark::kMillisecond)->UseRealTime();
