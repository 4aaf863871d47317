#include <gtest/gtest.h>

#include "engine/layers/LayerSynthVoice.h"
#include "model/BaseSounds.h"

#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

using namespace rmx;

namespace
{
    // A patch with every slot switched off; tests switch on what they need.
    LayerPatchData silentPatch()
    {
        LayerPatchData d;
        for (int i = 0; i < 4; ++i)
        {
            d.slots[i] = LayerPatch::defaultSlot (i);
            d.slots[i].type = (int) LayerType::Off;
        }
        return d;
    }

    LayerPatch::Ptr makePatch (const LayerPatchData& d)
    {
        return LayerPatch::Ptr (new LayerPatch (d));
    }

    struct Render
    {
        std::vector<float> left, right;
        long long endPosition = -1; // where the voice went idle, -1 while it sounds
    };

    // Renders a whole hit (or at most maxSamples) in blocks of `block`;
    // the buffers always hold maxSamples.
    Render renderHit (LayerSynthVoice& v, int maxSamples, int block = 256, const float* ratios = nullptr)
    {
        Render r;
        r.left.assign ((size_t) maxSamples, 0.0f);
        r.right.assign ((size_t) maxSamples, 0.0f);
        for (int done = 0; done < maxSamples; done += block)
        {
            const int n = std::min (block, maxSamples - done);
            if (! v.render (r.left.data() + done, r.right.data() + done, ratios, n))
            {
                r.endPosition = v.getPosition(); // the rest stays zero
                break;
            }
        }
        return r;
    }

    Render play (const LayerPatchData& d, double rate = 48000.0, QualityLevel q = QualityLevel::Standard,
                 int maxSamples = 48000, const LayerPlay& lp = {}, float velocity = 1.0f, std::uint32_t seed = 7,
                 int block = 256)
    {
        auto patch = makePatch (d);
        LayerSynthVoice v;
        v.prepare (rate, q);
        v.start (patch.get(), velocity, seed, lp);
        return renderHit (v, maxSamples, block);
    }

    double peakOf (const std::vector<float>& x, size_t from = 0, size_t to = ~size_t {})
    {
        double p = 0.0;
        for (size_t i = from; i < std::min (to, x.size()); ++i)
            p = std::max (p, (double) std::abs (x[i]));
        return p;
    }

    bool allFinite (const Render& r)
    {
        for (size_t i = 0; i < r.left.size(); ++i)
            if (! std::isfinite (r.left[i]) || ! std::isfinite (r.right[i]))
                return false;
        return true;
    }
}

TEST (LayerSynthVoice, NothingToPlayLeavesTheVoiceIdle)
{
    LayerSynthVoice v;
    v.prepare (48000.0, QualityLevel::Standard);

    auto expectIdleRender = [&v]
    {
        std::vector<float> l (64, 5.0f), r (64, 5.0f);
        EXPECT_FALSE (v.render (l.data(), r.data(), nullptr, 64));
        for (int i = 0; i < 64; ++i)
        {
            ASSERT_EQ (l[(size_t) i], 0.0f);
            ASSERT_EQ (r[(size_t) i], 0.0f);
        }
    };

    v.start (nullptr, 1.0f, 1, {});
    EXPECT_FALSE (v.isActive());
    expectIdleRender();

    auto off = makePatch (silentPatch());
    v.start (off.get(), 1.0f, 1, {});
    EXPECT_FALSE (v.isActive());
    expectIdleRender();

    auto muted = LayerPatch::defaultSlot (0);
    LayerPatchData allMuted;
    for (int i = 0; i < 4; ++i)
    {
        allMuted.slots[i] = LayerPatch::defaultSlot (i);
        allMuted.slots[i].mute = true;
    }
    auto mutedPatch = makePatch (allMuted);
    v.start (mutedPatch.get(), 1.0f, 1, {});
    EXPECT_FALSE (v.isActive());

    // Every slot switched off by the knobs (BODY..NOISE at 0 give -100 dB).
    LayerPatchData allOn;
    for (int i = 0; i < 4; ++i)
        allOn.slots[i] = LayerPatch::defaultSlot (i);
    auto onPatch = makePatch (allOn);
    const float knobsOff[8] { 0.5f, 0.5f, 0, 0, 0, 0, 0.5f, 0.5f };
    v.start (onPatch.get(), 1.0f, 1, layerPlayFromKnobs (knobsOff));
    EXPECT_FALSE (v.isActive());
    expectIdleRender();

    // A non-finite level from a hand-made play record also switches a slot off.
    LayerPlay nanLevels;
    for (auto& l : nanLevels.levelDb)
        l = std::nanf ("");
    v.start (onPatch.get(), 1.0f, 1, nanLevels);
    EXPECT_FALSE (v.isActive());

    // An unprepared voice plays nothing rather than reading missing tables.
    LayerSynthVoice unprepared;
    unprepared.start (onPatch.get(), 1.0f, 1, {});
    EXPECT_FALSE (unprepared.isActive());
}

TEST (LayerSynthVoice, SoloAndMute)
{
    LayerPatchData all;
    for (int i = 0; i < 4; ++i)
        all.slots[i] = LayerPatch::defaultSlot (i);

    // Solo on TONE alone: the same as a patch in which only TONE plays.
    auto soloTone = all;
    soloTone.slots[1].solo = true;
    auto onlyTone = silentPatch();
    onlyTone.slots[1] = all.slots[1];
    const auto a = play (soloTone);
    const auto b = play (onlyTone);
    EXPECT_GT (peakOf (a.left), 0.01);
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);

    // A muted soloed slot does not count as a solo.
    auto mutedSolo = all;
    mutedSolo.slots[1].solo = true;
    mutedSolo.slots[1].mute = true;
    auto withoutTone = all;
    withoutTone.slots[1].type = (int) LayerType::Off;
    const auto c = play (mutedSolo);
    const auto d = play (withoutTone);
    EXPECT_GT (peakOf (c.left), 0.01);
    EXPECT_EQ (c.left, d.left);
}

TEST (LayerSynthVoice, OversamplingPerQualityAndPatch)
{
    auto ecoPatch = silentPatch();
    ecoPatch.slots[0].type = (int) LayerType::Sine;
    ecoPatch.slots[3].type = (int) LayerType::Noise;
    auto withFm = ecoPatch;
    withFm.slots[1].type = (int) LayerType::FM;
    auto withMetal = ecoPatch;
    withMetal.slots[1].type = (int) LayerType::Metal;
    withMetal.slots[1].colour = 0.0f;
    auto withRing = withMetal;
    withRing.slots[1].colour = 0.2f;
    auto fmMuted = withFm;
    fmMuted.slots[1].mute = true;
    auto fmNotSoloed = withFm;
    fmNotSoloed.slots[0].solo = true;

    LayerPlay toneOff;
    toneOff.levelDb[1] = -100.0f;

    struct Case { const char* name; LayerPatchData data; QualityLevel q; LayerPlay play; int factor; };
    const Case cases[] {
        { "eco sine+noise", ecoPatch, QualityLevel::Eco, {}, 1 },
        { "eco with FM", withFm, QualityLevel::Eco, {}, 2 },
        { "eco plain metal", withMetal, QualityLevel::Eco, {}, 1 },
        { "eco ring metal", withRing, QualityLevel::Eco, {}, 2 },
        { "eco FM muted", fmMuted, QualityLevel::Eco, {}, 1 },
        { "eco FM not soloed", fmNotSoloed, QualityLevel::Eco, {}, 1 },
        { "eco FM knob off", withFm, QualityLevel::Eco, toneOff, 1 },
        { "standard", ecoPatch, QualityLevel::Standard, {}, 2 },
        { "standard FM", withFm, QualityLevel::Standard, {}, 2 },
        { "studio", ecoPatch, QualityLevel::Studio, {}, 4 },
    };

    for (const auto& c : cases)
    {
        auto p = makePatch (c.data);
        EXPECT_EQ (LayerSynthVoice::oversamplingFor (*p, c.q, c.play), c.factor) << c.name;

        LayerSynthVoice v;
        v.prepare (48000.0, c.q);
        v.start (p.get(), 1.0f, 3, c.play);
        EXPECT_EQ (v.getFactor(), c.factor) << c.name;
    }

    LayerSynthVoice v;
    for (auto [q, f] : { std::pair { QualityLevel::Eco, 1 }, { QualityLevel::Standard, 2 }, { QualityLevel::Studio, 4 } })
    {
        v.prepare (44100.0, q);
        EXPECT_EQ (v.getDefaultFactor(), f);
        EXPECT_EQ (v.getFactor(), f);
    }
    v.prepare (0.0, QualityLevel::Standard);
    EXPECT_EQ (v.getSampleRate(), 48000.0);
    v.prepare (std::nan (""), QualityLevel::Standard);
    EXPECT_EQ (v.getSampleRate(), 48000.0);
    v.prepare (-44100.0, QualityLevel::Standard);
    EXPECT_EQ (v.getSampleRate(), 48000.0);
    v.prepare (std::numeric_limits<double>::infinity(), QualityLevel::Standard);
    EXPECT_EQ (v.getSampleRate(), 48000.0);
}

TEST (LayerSynthVoice, DelayLengthAndEnd)
{
    // A 10 ms slot that starts 10 ms late; at Eco (x1) the output shows the
    // slot's samples without a decimator delay.
    auto d = silentPatch();
    auto& s = d.slots[0];
    s.type = (int) LayerType::Sine;
    s.phase = 90.0f; // starts at full value
    s.delay = 10.0f;
    s.length = 10.0f;
    s.pitchAmt = 0.0f;

    auto patch = makePatch (d);
    LayerSynthVoice v;
    v.prepare (48000.0, QualityLevel::Eco);
    v.start (patch.get(), 1.0f, 1, {});
    ASSERT_TRUE (v.isActive());
    EXPECT_EQ (v.getEnd(), 960);
    EXPECT_EQ (v.getTailStart(), 960 + 24000);

    const auto r = renderHit (v, 4800);
    EXPECT_EQ (peakOf (r.left, 0, 480), 0.0);
    EXPECT_NEAR (r.left[480], 1.0, 1e-3);
    EXPECT_EQ (peakOf (r.left, 960), 0.0);
    // Silent from E on: the voice ends 16 samples later.
    EXPECT_EQ (r.endPosition, 960 + 16);

    // The LENGTH knob scales the length: 200 % doubles it.
    LayerPlay longer;
    longer.lengthPercent = 200.0f;
    v.start (patch.get(), 1.0f, 1, longer);
    EXPECT_EQ (v.getEnd(), 480 + 960);
}

TEST (LayerSynthVoice, RingingFilterEndsWithTheForcedFade)
{
    auto d = silentPatch();
    auto& s = d.slots[0];
    s.type = (int) LayerType::Sine;
    s.freq = 60.0f;
    s.pitchAmt = 0.0f;
    s.length = 50.0f;
    s.filterType = (int) LayerFilterType::LP12;
    s.cutoff = 60.0f;
    s.reso = 1.0f;

    auto patch = makePatch (d);
    LayerSynthVoice v;
    v.prepare (48000.0, QualityLevel::Standard);
    v.start (patch.get(), 1.0f, 1, {});
    const long long e = v.getEnd();
    const long long t = v.getTailStart();
    EXPECT_EQ (e, 2400);
    EXPECT_EQ (t, 2400 + 24000);

    const auto r = renderHit (v, 48000);
    const int fade = 240;
    EXPECT_EQ (r.endPosition, t + fade - 1);
    // Still ringing above -90 dB just before the fade, then faded towards 0.
    EXPECT_GT (peakOf (r.left, (size_t) t - 2000, (size_t) t), 1e-3);
    EXPECT_LT (peakOf (r.left, (size_t) t + fade - 20), 0.1 * peakOf (r.left, (size_t) t - 240, (size_t) t));
    EXPECT_TRUE (allFinite (r));
}

TEST (LayerSynthVoice, RenderEdgeCalls)
{
    auto patch = makePatch (LayerPatch::sanitise (layerBaseSound (0)));
    LayerSynthVoice v;
    v.prepare (48000.0, QualityLevel::Standard);
    v.start (patch.get(), 1.0f, 1, {});

    float l = 9.0f, r = 9.0f;
    EXPECT_TRUE (v.render (&l, &r, nullptr, 0));
    EXPECT_EQ (l, 9.0f);
    EXPECT_EQ (v.getPosition(), 0);
    EXPECT_TRUE (v.render (&l, &r, nullptr, -5));

    // Preparing again stops a sounding voice.
    std::vector<float> a (100), b (100);
    EXPECT_TRUE (v.render (a.data(), b.data(), nullptr, 100));
    v.prepare (48000.0, QualityLevel::Standard);
    EXPECT_FALSE (v.isActive());
    EXPECT_FALSE (v.render (a.data(), b.data(), nullptr, 100));
}

TEST (LayerSynthVoice, GainPanInvertAndVelocity)
{
    auto d = silentPatch();
    d.slots[0] = LayerPatch::defaultSlot (0);
    const auto centre = play (d, 48000.0, QualityLevel::Eco, 4800);

    auto inverted = d;
    inverted.slots[0].invert = true;
    const auto inv = play (inverted, 48000.0, QualityLevel::Eco, 4800);
    ASSERT_EQ (inv.left.size(), centre.left.size());
    for (size_t i = 0; i < inv.left.size(); ++i)
        ASSERT_EQ (inv.left[i], -centre.left[i]);

    auto hardLeft = d;
    hardLeft.slots[0].pan = -1.0f;
    const auto hl = play (hardLeft, 48000.0, QualityLevel::Eco, 4800);
    EXPECT_LT (peakOf (hl.right), 1e-6);
    EXPECT_NEAR (peakOf (hl.left), std::sqrt (2.0) * peakOf (centre.left), 1e-3);

    // +6 dB from the knob doubles the level; a level above +12 dB counts as +12.
    LayerPlay louder;
    louder.levelDb[0] = 6.0206f;
    EXPECT_NEAR (peakOf (play (d, 48000.0, QualityLevel::Eco, 4800, louder).left), 2.0 * peakOf (centre.left), 1e-3);
    LayerPlay over, cap;
    over.levelDb[0] = 40.0f;
    cap.levelDb[0] = 12.0f;
    EXPECT_EQ (play (d, 48000.0, QualityLevel::Eco, 4800, over).left, play (d, 48000.0, QualityLevel::Eco, 4800, cap).left);

    // velLevel 1: half velocity gives half level.
    auto velDep = d;
    velDep.slots[0].velLevel = 1.0f;
    EXPECT_NEAR (peakOf (play (velDep, 48000.0, QualityLevel::Eco, 4800, {}, 0.5f).left), 0.5 * peakOf (centre.left), 1e-3);
    // A non-finite velocity counts as 0: silent with full velocity dependence.
    EXPECT_EQ (peakOf (play (velDep, 48000.0, QualityLevel::Eco, 4800, {}, std::nanf ("")).left), 0.0);
}

TEST (LayerSynthVoice, PitchSweepFollowsCurveKnobAndRatios)
{
    // A BODY sine sweeping down an octave; count its cycles.
    auto d = silentPatch();
    auto& s = d.slots[0];
    s.type = (int) LayerType::Sine;
    s.freq = 100.0f;
    s.pitchAmt = 12.0f;
    s.length = 1000.0f;
    s.amp.count = 2;
    s.amp.nodes[0] = { 0.0f, 1.0f, 0.0f };
    s.amp.nodes[1] = { 1.0f, 0.0f, 0.0f };
    s.pitch.count = 2;
    s.pitch.nodes[0] = { 0.0f, 1.0f, 0.0f };
    s.pitch.nodes[1] = { 1.0f, 0.0f, 0.0f };

    auto cycles = [] (const std::vector<float>& x, size_t n)
    {
        int c = 0;
        for (size_t i = 1; i < std::min (n, x.size()); ++i)
            c += x[i - 1] < 0.0f && x[i] >= 0.0f;
        return c;
    };

    // Pitch falls linearly in semitones from 200 Hz to 100 Hz: 1/ln2 * 100 cycles.
    const auto sweep = play (d, 48000.0, QualityLevel::Eco, 48000);
    EXPECT_NEAR (cycles (sweep.left, 48000), 100.0 / std::log (2.0), 2.0);

    // PITCH knob at 0 removes the sweep.
    LayerPlay flat;
    flat.pitchPercent = 0.0f;
    EXPECT_NEAR (cycles (play (d, 48000.0, QualityLevel::Eco, 48000, flat).left, 48000), 100.0, 1.0);

    // The pad's pitch ratios multiply the frequency per sample.
    auto patch = makePatch (d);
    LayerSynthVoice v;
    v.prepare (48000.0, QualityLevel::Eco);
    v.start (patch.get(), 1.0f, 1, flat);
    std::vector<float> ratios (48000, 2.0f);
    const auto up = renderHit (v, 48000, 256, ratios.data());
    EXPECT_NEAR (cycles (up.left, 48000), 200.0, 1.0);
}

TEST (LayerSynthVoice, RendersAreBitIdenticalAndBlockSizeFree)
{
    for (int row = 0; row < numBaseSounds; ++row)
        for (auto q : { QualityLevel::Eco, QualityLevel::Standard, QualityLevel::Studio })
        {
            const auto d = LayerPatch::sanitise (layerBaseSound (row));
            const auto a = play (d, 48000.0, q, 24000, {}, 0.8f, 1234, 256);
            const auto b = play (d, 48000.0, q, 24000, {}, 0.8f, 1234, 256);
            ASSERT_GT (peakOf (a.left), 0.01) << row;
            ASSERT_EQ (a.left, b.left) << row;
            ASSERT_EQ (a.right, b.right) << row;

            // Odd block sizes give exactly the same samples.
            for (int block : { 1, 13, 32, 100 })
            {
                const auto c = play (d, 48000.0, q, 24000, {}, 0.8f, 1234, block);
                ASSERT_EQ (a.left, c.left) << row << " block " << block;
                ASSERT_EQ (a.right, c.right) << row << " block " << block;
                ASSERT_EQ (a.endPosition, c.endPosition);
            }
        }

    // The seed changes the noise of a snare, not its length.
    const auto snare = LayerPatch::sanitise (layerBaseSound (1));
    const auto s1 = play (snare, 48000.0, QualityLevel::Standard, 48000, {}, 1.0f, 1);
    const auto s2 = play (snare, 48000.0, QualityLevel::Standard, 48000, {}, 1.0f, 2);
    EXPECT_NE (s1.left, s2.left);

    // A copy of a prepared voice plays like the original.
    auto patch = makePatch (snare);
    LayerSynthVoice original;
    original.prepare (48000.0, QualityLevel::Studio);
    auto copy = std::make_unique<LayerSynthVoice> (original);
    original.start (patch.get(), 1.0f, 5, {});
    copy->start (patch.get(), 1.0f, 5, {});
    const auto r1 = renderHit (original, 9000);
    const auto r2 = renderHit (*copy, 9000);
    EXPECT_EQ (r1.left, r2.left);
}

TEST (LayerSynthVoice, BaseSoundsEndInTime)
{
    // 24 kHz at Standard is what the editor's waveform overviews use.
    for (double rate : { 24000.0, 48000.0 })
    for (int row = 0; row < numBaseSounds; ++row)
    {
        const auto d = LayerPatch::sanitise (layerBaseSound (row));
        auto patch = makePatch (d);
        LayerSynthVoice v;
        v.prepare (rate, QualityLevel::Standard);
        v.start (patch.get(), 1.0f, 9, {});
        const auto r = renderHit (v, (int) rate * 4);
        EXPECT_GE (r.endPosition, v.getEnd()) << row;
        EXPECT_LE (r.endPosition, v.getTailStart() + (long long) (0.005 * rate)) << row;
        EXPECT_TRUE (allFinite (r)) << row;
        EXPECT_GT (peakOf (r.left), 0.05) << row;
        EXPECT_LT (peakOf (r.left), 4.0) << row;
    }
}

TEST (LayerSynthVoice, SlotsThatChangeTypeBetweenHitsPlayLikeFreshVoices)
{
    // What only one generator type keeps is stored in one place per slot, so a slot
    // that played one type leaves its bytes to the next. Each hit restarts a voice
    // cut off mid-hit with every slot on a new type (each type coming back to a slot
    // after others used it), at each factor: it must sound as a fresh voice does.
    struct TypeSettings { LayerType type; float shape, colour, spread; };
    const TypeSettings types[] {
        { LayerType::Sine, 0.6f, 0.3f, 0.0f },
        { LayerType::Wave, 0.7f, 0.4f, 0.5f },   // detuned stereo, saw to pulse
        { LayerType::FM, 0.3f, 0.5f, 0.4f },     // decaying index
        { LayerType::Noise, 0.7f, 0.3f, 0.6f },  // coloured, held, stereo
        { LayerType::Metal, 0.4f, 0.5f, 0.3f },  // ring, stereo
        { LayerType::Click, 0.8f, 0.5f, 0.0f },  // blends into noise
    };
    constexpr int numTypes = (int) std::size (types);

    auto patchFor = [&] (int hit)
    {
        auto d = silentPatch();
        for (int s = 0; s < LayerPatchData::numSlots; ++s)
        {
            const auto& t = types[(hit + 2 * s) % numTypes];
            d.slots[s].type = (int) t.type;
            d.slots[s].shape = t.shape;
            d.slots[s].colour = t.colour;
            d.slots[s].spread = t.spread;
            d.slots[s].freq = 150.0f + 400.0f * (float) s;
            d.slots[s].length = 400.0f;
        }
        return LayerPatch::sanitise (d);
    };

    for (auto q : { QualityLevel::Eco, QualityLevel::Standard, QualityLevel::Studio })
    {
        LayerSynthVoice reused;
        reused.prepare (48000.0, q);
        for (int hit = 0; hit < 2 * numTypes + 1; ++hit)
        {
            const auto d = patchFor (hit);
            const auto patch = makePatch (d);
            reused.start (patch.get(), 0.9f, 77u + (std::uint32_t) hit, {});
            const auto again = renderHit (reused, 4000, 97);
            const auto fresh = play (d, 48000.0, q, 4000, {}, 0.9f, 77u + (std::uint32_t) hit);
            ASSERT_GT (peakOf (fresh.left), 0.01);
            ASSERT_EQ (again.left, fresh.left) << "hit " << hit << " quality " << (int) q;
            ASSERT_EQ (again.right, fresh.right) << "hit " << hit << " quality " << (int) q;
        }
    }
}
