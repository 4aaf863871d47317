/*
 * Tests KitModel's setters, macro assignment, copying and listener calls by what they change and
 * what they announce. The fixture registers a Recorder on a fresh model for each test, and take()
 * hands over its log and empties it, so a test compares just the events since the previous take().
 * Writing straight to the model's public fields makes no event, which the tests use to prepare a
 * state quietly. In the expected lists the change numbers go with clearing (0), kit information
 * (1), pads (2), layers (3), macros (4) and patches (5).
 */
#include "model/KitModel.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace rmx
{
namespace
{

using Change = KitModel::Change;
using Event = std::tuple<int, int, int>; // change, a, b

struct Recorder : KitModel::Listener
{
    // Kept in order of arrival. { 3, 36, 2 } is a change of pad 36, layer 2, and { 4, 5, -1 } one
    // of macro 5; places without a meaning hold -1.
    std::vector<Event> events;

    void kitModelChanged (KitModel&, Change change, int a, int b) override
    {
        events.emplace_back ((int) change, a, b);
    }
};

struct KitModelTest : ::testing::Test
{
    KitModel model;
    Recorder rec;

    void SetUp() override { model.addListener (&rec); }
    // Members are destroyed in reverse order, so rec goes before model. Without this call the
    // model would be left holding a pointer to a dead listener for a moment.
    void TearDown() override { model.removeListener (&rec); }

    // Returns the events so far and empties the log. Calling it without using the result discards
    // what the preparation of a test announced.
    std::vector<Event> take()
    {
        auto e = rec.events;
        rec.events.clear();
        return e;
    }
};

// Builds a sample by hand, without reading a file. Path, size and hash are the fields that
// setLayerSample() copies into the layer's file reference.
SampleData::Ptr makeSample (const juce::String& path, juce::int64 size, const juce::String& hash)
{
    SampleData::Ptr s (new SampleData());
    s->path = path;
    s->fileSize = size;
    s->hash = hash;
    s->numFrames = 1;
    return s;
}

// Leaves size and hash at their defaults; a test that needs them sets them afterwards.
FileRef fileRef (const juce::String& path, const juce::String& rel = {})
{
    FileRef f;
    f.path = path;
    f.relativePath = rel;
    return f;
}

TEST_F (KitModelTest, ConstructionIsEmpty)
{
    KitModel m;
    EXPECT_TRUE (m.name.isEmpty());
    EXPECT_EQ (m.kitFile, juce::File());
    for (int p = 0; p < 128; ++p)
    {
        EXPECT_TRUE (m.pads[p].isEmpty());
        EXPECT_EQ (m.getNumUsedLayers (p), 0);
        EXPECT_EQ (m.patches[p], nullptr);
    }
    for (auto& mac : m.macros)
        for (auto& t : mac.targets)
        {
            // An unused target has -1 as pad and control and spans the full range from 0 to 1.
            EXPECT_EQ (t.pad, -1);
            EXPECT_EQ (t.param, -1);
            EXPECT_EQ (t.min, 0.0f);
            EXPECT_EQ (t.max, 1.0f);
        }
}

TEST_F (KitModelTest, SetPadNotifiesOnlyRealChanges)
{
    PadMeta meta;
    meta.name = "Kick";
    meta.category = Category::Kick;
    // Name and category change in one call and give one event, not one per field.
    model.setPad (36, meta);
    EXPECT_EQ (take(), (std::vector<Event> { { 2, 36, -1 } }));

    model.setPad (36, meta);
    EXPECT_TRUE (take().empty());

    meta.colour = 0xff123456;
    model.setPad (36, meta);
    EXPECT_EQ (take(), (std::vector<Event> { { 2, 36, -1 } }));
    EXPECT_EQ (model.pads[36].colour, 0xff123456u);

    meta.name = "kick"; // texts compare case-sensitively
    model.setPad (36, meta);
    EXPECT_EQ (take().size(), 1u);

    // The first index past either end is ignored without an event.
    model.setPad (128, meta);
    model.setPad (-1, meta);
    EXPECT_TRUE (take().empty());
}

TEST_F (KitModelTest, LayerSetters)
{
    auto s = makeSample ("/a/kick.wav", 1234, "0123456789abcdef");

    model.setLayerSample (36, 2, s);
    EXPECT_EQ (take(), (std::vector<Event> { { 3, 36, 2 } }));
    EXPECT_EQ (model.layers[36][2].file.path, "/a/kick.wav");
    EXPECT_EQ (model.layers[36][2].file.size, 1234);
    EXPECT_EQ (model.layers[36][2].file.hash, "0123456789abcdef");
    // A sample carries no relative path, so this part of the reference stays empty.
    EXPECT_TRUE (model.layers[36][2].file.relativePath.isEmpty());
    EXPECT_EQ (model.getNumUsedLayers (36), 1);

    // Announced every time, even when nothing differs.
    model.setLayerSample (36, 2, s);
    EXPECT_EQ (take().size(), 1u);

    // A null sample gives an empty reference.
    model.setLayerSample (36, 3, nullptr);
    EXPECT_EQ (take(), (std::vector<Event> { { 3, 36, 3 } }));
    EXPECT_FALSE (model.layers[36][3].file.hasPath());

    // setLayerFile releases the sample; the layer still counts by its path.
    const int before = s->getReferenceCount();
    model.setLayerFile (36, 2, fileRef ("/a/other.wav"), true);
    EXPECT_EQ (take(), (std::vector<Event> { { 3, 36, 2 } }));
    EXPECT_EQ (model.layers[36][2].sample, nullptr);
    EXPECT_TRUE (model.layers[36][2].missing);
    // Compared with the earlier count because the test's own pointer counts as well. One less
    // means that the layer has let go of its reference.
    EXPECT_EQ (s->getReferenceCount(), before - 1);
    EXPECT_EQ (model.getNumUsedLayers (36), 1);

    // Out of range does nothing.
    model.setLayerFile (36, 8, fileRef ("/x"), false);
    model.setLayerSample (128, 0, s);
    model.clearLayer (-1, 0);
    EXPECT_TRUE (take().empty());
    EXPECT_EQ (model.getNumUsedLayers (128), 0);
}

TEST_F (KitModelTest, ClearLayerAndMissingFlag)
{
    // Clearing a layer that holds nothing is no change and stays silent, unlike setLayerSample(),
    // which announces regardless.
    model.clearLayer (10, 0);
    EXPECT_TRUE (take().empty());

    // Only the missing flag: not used, but clearing it is a change.
    model.setLayerFile (10, 0, FileRef(), true);
    take();
    EXPECT_EQ (model.getNumUsedLayers (10), 0);
    model.clearLayer (10, 0);
    EXPECT_EQ (take(), (std::vector<Event> { { 3, 10, 0 } }));
    EXPECT_FALSE (model.layers[10][0].missing);

    // A relative path alone makes the layer used.
    FileRef rel = fileRef ({}, "Samples/a.wav");
    rel.size = 9;
    rel.hash = "h";
    model.setLayerFile (10, 1, rel, false);
    EXPECT_EQ (model.getNumUsedLayers (10), 1);
    take();
    model.clearLayer (10, 1);
    EXPECT_EQ (take().size(), 1u);
    // Comparing with a default FileRef covers size and hash too. Both were set above, so a clear
    // that only dropped the path would fail.
    EXPECT_EQ (model.layers[10][1].file, FileRef());
}

TEST_F (KitModelTest, ClearAlwaysNotifies)
{
    // Unlike clearLayer(), clear() announces even on a model that is already empty.
    model.clear();
    EXPECT_EQ (take(), (std::vector<Event> { { 0, -1, -1 } }));

    model.name = "Kit";
    model.kitFile = juce::File ("/tmp/a.rmkit");
    model.setLayerSample (1, 1, makeSample ("/s.wav", 1, {}));
    model.macros[3].name = "M";
    model.macros[3].targets[2] = { 4, 5, 0.2f, 0.3f };
    take();
    model.clear();
    // One event stands for the whole reset; the cleared layer and macro are not announced
    // separately.
    EXPECT_EQ (take(), (std::vector<Event> { { 0, -1, -1 } }));
    EXPECT_TRUE (model.name.isEmpty());
    EXPECT_EQ (model.kitFile, juce::File());
    EXPECT_EQ (model.getNumUsedLayers (1), 0);
    EXPECT_TRUE (model.macros[3].name.isEmpty());
    EXPECT_FALSE (model.macros[3].targets[2].isUsed());
}

TEST_F (KitModelTest, AddMacroTargetMovesControlBetweenMacros)
{
    EXPECT_EQ (model.addMacroTarget (3, { 36, 31, 0.1f, 0.9f }), 0);
    take();

    // Slot 0 of macro 5 is taken by another control: the first free slot is 1.
    model.macros[5].targets[0] = { 40, 0, 0.0f, 1.0f };
    EXPECT_EQ (model.addMacroTarget (5, { 36, 31, 0.2f, 0.8f }), 1);
    // A control belongs to one macro at a time when it is added this way. Macro 3, which loses it,
    // is announced before macro 5, which gains it.
    EXPECT_EQ (take(), (std::vector<Event> { { 4, 3, -1 }, { 4, 5, -1 } }));
    EXPECT_FALSE (model.macros[3].targets[0].isUsed());
    // The freed slot goes back to the default range, so max is 1 and not the 0.9 it held.
    EXPECT_EQ (model.macros[3].targets[0].max, 1.0f);

    // Again into macro 5: same slot, new range (no range test).
    EXPECT_EQ (model.addMacroTarget (5, { 36, 31, -2.0f, 5.0f }), 1);
    EXPECT_EQ (take(), (std::vector<Event> { { 4, 5, -1 } }));
    EXPECT_EQ (model.macros[5].targets[1].min, -2.0f);
    EXPECT_EQ (model.macros[5].targets[1].max, 5.0f);
}

TEST_F (KitModelTest, AddMacroTargetRejects)
{
    for (int s = 0; s < 8; ++s)
        model.macros[7].targets[s] = { s, 0, 0.0f, 1.0f };
    model.addMacroTarget (2, { 100, 4, 0.0f, 1.0f });
    take();

    EXPECT_EQ (model.addMacroTarget (7, { 100, 4, 0.0f, 1.0f }), -1); // full
    // A failed call must not lose the control. Room in macro 7 has to be settled before the target
    // is taken out of macro 2, otherwise it would be in neither.
    EXPECT_TRUE (model.macros[2].targets[0].sameControl ({ 100, 4, 0, 1 }));

    // Each target breaks one limit: control too high, pad below 0, pad above 127, control below 0.
    const MacroTarget bad[] = { { 0, 52, 0, 1 }, { -1, 0, 0, 1 }, { 128, 0, 0, 1 }, { 0, -1, 0, 1 } };
    for (auto& t : bad)
        EXPECT_EQ (model.addMacroTarget (0, t), -1);
    // The target is valid here; only the macro index lies outside 0 to 15.
    EXPECT_EQ (model.addMacroTarget (16, { 1, 1, 0, 1 }), -1);
    EXPECT_EQ (model.addMacroTarget (-1, { 1, 1, 0, 1 }), -1);
    EXPECT_TRUE (take().empty());
}

TEST_F (KitModelTest, RemoveMacroTargetsFor)
{
    // Written directly, because addMacroTarget() would reuse the slot instead of storing the same
    // control twice in macro 1.
    model.macros[1].targets[2] = { 5, 6, 0, 1 };
    model.macros[1].targets[5] = { 5, 6, 0, 1 };
    model.macros[9].targets[0] = { 5, 6, 0, 1 };
    model.macros[9].targets[1] = { 5, 7, 0, 1 };
    model.removeMacroTargetsFor (5, 6);
    // One event per removed target, not per macro, so macro 1 appears twice.
    EXPECT_EQ (take(), (std::vector<Event> { { 4, 1, -1 }, { 4, 1, -1 }, { 4, 9, -1 } }));
    EXPECT_TRUE (model.macros[9].targets[1].isUsed());
}

TEST_F (KitModelTest, AssignFromAnnouncesInOrder)
{
    KitModel other;
    PadMeta meta;
    meta.name = "Snare";
    // No listener is attached to other, so preparing it adds nothing to the log.
    other.setPad (38, meta);
    other.setLayerFile (38, 1, fileRef ("/s/snare.wav"), true);

    model.assignFrom (other);
    // The copy starts with a clear, then announces the pad before its layer. Pads that are empty
    // in the source give no events.
    EXPECT_EQ (take(), (std::vector<Event> { { 0, -1, -1 }, { 2, 38, -1 }, { 3, 38, 1 } }));
    EXPECT_TRUE (model.layers[38][1].missing);

    // Since a copy starts with a clear, assigning a model to itself would wipe the source unless
    // that case is caught first.
    model.assignFrom (model);
    EXPECT_TRUE (take().empty());
}

TEST_F (KitModelTest, AssignFromCopiesEverything)
{
    KitModel other;
    other.name = "N";
    other.description = "D";
    other.kitFile = juce::File ("/k/kit.rmkit");
    other.libraryBank = "Bank";
    auto s = makeSample ("/a.wav", 3, "h");
    other.setLayerSample (0, 7, s);
    other.layers[0][7].missing = true; // a loaded layer is never missing
    other.patches[5] = new LayerPatch (LayerPatchData {});
    other.macros[2].name = "Macro";
    other.macros[2].targets[4] = { 9, 10, 0.25f, 0.5f };
    other.macros[2].targets[5] = { 9, 99, 0.25f, 0.5f }; // not used: not copied

    model.assignFrom (other);
    // The four events of kind 1 match name, description, kitFile and libraryBank; sourceFolder is
    // empty on both sides and gives none. Macro 2 is announced twice, which fits its name and its
    // one used target.
    EXPECT_EQ (take(), (std::vector<Event> { { 0, -1, -1 },
                                             { 1, -1, -1 }, { 1, -1, -1 }, { 1, -1, -1 }, { 1, -1, -1 },
                                             { 3, 0, 7 }, { 5, 5, -1 },
                                             { 4, 2, -1 }, { 4, 2, -1 } }));
    EXPECT_EQ (model.sourceFolder, "");
    EXPECT_EQ (model.kitFile, other.kitFile);
    EXPECT_EQ (model.layers[0][7].sample, s);
    EXPECT_FALSE (model.layers[0][7].missing);
    // Equal pointers: the patch is shared between the two models, not cloned, just like the sample
    // above.
    EXPECT_EQ (model.patches[5], other.patches[5]);
    EXPECT_EQ (model.macros[2].targets[4].min, 0.25f);
    EXPECT_FALSE (model.macros[2].targets[5].isUsed());
}

TEST_F (KitModelTest, ListenerOrderAndRemovalDuringCall)
{
    // Logs its id and, if a victim is set, removes that listener in the middle of the notify()
    // that is calling it.
    struct Ordered : KitModel::Listener
    {
        std::vector<int>* log = nullptr;
        int id = 0;
        KitModel::Listener* victim = nullptr;
        void kitModelChanged (KitModel& m, Change, int, int) override
        {
            log->push_back (id);
            if (victim != nullptr)
                m.removeListener (victim);
        }
    };

    // A model of its own, so the fixture's Recorder is not in the list.
    KitModel m;
    std::vector<int> log;
    Ordered a, b, c;
    a.log = b.log = c.log = &log;
    a.id = 1; b.id = 2; c.id = 3;
    m.addListener (&a);
    m.addListener (&b);
    m.addListener (&c);
    m.notify (Change::kitInfo, -1, -1);
    EXPECT_EQ (log, (std::vector<int> { 1, 2, 3 }));

    // b removes c: c is not called. Then a removes itself: b still gets its call.
    log.clear();
    b.victim = &c;
    m.notify (Change::kitInfo, -1, -1);
    EXPECT_EQ (log, (std::vector<int> { 1, 2 }));

    log.clear();
    b.victim = nullptr;
    // When a drops out during its own call, b moves up into its place. A loop that simply went on
    // to the next index would skip b.
    a.victim = &a;
    m.notify (Change::kitInfo, -1, -1);
    EXPECT_EQ (log, (std::vector<int> { 1, 2 }));
    log.clear();
    m.notify (Change::kitInfo, -1, -1);
    // Only b is left: c went in the second round and a in the third.
    EXPECT_EQ (log, (std::vector<int> { 2 }));
}

} // namespace
} // namespace rmx
