// Cost of the engine rendering a full kit, against a bare reference: the same stereo
// windowed-sinc reads over the same samples with nothing around them.
//
// Counters: "load" is processing time over audio time (1 = the whole real-time
// budget), "ns_per_voice_frame" the cost of one voice for one output frame.
//
// The sample kit runs twice at each quality: "chain" 0 with the pads and host at their
// neutral values (no drive, no sends, master stages off), "chain" 1 with the whole
// signal chain working: drive on every pad, both sends up, reverb and delay returns,
// glue compressor, saturation and limiter on.

#include <benchmark/benchmark.h>

#include "BenchSamples.h"
#include "BenchSignals.h"
#include "engine/Engine.h"
#include "model/SynthModels.h"
#include "dsp/SincTables.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <random>
#include <vector>

using namespace rmx;

namespace
{
constexpr double engineRate = 48000.0;
constexpr double sampleRate = 44100.0;   // read at 0.91875: every position is fractional
constexpr int blockSize = 256;
constexpr int numKitPads = 16;
constexpr int layersPerPad = 6;
constexpr int hitsPerPad = 2;            // 16 pads x 6 layers x 2 hits = 192 voices
constexpr int numVoices = numKitPads * layersPerPad * hitsPerPad;

SampleData::Ptr makeStereoSample (int frames, unsigned seed)
{
    return bench::makeStereoNoiseSample (frames, sampleRate, seed, 0.5f);
}

const std::vector<SampleData::Ptr>& kitSamples()
{
    static const std::vector<SampleData::Ptr> samples = []
    {
        std::vector<SampleData::Ptr> v;
        for (int layer = 0; layer < layersPerPad; ++layer)
            v.push_back (makeStereoSample ((int) (sampleRate * 20.0), 100u + (unsigned) layer));
        return v;
    }();
    return samples;
}

// Host values with every master stage and both returns working; the effect settings
// not named here take their parameter defaults.
HostValues wholeChainHost()
{
    using namespace HostParam;
    auto d = [] (int i) { return hostParamInfo (i).defaultValue; };

    HostValues h;
    h.masterVolume = d (master_volume);
    h.compOn = true;
    h.compThreshold = -18.0f;
    h.compRatio = d (comp_ratio);
    h.compAttack = d (comp_attack);
    h.compRelease = d (comp_release);
    h.compAuto = d (comp_auto) >= 0.5f;
    h.compMakeup = d (comp_makeup);
    h.compMix = d (comp_mix);
    h.compScHp = d (comp_sc_hp);
    h.satDrive = 0.4f;
    h.limiterOn = true;
    h.limiterMode = (int) d (limiter_mode);
    h.limiterCeiling = d (limiter_ceiling);
    h.revMode = (int) d (rev_mode);
    h.revSize = d (rev_size);
    h.revDecay = d (rev_decay);
    h.revDamp = d (rev_damp);
    h.revPredelay = d (rev_predelay);
    h.revLowCut = d (rev_lowcut);
    h.revWidth = d (rev_width);
    h.revMod = d (rev_mod);
    h.revReturn = -6.0f;
    h.dlyMode = (int) d (dly_mode);
    h.dlySync = d (dly_sync) >= 0.5f;
    h.dlyDivision = (int) d (dly_division);
    h.dlyTime = d (dly_time);
    h.dlyFeedback = d (dly_feedback);
    h.dlyPingPong = d (dly_pingpong) >= 0.5f;
    h.dlyLowCut = d (dly_lowcut);
    h.dlyHighCut = d (dly_highcut);
    h.dlyDuck = d (dly_duck);
    h.dlyReturn = -6.0f;
    return h;
}

struct KitRig
{
    /** With synths, pad p plays model 1 + p % 8, or `onlyModel` on every pad when set. */
    explicit KitRig (QualityLevel level, bool synths, bool wholeChain = false, int onlyModel = 0,
                     int layersOnEachPad = layersPerPad, int hitsOnEachPad = hitsPerPad, int padsStruck = numKitPads)
        : engine (std::make_unique<Engine> (kit)), hits (hitsOnEachPad), struck (padsStruck)
    {
        for (int pad = 0; pad < numPads; ++pad)
            kit.resetPad (pad);

        for (int pad = 0; pad < numKitPads; ++pad)
        {
            kit.setPadValue (pad, PadParam::polyphony, 16);

            if (wholeChain)
            {
                kit.setPadValue (pad, PadParam::drive, 0.4f);
                kit.setPadValue (pad, PadParam::driveType, 0);   // Soft
                kit.setPadValue (pad, PadParam::sendA, -12.0f);
                kit.setPadValue (pad, PadParam::sendB, -12.0f);
            }

            if (synths)
            {
                kit.setPadValue (pad, PadParam::source, 1);
                kit.setSynthModel (pad, onlyModel > 0 ? onlyModel : 1 + pad % 8);
                continue;
            }

            for (int layer = 0; layer < layersOnEachPad; ++layer)
            {
                Engine::Command c;
                c.kind = Engine::Command::SetLayerSample;
                c.pad = pad;
                c.layer = layer;
                c.sample = kitSamples()[(size_t) layer].get();
                c.sample->incReferenceCount();
                engine->postCommand (c);
            }
        }

        if (wholeChain)
            host = wholeChainHost();

        engine->setQualityLevel (level);
        engine->prepare (engineRate);
        left.assign (blockSize, 0.0f);
        right.assign (blockSize, 0.0f);
        buses.left[0] = left.data();
        buses.right[0] = right.data();
        buses.numSamples = blockSize;
    }

    void trigger()
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 120, 0), 0);
        engine->process (buses, midi, host);
        for (int i = 0; i < 4; ++i)
            engine->process (buses, {}, host);   // let the fades end

        midi.clear();
        for (int hit = 0; hit < hits; ++hit)
            for (int pad = 0; pad < struck; ++pad)
                midi.addEvent (juce::MidiMessage::noteOn (1, pad, (juce::uint8) 127), 0);
        engine->process (buses, midi, host);
    }

    void block() { engine->process (buses, {}, host); }

    /** Whether the last block holds sound on the main output. */
    bool sounds() const
    {
        return bench::sounds (left.data(), left.size()) || bench::sounds (right.data(), right.size());
    }

    KitState kit;
    std::unique_ptr<Engine> engine;
    int hits;
    int struck;
    HostValues host;
    std::vector<float> left, right;
    OutputBuses buses;
};

void setCounters (benchmark::State& state, int voices)
{
    const double blocks = (double) state.iterations();
    state.counters["load"] = benchmark::Counter (blocks * blockSize / engineRate,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns_per_voice_frame"] = benchmark::Counter (blocks * blockSize * voices * 1.0e-9,
                                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Blocks of a sample kit whose voices all keep sounding (any that ended are struck
// again outside the timing).
void runSampleKit (benchmark::State& state, KitRig& rig, int voices)
{
    rig.trigger();

    for (auto _ : state)
    {
        if (rig.engine->getNumSoundingVoices() < voices)
        {
            state.PauseTiming();
            rig.trigger();
            state.ResumeTiming();
        }

        rig.block();
        benchmark::DoNotOptimize (rig.left.data());
    }

    if (rig.engine->getNumSoundingVoices() != voices)
        state.SkipWithError (("only " + std::to_string (rig.engine->getNumSoundingVoices()) + " of the "
                              + std::to_string (voices) + " voices sounded").c_str());
    else if (! rig.sounds())
        state.SkipWithError ("the kit's voices sounded but the last block was silent");

    setCounters (state, voices);
}

// The whole engine: 16 pads of stereo sample layers, 192 voices sounding, with the
// chain around them neutral (chain 0) or all working (chain 1).
void BM_EngineSampleKit (benchmark::State& state)
{
    KitRig rig ((QualityLevel) state.range (0), false, state.range (1) != 0);
    runSampleKit (state, rig, numVoices);
}

BENCHMARK (BM_EngineSampleKit)->ArgNames ({ "quality", "chain" })->ArgsProduct ({ { 0, 1, 2 }, { 0, 1 } })->MinTime (2.0);

// What one sample voice costs in a kit, as a drum pattern plays it: 16 pads each with
// one stereo layer sounding (read at 0.91875, every position fractional), every pad
// through its channel at neutral settings.
void BM_EngineOneVoicePerPad (benchmark::State& state)
{
    KitRig rig ((QualityLevel) state.range (0), false, false, 0, 1, 1);
    runSampleKit (state, rig, numKitPads);
}

BENCHMARK (BM_EngineOneVoicePerPad)->ArgName ("quality")->Arg (0)->Arg (1)->Arg (2)->MinTime (2.0);

// One pad struck alone, one stereo voice sounding: besides the voice and its pad
// channel, what the engine does once whenever anything sounds (master bus, meters).
void BM_EngineOnePadAlone (benchmark::State& state)
{
    KitRig rig ((QualityLevel) state.range (0), false, false, 0, 1, 1, 1);
    runSampleKit (state, rig, 1);
}

BENCHMARK (BM_EngineOnePadAlone)->ArgName ("quality")->Arg (0)->Arg (1)->Arg (2)->MinTime (2.0);

// 16 pads of drum synths (models 1..8, or "model" on all), retriggered while they ring.
void BM_EngineSynthKit (benchmark::State& state)
{
    KitRig rig (QualityLevel::Standard, true, false, (int) state.range (0));
    int blocks = 0;
    rig.trigger();

    // The voices sounding in each timed block (a relaxed atomic read per block): none
    // may be silent, and "voices" shows how many rang on average.
    std::int64_t voiceBlocks = 0;
    int fewest = numKitPads * hitsPerPad;
    bool silent = false;

    for (auto _ : state)
    {
        if (++blocks % 64 == 0)
        {
            state.PauseTiming();
            silent = silent || ! rig.sounds();
            rig.trigger();
            state.ResumeTiming();
        }

        rig.block();
        benchmark::DoNotOptimize (rig.left.data());
        const int sounding = rig.engine->getNumSoundingVoices();
        voiceBlocks += sounding;
        fewest = std::min (fewest, sounding);
    }

    if (fewest == 0)
        state.SkipWithError ("a block was rendered with no synth voice sounding");
    else if (silent || ! rig.sounds())
        state.SkipWithError ("the synth voices sounded but a block was silent");

    setCounters (state, numKitPads * hitsPerPad);
    state.counters["voices"] = (double) voiceBlocks / (double) std::max<benchmark::IterationCount> (1, state.iterations());
}

BENCHMARK (BM_EngineSynthKit)->ArgName ("model")->Arg (0)->Arg (SynthModel::cymbal)->MinTime (2.0);

// The bare reference: 192 stereo sinc reads per frame over the same samples at the
// same speed, with a gain, added into one stereo buffer.
template <int N>
void BM_BareSincKernel (benchmark::State& state)
{
    const auto& tables = SincTablesN<N>::get();
    const auto& samples = kitSamples();
    const double speed = sampleRate / engineRate;
    const int variant = SincTablesN<N>::variantFor (speed);
    std::vector<double> positions ((size_t) numVoices);
    for (int v = 0; v < numVoices; ++v)
        positions[(size_t) v] = 0.37 * v;

    std::vector<float> left (blockSize), right (blockSize);
    const int frames = samples[0]->numFrames;

    for (auto _ : state)
    {
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);

        for (int v = 0; v < numVoices; ++v)
        {
            const auto& s = *samples[(size_t) (v % layersPerPad)];
            const float* l = s.channels[0].data() + SampleData::guardSamples;
            const float* r = s.channels[1].data() + SampleData::guardSamples;
            double pos = positions[(size_t) v];

            for (int i = 0; i < blockSize; ++i)
            {
                float a, b;
                tables.interpolateStereo (l, r, pos, variant, a, b);
                left[(size_t) i] += 0.5f * a;
                right[(size_t) i] += 0.5f * b;
                pos += speed;
            }

            positions[(size_t) v] = pos < frames - 1024 ? pos : 0.37 * v;
        }

        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
    }

    if (! bench::sounds (left.data(), left.size()))
        state.SkipWithError ("the sinc reads gave silence");

    setCounters (state, numVoices);
}

BENCHMARK_TEMPLATE (BM_BareSincKernel, 8)->MinTime (2.0);
BENCHMARK_TEMPLATE (BM_BareSincKernel, 16)->MinTime (2.0);
BENCHMARK_TEMPLATE (BM_BareSincKernel, 32)->MinTime (2.0);
} // namespace
