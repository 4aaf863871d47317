// Whether a kit that a host project restored counts as modified: a library kit edited
// before the project was saved comes back with its unsaved changes, one equal to its
// kit file comes back saved, and a kit without a file is saved only as the initial kit.

#include "app/controller/LibraryFixture.h"

#include "model/KitComparison.h"
#include "model/NumberText.h"

#include <thread>

namespace rmx::test
{

class RestoredKitTest : public LibraryTest
{
protected:
    juce::File factoryKit() const { return root().getChildFile ("Factory/808.rmkit"); }

    void openInLibrary (const juce::File& kit)
    {
        ASSERT_TRUE (kit.existsAsFile()) << kit.getFullPathName();
        controller.openLibraryKit (kit);
        ASSERT_TRUE (settle());
        ASSERT_EQ (processor->kitModel.kitFile, kit);
        ASSERT_FALSE (controller.isModified());
    }

    /** Restores the block into a new instance, on the message thread or on a host thread
        (then applied by the message thread), as a host or the Standalone does at start. */
    std::unique_ptr<RuskarProcessor> restoredInstance (const juce::MemoryBlock& block, bool onHostThread = false)
    {
        auto fresh = makeProcessor();
        if (onHostThread)
        {
            std::thread host ([&] { restore (*fresh, block); });
            host.join();
            EXPECT_TRUE (fresh->hasPendingHostState());
            fresh->applyPendingHostState();
        }
        else
        {
            restore (*fresh, block);
        }
        EXPECT_FALSE (fresh->hasPendingHostState());
        return fresh;
    }

    static juce::MemoryBlock stateNaming (const juce::File& kitFile, const juce::String& bank, const juce::String& kit,
                                          const juce::String& params = {})
    {
        return stateBlock ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <RuskarMaxState quality=\"Standard\" kitFile=\""
                           + kitFile.getFullPathName() + "\" libraryBank=\"" + bank + "\">" + kit
                           + (params.isNotEmpty() ? "<Params " + params + "/>" : juce::String()) + "</RuskarMaxState>");
    }
};

//==============================================================================
TEST_F (RestoredKitTest, AnEditedLibraryKitComesBackWithItsUnsavedChanges)
{
    openInLibrary (factoryKit());
    controller.setGlue (0.7f);                        // the GLUE knob dragged
    ASSERT_TRUE (controller.isModified());
    const auto block = save (*processor);
    const auto editedXml = kitXml();

    for (const bool onHostThread : { false, true })
    {
        auto fresh = restoredInstance (block, onHostThread);
        auto& c = *fresh->controller;

        EXPECT_EQ (fresh->createKitXml ({})->toString (juce::XmlElement::TextFormat().singleLine()), editedXml);
        EXPECT_EQ (fresh->kitModel.kitFile, factoryKit());
        EXPECT_EQ (fresh->kitModel.libraryBank, "Factory");
        EXPECT_TRUE (c.history.undoSteps.empty());

        // The header reads "unsaved changes" from this, and the next-kit arrow, New Kit,
        // Open and the library ask "Unsaved changes" first.
        EXPECT_TRUE (c.isModified()) << "host thread " << onHostThread;

        // Undoing a later edit leads back to the restored kit, which is still unsaved.
        c.setPadParam (36, PadParam::volume, -3.0f);
        ASSERT_TRUE (c.undo());
        EXPECT_TRUE (c.isModified());

        // Saving it makes it the saved kit.
        const auto copy = tmp ("kits/Edited 808.rmkit");
        ASSERT_TRUE (c.saveKitAs (copy));
        EXPECT_FALSE (c.isModified());
    }
}

TEST_F (RestoredKitTest, ALibraryKitEqualToItsFileComesBackSaved)
{
    openInLibrary (factoryKit());
    const auto unedited = save (*processor);

    // Edited and undone: the content is the file's again, whatever the history says.
    controller.setGlue (0.7f);
    controller.setPadParam (36, PadParam::tune, 5.0f);
    ASSERT_TRUE (controller.undo());
    ASSERT_TRUE (controller.undo());
    const auto undone = save (*processor);

    for (const auto* block : { &unedited, &undone })
        for (const bool onHostThread : { false, true })
        {
            auto fresh = restoredInstance (*block, onHostThread);
            EXPECT_FALSE (fresh->controller->isModified()) << "host thread " << onHostThread;
            EXPECT_EQ (fresh->kitModel.kitFile, factoryKit());
            EXPECT_EQ (fresh->kitModel.libraryBank, "Factory");
        }
}

// A host parameter keeps its value as a normalised float, so an effect value may come
// back a float step or two away from the number the kit file holds.
TEST_F (RestoredKitTest, NumbersThatComeBackAFloatStepOffAreTheSavedKit)
{
    const auto kitFile = root().getChildFile ("Mine/Drift.rmkit");
    const auto kitText = [] (const juce::String& volume, const juce::String& threshold)
    {
        return "<RuskarMaxKit formatVersion=\"1\" name=\"Drift\"><Pad note=\"36\" name=\"Kick\" volume=\"" + volume
               + "\"/><Fx comp_on=\"1\" comp_threshold=\"" + threshold + "\"/></RuskarMaxKit>";
    };
    kitFile.getParentDirectory().createDirectory();
    ASSERT_TRUE (kitFile.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + kitText ("-6", "-16")));

    // What the parameter hands back for -16 after a trip through its normalised form.
    setParam (*processor, HostParam::comp_threshold, -16.0f);
    const auto heldThreshold = floatToExactString (param (*processor, HostParam::comp_threshold));

    struct Case
    {
        juce::String volume, kitThreshold, paramsThreshold;
        bool modified;
    };
    const Case cases[] = {
        { "-6", "-16", "-16", false },
        { "-6", "-15.999999", "-15.999999", false },             // as a host saved it
        { "-6", "-16", heldThreshold, false },
        { "-6.0000005", "-16", "-15.9999990", false },            // a float step off
        { "-6", "-16", "-15.9", true },                           // moved by the user
        { "-6", "-16.1", "-16", false },                          // "Params" holds what plays
        { "-5.99", "-16", "-16", true },
        { "-6", "-16", "-60", true },
    };

    for (const auto& c : cases)
    {
        auto fresh = restoredInstance (stateNaming (kitFile, "Mine", kitText (c.volume, c.kitThreshold),
                                                    "comp_on=\"1\" comp_threshold=\"" + c.paramsThreshold + "\""));
        EXPECT_EQ (fresh->controller->isModified(), c.modified)
            << c.volume << " " << c.kitThreshold << " " << c.paramsThreshold;
    }

    // A value whose trip through its parameter lands on the next float position, not
    // only on another plain value.
    juce::String id, given, held;
    for (int h = 0; h < KitComparison::numComparedHostValues && given.isEmpty(); ++h)
    {
        const auto& row = hostParamInfo (h);
        for (int i = 1; i < 1000 && given.isEmpty() && ! row.isWhole(); ++i)
        {
            const float v = row.sanitise (row.minValue + (row.maxValue - row.minValue) * (float) i / 1000.0f);
            setParam (*processor, h, v);
            const float back = param (*processor, h);
            if (row.toNormalised (back) != row.toNormalised (v))
            {
                id = row.id;
                given = floatToExactString (v);
                held = floatToExactString (back);
            }
        }
    }
    ASSERT_TRUE (given.isNotEmpty());

    const auto driftKit = "<RuskarMaxKit formatVersion=\"1\" name=\"Drift\"><Fx " + id + "=\"" + given
                          + "\"/></RuskarMaxKit>";
    ASSERT_TRUE (kitFile.replaceWithText (driftKit));
    auto fresh = restoredInstance (stateNaming (kitFile, "Mine", driftKit, id + "=\"" + held + "\""));
    EXPECT_FALSE (fresh->controller->isModified()) << id << " " << given << " came back as " << held;
}

TEST_F (RestoredKitTest, AKitWithoutAFileIsSavedOnlyAsTheInitialKitUnchanged)
{
    const auto initial = save (*processor);     // a new instance plays the initial kit

    controller.setPadParam (36, PadParam::tune, 2.0f);
    const auto tuned = save (*processor);
    ASSERT_TRUE (controller.undo());

    controller.setGlue (0.5f);
    const auto glued = save (*processor);
    ASSERT_TRUE (controller.undo());

    controller.renameKit ("My Kit");
    const auto renamed = save (*processor);

    struct Case
    {
        const juce::MemoryBlock* block;
        const char* what;
        bool modified;
    };
    const Case cases[] = {
        { &initial, "initial kit", false },
        { &tuned, "a pad tuned", true },
        { &glued, "GLUE turned", true },
        { &renamed, "renamed", true },
    };

    for (const auto& c : cases)
        for (const bool onHostThread : { false, true })
        {
            auto fresh = restoredInstance (*c.block, onHostThread);
            EXPECT_EQ (fresh->kitModel.kitFile, juce::File());
            EXPECT_EQ (fresh->controller->isModified(), c.modified) << c.what << ", host thread " << onHostThread;
        }

    // A kit from a project that never had a file, with no pad like the initial kit's.
    auto fresh = restoredInstance (stateBlock ("<RuskarMaxState><RuskarMaxKit formatVersion=\"1\" name=\"Init Kit\">"
                                               "<Pad note=\"40\" name=\"Snare\"/></RuskarMaxKit></RuskarMaxState>"));
    EXPECT_TRUE (fresh->controller->isModified());
}

// With nothing to compare with, the kit is guarded rather than dropped without a question.
TEST_F (RestoredKitTest, AKitWhoseFileCannotBeReadCountsAsModified)
{
    const juce::String kit = "<RuskarMaxKit formatVersion=\"1\" name=\"Gone\"><Pad note=\"36\" name=\"Kick\"/></RuskarMaxKit>";
    const auto good = root().getChildFile ("Mine/Gone.rmkit");
    good.getParentDirectory().createDirectory();
    ASSERT_TRUE (good.replaceWithText (kit));
    ASSERT_FALSE (restoredInstance (stateNaming (good, "Mine", kit))->controller->isModified());

    const auto notAKit = root().getChildFile ("Mine/Text.rmkit");
    ASSERT_TRUE (notAKit.replaceWithText ("<Something/>"));
    const auto damaged = root().getChildFile ("Mine/Damaged.rmkit");
    ASSERT_TRUE (damaged.replaceWithText ("<RuskarMaxKit formatVersion=\"1\" name=\"Gone\"><Pad"));
    const auto folder = root().getChildFile ("Mine/Folder.rmkit");
    ASSERT_TRUE (folder.createDirectory());
    const auto link = root().getChildFile ("Mine/Link.rmkit");
    ASSERT_TRUE (makeSymlink (good, link));
    const auto otherName = tmp ("elsewhere/Gone.xml");
    otherName.getParentDirectory().createDirectory();
    ASSERT_TRUE (good.copyFileTo (otherName));

    for (const auto& file : { tmp ("elsewhere/Missing.rmkit"), notAKit, damaged, folder, link, otherName })
        EXPECT_TRUE (restoredInstance (stateNaming (file, "Mine", kit))->controller->isModified())
            << file.getFullPathName();
}

// A project that names the kit where it was before the library moved gets its new file
// back, and the kit is compared with that file.
TEST_F (RestoredKitTest, AKitWhoseLibraryMovedIsComparedWithItsFileFoundAgain)
{
    const juce::String kit = "<RuskarMaxKit formatVersion=\"1\" name=\"Moved\"><Pad note=\"36\" name=\"Kick\"/></RuskarMaxKit>";
    const auto now = root().getChildFile ("Mine/Moved.rmkit");
    now.getParentDirectory().createDirectory();
    ASSERT_TRUE (now.replaceWithText (kit));
    const auto before = tmp ("old library/Mine/Moved.rmkit");

    auto same = restoredInstance (stateNaming (before, "Mine", kit));
    EXPECT_EQ (same->kitModel.kitFile, now);
    EXPECT_FALSE (same->controller->isModified());

    const juce::String edited = "<RuskarMaxKit formatVersion=\"1\" name=\"Moved\"><Pad note=\"36\" name=\"Kick\" "
                                "tune=\"3\"/></RuskarMaxKit>";
    auto changed = restoredInstance (stateNaming (before, "Mine", edited));
    EXPECT_EQ (changed->kitModel.kitFile, now);
    EXPECT_TRUE (changed->controller->isModified());
}

// Samples are the same when they are the same file: a file that names its samples by an
// old absolute path and beside itself equals the restored kit, whose paths are the files
// found.
TEST_F (RestoredKitTest, SamplesAreComparedByTheFileTheyLeadTo)
{
    const auto kitFile = root().getChildFile ("Mine/Samples Kit/Samples Kit.rmkit");
    const auto wav = writeWav (kitFile.getParentDirectory().getChildFile ("Samples/kick.wav"));
    const auto other = writeWav (kitFile.getParentDirectory().getChildFile ("Samples/other.wav"));
    const auto kitWith = [] (const juce::String& path, const juce::String& relative)
    {
        return "<RuskarMaxKit formatVersion=\"1\" name=\"Samples Kit\"><Pad note=\"36\" name=\"Kick\">"
               "<Layer index=\"0\"><File path=\"" + path + "\" relative=\"" + relative + "\"/></Layer></Pad></RuskarMaxKit>";
    };
    ASSERT_TRUE (kitFile.replaceWithText (kitWith ("/old/place/kick.wav", "Samples/kick.wav")));

    auto same = restoredInstance (stateNaming (kitFile, "Mine", kitWith (wav.getFullPathName(), "Samples/kick.wav")));
    EXPECT_NE (same->kitModel.layers[36][0].sample, nullptr);
    EXPECT_FALSE (same->controller->isModified());

    auto swapped = restoredInstance (stateNaming (kitFile, "Mine", kitWith (other.getFullPathName(), "Samples/other.wav")));
    EXPECT_TRUE (swapped->controller->isModified());

    // A sample missing on both sides is the same reference.
    ASSERT_TRUE (kitFile.replaceWithText (kitWith ("/gone/snare.wav", "")));
    auto missing = restoredInstance (stateNaming (kitFile, "Mine", kitWith ("/gone/snare.wav", "")));
    EXPECT_TRUE (missing->kitModel.layers[36][0].missing);
    EXPECT_FALSE (missing->controller->isModified());
}

} // namespace rmx::test
