/*
 * Checks what KitLibrary makes of library trees built on disk: which banks and kits it lists and
 * in what order, which sentence explains a folder it cannot use, and which leftovers of killed
 * writes it removes. Many tests build a tree, call KitLibrary::read and compare the listing with
 * the one-line text that describe makes of it. A read is more than a look: it also deletes
 * abandoned hidden temporaries, while a held lock, a running library move or a move's journal
 * holds it back. The last test therefore depends on the order in which it takes and releases
 * these.
 */
#include "app/library/KitLibrary.h"
#include "app/library/LibraryFixtures.h"
#include "app/library/LibraryMoveJournal.h"
#include "platform/FileSystem.h"
#include "common/TempEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>

using rmx::KitLibrary;
using rmx::LibraryListing;
using namespace rmx::test;

namespace
{
// Puts a listing into one line and keeps its order, so a comparison checks the sorting too.
// "Factory[808*,Kick/]" is a bank with a flat kit without samples and a kit folder; "(u)" marks
// the group of unsorted kits.
juce::String describe (const LibraryListing& listing)
{
    juce::StringArray banks;

    for (const auto& b : listing.banks)
    {
        juce::StringArray kits;

        for (const auto& k : b.kits)
            kits.add (k.name + (k.isFolder ? "/" : "") + (k.noSamples ? "*" : ""));

        banks.add (b.name + (b.isUnsorted ? "(u)" : "") + "[" + kits.joinIntoString (",") + "]");
    }

    return banks.joinIntoString (" ");
}
}

TEST (LibraryListing, BanksKitsUnsortedLastAndWhatIsNotListed)
{
    TempFolder tmp;
    const auto root = tmp.file ("Kits");

    makeKitFile (root.getChildFile ("Factory/Techno.rmkit"));
    // The extension counts in any letter case and is left out of the name, which becomes "808".
    makeKitFile (root.getChildFile ("Factory/808.RMKIT"));
    // The kit refers to a sample, so it is the one flat kit in this bank without the "*".
    makeKitFile (root.getChildFile ("Factory/With Samples.rmkit"), { "/x/kick.wav" });
    makeKitFolder (root.getChildFile ("Factory/Kick"));
    // A kit folder and a flat kit may share a name: both are listed, the folder first.
    makeKitFile (root.getChildFile ("Factory/Kick.rmkit"));
    makeKitFile (root.getChildFile ("Factory/.Hidden.rmkit"));
    root.getChildFile ("Factory/Snare").createDirectory();                    // no Snare.rmkit: ignored
    root.getChildFile ("Factory/Folder.rmkit").createDirectory();             // a folder is no kit file
    root.getChildFile ("Factory/notes.txt").replaceWithText ("x");
    makeKitFile (root.getChildFile ("Factory/Deep/Too/Deep.rmkit"));         // below a kit folder's level
    makeKitFolder (root.getChildFile ("Elsewhere/Linked"));
    // Inside a bank a linked kit folder is passed over: Linked shows up under Elsewhere but not
    // under Factory.
    ASSERT_TRUE (makeSymlink (root.getChildFile ("Elsewhere/Linked"), root.getChildFile ("Factory/Linked")));

    // The two names test the order: letter case is ignored and 2 comes before 10, so "Bank 2"
    // precedes "bank 10".
    makeKitFile (root.getChildFile ("bank 10/A.rmkit"));
    makeKitFile (root.getChildFile ("Bank 2/A.rmkit"));
    // A bank without kits is still listed, as "Empty[]".
    root.getChildFile ("Empty").createDirectory();
    makeKitFile (root.getChildFile (".hidden bank/A.rmkit"));
    makeKitFile (root.getChildFile ("unsorted/Lost.rmkit"));                  // never listed
    // The name is refused as a bank in either spelling, so it cannot be confused with the group
    // that gathers the loose kits.
    makeKitFile (root.getChildFile ("UNSORTED/Lost.rmkit"));
    // A link to a bank is not a bank, so the kits of Bank 2 do not appear twice.
    ASSERT_TRUE (makeSymlink (root.getChildFile ("Bank 2"), root.getChildFile ("Link Bank")));

    makeKitFile (root.getChildFile ("Loose.rmkit"));
    makeKitFolder (root.getChildFile ("Drums"));                              // loose kit folder
    // Unlike Drums, this folder is given nothing but a kit file of its own name, and that leaves
    // it a bank with one kit.
    makeKitFile (root.getChildFile ("NoSamples/NoSamples.rmkit"));            // a bank holding its kit

    // Null means that there is no cancel flag; false means that a missing folder is not to be
    // created.
    const auto listing = KitLibrary::read (root, nullptr, false);
    EXPECT_TRUE (listing.reachable);
    EXPECT_FALSE (listing.cancelled);
    EXPECT_TRUE (listing.error.isEmpty());
    EXPECT_EQ (describe (listing),
               "Bank 2[A*] bank 10[A*] Elsewhere[Linked/] Empty[] Factory[808*,Kick/,Kick*,Techno*,With Samples] "
               "NoSamples[NoSamples*] Unsorted(u)[Drums/,Loose*]");

    // The group of loose kits comes last whatever its name would sort to, and its folder is the
    // library root itself.
    const auto& unsorted = listing.banks.back();
    EXPECT_EQ (unsorted.folder, root);
    EXPECT_EQ (unsorted.kits[0].bank, "Unsorted");
    EXPECT_EQ (unsorted.kits[0].file, root.getChildFile ("Drums/Drums.rmkit"));

    // Counted from 0 after Bank 2, bank 10, Elsewhere and Empty. Its kits[1] is the kit folder
    // Kick, whose file lies one level deeper than that of a flat kit.
    const auto& factory = listing.banks[4];
    EXPECT_EQ (factory.kits[1].file, root.getChildFile ("Factory/Kick/Kick.rmkit"));
    EXPECT_EQ (factory.kits[1].bank, "Factory");
}

TEST (LibraryListing, UnsortedOnlyWithKitsAndLooseFoldersInTheRoot)
{
    TempFolder tmp;
    const auto root = tmp.file ("Kits");
    makeKitFile (root.getChildFile ("Bank/A.rmkit"));

    // With no loose kit in the root there is no Unsorted group at all, not even an empty one.
    auto listing = KitLibrary::read (root, nullptr, false);
    EXPECT_EQ (describe (listing), "Bank[A*]");

    // Without banks, kits in the root give exactly one bank.
    TempFolder other;
    makeKitFile (other.file ("Solo.rmkit"));
    EXPECT_EQ (describe (KitLibrary::read (other.get(), nullptr, false)), "Unsorted(u)[Solo*]");

    // A linked kit folder in the root with "Samples" is listed (links are not tested there).
    makeKitFolder (tmp.file ("Outside/Outside"));
    // The target lies beside the root, not in it, so the kit can be found only through the link.
    ASSERT_TRUE (makeSymlink (tmp.file ("Outside/Outside"), root.getChildFile ("Outside")));
    const auto unsorted = KitLibrary::listUnsorted (root);
    ASSERT_EQ (unsorted.size(), 1u);
    EXPECT_TRUE (unsorted[0].isFolder);
    EXPECT_EQ (describe (KitLibrary::read (root, nullptr, false)), "Bank[A*] Unsorted(u)[Outside/]");
}

TEST (LibraryListing, NoSamplesMarkStopsAtFourMebibytes)
{
    TempFolder tmp;
    const auto bank = tmp.file ("Bank");
    bank.createDirectory();

    // Writes a file of exactly the given size: an opening root tag and then spaces. The root is
    // never closed, so the mark cannot depend on a complete XML document.
    const auto padded = [&] (const juce::String& name, juce::int64 size)
    {
        juce::String head ("<RuskarMaxKit>");
        juce::MemoryBlock bytes (head.toRawUTF8(), head.getNumBytesAsUTF8());
        bytes.setSize ((size_t) size, true);
        // setSize filled the new bytes with zeros; spaces replace them so that the file stays
        // plain text. The tag is ASCII, so its length in characters is also its length in bytes.
        std::fill ((char*) bytes.getData() + head.length(), (char*) bytes.getData() + size, ' ');
        bank.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize());
    };

    // A file of exactly the limit is already too large to be judged. It goes unmarked although it
    // refers to no sample, while one byte less gets the mark.
    padded ("At Limit.rmkit", KitLibrary::noSamplesReadLimit);
    padded ("Below Limit.rmkit", KitLibrary::noSamplesReadLimit - 1);
    makeKitFile (bank.getChildFile ("Refers.rmkit"), { "/somewhere/kick.wav" });

    const auto kits = KitLibrary::listBank (bank, "Bank");
    ASSERT_EQ (kits.size(), 3u);
    EXPECT_EQ (kits[0].name, "At Limit");
    EXPECT_FALSE (kits[0].noSamples);
    EXPECT_TRUE (kits[1].noSamples);
    EXPECT_FALSE (kits[2].noSamples);
}

TEST (LibraryListing, ReachabilitySentences)
{
    TempFolder tmp;
    const auto file = tmp.file ("file");
    file.replaceWithText ("x");
    // The target "gone" is never made, so the link leads nowhere.
    ASSERT_TRUE (makeSymlink (tmp.file ("gone"), tmp.file ("dangling")));

    EXPECT_EQ (KitLibrary::checkReachable (juce::File(), true), "No library folder");
    EXPECT_EQ (KitLibrary::checkReachable (tmp.get(), false), "");
    // The true asks for the folder to be created, yet a file in its place is reported and left
    // alone.
    EXPECT_EQ (KitLibrary::checkReachable (file, true), "The kit library is a file, not a folder: " + file.getFullPathName());
    EXPECT_EQ (KitLibrary::checkReachable (tmp.file ("dangling"), true),
               "The kit library is a link to a folder that is not there: " + tmp.file ("dangling").getFullPathName());

    const auto missing = tmp.file ("missing/Kits");
    // With false a missing folder is only reported; the read further down creates this same path.
    EXPECT_EQ (KitLibrary::checkReachable (missing, false), "The kit library is not reachable: " + missing.getFullPathName());

    // Below the usual places for removable disks the sentence also asks about the disk. The paths
    // name disks and a user that should not exist on the machine running the test.
    for (auto* removable : { "/Volumes/NoSuchDisk/Kits", "/media/nosuchuser/disk/Kits", "/mnt/nosuchdisk/Kits" })
        EXPECT_EQ (KitLibrary::checkReachable (juce::File (removable), false),
                   "The kit library is not reachable: " + juce::String (removable) + " (is the disk connected?)");

    // The parent is a plain file, so the folder cannot be made even on request.
    EXPECT_EQ (KitLibrary::checkReachable (file.getChildFile ("Kits"), true),
               "The kit library cannot be created: " + file.getChildFile ("Kits").getFullPathName());

    // Created on request: an empty listing, reachable, no banks.
    const auto listing = KitLibrary::read (missing, nullptr, true);
    EXPECT_TRUE (listing.reachable);
    EXPECT_TRUE (missing.isDirectory());
    EXPECT_TRUE (listing.banks.empty());

    const auto refused = KitLibrary::read (tmp.file ("nope"), nullptr, false);
    EXPECT_FALSE (refused.reachable);
    EXPECT_TRUE (refused.banks.empty());
    EXPECT_TRUE (refused.error.startsWith ("The kit library is not reachable: "));

    // Root may read a folder whatever its mode, so the refusal can be seen only as another user.
    if (::geteuid() != 0)
    {
        // The mode is put back after the check, or the temporary folder could not be emptied
        // normally.
        const auto locked = tmp.file ("locked");
        locked.createDirectory();
        ::chmod (locked.getFullPathName().toRawUTF8(), 0);
        EXPECT_EQ (KitLibrary::checkReachable (locked, false), "The kit library cannot be read: " + locked.getFullPathName());
        ::chmod (locked.getFullPathName().toRawUTF8(), 0755);
    }
}

TEST (LibraryListing, CancelledReadKeepsWhatItFoundUnsorted)
{
    TempFolder tmp;
    makeKitFile (tmp.file ("B/A.rmkit"));
    makeKitFile (tmp.file ("Loose.rmkit"));

    // The flag is up before the read begins: the root is still checked and found reachable, but
    // neither the bank nor the loose kit is listed.
    std::atomic<bool> cancel { true };
    const auto listing = KitLibrary::read (tmp.get(), &cancel, false);
    EXPECT_TRUE (listing.reachable);
    EXPECT_TRUE (listing.cancelled);
    EXPECT_TRUE (listing.banks.empty());
}

TEST (NameOrder, FoldsAccentsAndComparesNumbersByValue)
{
    const auto u = juce::String::fromUTF8 ("\xc3\xbc");              // u umlaut
    const auto eAcute = juce::String::fromUTF8 ("\xc3\xa9");
    const auto combining = juce::String::fromUTF8 ("e\xcc\x81");     // e + combining acute

    EXPECT_EQ (KitLibrary::foldForSort ("M" + u + "nchen"), "munchen");
    // The literal is split because a hex escape takes in every hex digit that follows, and E is
    // one. The same goes for the "a" after \x87 below.
    EXPECT_EQ (KitLibrary::foldForSort (juce::String::fromUTF8 ("STRA\xc3\x9f" "E")), "strasse");
    EXPECT_EQ (KitLibrary::foldForSort (juce::String::fromUTF8 ("\xc3\x86ther \xc3\x98l \xc3\x87" "a \xc3\x91")), "aether ol ca n");
    // An accent stored as a separate combining character folds like the ready-made letter.
    EXPECT_EQ (KitLibrary::foldForSort ("Caf" + combining), "cafe");
    // The multiplication and division signs, eth and thorn pass through unchanged, not even
    // dropped.
    EXPECT_EQ (KitLibrary::foldForSort (juce::String::fromUTF8 ("\xc3\x97\xc3\xb7\xc3\xb0\xc3\xbe")),
               juce::String::fromUTF8 ("\xc3\x97\xc3\xb7\xc3\xb0\xc3\xbe"));   // kept as they are

    // Compared character by character, "10" would come first, since 1 is less than 2.
    EXPECT_TRUE (KitLibrary::nameLess ("Kit 2", "Kit 10"));
    EXPECT_FALSE (KitLibrary::nameLess ("Kit 10", "Kit 2"));
    // Both names fold to "ecole", so the original text decides: e is U+0065 and comes before
    // U+00E9.
    EXPECT_TRUE (KitLibrary::nameLess ("ecole", eAcute + "cole"));   // equal keys: plain code points first
    EXPECT_FALSE (KitLibrary::nameLess (eAcute + "cole", "ecole"));
    // Folding comes first: c is less than z. By plain code points the accented letter would sort
    // after "ezra".
    EXPECT_TRUE (KitLibrary::nameLess (eAcute + "cole", "ezra"));
    // Equal after folding, so the capital goes first by its lower code point.
    EXPECT_TRUE (KitLibrary::nameLess ("Bass", "bass"));
    EXPECT_FALSE (KitLibrary::nameLess ("bass", "Bass"));
    // A name is not less than itself, as std::sort requires of its comparison.
    EXPECT_FALSE (KitLibrary::nameLess ("Same", "Same"));
    EXPECT_TRUE (KitLibrary::nameLess ("606", "Acoustic"));
}

TEST (LibraryListing, TemporariesOfKilledWritesAreNotListed)
{
    TempFolder tmp;
    const auto root = tmp.file ("Kits");
    makeKitFile (root.getChildFile ("Bank/A.rmkit"));

    // What a writer killed mid-save leaves beside the kit: the toolkit's own temporary
    // "NAME_temp<hex>.rmkit", and the hidden temporaries of this program.
    makeKitFile (root.getChildFile ("Bank/A_temp1f3a9c.rmkit"));
    makeKitFile (root.getChildFile ("Bank/.rmx-tmp-A.rmkit-4f2a-9b1c"));
    // Here the hidden item is a folder with a kit in it; it must count neither as a kit nor as a
    // bank.
    makeKitFile (root.getChildFile ("Bank/.rmx-tmp-B-77aa/B.rmkit"));
    // Taken for a temporary only because A.rmkit stands beside it in the same folder; the next
    // line provides it.
    makeKitFile (root.getChildFile ("A_tempdeadbeef.rmkit"));
    makeKitFile (root.getChildFile ("A.rmkit"));

    // Names that only look alike are kits of the user's: no kit of the base name beside
    // them, or no hexadecimal number after "_temp".
    makeKitFile (root.getChildFile ("Bank/Snare_temp1.rmkit"));
    makeKitFile (root.getChildFile ("Bank/A_temporary.rmkit"));
    // A.rmkit is beside this one and its ending is all digits, but there are nine of them; the
    // endings recognised above have six and eight.
    makeKitFile (root.getChildFile ("Bank/A_temp123456789.rmkit"));

    EXPECT_EQ (describe (KitLibrary::read (root, nullptr, false)),
               "Bank[A*,A_temp123456789*,A_temporary*,Snare_temp1*] Unsorted(u)[A*]");
}

TEST (LibraryListing, AnUnreadableBankSaysSoInsteadOfLookingEmpty)
{
    TempFolder tmp;
    const auto root = tmp.file ("Kits");
    makeKitFile (root.getChildFile ("Locked/A.rmkit"));
    makeKitFile (root.getChildFile ("Open/B.rmkit"));
    const auto locked = root.getChildFile ("Locked");

    // Declared outside the block so that the checks run after the mode and the thread's privileges
    // are restored.
    LibraryListing listing;
    {
        // Root reads any folder: the read runs without that privilege on this thread.
        UnprivilegedThread unprivileged;
        // Mode 0 refuses even the owner, so the bank is seen in the root but its contents cannot
        // be read.
        ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0), 0);
        listing = KitLibrary::read (root, nullptr, false);
        ::chmod (locked.getFullPathName().toRawUTF8(), 0755);
    }

    ASSERT_EQ (listing.banks.size(), 2u);
    EXPECT_EQ (listing.banks[0].name, "Locked");
    EXPECT_TRUE (listing.banks[0].kits.empty());
    // The error belongs to the one bank; the listing goes on, and the next bank is complete and
    // without an error.
    EXPECT_EQ (listing.banks[0].error, "The bank \"Locked\" cannot be read: " + locked.getFullPathName()
                                           + ": Permission denied");
    EXPECT_EQ (listing.banks[1].error, "");
    EXPECT_EQ (listing.banks[1].kits.size(), 1u);
}

namespace
{
// Makes a file or folder with something in it, as a killed write leaves it.
void leave (const juce::File& item, bool asFolder)
{
    // create() also makes the missing parents, so item becomes a folder with Samples in it. The
    // plain file below needs its parent made first.
    if (asFolder)
        item.getChildFile ("Samples/kick.wav").create();
    else
    {
        item.getParentDirectory().createDirectory();
        item.replaceWithText ("half");
    }
}
}

TEST (KitLibraryListing, RemovesWhatKilledWritesLeftAndPassesOverLiveOnes)
{
    TempEnvironment env;
    const auto root = env.root().getChildFile ("Kits");
    const auto bank = root.getChildFile ("Bank");
    // The parent of what makeKitFolder returns is the kit folder itself, the one that holds
    // Deep.rmkit.
    const auto deep = makeKitFolder (bank.getChildFile ("Deep")).getParentDirectory();
    const auto loose = makeKitFolder (root.getChildFile ("Loose")).getParentDirectory();
    makeKitFile (bank.getChildFile ("Flat.rmkit"));

    // What killed builds, copies and rewrites leave at every level the library uses.
    const struct { juce::File item; bool asFolder; } abandoned[] = {
        { bank.getChildFile (".rmx-tmp-Kit-1a2b3c"), true },
        { bank.getChildFile (".rmx-tmp-Kit-4d5e.rmkit"), false },
        { bank.getChildFile (".rmx-tmp-Flat.rmkit-3f-77aa"), false },
        { root.getChildFile (".rmx-tmp-Kit-99"), false },
        { deep.getChildFile (".rmx-tmp-Deep.rmkit-3f-1b"), false },
        { deep.getChildFile ("Samples/.rmx-tmp-kick.wav-5e6f"), false },
        { loose.getChildFile ("Samples/.rmx-tmp-snare.wav-7a"), false },
    };

    // Kept out of the list above because its fate differs: it stays as long as a move's journal
    // exists.
    const auto moveLeftover = root.getChildFile (".rmx-tmp-move-Bank-1234");
    const auto journal = rmx::LibraryLocation::moveJournalFile();

    // Kept: a live write's temporary (its writer holds the lock), the user's own hidden
    // files, and links (nothing this system makes).
    const auto live = bank.getChildFile (".rmx-tmp-Live-abcd");
    const auto liveFile = deep.getChildFile ("Samples/.rmx-tmp-hat.wav-ef01");
    // The first has no temporary's prefix, the second lacks the hyphen after it, and the third has
    // the full prefix but is a link.
    const auto kept = juce::StringArray { ".notes", ".rmx-tmpfoo", ".rmx-tmp-link" };

    const auto setUp = [&]
    {
        for (const auto& a : abandoned)
            leave (a.item, a.asFolder);

        leave (moveLeftover, true);

        for (const auto& name : { ".notes", ".rmx-tmpfoo" })
            bank.getChildFile (name).replaceWithText ("mine");

        // The link points at a real kit folder. A removal that followed it would destroy that kit,
        // which the last two checks would show.
        makeSymlink (deep, bank.getChildFile (".rmx-tmp-link"));
    };

    setUp();
    // The locks stand for a running writer and last as long as these objects hold them, so both
    // are declared at the level of the test.
    rmx::FileSystem::ItemLock liveLock, liveFileLock;
    juce::String reason;
    ASSERT_TRUE (rmx::FileSystem::createLockedFolder (live, liveLock, reason)) << reason;
    // The descriptor is not needed for writing and is closed at once; the file must survive the
    // reads through liveFileLock alone.
    const int fd = rmx::FileSystem::createLockedFile (liveFile, liveFileLock);
    ASSERT_GE (fd, 0);
    ::close (fd);

    // While a library move runs, in this process or another, nothing is touched.
    {
        // Held only inside this block, so the read after it is free to remove things.
        const rmx::LibraryLocation::MoveLock moving (0);
        ASSERT_TRUE (moving.isHeld());
        // The whole tree is compared, hidden items included, while the listing is the same as
        // without a move.
        const auto before = treeOf (root);
        EXPECT_EQ (describe (KitLibrary::read (root, nullptr, false)), "Bank[Deep/,Flat*] Unsorted(u)[Loose/]");
        EXPECT_EQ (treeOf (root), before);
    }

    // A move's journal keeps its copies for its own recovery; the rest goes.
    journal.getParentDirectory().createDirectory();
    journal.replaceWithText ("<LibraryMove/>");
    EXPECT_EQ (describe (KitLibrary::read (root, nullptr, false)), "Bank[Deep/,Flat*] Unsorted(u)[Loose/]");

    for (const auto& a : abandoned)
        EXPECT_FALSE (a.item.exists()) << a.item.getFullPathName();

    EXPECT_TRUE (moveLeftover.isDirectory());
    EXPECT_TRUE (live.isDirectory());
    EXPECT_TRUE (liveFile.existsAsFile());

    for (const auto& name : kept)
        EXPECT_TRUE (rmx::FileSystem::entryExists (bank.getChildFile (name))) << name;

    // Without a journal a move's leftover copy goes too; a released temporary is abandoned.
    journal.deleteFile();
    liveLock.release();
    // The listing is ignored; the read is called for the removal it does on the way.
    KitLibrary::read (root, nullptr, false);
    EXPECT_FALSE (moveLeftover.exists());
    EXPECT_FALSE (live.exists());
    // Its lock is still held, unlike the one released above, so it outlasts this read as well.
    EXPECT_TRUE (liveFile.existsAsFile());
    EXPECT_TRUE (deep.getChildFile ("Deep.rmkit").existsAsFile());
    EXPECT_TRUE (deep.getChildFile ("Samples").isDirectory());
}
