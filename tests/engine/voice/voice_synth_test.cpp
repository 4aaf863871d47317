// The synth part of a hit played by the voice: drum models and the "Layers" synth,
// at the output rate or at a divided rate with the voice's upsampling.

#include "engine/voice/VoiceFixtures.h"

#include "model/SynthModels.h"
#include "engine/synth/SynthRate.h"
#include "model/LayerPatch.h"
#include "model/ParamInfo.h"
#include "dsp/ZeroedArray.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

using namespace rmx;
using namespace rmx::test;

namespace
{
// The hit that the tests start a voice with. Seed 777 is also the default of noteOf, and velocity
// 127 with a gain of 1 stands beside its velocity of 1.0, so a voice and a bare model start from
// the same note and can be compared sample by sample. Change a value here and noteOf has to
// follow. The patch goes in as a plain pointer; the callers below hold a LayerPatch::Ptr for as
// long as the voice plays.
Voice::StartInfo synthStart (const LayerPatch* patch = nullptr, std::uint32_t seed = 777)
{
    Voice::StartInfo info;
    info.pad = 40;
    info.layer = -1;
    info.serial = 3;
    info.velocity = 127.0f;
    info.velocityGain = 1.0f;
    info.seed = seed;
    info.patch = patch;
    return info;
}

// A pad at its defaults, switched to the synth and to one model. Tests that need another tuning,
// level, envelope or filter change the returned values before they start the voice.
PadValues synthPad (int model)
{
    PadValues v;
    v.setDefaults();
    v.padValues[PadParam::source] = 1.0f;
    v.padValues[PadParam::synthModel] = (float) model;
    // The default of a knob depends on the model, and setDefaults is not told which one is wanted,
    // so the knobs are filled again for this model.
    for (int k = 0; k < numSynthKnobs; ++k)
        v.padValues[PadParam::synP1 + k] = padParamDefault (PadParam::synP1 + k, model);
    return v;
}

// Reads the model and knobs back from the same pad that the voice gets, so both sides of a
// comparison use the same values. Tuning and level are not carried over: the voice applies those
// itself, and a test has to put them into its reference, as a pitch ratio or a factor.
SynthNoteParams noteOf (const PadValues& v, std::uint32_t seed = 777)
{
    SynthNoteParams note;
    note.model = (int) v.pad (PadParam::synthModel);
    for (int k = 0; k < numSynthKnobs; ++k)
        note.knobs[k] = v.pad (PadParam::synP1 + k);
    note.velocity = 1.0f;
    note.seed = seed;
    return note;
}

// The model on its own at rate with a constant ratio, and its length in samples.
std::vector<float> renderModel (const SynthNoteParams& note, double modelRate, float ratio, int& length)
{
    SynthVoiceModel model;
    model.setRate (modelRate);
    model.start (note);
    std::vector<float> out;
    std::vector<float> block (256), ratios (256, ratio);
    // Bounds the loop for a model that never ends: at 256 samples a turn it stops once 2,000,000
    // samples are reached, about 42 seconds at 48 kHz.
    while (out.size() < 2000000)
    {
        // The block in which the model ends still holds sound, so it is appended before the result
        // is looked at. The returned vector is therefore a whole number of blocks long and usually
        // reaches past the length.
        const bool sounds = model.render (block.data(), ratios.data(), 256);
        out.insert (out.end(), block.begin(), block.end());
        if (! sounds)
            break;
    }
    length = model.getSamplesRendered();
    return out;
}

// The patch for the tests that need some "Layers" sound: default slots, but with type 0 in slots 1
// and 3. The copy test below builds its own patch, which keeps the default type in all slots.
LayerPatch::Ptr defaultPatch()
{
    LayerPatchData data;
    for (int s = 0; s < LayerPatchData::numSlots; ++s)
        data.slots[s] = LayerPatch::defaultSlot (s);
    data.slots[1].type = 0;
    data.slots[3].type = 0;
    return new LayerPatch (data);
}

// The sum stops at the end of the vector, but the divisor is the whole range asked for, so missing
// samples count as silence: 2400 samples of 1.0 measured over 0 to 4800 give about 0.71, not 1.
// The lower bound of 1 avoids a division by zero for an empty range; from must not exceed to, as
// the difference is unsigned.
double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to && i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) std::max<size_t> (1, to - from));
}

//==============================================================================
TEST (VoiceSynthTest, DivisorAndSmoothingFollowTheRate)
{
    struct Case
    {
        double rate;
        int divisor;
        int smoothing;
    };
    // In these rows the divisor doubles until the divided rate is below 87759 Hz: 175518 / 2 is
    // still 87759, so it takes 4. The pairs 87758 and 87759 pin that border. Smoothing follows the
    // output rate, not the divided one: it is the rate / 1600, rounded, so 44100 gives 27.56 and
    // thus 28.
    const Case cases[] = {
        { 44100.0, 1, 28 }, { 48000.0, 1, 30 }, { 87758.0, 1, 55 }, { 87759.0, 2, 55 },
        { 96000.0, 2, 60 }, { 175518.0, 4, 110 }, { 192000.0, 4, 120 }, { 351036.0, 8, 219 },
        { 384000.0, 8, 240 },
    };
    for (const auto& c : cases)
    {
        Voice v;
        v.prepare (c.rate, nullptr);
        EXPECT_EQ (v.getSynthDivisor(), c.divisor) << c.rate;
        EXPECT_DOUBLE_EQ (v.getSynthRate(), c.rate / c.divisor) << c.rate;
        EXPECT_EQ (v.getSmoothingBlocks(), c.smoothing) << c.rate;
        EXPECT_FALSE (v.isActive());
    }
}

TEST (VoiceSynthTest, ConstructedVoiceIsIdleAtStandard)
{
    Voice v;
    EXPECT_FALSE (v.isActive());
    EXPECT_EQ (v.getLayer(), -1);
    EXPECT_EQ (v.getQuality(), QualityLevel::Standard);
    EXPECT_EQ (v.getKernelLength(), 16);
    // The values that prepare would set for 48 kHz are there from construction; 30 is the same
    // count as in the 48000 row above.
    EXPECT_EQ (v.getSmoothingBlocks(), 30);
    EXPECT_DOUBLE_EQ (v.getSampleRate(), 48000.0);
}

// At 48 kHz the model runs at the output rate and the voice passes it through
// unchanged on both sides (default pad: no filter, full hold, 0 dB).
TEST (VoiceSynthTest, DrumModelPlaysUnchangedAtTheOutputRate)
{
    for (int model = SynthModel::kick; model <= SynthModel::noise; ++model)
    {
        SCOPED_TRACE (model);
        const auto pad = synthPad (model);
        int length = 0;
        // Ratio 1.0 stands for the untuned pad. The reference runs at 48 kHz because the divisor
        // is 1 there, so no resampling comes between the model and the output.
        const auto reference = renderModel (noteOf (pad), 48000.0, 1.0f, length);

        Voice v;
        v.prepare (48000.0, nullptr);
        v.start (synthStart(), pad, true);
        EXPECT_TRUE (v.wantsEqualPower());
        EXPECT_FALSE (v.isLayerSynth());

        // The 1024 samples beyond the reference give the voice room to find its end; without them
        // it could still be active at the check that follows.
        const auto out = renderVoice (v, pad, (int) reference.size() + 1024);
        EXPECT_FALSE (v.isActive());
        // The voice ends after the block in which the model ended.
        EXPECT_EQ (out.activeSamples, (length / 256 + 1) * 256);
        for (int k = 0; k < length; ++k)
        {
            // Exact equality, not a tolerance: at this rate the voice may not alter a single
            // sample, and the mono model has to reach both sides alike.
            ASSERT_EQ (out.left[(size_t) k], reference[(size_t) k]) << k;
            ASSERT_EQ (out.right[(size_t) k], reference[(size_t) k]) << k;
        }
    }
}

TEST (VoiceSynthTest, TuningReachesTheModelAsPitchRatio)
{
    auto pad = synthPad (SynthModel::tom);
    // Twelve semitones are one octave, 2^(12/12) = 2, which is the constant ratio that the
    // reference is rendered with.
    pad.padValues[PadParam::tune] = 12.0f;
    int length = 0;
    const auto reference = renderModel (noteOf (pad), 48000.0, 2.0f, length);

    Voice v;
    v.prepare (48000.0, nullptr);
    v.start (synthStart(), pad, true);
    const auto out = renderVoice (v, pad, length);
    for (int k = 0; k < length; ++k)
        ASSERT_EQ (out.left[(size_t) k], reference[(size_t) k]) << k;
}

TEST (VoiceSynthTest, SynthLevelScalesAndSilences)
{
    auto pad = synthPad (SynthModel::snare);
    int length = 0;
    const auto reference = renderModel (noteOf (pad), 48000.0, 1.0f, length);

    // This many decibels is a gain of one half: 10^(-6.0206 / 20) = 0.5. The comparison below
    // allows 1e-6 because the gain is worked out from decibels and need not be exactly 0.5.
    pad.padValues[PadParam::synthLevel] = -6.020599913279624f;
    Voice half;
    half.prepare (48000.0, nullptr);
    half.start (synthStart(), pad, true);
    auto out = renderVoice (half, pad, length);
    for (int k = 0; k < length; k += 7)
        ASSERT_NEAR (out.left[(size_t) k], 0.5f * reference[(size_t) k], 1e-6f) << k;

    // At -60 dB the voice is silent but runs until its model ends.
    pad.padValues[PadParam::synthLevel] = -60.0f;
    Voice mute;
    mute.prepare (48000.0, nullptr);
    mute.start (synthStart(), pad, true);
    out = renderVoice (mute, pad, length + 1024);
    // The voice stops on a block border, and a length that is an exact multiple of 256 takes one
    // more block: 1000 samples give (3 + 1) * 256 = 1024, and 1024 samples give 1280.
    EXPECT_EQ (out.activeSamples, (length / 256 + 1) * 256);
    // As a plain gain, -60 dB would leave a thousandth of the signal. Exact zeros show that this
    // level counts as off.
    for (float x : out.left)
        ASSERT_EQ (x, 0.0f);
}

// Above 87759 Hz the model runs at a divided rate; the voice upsamples it, sounds
// on for 32 low-rate samples after the model's end while the upsamplers empty, and
// the result does not depend on how the engine cuts its chunks.
TEST (VoiceSynthTest, UpsampledModelIsIndependentOfChunking)
{
    // One rate for each of the divisors 2, 4 and 8. All three bring the model to 48 kHz, so what
    // differs between the passes is the upsampling.
    for (const double outputRate : { 96000.0, 192000.0, 384000.0 })
    {
        SCOPED_TRACE (outputRate);
        auto pad = synthPad (SynthModel::kick);
        const int d = synthDivisorFor (outputRate);
        int length = 0;
        const auto reference = renderModel (noteOf (pad), outputRate / d, 1.0f, length);

        std::vector<Rendered> runs;
        // The first run, in chunks of 256, is what the others are compared with. 37 is odd and 1
        // is smaller than any divisor here, so chunks begin and end between two low-rate samples.
        for (const int chunk : { 256, 37, 1, 100 })
        {
            Voice v;
            v.prepare (outputRate, nullptr);
            v.start (synthStart(), pad, true);
            runs.push_back (renderVoice (v, pad, d * (length + 2000), chunk));
            EXPECT_FALSE (v.isActive());

            // The last output sample comes from low-rate sample length + 31; the end
            // is found at the output sample of low-rate sample length + 32.
            const int end = d * (length + 32);
            // The chunk that contains sample `end` is the last active one, hence the + 1. With a
            // length of 1000 and d = 2, end is 2064: chunks of 100 give 2100 active samples,
            // chunks of 256 give 2304 and chunks of 1 give 2065.
            EXPECT_EQ (runs.back().activeSamples, (end / chunk + 1) * chunk) << "chunk " << chunk;
        }

        for (size_t r = 1; r < runs.size(); ++r)
        {
            const size_t common = std::min (runs[0].left.size(), runs[r].left.size());
            for (size_t k = 0; k < common; ++k)
                ASSERT_EQ (runs[0].left[k], runs[r].left[k]) << "run " << r << " k " << k;
        }

        // Half-band upsampling keeps the level of the low-rate signal.
        const double low = rms (reference, 0, (size_t) length);
        // d * length output samples cover the same time as length low-rate samples, so the two
        // levels can be compared directly. The tail that the upsamplers still hold lies beyond
        // this range; the 5 % tolerance has to cover it.
        const double high = rms (runs[0].left, 0, (size_t) (d * length));
        EXPECT_NEAR (high / low, 1.0, 0.05);
    }
}

//==============================================================================
TEST (VoiceSynthTest, ACopyGoesOnSoundingWhenWhatItCameFromIsGone)
{
    // A voice is copied from the prepared "Layers" voice and copied on into tail
    // voices. Its filter designs are the process's, not those of what it came from:
    // with the originals destroyed and their memory overwritten, a copy sounds bit
    // for bit as a voice that was never copied (upsampled model, decimated and
    // noise-upsampled "Layers" slots).
    LayerPatchData data;
    for (int s = 0; s < LayerPatchData::numSlots; ++s)
        data.slots[s] = LayerPatch::defaultSlot (s);
    const LayerPatch::Ptr patch (new LayerPatch (data));
    const double outputRate = 96000.0;
    const int length = 20000, copyAt = 1000;

    for (const int model : { (int) SynthModel::kick, (int) SynthModel::layers })
    {
        SCOPED_TRACE (model);
        const auto pad = synthPad (model);

        // Stays alive for the whole pass, so the reference voice never loses what it was prepared
        // from.
        LayerSynthVoice kept;
        kept.prepare (synthRateFor (outputRate), QualityLevel::Studio);
        auto reference = std::make_unique<Voice>();
        reference->prepare (outputRate, &kept);
        reference->setQuality (QualityLevel::Studio);
        reference->start (synthStart (patch.get()), pad, true);
        const auto expected = renderVoice (*reference, pad, length, 100);

        // Storage of the test's own, so that it stays valid to write to after the objects in it
        // are destroyed. Each pass constructs new objects in the same memory, which is why both
        // destructors are called by hand before it is overwritten.
        alignas (LayerSynthVoice) static unsigned char preparedMemory[sizeof (LayerSynthVoice)];
        alignas (Voice) static unsigned char voiceMemory[sizeof (Voice)];
        auto* prepared = new (preparedMemory) LayerSynthVoice();
        prepared->prepare (synthRateFor (outputRate), QualityLevel::Studio);
        auto* original = new (voiceMemory) Voice();
        original->prepare (outputRate, prepared);
        original->setQuality (QualityLevel::Studio);
        prepared->~LayerSynthVoice();
        // Done before the first hit, so the voice must already have what it needs from prepare and
        // setQuality. Bytes of 0xff make every float a NaN and every pointer useless, so anything
        // still read from here shows up as a crash or as different output.
        std::memset (preparedMemory, 0xff, sizeof (preparedMemory));

        original->start (synthStart (patch.get()), pad, true);
        // 1000 samples are ten whole chunks of 100, so the copy goes on at a chunk border of the
        // reference run.
        const auto head = renderVoice (*original, pad, copyAt, 100);
        auto copy = std::make_unique<Voice> (*original);
        original->~Voice();
        std::memset (voiceMemory, 0xff, sizeof (voiceMemory));
        const auto tail = renderVoice (*copy, pad, length - copyAt, 100);

        auto joined = head.left;
        joined.insert (joined.end(), tail.left.begin(), tail.left.end());
        ASSERT_EQ (joined.size(), expected.left.size());
        EXPECT_EQ (0, std::memcmp (joined.data(), expected.left.data(), sizeof (float) * joined.size()));
        // Two silent outputs would also be equal bit for bit, so the reference has to be shown to
        // sound.
        EXPECT_GT (rms (expected.left, 0, (size_t) length), 1.0e-3);
    }
}

//==============================================================================
namespace
{
    /** Pages of [start, start + bytes) that are resident. */
    int residentPages (const void* start, std::size_t bytes)
    {
        const auto page = (std::uintptr_t) ::sysconf (_SC_PAGESIZE);
        // mincore wants a page-aligned start and fills one byte per page, so the range is widened
        // to whole pages. With pages of 4096 bytes, 100 bytes at address 5000 become 4096 to 8192,
        // which is one page.
        const auto first = (std::uintptr_t) start & ~(page - 1);
        const auto last = ((std::uintptr_t) start + bytes + page - 1) & ~(page - 1);
        std::vector<unsigned char> in ((last - first) / page);
        // A failed call gives -1, which fails both the check for 0 pages and the check for more
        // than 0, so it cannot pass for an untouched block.
        if (::mincore (reinterpret_cast<void*> (first), last - first, in.data()) != 0)
            return -1;
        int count = 0;
        // Only the lowest bit tells whether the page is resident; the other bits have no defined
        // meaning.
        for (auto b : in)
            count += b & 1;
        return count;
    }
}

TEST (VoiceSynthTest, ALayersSynthInASlotSoundsAsOneOfItsOwnAndStaysUnwrittenUntilItsFirstHit)
{
    // An engine's voices run their "Layers" synths in slots of a block whose pages
    // nothing writes until a hit needs them: preparing, quality changes and drum-model
    // hits leave them alone, and the first "Layers" hit sounds bit for bit as on a
    // voice owning its synth, also after the voice is stolen into another one mid-note
    // or copied before its first hit (quality changes waiting for the copy included).
    const auto patch = defaultPatch();
    const auto layers = synthPad (SynthModel::layers);
    const auto kick = synthPad (SynthModel::kick);
    // 2048 is not a multiple of the chunk size of 100, so after the steal the chunks fall on other
    // samples than in the reference, and the output still has to match.
    const int length = 12000, stealAt = 2048;

    for (const double rate : { 48000.0, 96000.0 })
        for (const auto quality : { QualityLevel::Eco, QualityLevel::Studio })
        {
            SCOPED_TRACE (rate);
            SCOPED_TRACE ((int) quality);
            LayerSynthVoice prepared;
            // Prepared at Standard while the voices play at Eco or Studio, so the wanted quality
            // has to come from setQuality, not from what was prepared.
            prepared.prepare (synthRateFor (rate), QualityLevel::Standard);

            auto reference = std::make_unique<Voice>();
            reference->prepare (rate, &prepared);
            reference->setQuality (quality);
            reference->start (synthStart (patch.get()), layers, true);
            const auto expected = renderVoice (*reference, layers, length, 100);
            ASSERT_EQ ((int) expected.left.size(), length);

            // Declared before the voices that use its slots, so it is destroyed after them. The
            // voices get raw pointers into it.
            dsp::ZeroedArray<LayerSynthVoice> slots (16, dsp::zeroed::Pages::whenWritten);
            const std::size_t slotBytes = sizeof (LayerSynthVoice) * slots.size();
            auto played = std::make_unique<Voice>(), stolenInto = std::make_unique<Voice>(),
                 copied = std::make_unique<Voice>();
            // The slots are handed over before prepare, so that a write by prepare or setQuality
            // would already land in this block and be seen by the page count below.
            played->useLayerSynthSlot (slots.data());
            stolenInto->useLayerSynthSlot (slots.data() + 5);
            copied->useLayerSynthSlot (slots.data() + 10);
            for (auto* v : { played.get(), stolenInto.get(), copied.get() })
            {
                v->prepare (rate, &prepared);
                v->setQuality (QualityLevel::Standard);
                v->setQuality (quality);
            }
            played->start (synthStart(), kick, true);
            renderVoice (*played, kick, 4000, 100);
            // Has to stay ahead of the first "Layers" hit in this pass, since any such hit writes
            // to the block.
            EXPECT_EQ (residentPages (slots.data(), slotBytes), 0);

            *copied = *stolenInto;   // before either has played: the copy still waits
            copied->start (synthStart (patch.get()), layers, true);
            const auto fromCopy = renderVoice (*copied, layers, length, 100);
            // The counterpart of the check for 0: it shows that residentPages does notice a slot
            // that has been written to.
            EXPECT_GT (residentPages (slots.data(), slotBytes), 0);

            // This voice has already played a kick, while the reference starts fresh. Equal output
            // means that nothing of the earlier hit remains.
            played->start (synthStart (patch.get()), layers, true);
            const auto head = renderVoice (*played, layers, stealAt, 100);
            *stolenInto = *played;
            played->start (synthStart(), kick, true);   // the stolen voice plays on
            const auto tail = renderVoice (*stolenInto, layers, length - stealAt, 100);

            auto joined = head.left;
            joined.insert (joined.end(), tail.left.begin(), tail.left.end());
            auto joinedRight = head.right;
            joinedRight.insert (joinedRight.end(), tail.right.begin(), tail.right.end());
            // The cast gives both list entries one type: joined is not const, but fromCopy.left
            // is.
            for (const std::vector<float>* const got : { (const std::vector<float>*) &joined, &fromCopy.left })
            {
                ASSERT_EQ (got->size(), expected.left.size());
                EXPECT_EQ (0, std::memcmp (got->data(), expected.left.data(), sizeof (float) * got->size()));
            }
            ASSERT_EQ (joinedRight.size(), expected.right.size());
            EXPECT_EQ (0, std::memcmp (joinedRight.data(), expected.right.data(), sizeof (float) * joinedRight.size()));
            EXPECT_GT (rms (expected.left, 0, (size_t) length), 1.0e-3);
        }
}

//==============================================================================
TEST (VoiceSynthTest, LayersSynthPlaysStereoAndEnds)
{
    const auto patch = defaultPatch();
    // The counter is shared by the whole process and may already have moved in an earlier test, so
    // the end of this test compares with its value here instead of with 0.
    const auto deadReadsBefore = LayerPatch::deadReads.load();

    for (const double outputRate : { 48000.0, 96000.0 })
    {
        for (const auto q : allQualities)
        {
            SCOPED_TRACE (testing::Message() << outputRate << " quality " << (int) q);
            LayerSynthVoice prepared;
            prepared.prepare (synthRateFor (outputRate), q);

            const auto pad = synthPad (SynthModel::layers);
            std::vector<Rendered> runs;
            for (const int chunk : { 256, 51 })
            {
                Voice v;
                v.prepare (outputRate, &prepared);
                v.setQuality (q);
                v.start (synthStart (patch.get()), pad, true);
                EXPECT_TRUE (v.isLayerSynth());
                EXPECT_EQ (v.getPatch(), patch.get());
                // The opposite of the drum models, for which wantsEqualPower is true.
                EXPECT_FALSE (v.wantsEqualPower());
                EXPECT_TRUE (v.prefersSmoothFade());

                // Ten seconds of output, within which the patch has to have ended by itself:
                // 480000 samples at 48 kHz.
                runs.push_back (renderVoice (v, pad, (int) outputRate * 10, chunk));
                EXPECT_FALSE (v.isActive());
            }

            const auto& out = runs[0];
            EXPECT_GT (rms (out.left, 0, 4800), 1e-3);
            EXPECT_GT (rms (out.right, 0, 4800), 1e-3);
            for (size_t k = 0; k < out.left.size(); ++k)
                ASSERT_TRUE (std::isfinite (out.left[k]) && std::isfinite (out.right[k]));

            const size_t common = std::min (runs[0].left.size(), runs[1].left.size());
            for (size_t k = 0; k < common; ++k)
            {
                ASSERT_EQ (runs[0].left[k], runs[1].left[k]) << k;
                ASSERT_EQ (runs[0].right[k], runs[1].right[k]) << k;
            }
        }
    }
    EXPECT_EQ (LayerPatch::deadReads.load(), deadReadsBefore);
}

TEST (VoiceSynthTest, LayersVoiceWithoutPatchEndsQuietly)
{
    const auto pad = synthPad (SynthModel::layers);
    Voice v;
    v.prepare (96000.0, nullptr);
    // With neither a prepared "Layers" voice nor a patch there is nothing to play; the voice has
    // to end by itself and leave exact zeros instead of staying active.
    v.start (synthStart (nullptr), pad, true);
    const auto out = renderVoice (v, pad, 10000);
    EXPECT_FALSE (v.isActive());
    for (float x : out.left)
        ASSERT_EQ (x, 0.0f);
}

// The synth path applies the pad's envelope and filter and the kill fade like a
// sample voice does.
TEST (VoiceSynthTest, EnvelopeFilterAndKillFadeApplyToTheSynth)
{
    auto pad = synthPad (SynthModel::noise);
    pad.padValues[PadParam::ampHold] = 0.0f;
    pad.padValues[PadParam::ampDecay] = 5.0f;
    Voice shortened;
    shortened.prepare (48000.0, nullptr);
    shortened.start (synthStart(), pad, true);
    // With no hold and a short decay the voice has to end within 1000 samples, about 21 ms at 48
    // kHz, well before the model's own end would stop it.
    EXPECT_LT (rendersUntilEnd (shortened, pad, 48000), 1000);

    pad = synthPad (SynthModel::noise);
    Voice open, closed;
    open.prepare (48000.0, nullptr);
    open.start (synthStart(), pad, true);
    const auto a = renderVoice (open, pad, 4096);
    pad.padValues[PadParam::filterType] = 2.0f;
    pad.padValues[PadParam::cutoff] = 100.0f;
    closed.prepare (48000.0, nullptr);
    closed.start (synthStart(), pad, true);
    const auto b = renderVoice (closed, pad, 4096);
    EXPECT_LT (rms (b.left, 0, 4096), 0.3 * rms (a.left, 0, 4096));
    // The model is mono, so the filter has to treat both sides alike, down to the last bit.
    EXPECT_EQ (b.left, b.right);

    pad = synthPad (SynthModel::noise);
    Voice faded;
    faded.prepare (48000.0, nullptr);
    faded.start (synthStart(), pad, true);
    faded.startKillFade (0.003, faded.prefersSmoothFade());
    EXPECT_FALSE (faded.hasSmoothFade());
    // 0.003 s at 48 kHz is 144 samples, and the voice ends exactly there. A drum model does not
    // ask for the smooth fade, so this is the plain one.
    EXPECT_EQ (rendersUntilEnd (faded, pad, 48000), 144);
}

// The drum models and the "Layers" synth stay finite whatever their knobs and the
// pad's controls, at every synth divisor.
TEST (VoiceSynthTest, ExtremeValuesGiveFiniteOutput)
{
    const auto patch = defaultPatch();
    for (const double outputRate : { 44100.0, 96000.0, 384000.0 })
    {
        for (int model = SynthModel::kick; model <= SynthModel::layers; ++model)
        {
            for (const float x : { 0.0f, 1.0f })
            {
                SCOPED_TRACE (testing::Message() << outputRate << " model " << model << " at " << x);
                PadValues pad = synthPad (model);
                for (int i = 0; i < numPadParams; ++i)
                {
                    const auto& info = padParamInfo (i);
                    // x = 0 gives the lowest value of each parameter and x = 1 the highest;
                    // sanitise then turns the result into one that the parameter accepts.
                    pad.padValues[i] = info.sanitise (info.minValue + x * (info.maxValue - info.minValue));
                }
                // The loop has overwritten these parameters too, so they are set after it: the
                // model must be the one under test, and high level, hold and decay keep the voice
                // loud and long even when the rest is at its minimum.
                pad.padValues[PadParam::synthModel] = (float) model;
                pad.padValues[PadParam::synthLevel] = 12.0f;
                pad.padValues[PadParam::ampHold] = 100.0f;
                pad.padValues[PadParam::ampDecay] = 100.0f;

                Voice v;
                // No prepared "Layers" voice is passed, not even for that model, so the test asks
                // only for finite samples and not for sound.
                v.prepare (outputRate, nullptr);
                v.start (synthStart (patch.get()), pad, true);
                const auto out = renderVoice (v, pad, (int) outputRate, 200);
                for (size_t k = 0; k < out.left.size(); ++k)
                    ASSERT_TRUE (std::isfinite (out.left[k]) && std::isfinite (out.right[k])) << k;
            }
        }
    }
}

} // namespace
