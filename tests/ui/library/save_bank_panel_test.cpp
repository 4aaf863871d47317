// The save-to-bank panel through the main view: opening defaults, the info line, the
// question and what ask, REPLACE and KEEP BOTH write into the library.

#include "ui/library/LibraryUiFixture.h"

#include "app/library/KitLibrary.h"
#include "common/SampleFixtures.h"

namespace rmx::ui::test
{
namespace
{
using rmx::test::makeKitFile;
using rmx::test::makeKitFolder;

// Runs the panel inside the real main view, so that opening, saving and closing go through the
// same controller, kit model and settings as in use. Saves are checked by the files they leave on
// disk.
struct SaveBankPanelTest : LibraryUiFixture
{
    // Binding a reference here needs the base fixture to have built the view already, and the view
    // has to stay the same object for the whole test.
    SaveBankPanel& panel = view->saveBankPanel;

    void SetUp() override
    {
        // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no test runs on a
        // library that wasn't read.
        ASSERT_TRUE (settle());
        ASSERT_TRUE (reread());
    }

    /** A sample on pad 36 with an absolute reference, as a loaded kit has it. */
    juce::File putSample (const juce::String& name)
    {
        const auto file = env.root().getChildFile ("samples/" + name);
        file.getParentDirectory().createDirectory();
        // EXPECT and not ASSERT, because ASSERT returns without a value and so can't be used in a
        // function that returns a file. The sound is a mono square wave of 4800 frames with a
        // period of 50.
        EXPECT_TRUE (rmx::test::writeWav (file, rmx::test::makeBuffer (1, 4800, [] (int i, int) { return i % 50 < 25 ? 0.5f : -0.5f; })));
        juce::String error;
        auto sample = processor.samplePool.loadSync (file, error);
        FileRef ref;
        ref.path = file.getFullPathName();
        ref.size = file.getSize();
        processor.kitModel.setLayerSample (36, 0, sample, ref);
        return file;
    }

    // Sets only the name and source folder. The kit's libraryBank stays as it was, so tests that
    // depend on it set or clear it themselves.
    void setKit (const juce::String& name, const juce::String& folder)
    {
        processor.kitModel.name = name;
        processor.kitModel.sourceFolder = folder;
    }
};

TEST_F (SaveBankPanelTest, OpeningDefaultsForBankAndName)
{
    // The source folder's last part replaces the name "Init Kit", and an empty name without a
    // folder becomes "New Kit". A null expectation means the result of legalName, for a name with
    // a character that may not stay as it is.
    const struct { const char* kit; const char* folder; const char* expected; } names[] = {
        { "Init Kit", "/x/Linked Drums", "Linked Drums" },
        { "Init Kit", "", "Init Kit" },
        { "", "", "New Kit" },
        { "My: Kit", "", nullptr },
    };
    for (const auto& n : names)
    {
        setKit (n.kit, n.folder);
        view->showSaveToBank ({});
        EXPECT_EQ (panel.nameField.getText(), n.expected != nullptr ? juce::String (n.expected) : KitLibrary::legalName (n.kit));
    }

    // No bank in the library (only "Factory" there) and no last bank: the first real bank.
    EXPECT_EQ (panel.bank, "Factory");
    EXPECT_TRUE (panel.isVisible());
    // Opening the save panel neither marks the library in the header nor shows the browser.
    EXPECT_FALSE (view->headerLibraryMark);
    EXPECT_FALSE (view->libraryBrowser.isVisible());

    // The lower case spelling is still taken as the root of the library, and the button shows a
    // label instead of a bank name.
    view->showSaveToBank ("unsorted");
    EXPECT_EQ (panel.bankButton.getButtonText(), "Unsorted (no bank)");
    // With no bank passed in, the kit's own bank comes before the first one listed.
    processor.kitModel.libraryBank = "Beats";
    view->showSaveToBank ({});
    EXPECT_EQ (panel.bank, "Beats");
    EXPECT_EQ (panel.bankButton.getButtonText(), "Beats");

    // An empty library: "My Kits".
    processor.kitModel.libraryBank.clear();
    // The kit's bank is cleared first, as it would otherwise be offered again; with an empty
    // listing only the fixed default is left.
    controller.library = std::make_shared<LibraryListing>();
    view->showSaveToBank ({});
    EXPECT_EQ (panel.bank, "My Kits");
}

TEST_F (SaveBankPanelTest, InfoLineCountsSamplesSpaceAndMissingOnes)
{
    putSample ("kick.wav");
    FileRef gone;
    gone.path = "/gone/snare.wav";
    gone.size = 10;
    // Pad 37 supplies the one missing sample that the texts below count apart from the kick on pad
    // 36.
    processor.kitModel.setLayerFile (37, 0, gone, true);
    view->showSaveToBank ("Beats");

    // Without a notification the button runs no callback, so refresh() has to be called by hand to
    // rebuild the info text.
    panel.copyButton.setToggleState (true, juce::dontSendNotification);
    panel.refresh();
    // Only the fixed parts are compared, because the free space differs from machine to machine.
    EXPECT_TRUE (panel.infoText.startsWith ("1 sample, ")) << panel.infoText;
    EXPECT_TRUE (panel.infoText.contains (" to copy  -  ")) << panel.infoText;
    EXPECT_TRUE (panel.infoText.endsWith (" free  (1 missing sample is left out)")) << panel.infoText;
    EXPECT_FALSE (panel.warning);

    panel.copyButton.setToggleState (false, juce::dontSendNotification);
    panel.refresh();
    // With copying off the text gives no sizes or free space, but it still counts the samples and
    // names the missing one.
    EXPECT_EQ (panel.infoText, "Only the kit file is written; it refers to its 1 sample where they are now.  (1 missing sample is left out)");

    // A file that is there but no audio is no sample to write, and no missing one: one
    // file on two layers.
    const FileRef noise { "/samples/noise.wav", {}, 10, {} };
    processor.kitModel.setLayerUnreadable (38, 0, noise);
    processor.kitModel.setLayerUnreadable (39, 0, noise);
    panel.refresh();
    EXPECT_EQ (panel.infoText, "Only the kit file is written; it refers to its 1 sample where they are now.  "
                               "(1 missing sample is left out)  (1 not-audio file is left out)");
    processor.kitModel.clearLayer (38, 0);
    processor.kitModel.clearLayer (39, 0);

    // During a move saving is off, in the danger colour.
    {
        // The running flag is set under its lock, and the braces release that lock before
        // refresh() looks at the state.
        const juce::ScopedLock sl (controller.moveShared->lock);
        controller.moveShared->running = true;
    }
    panel.refresh();
    // The text is cut at the first bracketed note, so notes on left-out samples don't take part in
    // the comparison.
    EXPECT_EQ (panel.infoText.upToFirstOccurrenceOf ("  (", false, false),
               "The kit library is being moved: saving is possible again when it is done.");
    EXPECT_TRUE (panel.warning);
    EXPECT_FALSE (panel.saveButton.isEnabled());
    {
        const juce::ScopedLock sl (controller.moveShared->lock);
        controller.moveShared->running = false;
    }

    // An empty name keeps SAVE off and Return does nothing.
    panel.nameField.setText ("  ", true);
    ASSERT_TRUE (pumpUntil ([this] { return ! panel.saveButton.isEnabled(); }));
    // Called directly, past the disabled button. A completed save hides the panel, so a visible
    // panel shows that nothing was saved.
    panel.save (KitController::IfExists::ask);
    EXPECT_TRUE (panel.isVisible());
}

TEST_F (SaveBankPanelTest, ATakenNameGrowsThePanelAndEachChoiceWritesAsAsked)
{
    makeKitFile (root().getChildFile ("Beats/Groove.rmkit"));
    setKit ("Groove", {});
    view->showSaveToBank ("Beats");
    // With copying off a kit is a single file in the bank, which is why the paths below have no
    // folder of their own for the kit.
    panel.copyButton.setToggleState (false, juce::dontSendNotification);
    panel.refresh();

    EXPECT_TRUE (panel.nameExists);
    EXPECT_EQ (panel.getHeight(), SaveBankPanel::questionHeight);
    EXPECT_EQ (panel.question, "\"Groove\" already exists in this bank. Replace it (the old kit goes to the Trash) or keep both as \"Groove 2\"?");
    EXPECT_TRUE (panel.replaceButton.isVisible());
    EXPECT_FALSE (panel.saveButton.isEnabled());
    // The button ends at 286 + 34 = 320, below the plain height of 308, so it fits only in the
    // grown panel.
    EXPECT_EQ (panel.keepBothButton.getBounds(), juce::Rectangle<int> (448, 286, 130, 34));

    // Return only asks.
    panel.nameField.onReturnKey();
    EXPECT_EQ (status(), "A kit named \"Groove\" already exists in \"Beats\": replace it or keep both");
    EXPECT_TRUE (panel.isVisible());

    // JUCE delivers triggerClick() through the message queue, so the save starts only once
    // messages are pumped. The panel closes first, and settle() comes before the files are
    // checked.
    panel.keepBothButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return ! panel.isVisible(); }));
    ASSERT_TRUE (settle());
    EXPECT_TRUE (root().getChildFile ("Beats/Groove 2.rmkit").existsAsFile());
    // After KEEP BOTH the open kit belongs to the new file, not to the one whose name was taken.
    EXPECT_EQ (processor.kitModel.kitFile, root().getChildFile ("Beats/Groove 2.rmkit"));

    // REPLACE: the new kit in place, the old one in the Trash, never written into.
    const auto old = root().getChildFile ("Beats/Groove.rmkit");
    // Read before the replacement, since this text is later the only proof of which kit ended up
    // in the Trash.
    const auto before = old.loadFileAsString();
    // Set again so that the name collides with the first file, whatever the previous save left in
    // the model.
    setKit ("Groove", {});
    view->showSaveToBank ("Beats");
    panel.copyButton.setToggleState (false, juce::dontSendNotification);
    panel.refresh();
    panel.replaceButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return ! panel.isVisible(); }));
    ASSERT_TRUE (settle());
    EXPECT_TRUE (old.existsAsFile());
    EXPECT_NE (old.loadFileAsString(), before);
    EXPECT_TRUE (status().endsWith ("; the old kit is in the Trash")) << status();
    bool oldInTrash = false;
    // The search covers subfolders and names with a suffix and then compares contents, so it
    // doesn't depend on where or under what name the Trash keeps the kit.
    for (const auto& e : juce::RangedDirectoryIterator (env.root().getChildFile ("trash"), true, "Groove*.rmkit"))
        oldInTrash = oldInTrash || e.getFile().loadFileAsString() == before;
    EXPECT_TRUE (oldInTrash);

    // The typed name free again: back to 308 with SAVE.
    view->showSaveToBank ("Beats");
    panel.nameField.setText ("Fresh", true);   // the panel follows the field's change message
    ASSERT_TRUE (pumpUntil ([this] { return ! panel.nameExists; }));
    EXPECT_EQ (panel.getHeight(), SaveBankPanel::plainHeight);
    EXPECT_TRUE (panel.saveButton.isEnabled());
}

TEST_F (SaveBankPanelTest, SavingRemembersTheBankAndTheCopySwitch)
{
    putSample ("kick.wav");
    setKit ("Night", {});
    view->showSaveToBank ("Beats");
    // No callback runs here, so the stored setting checked below has to come from the button's
    // state at the time of the save.
    panel.copyButton.setToggleState (true, juce::dontSendNotification);
    panel.saveButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return ! panel.isVisible(); }));
    ASSERT_TRUE (settle());
    // With copying on, the kit gets a folder of its own in the bank, with the audio in Samples
    // beside the kit file.
    EXPECT_TRUE (root().getChildFile ("Beats/Night/Night.rmkit").existsAsFile());
    EXPECT_TRUE (root().getChildFile ("Beats/Night/Samples/kick.wav").existsAsFile());

    // A separate settings object loaded from disk, so the checks see what was written and not what
    // the running app holds in memory.
    AppSettings stored;
    juce::String error;
    ASSERT_TRUE (stored.load (error)) << error;
    EXPECT_EQ (stored.lastBank, "Beats");
    EXPECT_TRUE (stored.libraryCopySamples);

    // "Unsorted" goes into the root and leaves the last bank alone; the switch is kept off.
    setKit ("Loose", {});
    processor.kitModel.libraryBank.clear();
    view->showSaveToBank ("Unsorted");
    panel.copyButton.setToggleState (false, juce::dontSendNotification);
    panel.saveButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return ! panel.isVisible(); }));
    ASSERT_TRUE (settle());
    // Directly in the library root and without a kit folder, as there is no bank and copying is
    // off.
    EXPECT_TRUE (root().getChildFile ("Loose.rmkit").existsAsFile());
    ASSERT_TRUE (stored.load (error)) << error;
    EXPECT_EQ (stored.lastBank, "Beats");
    EXPECT_FALSE (stored.libraryCopySamples);

    // Reopened for a kit outside the library: the last bank and the switch as stored.
    processor.kitModel.libraryBank.clear();
    view->showSaveToBank ({});
    EXPECT_EQ (panel.bank, "Beats");
    EXPECT_FALSE (panel.copyButton.getToggleState());
}

TEST_F (SaveBankPanelTest, BankMenuPicksAnotherBankOrANewOne)
{
    view->showSaveToBank ("Beats");
    // Result 1000 stands for the unsorted root, while results from 1 up index the bank list passed
    // along, so 1 is its first entry. JUCE menus return 0 when dismissed, which is why the list
    // can't start there.
    panel.bankMenuResult (1000, {});
    EXPECT_EQ (panel.bank, "Unsorted");
    panel.bankMenuResult (1, juce::StringArray { "Factory" });
    EXPECT_EQ (panel.bank, "Factory");

    // A chosen bank that the library doesn't have yet is put in front of the listed ones. One that
    // differs only in case is listed once, in the library's spelling.
    panel.bank = "fresh";
    EXPECT_EQ (panel.menuBanks(), juce::StringArray ({ "fresh", "Factory" }));
    panel.bank = "FACTORY";
    EXPECT_EQ (panel.menuBanks(), juce::StringArray ({ "Factory" }));
    panel.bank = "Factory";

    // Result 2000 asks for a new name through an inline editor. Blank input leaves the bank as it
    // was.
    panel.bankMenuResult (2000, {});
    typeInline ("   ");
    EXPECT_EQ (panel.bank, "Factory");
    panel.bankMenuResult (2000, {});
    typeInline ("Fresh/Bank");
    // A slash would otherwise make two folder levels, so the typed name goes through legalName
    // before it becomes the bank.
    EXPECT_EQ (panel.bank, KitLibrary::legalName ("Fresh/Bank"));
    EXPECT_FALSE (root().getChildFile (panel.bank).exists());   // made only by a save
}
}
}
