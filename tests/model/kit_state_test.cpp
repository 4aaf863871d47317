/*
 * Checks KitState, which holds pad and layer values as atomics along with a revision counter per
 * pad and one for the whole kit. A writer stores values and then raises a revision; a reader polls
 * the revision and copies the pad into a PadValues when it has moved. Most tests take a Revisions
 * snapshot, perform a write and use expectBumped to see which counters grew and by how much. The
 * last two tests run a real reader thread against a writer to check that ordering and the validity
 * of copied values.
 */
#include "model/KitState.h"
#include "common/BoundedWait.h"
#include "model/SynthModels.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

using namespace rmx;

namespace
{
    constexpr float nanF = std::numeric_limits<float>::quiet_NaN();

    // Resetting pads raises revisions, so a state from here doesn't start at zero. Tests that use
    // it compare against a snapshot, not against absolute counts.
    std::unique_ptr<KitState> makeResetState()
    {
        auto s = std::make_unique<KitState>();

        for (int p = 0; p < numPads; ++p)
            s->resetPad (p);

        return s;
    }

    // Takes a snapshot of the counters when constructed. It must be built after the setup writes
    // and before the call under test, or the setup is counted too.
    struct Revisions
    {
        explicit Revisions (const KitState& s)
        {
            for (int p = 0; p < numPads; ++p)
                pads[p] = s.getPadRevision (p);

            kit = s.getKitRevision();
        }

        int pads[numPads];
        int kit;
    };

    /** Expects exactly the given pads' revisions to have grown by `by`, the others unchanged. */
    void expectBumped (const Revisions& before, const KitState& s, std::initializer_list<int> changedPads, int by, int kitBy)
    {
        for (int p = 0; p < numPads; ++p)
        {
            const bool changed = std::find (changedPads.begin(), changedPads.end(), p) != changedPads.end();
            EXPECT_EQ (s.getPadRevision (p) - before.pads[p], changed ? by : 0) << "pad " << p;
        }

        // The kit's growth is a separate argument because it doesn't follow from `by`: changing
        // two pads in one assignment raises the kit by 2 and each pad by 1, while the normalize
        // switch raises the kit and no pad.
        EXPECT_EQ (s.getKitRevision() - before.kit, kitBy);
    }
}

// A state that was never reset already holds the defaults, and its counters are still at zero.
TEST (KitState, NewStateHoldsDefaultsWithoutRevisions)
{
    KitState s;
    EXPECT_EQ (s.getKitRevision(), 0);
    EXPECT_TRUE (s.getNormalize());

    for (int p = 0; p < numPads; ++p)
    {
        EXPECT_EQ (s.getPadRevision (p), 0);

        for (int l = 0; l < numLayers; ++l)
            EXPECT_TRUE (s.isLayerDefault (p, l));
    }

    EXPECT_EQ (s.getPadValue (36, PadParam::cutoff), 20000.0f);
    EXPECT_EQ (s.getPadValue (36, PadParam::synP1), 0.5f);
}

TEST (KitState, ResetPad)
{
    auto s = makeResetState();
    s->setPadValue (36, PadParam::volume, -12.0f);
    s->setLayerValue (36, 3, LayerParam::end, 0.5f);
    s->setSynthModel (36, SynthModel::kick);

    Revisions before (*s);
    s->resetPad (36);
    // The reset rewrites the whole pad but counts as one change, so a polling reader sees a single
    // new revision.
    expectBumped (before, *s, { 36 }, 1, 1);

    EXPECT_EQ (s->getPadValue (36, PadParam::synthModel), 0.0f);
    EXPECT_EQ (s->getPadValue (36, PadParam::volume), 0.0f);

    // Knob defaults depend on the model, so Off is passed explicitly. The kick model had set synP7
    // to 0.05, and a reset that changed just the model number would leave that value behind.
    for (int i = 0; i < numPadParams; ++i)
        EXPECT_EQ (s->getPadValue (36, i), padParamDefault (i, SynthModel::off)) << i;

    for (int l = 0; l < numLayers; ++l)
        EXPECT_TRUE (s->isLayerDefault (36, l));

    // Pads outside 0..127 change nothing and bump nothing.
    Revisions beforeBad (*s);
    s->resetPad (128);
    s->resetPad (-1);
    expectBumped (beforeBad, *s, {}, 0, 0);
}

TEST (KitState, ValueAccessAndSanitisedWrites)
{
    auto s = makeResetState();

    // Out-of-range indices read 0.
    EXPECT_EQ (s->getPadValue (128, 0), 0.0f);
    // Each of these indices is the first one past its range or below zero: pad 128, pad parameter
    // 52, layer 8 and layer parameter 13.
    EXPECT_EQ (s->getPadValue (0, 52), 0.0f);
    EXPECT_EQ (s->getPadValue (-1, 0), 0.0f);
    EXPECT_EQ (s->getLayerValue (0, 8, LayerParam::end), 0.0f);
    EXPECT_EQ (s->getLayerValue (0, 0, 13), 0.0f);
    // A valid read of the same parameter gives 1, which shows that the zeros above come from the
    // range check and not from the stored value.
    EXPECT_EQ (s->getLayerValue (0, 0, LayerParam::end), 1.0f);

    struct Case { int index; float in, stored; };
    // A NaN becomes the default, values beyond the range are clamped and stepped parameters are
    // rounded. Halves round away from zero: 2.5 gives 3 and -2.5 gives -3, where rounding to even
    // would give 2 and -2. The 440.5 case shows that a continuous parameter keeps its fraction.
    const Case cases[] = {
        { PadParam::cutoff, nanF, 20000.0f },
        { PadParam::cutoff, 1.0e9f, 20000.0f },
        { PadParam::cutoff, 440.5f, 440.5f },
        { PadParam::polyphony, 2.5f, 3.0f },
        { PadParam::tune, -2.5f, -3.0f },
        { PadParam::mute, 0.4f, 0.0f },
        { PadParam::synthModel, 12.0f, 9.0f },
    };

    for (const auto& c : cases)
    {
        Revisions before (*s);
        s->setPadValue (5, c.index, c.in);
        EXPECT_EQ (s->getPadValue (5, c.index), c.stored) << padParamInfo (c.index).id;
        // The first case stores 20000 over a cutoff that is already 20000 and still raises the
        // revision, so a setter doesn't skip writes that change nothing.
        expectBumped (before, *s, { 5 }, 1, 1);
    }

    Revisions before (*s);
    s->setLayerValue (5, 7, LayerParam::velHi, 200.0f);
    EXPECT_EQ (s->getLayerValue (5, 7, LayerParam::velHi), 127.0f);
    s->setLayerValue (5, 8, LayerParam::velHi, 2.0f);   // no such layer: ignored
    s->setPadValue (130, 0, 1.0f);                      // no such pad: ignored
    // Of the three writes since the snapshot, just the first had valid indices, so one bump in
    // total is right.
    expectBumped (before, *s, { 5 }, 1, 1);

    PadValues copy;
    // Fills the destination first; the polyphony of 3, left by the 2.5 case above, can then be
    // traced to copyPad.
    copy.setDefaults();
    s->copyPad (5, copy);
    EXPECT_EQ (copy.pad (PadParam::polyphony), 3.0f);
    EXPECT_EQ (copy.layer (7, LayerParam::velHi), 127.0f);
    EXPECT_EQ (copy.layer (6, LayerParam::velHi), 127.0f);
}

TEST (KitState, IsLayerDefault)
{
    auto s = makeResetState();
    EXPECT_TRUE (s->isLayerDefault (0, 0));
    // Bad indices answer false, so a caller can't mistake a layer that doesn't exist for an
    // untouched one.
    EXPECT_FALSE (s->isLayerDefault (128, 0));
    EXPECT_FALSE (s->isLayerDefault (0, 8));
    EXPECT_FALSE (s->isLayerDefault (-1, -1));

    s->setLayerValue (0, 2, LayerParam::fine, 0.5f);
    EXPECT_FALSE (s->isLayerDefault (0, 2));
    EXPECT_TRUE (s->isLayerDefault (0, 1));

    // A NaN never equals a default (only a direct store can put one there).
    s->layerValues[0][3][LayerParam::gain].store (nanF);
    EXPECT_FALSE (s->isLayerDefault (0, 3));
}

TEST (KitState, SetSynthModel)
{
    auto s = makeResetState();

    Revisions before (*s);
    // The number 12 is clamped to 9, the highest model. The model number and its knobs change
    // together under one bump, so a reader isn't told of a new revision for each knob.
    s->setSynthModel (40, 12);
    expectBumped (before, *s, { 40 }, 1, 1);
    EXPECT_EQ (s->getPadValue (40, PadParam::synthModel), 9.0f);

    for (int k = 0; k < numSynthKnobs; ++k)
        EXPECT_EQ (s->getPadValue (40, firstSynthKnobParam + k), padParamDefault (firstSynthKnobParam + k, SynthModel::layers));

    s->setSynthModel (40, SynthModel::kick);
    EXPECT_EQ (s->getPadValue (40, PadParam::synP7), 0.05f);

    // A negative number is clamped to 0, which is Off. The knobs must return to 0.5, including
    // synP7, which was 0.05 under the kick model.
    s->setSynthModel (40, -3);
    EXPECT_EQ (s->getPadValue (40, PadParam::synthModel), 0.0f);

    for (int k = 0; k < numSynthKnobs; ++k)
        EXPECT_EQ (s->getPadValue (40, firstSynthKnobParam + k), 0.5f);

    Revisions beforeBad (*s);
    s->setSynthModel (128, 1);
    expectBumped (beforeBad, *s, {}, 0, 0);
}

// The blocks build on each other: after each assignment `live` matches `other`, so the next block
// counts just the differences made since. Reordering them would change the expected bumps.
TEST (KitState, AssignFrom)
{
    auto live = makeResetState();
    auto other = makeResetState();

    {
        Revisions before (*live);
        live->assignFrom (*other);
        expectBumped (before, *live, {}, 0, 0);

        // Assigning a state to itself finds no difference. The earlier snapshot can be reused
        // because the first assignment raised nothing either.
        live->assignFrom (*live);
        expectBumped (before, *live, {}, 0, 0);
    }

    {
        other->setLayerValue (36, 4, LayerParam::start, 0.25f);
        Revisions before (*live);
        live->assignFrom (*other);
        expectBumped (before, *live, { 36 }, 1, 1);
        EXPECT_EQ (live->getLayerValue (36, 4, LayerParam::start), 0.25f);
    }

    {
        other->setPadValue (1, PadParam::volume, -3.0f);
        other->setPadValue (1, PadParam::pan, 0.5f);
        other->setSynthModel (2, SynthModel::hat);
        Revisions before (*live);
        live->assignFrom (*other);
        // Pad 1 differs in two values but is raised once, and pad 2 once for its model and knobs,
        // so the kit grows by 2. The growth counts changed pads, not values, and doesn't copy the
        // counters of `other`.
        expectBumped (before, *live, { 1, 2 }, 1, 2);
        EXPECT_EQ (live->getPadValue (2, PadParam::synthModel), (float) SynthModel::hat);
    }

    {
        other->normalize.store (false);
        Revisions before (*live);
        live->assignFrom (*other);
        // The switch belongs to no pad, so the kit's revision alone has to announce its change.
        expectBumped (before, *live, {}, 0, 1);
        EXPECT_FALSE (live->getNormalize());
    }

    {
        // A NaN always counts as changed, so it is copied and bumps every time.
        other->padValues[9][PadParam::fine].store (nanF);
        Revisions before (*live);
        live->assignFrom (*other);
        live->assignFrom (*other);
        // The second assignment copies the same NaN again, and since NaN is unequal even to
        // itself, both calls count as a change.
        expectBumped (before, *live, { 9 }, 2, 2);
        EXPECT_TRUE (std::isnan (live->getPadValue (9, PadParam::fine)));
    }
}

TEST (KitState, NormalizeSwitch)
{
    KitState s;
    const int before = s.getKitRevision();
    s.setNormalize (false);
    EXPECT_FALSE (s.getNormalize());
    // Setting the value it already has still raises the kit's revision, hence the difference of 2.
    s.setNormalize (false);
    EXPECT_EQ (s.getKitRevision() - before, 2);
}

TEST (KitState, PadValuesDefaultsMatchAResetPad)
{
    auto s = makeResetState();
    PadValues fromState, defaults;
    // Pre-filling with -1 makes a pad value that copyPad failed to write stand out from the
    // defaults in the comparison below.
    std::fill (std::begin (fromState.padValues), std::end (fromState.padValues), -1.0f);
    s->copyPad (100, fromState);
    defaults.setDefaults();

    for (int i = 0; i < numPadParams; ++i)
        EXPECT_EQ (defaults.pad (i), fromState.pad (i)) << i;

    for (int l = 0; l < numLayers; ++l)
        for (int i = 0; i < numLayerParams; ++i)
            EXPECT_EQ (defaults.layer (l, i), layerParamInfo (i).defaultValue);

    EXPECT_EQ (defaults.layer (0, LayerParam::velLo), 1.0f);
    EXPECT_EQ (defaults.layer (7, LayerParam::velHi), 127.0f);
    EXPECT_EQ (defaults.layer (3, LayerParam::enabled), 1.0f);
    EXPECT_EQ (defaults.pad (PadParam::synthModel), 0.0f);
    EXPECT_EQ (defaults.pad (PadParam::ampHold), 5000.0f);
}

TEST (KitState, ReaderSeesAtLeastTheValuesBehindARevision)
{
    // The message thread writes and publishes through the revision while the audio
    // thread polls and copies, as the engine does every block. Whatever revision the
    // reader sees, the value it copies afterwards is at least as new as that revision.
    auto s = makeResetState();
    constexpr int pad = 36;
    constexpr int writes = 15000;
    const int startRevision = s->getPadRevision (pad);
    std::atomic<bool> started { false }, done { false };
    std::atomic<int> stale { 0 }, invalid { 0 }, copies { 0 };

    std::thread reader ([&]
    {
        PadValues copy;
        // Starting from the current revision keeps the reader from counting the setup as a new
        // change.
        int lastSeen = startRevision;
        started = true;

        while (! done.load())
        {
            const int revision = s->getPadRevision (pad);

            if (revision == lastSeen)
                continue;

            lastSeen = revision;
            // The copy must come after the revision is read. In the opposite order the values
            // could be older than the revision they are judged by.
            s->copyPad (pad, copy);
            ++copies;

            const float cutoff = copy.pad (PadParam::cutoff);
            const float fine = copy.layer (5, LayerParam::fine);

            // Two writes make up one step, with the cutoff first. If the reader sees 7 writes,
            // step 4 has stored its cutoff, so at least 24 is expected; the limit is 20 + 3.5 - 1
            // = 22.5. A newer value is fine, since the writer may move on between the poll and the
            // copy.
            if (cutoff < 20.0f + (float) (revision - startRevision) / 2.0f - 1.0f)
                ++stale;

            if (! std::isfinite (cutoff) || cutoff < 20.0f || cutoff > 20000.0f || fine < -100.0f || fine > 100.0f)
                ++invalid;
        }
    });

    if (! rmx::test::spinUntil ([&] { return started.load(); }))
    {
        // The thread must be joined before FAIL returns from the test, because destroying a
        // joinable std::thread terminates the program.
        done = true;
        reader.join();
        FAIL() << "the reader thread did not start within 10 s";
    }

    // Each step makes two writes: the k-th step stores cutoff 20 + k and a layer value.
    for (int k = 1; k <= writes; ++k)
    {
        // Yielding every 64 steps gives the reader a chance to run between writes, even when both
        // threads share a core.
        if (k % 64 == 0)
            std::this_thread::yield();

        // The highest cutoff is 20 + 15000 = 15020, below the limit of 20000, so clamping never
        // hides a step. The layer value cycles through whole numbers from -100 to 100, the full
        // range the reader accepts.
        s->setPadValue (pad, PadParam::cutoff, 20.0f + (float) k);
        s->setLayerValue (pad, 5, LayerParam::fine, (float) (k % 201 - 100));
    }

    // On a loaded machine the reader may not have run yet: let it copy at least once.
    const bool copied = rmx::test::spinUntil ([&] { return copies.load() > 0; });
    // Stopping and joining comes before the assertion, which would otherwise leave the test with
    // the thread still running and its captured locals gone.
    done = true;
    reader.join();
    ASSERT_TRUE (copied) << "the reader copied no revision within 10 s of the last write";

    EXPECT_EQ (stale.load(), 0);
    EXPECT_EQ (invalid.load(), 0);
    EXPECT_GT (copies.load(), 0);
    EXPECT_EQ (s->getPadRevision (pad) - startRevision, 2 * writes);
    EXPECT_EQ (s->getPadValue (pad, PadParam::cutoff), 20.0f + writes);
}

TEST (KitState, AssignFromWhileTheAudioThreadReads)
{
    auto live = makeResetState();
    auto restored = makeResetState();

    for (int p = 0; p < numPads; ++p)
    {
        // Volume now has two legal readings in `live`: -6 after an assignment and 0 after a reset.
        // The reader counts anything else as invalid, though it may see pads from different
        // rounds.
        restored->setPadValue (p, PadParam::volume, -6.0f);
        restored->setLayerValue (p, 0, LayerParam::gain, 3.0f);
    }

    std::atomic<bool> done { false };
    std::atomic<int> invalid { 0 };

    std::thread reader ([&]
    {
        PadValues copy;

        // The flag is checked between full passes over the pads, so the reader finishes its
        // current pass before it stops.
        while (! done.load())
            for (int p = 0; p < numPads; ++p)
            {
                live->copyPad (p, copy);
                const float v = copy.pad (PadParam::volume);

                if (v != 0.0f && v != -6.0f)
                    ++invalid;

                (void) live->getNormalize();
            }
    });

    for (int round = 0; round < 50; ++round)
    {
        live->assignFrom (*restored);
        // Flipping the switch after the assignment makes the next round carry a different value
        // into `live`, so the normalize flag is also written while the reader loads it.
        restored->setNormalize ((round & 1) != 0);

        // Resetting the pads restores the difference from `restored`; without it, later rounds
        // would find equal pads and copy nothing.
        for (int p = 0; p < numPads; ++p)
            live->resetPad (p);
    }

    done = true;
    reader.join();
    EXPECT_EQ (invalid.load(), 0);
}
