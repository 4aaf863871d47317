/*
 * Runs library moves on small real trees and compares the message, the counts and both roots
 * afterwards. Within one volume the items are renamed; across volumes they are copied under
 * temporary names, checked, given their names, and the old items go to the Trash once the kits'
 * sample paths are rewritten. Faults and stops are injected through one shared hook that gets the
 * step and the path it concerns; returning true makes that step fail. Since the hook outlives a
 * move, each test sets it before the call and the fixture clears it afterwards.
 */
#include "app/library/KitFile.h"
#include "app/library/KitLibrary.h"
#include "app/library/LibraryLocation.h"
#include "app/library/LibraryMoveJournal.h"
#include "app/library/LocationFixtures.h"
#include "common/RefusedRenameFlags.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

namespace Location = rmx::LibraryLocation;
using Location::MoveStep;
using rmx::KitFile;
using namespace rmx::test;

namespace
{
// An unreadable kit gives an empty list, just like a kit without samples, so callers compare with
// paths they expect to find. The order is that of the file elements in the kit.
juce::StringArray samplePaths (const juce::File& kitFile)
{
    juce::String error;
    auto kit = KitFile::read (kitFile, error);
    juce::StringArray out;

    if (kit != nullptr)
        for (auto* e : KitFile::fileElements (*kit))
            out.add (e->getStringAttribute ("path"));

    return out;
}

// Returns the whole log of this temporary home, so tests look for a sentence in it instead of
// comparing it.
juce::String logText (const TempEnvironment& env)
{
    return env.logDir().getChildFile ("TamberloMax.log").loadFileAsString();
}

// Lists direct children only, hidden ones included, so both ".hidden" and a forgotten temporary
// would show up.
juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray out;
    for (const auto& e : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        out.add (e.getFile().getFileName());
    // Directory order is not defined, so the names are sorted, case-sensitively, before they are
    // compared with a fixed list.
    out.sort (false);
    return out;
}

/** A small library at Old/Kits in a temporary home, Trash in RMX_TRASH_DIR beside it. */
struct MoveSetup
{
    // The order of the members matters: the library is built inside this environment, and the
    // snapshot is taken from the finished library.
    TempEnvironment env;
    SmallLibrary lib { env.root().getChildFile ("Old/Kits"), env.root().getChildFile ("Elsewhere") };
    juce::StringArray before = treeWithSizes (lib.root);
    juce::File trash = env.root().getChildFile ("trash");

    // Compares with the snapshot taken at construction, so it fits only tests that add or change
    // nothing in the library themselves.
    void expectOldRootWhole() const { EXPECT_EQ (treeWithSizes (lib.root), before); }
};

class LibraryMove : public ::testing::Test
{
protected:
    // Runs even when a fatal check ends the test early. A hook left behind would fail steps in the
    // next test, and some hooks refer to locals that are gone by then.
    void TearDown() override { Location::moveFaultHook() = nullptr; }

    MoveSetup s;
};

/** The same with a second file system: /dev/shm, skipped where it is missing or not another one. */
class LibraryMoveAcross : public LibraryMove
{
protected:
    // A skip in SetUp keeps the test body from running, so the bodies below can rely on the second
    // volume.
    void SetUp() override
    {
        if (! other.available())
            GTEST_SKIP() << "/dev/shm is missing or on the same file system as the temporary folder: no second volume";
    }

    // Made after the base class part, so the environment it is compared with already exists.
    OtherVolumeFolder other { s.env.root() };
};

// The counts of banks and kits are fixed, so this fits only the library as the fixture builds it.
// The test that adds two banks spells out its own sentence.
juce::String expectedSuccess (const Location::Plan& p, const char* tail)
{
    return "The kit library is now at " + p.to.getFullPathName() + ": 3 banks, 4 kits, "
         + rmx::KitLibrary::sizeText (p.bytes) + tail;
}
}

// Within one volume nothing is copied, so there is nothing for the Trash, and what a bank contains
// travels along unseen.
TEST_F (LibraryMove, OneVolumeRenamesEveryItem)
{
    const auto to = s.env.root().getChildFile ("New/Kits");
    Location::Progress progress;

    const auto r = Location::runMove (s.lib.root, to, nullptr, &progress);

    ASSERT_TRUE (r.outcome.ok) << r.message;
    EXPECT_FALSE (r.outcome.copied);
    EXPECT_FALSE (r.warning);
    EXPECT_EQ (r.message, expectedSuccess (r.plan, ", moved"));
    EXPECT_EQ (r.outcome.moved, 4);
    // When renaming, progress counts items, here the four names at the root. The copying move
    // counts the files inside them.
    EXPECT_EQ (progress.filesDone.load(), 4);
    EXPECT_EQ (r.outcome.trashed, 0);
    EXPECT_FALSE (s.trash.exists());

    EXPECT_EQ (namesIn (s.lib.root), juce::StringArray ({ ".hidden" }));   // hidden entries stay
    EXPECT_EQ (namesIn (to), juce::StringArray ({ "Factory", "House", "Techno", "Zed.rmkit" }));
    // The link goes along because its bank is renamed as a whole; a copying move leaves it out.
    EXPECT_TRUE (rmx::FileSystem::isSymbolicLink (to.getChildFile ("Techno/Link")));

    // Kits using the library's own samples now point into the new root; the one using
    // a sample elsewhere is left alone.
    EXPECT_EQ (r.outcome.relocated, 2);
    const auto newKick = to.getChildFile ("Techno/Deep/Samples/kick.wav").getFullPathName();
    EXPECT_EQ (samplePaths (to.getChildFile ("Techno/Deep/Deep.rmkit")), juce::StringArray (newKick));
    EXPECT_EQ (samplePaths (to.getChildFile ("Zed.rmkit")), juce::StringArray (newKick));
    EXPECT_EQ (samplePaths (to.getChildFile ("House/Outside.rmkit")), juce::StringArray (s.lib.outside.getFullPathName()));
}

TEST_F (LibraryMoveAcross, AcrossVolumesCopiesChecksAndTrashesTheOldItems)
{
    // Two names that the toolkit's legal form makes equal still get their own temporaries.
    writeFile (s.lib.root.getChildFile ("A:B/x.wav"), "one");
    writeFile (s.lib.root.getChildFile ("A?B/x.wav"), "two");
    // Taken after the two extra banks were written, so they belong to the expected tree.
    const auto namesBefore = treeOf (s.lib.root);

    const auto to = other.folder.getChildFile ("New/Kits");
    Location::Progress progress;
    const auto r = Location::runMove (s.lib.root, to, nullptr, &progress);

    ASSERT_TRUE (r.outcome.ok) << r.message;
    EXPECT_TRUE (r.outcome.copied);
    EXPECT_FALSE (r.warning);
    EXPECT_EQ (r.message, "The kit library is now at " + to.getFullPathName() + ": 5 banks, 4 kits, "
                              + rmx::KitLibrary::sizeText (r.plan.bytes)
                              + ", copied and checked; the old library is in the Trash");
    // The four usual items plus the two added banks. Each bank holds one file, hence the + 2 in
    // the file count below.
    EXPECT_EQ (r.outcome.moved, 6);
    EXPECT_EQ (r.outcome.trashed, 6);
    EXPECT_TRUE (r.outcome.trashErrors.isEmpty());
    EXPECT_EQ (progress.filesDone.load(), SmallLibrary::files + 2);
    // The copied bytes end exactly at the planned total, so a display of done against planned
    // reaches its end.
    EXPECT_EQ (progress.bytesDone.load(), r.plan.bytes);

    // The copy is the tree without the linked folder (the kits were rewritten since);
    // the originals are in the Trash.
    juce::StringArray expected;
    for (const auto& entry : namesBefore)
        if (! entry.startsWith ("Techno/Link") && ! entry.startsWith (".hidden"))
            expected.add (entry);
    EXPECT_EQ (treeOf (to).joinIntoString ("\n"), expected.joinIntoString ("\n"));
    EXPECT_EQ (to.getChildFile ("Techno/Deep/Samples/kick.wav").loadFileAsString(), "KICK KICK");
    EXPECT_EQ (namesIn (s.lib.root), juce::StringArray ({ ".hidden" }));
    // The old items keep their own names in the Trash, including the two that differ in a single
    // special character.
    EXPECT_EQ (namesIn (s.trash), juce::StringArray ({ "A:B", "A?B", "Factory", "House", "Techno", "Zed.rmkit" }));
    EXPECT_FALSE (hasMoveTemporary (to));

    EXPECT_EQ (r.outcome.relocated, 2);
    EXPECT_EQ (samplePaths (to.getChildFile ("Zed.rmkit")),
               juce::StringArray (to.getChildFile ("Techno/Deep/Samples/kick.wav").getFullPathName()));
}

// Sample paths are rewritten by whether their item moved, not merely by whether they begin with
// the old root.
TEST_F (LibraryMove, SamplesThatStayAtTheOldRootKeepTheirPaths)
{
    // A linked sample folder at the root is no item of the library: it stays, and so do
    // the paths into it, while the paths into the moved items follow them.
    const auto shared = s.lib.root.getChildFile ("Shared");
    ASSERT_TRUE (makeSymlink (s.lib.outside.getParentDirectory(), shared));
    const auto viaLink = shared.getChildFile ("snare.wav").getFullPathName();
    // Both paths begin with the old root. Swapping that prefix in each would break the first,
    // since Shared does not move.
    makeKitFile (s.lib.root.getChildFile ("Mixed.rmkit"), { viaLink, s.lib.kick.getFullPathName() });
    const auto to = s.env.root().getChildFile ("New");

    const auto r = Location::runMove (s.lib.root, to, nullptr, nullptr);
    ASSERT_TRUE (r.outcome.ok) << r.message;
    // The two kits rewritten in the other tests plus Mixed, which counts once although only one of
    // its two paths changes.
    EXPECT_EQ (r.outcome.relocated, 3);
    EXPECT_TRUE (shared.isDirectory());
    EXPECT_EQ (samplePaths (to.getChildFile ("Mixed.rmkit")),
               juce::StringArray (viaLink, to.getChildFile ("Techno/Deep/Samples/kick.wav").getFullPathName()));
}

// The refusal comes from the file system here, not from the hook. Factory and House precede Techno
// in item order, so they have moved by then and must come back.
TEST_F (LibraryMove, ARenameTheFileSystemRefusesIsUndone)
{
    const auto techno = s.lib.root.getChildFile ("Techno");
    const auto to = s.env.root().getChildFile ("New/Kits");
    FrozenFolder frozen (techno);

    if (! frozen.works())
        GTEST_SKIP() << "cannot make a folder refuse renames here";

    const auto r = Location::runMove (s.lib.root, to, nullptr, nullptr);
    EXPECT_FALSE (r.outcome.ok);
    EXPECT_EQ (r.message, "Cannot move " + techno.getFullPathName() + " (nothing changed)");
    s.expectOldRootWhole();
    // Kits and its parent New were both made for this move, so both have to go again.
    EXPECT_FALSE (to.getParentDirectory().exists());
}

TEST_F (LibraryMove, AMoveItsJournalCannotRecordDoesNotBegin)
{
    // A folder name with bytes that are no Unicode character (a lone surrogate) is
    // possible on Linux; the journal can carry no such text, so a kill during the move
    // could be neither finished nor put back.
    const auto to = s.env.root().getChildFile (juce::String (juce::CharPointer_UTF8 ("New\xed\xaf\x81")));

    for (const bool acrossVolumes : { false, true })
    {
        SCOPED_TRACE (acrossVolumes ? "copying" : "renaming");
        // Answering true at crossDevice makes a rename look refused for crossing volumes, which
        // turns the move into a copying one without a second volume.
        Location::moveFaultHook() = [acrossVolumes] (MoveStep step, const juce::File&)
        { return acrossVolumes && step == MoveStep::crossDevice; };

        const auto r = Location::runMove (s.lib.root, to, nullptr, nullptr);
        EXPECT_FALSE (r.outcome.ok);
        EXPECT_EQ (r.message, "Cannot write " + Location::moveJournalFile().getFullPathName()
                                  + ": a path of the move holds characters it cannot record (nothing changed)");
        s.expectOldRootWhole();
        EXPECT_FALSE (Location::moveJournalFile().exists());
        // Either no target folder or one without visible entries is accepted; what matters is that
        // no item arrived there.
        EXPECT_TRUE (! to.exists() || to.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles) == 0);
    }
}

TEST_F (LibraryMove, FailedRenameIsUndoneAndAFailedRollBackNamesWhatIsStranded)
{
    const auto to = s.env.root().getChildFile ("New/Kits");
    const auto techno = s.lib.root.getChildFile ("Techno");

    // For a rename the hook gets the item's old path. For renameBack, used further down, it gets
    // the path at the new place, so the two comparisons need different roots.
    Location::moveFaultHook() = [techno] (MoveStep step, const juce::File& item)
    { return step == MoveStep::rename && item == techno; };

    const auto undone = Location::runMove (s.lib.root, to, nullptr, nullptr);
    EXPECT_FALSE (undone.outcome.ok);
    EXPECT_TRUE (undone.warning);
    EXPECT_EQ (undone.message, "Cannot move " + techno.getFullPathName() + " (nothing changed)");
    EXPECT_TRUE (undone.outcome.stranded.isEmpty());
    s.expectOldRootWhole();
    EXPECT_FALSE (to.getParentDirectory().exists());   // the folders the job made are gone again

    // House will not go back: the message names it and where it is, and the log has it.
    const auto strandedAt = to.getChildFile ("House");
    // House has moved when Techno fails and then refuses to return. Factory must still go back:
    // one failed return does not end the roll-back, and Zed.rmkit never left.
    Location::moveFaultHook() = [techno, strandedAt] (MoveStep step, const juce::File& item)
    {
        return (step == MoveStep::rename && item == techno) || (step == MoveStep::renameBack && item == strandedAt);
    };

    const auto stranded = Location::runMove (s.lib.root, to, nullptr, nullptr);
    // The same sentence is expected in the message, in the stranded list and, with a prefix, in
    // the log.
    const auto sentence = s.lib.root.getChildFile ("House").getFullPathName() + " could not be put back and is now at "
                        + strandedAt.getFullPathName();
    EXPECT_FALSE (stranded.outcome.ok);
    EXPECT_TRUE (stranded.warning);
    EXPECT_EQ (stranded.message, "Cannot move " + techno.getFullPathName() + ", and 1 item could not be put back: " + sentence);
    // The usual ending would be untrue here, since one item really is elsewhere.
    EXPECT_FALSE (stranded.message.contains ("nothing changed"));
    EXPECT_EQ (stranded.outcome.stranded, juce::StringArray (sentence));
    EXPECT_TRUE (logText (s.env).contains ("Library move: " + sentence));
    EXPECT_TRUE (strandedAt.isDirectory());
    EXPECT_EQ (namesIn (s.lib.root), juce::StringArray ({ ".hidden", "Factory", "Techno", "Zed.rmkit" }));
}

TEST_F (LibraryMove, WhereTheFileSystemRefusesExclusiveRenamesTheItemsMoveOrAllGoBack)
{
    // Nothing is called on this object; it acts by existing, so it has to stay in scope across
    // both moves.
    const RefusedRenameFlags refusal;
    const auto to = s.env.root().getChildFile ("New/Kits");
    const auto techno = s.lib.root.getChildFile ("Techno");
    juce::StringArray expected;

    // Recorded before the first move. Unlike the copying test, this keeps the entries below
    // Techno/Link, because a renamed bank brings its link along.
    for (const auto& item : treeOf (s.lib.root))
        if (! item.startsWith (".hidden"))
            expected.add (item);

    // A failure after some items moved puts them back, then the whole library moves.
    Location::moveFaultHook() = [techno] (MoveStep step, const juce::File& item) { return step == MoveStep::rename && item == techno; };
    const auto undone = Location::runMove (s.lib.root, to, nullptr, nullptr);
    EXPECT_EQ (undone.message, "Cannot move " + techno.getFullPathName() + " (nothing changed)");
    s.expectOldRootWhole();
    EXPECT_FALSE (to.getParentDirectory().exists());

    // Cleared by hand, as TearDown comes too late for the second move in the same test.
    Location::moveFaultHook() = nullptr;
    const auto r = Location::runMove (s.lib.root, to, nullptr, nullptr);
    ASSERT_TRUE (r.outcome.ok) << r.message;
    EXPECT_FALSE (r.outcome.copied);
    EXPECT_EQ (r.message, expectedSuccess (r.plan, ", moved"));
    EXPECT_EQ (treeOf (to), expected);
    EXPECT_EQ (namesIn (s.lib.root), juce::StringArray ({ ".hidden" }));
    EXPECT_EQ (samplePaths (to.getChildFile ("Zed.rmkit")),
               juce::StringArray (to.getChildFile ("Techno/Deep/Samples/kick.wav").getFullPathName()));
}

// In a copying move the refusal concerns the step that turns a temporary name into the final one,
// so the check is that finished copies still get their names and no temporary stays.
TEST_F (LibraryMoveAcross, WhereTheFileSystemRefusesExclusiveRenamesTheCopiesTakeTheirNames)
{
    const RefusedRenameFlags refusal;
    const auto to = other.folder.getChildFile ("New/Kits");
    const auto r = Location::runMove (s.lib.root, to, nullptr, nullptr);

    ASSERT_TRUE (r.outcome.ok) << r.message;
    EXPECT_TRUE (r.outcome.copied);
    EXPECT_EQ (r.message, expectedSuccess (r.plan, ", copied and checked; the old library is in the Trash"));
    EXPECT_EQ (namesIn (to), juce::StringArray ({ "Factory", "House", "Techno", "Zed.rmkit" }));
    EXPECT_EQ (to.getChildFile ("Techno/Deep/Samples/kick.wav").loadFileAsString(), "KICK KICK");
    EXPECT_EQ (namesIn (s.lib.root), juce::StringArray ({ ".hidden" }));
    EXPECT_EQ (namesIn (s.trash), juce::StringArray ({ "Factory", "House", "Techno", "Zed.rmkit" }));
    EXPECT_FALSE (hasMoveTemporary (to));
}

// Up to the naming of the copies the old library is only read, so a failure or a stop in these
// steps needs no repair there, only the removal of what was made on the other volume.
TEST_F (LibraryMoveAcross, StoppingOrFailingAtEachStepLeavesTheOldRootWhole)
{
    const auto to = other.folder.getChildFile ("New/Kits");
    const auto old = [this] (const char* name) { return s.lib.root.getChildFile (name); };
    const auto stoppedText = juce::String ("Move stopped: nothing changed, the library stays where it was");

    struct Case
    {
        const char* what;
        MoveStep step;
        // The path the hook must see: the source file for copyFile, the old item for check, and
        // the final path at the new place for name.
        juce::File at;
        bool setCancel;     // the hook raises the cancel flag instead of failing
        juce::String message;
    };

    // The failing file is the kick deep inside Techno, yet the message names the bank. Zed.rmkit
    // is the last item, so a stop raised at its check is honoured only if the flag is read once
    // more before the naming.
    const Case cases[] = {
        { "copy fails", MoveStep::copyFile, s.lib.kick, false, "Cannot copy " + old ("Techno").getFullPathName() + " (nothing changed)" },
        { "stop during copy", MoveStep::copyFile, s.lib.kick, true, stoppedText },
        { "copy differs", MoveStep::check, old ("House"), false, "The copy of House does not match the original (nothing changed)" },
        { "stop during check", MoveStep::check, old ("Techno"), true, stoppedText },
        { "stop after the check", MoveStep::check, old ("Zed.rmkit"), true, stoppedText },   // a file: its check has no entry to stop at
        { "naming fails", MoveStep::name, to.getChildFile ("House"), false,
          "Cannot name the copy " + to.getChildFile ("House").getFullPathName() + " (nothing changed)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new flag for each row, since a raised one would stop the next move at its plan.
        std::atomic<bool> cancel { false };

        // Holds references to this round's locals. The next round replaces the hook before it
        // moves anything, and TearDown drops the last one.
        Location::moveFaultHook() = [&c, &cancel] (MoveStep step, const juce::File& item)
        {
            if (step != c.step || item != c.at)
                return false;

            if (c.setCancel)
                cancel = true;

            // A row that stops lets the step itself succeed, so only the flag can end the move;
            // the other rows report a failure.
            return ! c.setCancel;
        };

        const auto r = Location::runMove (s.lib.root, to, &cancel, nullptr);
        EXPECT_FALSE (r.outcome.ok);
        EXPECT_EQ (r.outcome.cancelled, c.setCancel);
        EXPECT_EQ (r.message, c.message);
        EXPECT_TRUE (r.warning);
        s.expectOldRootWhole();
        EXPECT_FALSE (hasMoveTemporary (other.folder));
        EXPECT_FALSE (to.getParentDirectory().exists());
        // Old items go to the Trash only after the copies have their names, so none of these rows
        // may reach it.
        EXPECT_FALSE (s.trash.exists());
    }
}

TEST_F (LibraryMoveAcross, FailedPutBackOrCleanUpIsReportedNotHidden)
{
    const auto to = other.folder.getChildFile ("Kits");
    // Made by the test, so it is not among the folders a failed move takes back, and it can serve
    // both halves.
    to.createDirectory();

    // The second copy cannot be named and the first will not go back to its temporary name.
    Location::moveFaultHook() = [&to] (MoveStep step, const juce::File& item)
    {
        // Factory gets its name first, then House fails, and Factory cannot return to its
        // temporary name. So a finished copy stays at the new place while the original is
        // untouched.
        return (step == MoveStep::name && item == to.getChildFile ("House"))
            || (step == MoveStep::nameBack && item == to.getChildFile ("Factory"));
    };

    // Plans and moves directly instead of through runMove, so the text to compare is the outcome's
    // error.
    auto r = Location::move (Location::plan (s.lib.root, to, nullptr), nullptr, nullptr);
    EXPECT_FALSE (r.ok);
    EXPECT_EQ (r.error, "Cannot name the copy " + to.getChildFile ("House").getFullPathName()
                            + "; the old library is whole, but: a copy of \"Factory\" stays at "
                            + to.getChildFile ("Factory").getFullPathName());
    EXPECT_EQ (namesIn (to), juce::StringArray ({ "Factory" }));
    EXPECT_TRUE (logText (s.env).contains ("Library move: a copy of \"Factory\" stays at"));
    s.expectOldRootWhole();
    // The copy left over from the first half would be a conflict for the second move.
    to.getChildFile ("Factory").deleteRecursively();

    // A temporary copy that cannot be deleted is named with its place.
    Location::moveFaultHook() = [this] (MoveStep step, const juce::File& item)
    {
        // House is copied before the kick in Techno fails, so its temporary exists and must be
        // cleaned up; that clean-up is what fails.
        return (step == MoveStep::copyFile && item == s.lib.kick)
            || (step == MoveStep::removeTemporary && item.getFileName().startsWith (".rmx-tmp-move-House-"));
    };

    r = Location::move (Location::plan (s.lib.root, to, nullptr), nullptr, nullptr);
    EXPECT_FALSE (r.ok);
    ASSERT_EQ (r.stranded.size(), 1);
    // The temporary name ends in a part that varies, so only its beginning can be compared.
    EXPECT_TRUE (r.stranded[0].startsWith ("a temporary copy stays at " + to.getChildFile (".rmx-tmp-move-House-").getFullPathName()));
    EXPECT_EQ (r.error, "Cannot copy " + s.lib.root.getChildFile ("Techno").getFullPathName() + "; the old library is whole, but: "
                            + r.stranded[0]);
    // One entry is left: the temporary of Factory was deleted although that of House could not be.
    EXPECT_EQ (namesIn (to).size(), 1);
    s.expectOldRootWhole();
}

TEST_F (LibraryMoveAcross, ACopyThatChangedSizeFailsTheCheck)
{
    const auto to = other.folder.getChildFile ("Kits");
    const auto techno = s.lib.root.getChildFile ("Techno");

    // The source grows after it was copied, as a file still being written would.
    Location::moveFaultHook() = [this, techno] (MoveStep step, const juce::File& item)
    {
        // The hook runs before the item is compared, so the file is longer than its copy by then.
        // Returning false leaves it to the check itself to find the difference.
        if (step == MoveStep::check && item == techno)
            s.lib.kick.appendText ("MORE");

        return false;
    };

    const auto r = Location::runMove (s.lib.root, to, nullptr, nullptr);
    EXPECT_FALSE (r.outcome.ok);
    EXPECT_FALSE (r.outcome.cancelled);
    EXPECT_EQ (r.message, "The copy of Techno does not match the original (nothing changed)");
    EXPECT_FALSE (to.exists());
    EXPECT_FALSE (s.trash.exists());
    // The grown original stays as it is, which is why the snapshot of the old root cannot be used
    // here.
    EXPECT_EQ (s.lib.kick.loadFileAsString(), "KICK KICKMORE");
}

TEST_F (LibraryMoveAcross, KitFilesThatCannotBeRewrittenAreCountedAndKeepTheirSources)
{
    const auto to = other.folder.getChildFile ("Kits");
    const auto zed = to.getChildFile ("Zed.rmkit");
    // Sample paths are rewritten in the kits at the new root, so the hook compares with the new
    // path of Zed.
    Location::moveFaultHook() = [zed] (MoveStep step, const juce::File& item)
    { return step == MoveStep::relocate && item == zed; };

    const auto r = Location::runMove (s.lib.root, to, nullptr, nullptr);
    ASSERT_TRUE (r.outcome.ok) << r.message;
    EXPECT_TRUE (r.warning);
    // Deep.rmkit was still rewritten: one failure does not end the pass over the kits.
    EXPECT_EQ (r.outcome.relocated, 1);
    ASSERT_EQ (r.outcome.relocateErrors.size(), 1);
    EXPECT_EQ (r.outcome.relocateErrors[0], "Cannot update the sample paths of " + zed.getFullPathName());
    EXPECT_EQ (r.message, expectedSuccess (r.plan, ", copied and checked; the old library is in the Trash; the sample paths"
                                                   " of 1 kit could not be updated, so the old items they use stayed at the old place"));
    EXPECT_TRUE (logText (s.env).contains ("Library move: Cannot update the sample paths of " + zed.getFullPathName()));

    // Zed and the bank whose kick it uses stay; the rest went to the Trash.
    EXPECT_EQ (r.outcome.trashed, 2);
    // Items kept on purpose for a kit that still needs them do not count as refused by the Trash.
    EXPECT_TRUE (r.outcome.trashErrors.isEmpty());
    EXPECT_EQ (namesIn (s.trash), juce::StringArray ({ "Factory", "House" }));
    EXPECT_EQ (namesIn (s.lib.root), juce::StringArray ({ ".hidden", "Techno", "Zed.rmkit" }));
    // The new Zed still reads the kick at the old place, so trashing Techno would have left it
    // without its sample.
    EXPECT_EQ (samplePaths (zed), juce::StringArray (s.lib.kick.getFullPathName()));
    EXPECT_TRUE (s.lib.kick.existsAsFile());
}

TEST_F (LibraryMove, KitRewriteFailureOnOneVolumeIsReported)
{
    const auto to = s.env.root().getChildFile ("New");
    // Fails each rewrite that is tried. Only Deep and Zed are, hence two errors: the other kits
    // hold no path into the old library that has to change.
    Location::moveFaultHook() = [] (MoveStep step, const juce::File&) { return step == MoveStep::relocate; };

    const auto r = Location::runMove (s.lib.root, to, nullptr, nullptr);
    ASSERT_TRUE (r.outcome.ok);
    EXPECT_TRUE (r.warning);
    EXPECT_EQ (r.outcome.relocated, 0);
    EXPECT_EQ (r.outcome.relocateErrors.size(), 2);
    // After a rename there are no old items to keep for these kits, so the text warns of missing
    // samples instead, and the move still counts as done.
    EXPECT_EQ (r.message, expectedSuccess (r.plan, ", moved; the sample paths of 2 kits could not be updated, so their"
                                                   " samples may be missing"));
}

TEST_F (LibraryMoveAcross, TrashRefusalLeavesTheItemAndWarns)
{
    const auto house = s.lib.root.getChildFile ("House");
    Location::moveFaultHook() = [house] (MoveStep step, const juce::File& item)
    { return step == MoveStep::trash && item == house; };

    const auto r = Location::runMove (s.lib.root, other.folder.getChildFile ("Kits"), nullptr, nullptr);
    ASSERT_TRUE (r.outcome.ok);
    EXPECT_TRUE (r.warning);
    // The other three items still go to the Trash after House is refused. The library is already
    // at its new place by then, so this gives a warning and not a failure.
    EXPECT_EQ (r.outcome.trashed, 3);
    EXPECT_EQ (r.outcome.trashErrors, juce::StringArray ("Cannot move to the Trash: " + house.getFullPathName()));
    EXPECT_EQ (r.message, expectedSuccess (r.plan, ", copied and checked; the old library is in the Trash (1 item could"
                                                   " not go to the Trash and stayed at the old place)"));
    EXPECT_TRUE (house.isDirectory());
}

TEST_F (LibraryMove, RefusalsTouchNothing)
{
    const auto to = s.env.root().getChildFile ("New");
    // An empty folder is enough for a conflict, although the target as a whole still passes as
    // empty.
    to.getChildFile ("Techno").createDirectory();

    // Found by the plan, in the job.
    auto r = Location::runMove (s.lib.root, to, nullptr, nullptr);
    EXPECT_EQ (r.message, "Not moved: the new location already has Techno (nothing is overwritten)");
    EXPECT_TRUE (to.getChildFile ("Techno").isDirectory());

    r = Location::runMove (s.lib.root, s.lib.root.getChildFile ("Techno/Inner"), nullptr, nullptr);
    EXPECT_EQ (r.message, "Not moved: The new location must not be inside the library (or the library inside it):"
                          " choose a folder next to it");
    EXPECT_FALSE (s.lib.root.getChildFile ("Techno/Inner").exists());

    // Raised before the call, so the job ends while planning and no folder is made for the target.
    std::atomic<bool> cancel { true };
    r = Location::runMove (s.lib.root, s.env.root().getChildFile ("Other/Kits"), &cancel, nullptr);
    EXPECT_TRUE (r.outcome.cancelled);
    EXPECT_EQ (r.message, "Move stopped: nothing changed, the library stays where it was");
    EXPECT_FALSE (s.env.root().getChildFile ("Other").exists());

    // Found again by the move itself: what appeared after planning.
    to.getChildFile ("Techno").deleteFile();
    // This plan is kept while the target changes below, which shows that the move checks the
    // target again instead of relying on the plan.
    const auto p = Location::plan (s.lib.root, to, nullptr);
    ASSERT_TRUE (p.ok && p.conflicts.isEmpty());

    to.getChildFile ("Zed.rmkit").createDirectory();
    to.getChildFile ("House").createDirectory();
    EXPECT_EQ (Location::move (p, nullptr, nullptr).error,
               "Not moved: the new location already has House, Zed.rmkit (nothing is overwritten)");

    // House and Zed.rmkit are still in the way, but the file makes the target a place with foreign
    // content, and that refusal comes first.
    writeFile (to.getChildFile ("House/notes.txt"), "x");
    EXPECT_EQ (Location::move (p, nullptr, nullptr).error,
               "The new location has other content and is no library: " + to.getFullPathName());
    to.deleteRecursively();
    to.createDirectory();

    auto big = p;
    // Both roots are on one volume, so the plan would not ask for space; setting this brings the
    // space check into play. The cast in the next line comes before the shift because 1 << 60 does
    // not fit an int.
    big.needsCopy = true;
    big.bytes = (juce::int64) 1 << 60;
    EXPECT_TRUE (Location::move (big, nullptr, nullptr).error.startsWith ("Not enough space: the samples need "));

    auto refused = p;
    // A plan that is not ok is handed back with its own error text, without a prefix.
    refused.ok = false;
    refused.error = "Some reason";
    EXPECT_EQ (Location::move (refused, nullptr, nullptr).error, "Some reason");

    s.expectOldRootWhole();
    EXPECT_TRUE (namesIn (to).isEmpty());
}

// The candidates are added from the weakest to the strongest while the earlier ones stay, so each
// check shows the new file winning: loose at the root, loose in the old bank, a kit folder in that
// bank, then the bank given by name.
TEST (LibraryFindKit, AfterTheLibraryMoved)
{
    TempFolder temp;
    const auto root = temp / "New";
    // Neither old file exists; only the names in the paths are used. The bank is two levels up for
    // a kit in its own folder and one level up for a loose kit file.
    const auto oldFolderKit = temp / "Old/Bank/Kick/Kick.rmkit";
    const auto oldFileKit = temp / "Old/Bank/Snare.rmkit";

    EXPECT_EQ (Location::findKitFile (root, oldFolderKit, {}), juce::File());   // no root yet

    makeKitFile (root.getChildFile ("Kick.rmkit"));                 // in "Unsorted"
    EXPECT_EQ (Location::findKitFile (root, oldFolderKit, {}), root.getChildFile ("Kick.rmkit"));

    makeKitFile (root.getChildFile ("Bank/Kick.rmkit"));
    EXPECT_EQ (Location::findKitFile (root, oldFolderKit, {}), root.getChildFile ("Bank/Kick.rmkit"));

    makeKitFolder (root.getChildFile ("Bank/Kick"));
    EXPECT_EQ (Location::findKitFile (root, oldFolderKit, {}), root.getChildFile ("Bank/Kick/Kick.rmkit"));

    makeKitFile (root.getChildFile ("Other/Kick.rmkit"));
    // The bank passed in wins over the one in the old path, even though that one holds a kit
    // folder and this one only a loose file.
    EXPECT_EQ (Location::findKitFile (root, oldFolderKit, "Other"), root.getChildFile ("Other/Kick.rmkit"));

    makeKitFile (root.getChildFile ("Bank/Snare.rmkit"));
    EXPECT_EQ (Location::findKitFile (root, oldFileKit, {}), root.getChildFile ("Bank/Snare.rmkit"));

    // Never the given file itself.
    EXPECT_EQ (Location::findKitFile (root, root.getChildFile ("Bank/Snare.rmkit"), {}), juce::File());
    // An empty root or an empty kit path gives an empty file, the same answer as when nothing is
    // found.
    EXPECT_EQ (Location::findKitFile ({}, oldFileKit, {}), juce::File());
    EXPECT_EQ (Location::findKitFile (root, {}, {}), juce::File());
}
