/*
 * Checks the static helpers of KitLibrary that name kits and banks, find a kit's place in the
 * library, rename, move items to the Trash and judge free space. Pure name and size rules are run
 * through tables of input and expected output, with the input printed on failure. The rest works
 * on real files in a temporary folder or environment made inside each test, so the tests share no
 * state. The Trash tests also steer the code through environment variables, whose values hold from
 * the line that sets them onward.
 */
#include "app/library/KitLibrary.h"
#include "app/library/LibraryFixtures.h"
#include "common/TempEnvironment.h"

#include <gtest/gtest.h>

#include <thread>

using rmx::KitLibrary;
using namespace rmx::test;

TEST (LibraryNames, LegalName)
{
    // Each forbidden character, a tab included, becomes one dash, so the length is kept. Dots and
    // spaces are stripped from both ends, and a name with nothing left becomes "Kit". The last row
    // fixes the order of steps: 99 letters plus " c" is 101 characters, the cut at 100 leaves a
    // trailing space, and only a trim after the cut gives the expected 99.
    const struct { juce::String in, out; } cases[] = {
        { "Deep House", "Deep House" },
        { " . .. ", "Kit" },
        { "", "Kit" },
        { "a:b/c", "a-b-c" },
        { "x\\*?\"<>|y", "x-------y" },
        { juce::String ("tab\there"), "tab-here" },
        { "Kick. . ", "Kick" },
        { "...hidden", "hidden" },
        { ". lead", "lead" },
        { "Unsorted", "Unsorted" },
        { juce::String::repeatedString ("a", 150), juce::String::repeatedString ("a", 100) },
        { juce::String::repeatedString ("b", 99) + " c", juce::String::repeatedString ("b", 99) },
    };

    for (const auto& c : cases)
        EXPECT_EQ (KitLibrary::legalName (c.in), c.out) << c.in;

    // Cut at 100 code points, not bytes.
    const auto umlauts = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xbc"), 120);
    // Each of these letters takes two bytes in UTF-8, so a cut at 100 bytes would leave only 50 of
    // them.
    EXPECT_EQ (KitLibrary::legalName (umlauts).length(), 100);
}

TEST (LibraryNames, BankFolderKitFileAndExists)
{
    TempFolder tmp;
    const auto root = tmp.file ("Kits");

    // The name for kits without a bank matches in any case, and like a blank name it means the
    // root itself, not a subfolder.
    EXPECT_EQ (KitLibrary::bankFolder (root, "UNSORTED"), root);
    EXPECT_EQ (KitLibrary::bankFolder (root, "   "), root);
    EXPECT_EQ (KitLibrary::bankFolder (root, ""), root);
    EXPECT_EQ (KitLibrary::bankFolder (root, "My:Bank"), root.getChildFile ("My-Bank"));
    // The slashes turn into dashes first, giving "..-..-etc", then the leading dots go. With no
    // separator left, the result stays a direct child of the root.
    EXPECT_EQ (KitLibrary::bankFolder (root, "../../etc"), root.getChildFile ("-..-etc"));

    EXPECT_EQ (KitLibrary::kitFileFor (root, "K", true), root.getChildFile ("K/K.rmkit"));
    EXPECT_EQ (KitLibrary::kitFileFor (root, "K", false), root.getChildFile ("K.rmkit"));

    const auto bank = root.getChildFile ("Bank");
    const auto own = makeKitFolder (bank.getChildFile ("Mine"));
    makeKitFile (bank.getChildFile ("Drums.rmkit"));
    // This item has no kit extension and is no kit, yet it blocks the name, since a kit folder
    // called "Stray" would need the same path.
    bank.getChildFile ("Stray").replaceWithText ("any item of that name");

    EXPECT_TRUE (KitLibrary::kitExists (bank, "drums", {}));      // kit names ignore case
    EXPECT_TRUE (KitLibrary::kitExists (bank, "Mine", {}));
    EXPECT_FALSE (KitLibrary::kitExists (bank, "Mine", own));      // its own kit folder and file
    EXPECT_TRUE (KitLibrary::kitExists (bank, "Drums", own));
    EXPECT_TRUE (KitLibrary::kitExists (bank, "Stray", {}));
    EXPECT_FALSE (KitLibrary::kitExists (bank, "Other", {}));
}

TEST (LibraryNames, UniqueKitNameCountsOnFromTheBase)
{
    TempFolder tmp;
    const auto bank = tmp.file ("Bank");
    makeKitFile (bank.getChildFile ("Drums.rmkit"));

    EXPECT_EQ (KitLibrary::uniqueKitName (bank, "Free"), "Free");
    EXPECT_EQ (KitLibrary::uniqueKitName (bank, "Drums"), "Drums 2");
    // The comparison ignores case, but the result keeps the caller's spelling.
    EXPECT_EQ (KitLibrary::uniqueKitName (bank, "drums"), "drums 2");

    makeKitFolder (bank.getChildFile ("Drums 2"));
    // A number at the end is taken as the counter and raised, so the answer is not "Drums 2 2".
    EXPECT_EQ (KitLibrary::uniqueKitName (bank, "Drums 2"), "Drums 3");
    EXPECT_EQ (KitLibrary::uniqueKitName (bank, "Drums"), "Drums 3");

    // A name that is only a number has no base to count from, so it is treated as a whole and gets
    // its own counter.
    makeKitFile (bank.getChildFile ("2.rmkit"));
    EXPECT_EQ (KitLibrary::uniqueKitName (bank, "2"), "2 2");
    EXPECT_EQ (KitLibrary::uniqueKitName (bank, ".."), "Kit");
}

TEST (LibraryNames, Locate)
{
    TempFolder tmp;
    const auto root = tmp.file ("Kits");
    makeKitFolder (root.getChildFile ("Loose"));
    makeKitFile (root.getChildFile ("Plain/Plain.rmkit"));

    // Most rows are judged from the path alone, as nothing under "Bank" exists. A kit folder must
    // bear the name of its kit file, ignoring case, which is why "Other/Kit.rmkit" fails. The
    // "Loose" and "Plain" rows have the same shape, name/name.rmkit, and there the contents made
    // on disk above decide between a loose kit folder and a bank holding a plain kit file.
    const struct { juce::String path; bool ok; juce::String bank; bool folder; } cases[] = {
        { "Bank/Kit/Kit.rmkit", true, "Bank", true },
        { "Bank/Kit/kit.RMKIT", true, "Bank", true },
        { "Bank/Kit.rmkit", true, "Bank", false },
        { "Kit.rmkit", true, "Unsorted", false },
        { "Loose/Loose.rmkit", true, "Unsorted", true },
        { "Plain/Plain.rmkit", true, "Plain", false },
        { "Bank/Other/Kit.rmkit", false, {}, false },
        { "Bank/Kit/Deeper/Kit/Kit.rmkit", false, {}, false },
        { "Bank/kick.wav", false, {}, false },
    };

    for (const auto& c : cases)
    {
        // The preset text shows that a failed call leaves the caller's bank name as it was.
        juce::String bank = "untouched";
        bool folder = false;
        EXPECT_EQ (KitLibrary::locate (root, root.getChildFile (c.path), bank, folder), c.ok) << c.path;
        EXPECT_EQ (bank, c.ok ? c.bank : juce::String ("untouched")) << c.path;
        EXPECT_EQ (folder, c.folder) << c.path;
    }

    juce::String bank;
    bool folder = false;
    EXPECT_FALSE (KitLibrary::locate (root, tmp.file ("Elsewhere/Kit.rmkit"), bank, folder));
    EXPECT_FALSE (KitLibrary::locate (juce::File(), root.getChildFile ("Kit.rmkit"), bank, folder));
}

TEST (LibraryNames, RenamePathNeverReplaces)
{
    TempFolder tmp;
    const auto kick = tmp.file ("kick");
    kick.createDirectory();
    tmp.file ("other.rmkit").replaceWithText ("other");

    // Where the file system ignores case, the target already exists as the source itself, so a
    // change of case must not count as a collision.
    EXPECT_TRUE (KitLibrary::renamePath (kick, tmp.file ("Kick")));
    EXPECT_TRUE (tmp.file ("Kick").isDirectory());
    EXPECT_FALSE (KitLibrary::renamePath (tmp.file ("Kick"), tmp.file ("other.rmkit")));
    EXPECT_TRUE (tmp.file ("Kick").isDirectory());
    EXPECT_EQ (tmp.file ("other.rmkit").loadFileAsString(), "other");
    EXPECT_FALSE (KitLibrary::renamePath (tmp.file ("missing"), tmp.file ("x")));
    EXPECT_TRUE (KitLibrary::renamePath (tmp.file ("Kick"), tmp.file ("Kick")));   // the same item
}

TEST (LibraryTrash, OverrideFolderNumbersNamesAndSystemTrashOtherwise)
{
    TempEnvironment env;
    const auto trash = env.root().getChildFile ("trash");
    const auto bank = env.root().getChildFile ("Kits/Bank");
    juce::String error;

    // The same name is trashed three times, so the second and third must find a free number
    // instead of replacing the first.
    for (int i = 1; i <= 3; ++i)
    {
        makeKitFile (bank.getChildFile ("Kit.rmkit"));
        ASSERT_TRUE (KitLibrary::moveToTrash (bank.getChildFile ("Kit.rmkit"), error)) << error;
    }

    // The number goes before the extension. "Kit 2" sorts ahead of "Kit.rmkit" because a space
    // comes before a dot.
    EXPECT_EQ (treeOf (trash).joinIntoString ("|"), "Kit 2.rmkit|Kit 3.rmkit|Kit.rmkit");

    makeKitFolder (bank.getChildFile ("Drums"));
    // Even an empty folder holds its name. The kit folder is numbered as a whole, while the kit
    // file inside keeps its own name.
    trash.getChildFile ("Drums").createDirectory();
    ASSERT_TRUE (KitLibrary::moveToTrash (bank.getChildFile ("Drums"), error));
    EXPECT_TRUE (trash.getChildFile ("Drums 2/Drums.rmkit").existsAsFile());

    EXPECT_TRUE (KitLibrary::moveToTrash (bank.getChildFile ("gone"), error));   // nothing there: nothing to do

    // A relative value means the user's Trash (here inside the temporary home).
    env.set ("RMX_TRASH_DIR", "relative/trash");
    makeKitFile (bank.getChildFile ("Solo.rmkit"));
    ASSERT_TRUE (KitLibrary::moveToTrash (bank.getChildFile ("Solo.rmkit"), error)) << error;
    EXPECT_TRUE (env.home().getChildFile (".local/share/Trash/files/Solo.rmkit").existsAsFile());
    // The freedesktop.org Trash pairs each item under files with a record of the same name under
    // info.
    EXPECT_TRUE (env.home().getChildFile (".local/share/Trash/info/Solo.rmkit.trashinfo").existsAsFile());
    EXPECT_FALSE (env.root().getChildFile ("relative").exists());

    // No Trash can be made: the item stays, the sentence says nothing was deleted and why.
    const auto blocker = env.root().getChildFile ("blocker");
    blocker.replaceWithText ("x");
    // A plain file stands where a parent folder is needed, so creating the folder fails whatever
    // the user's permissions, even for root.
    env.set ("XDG_DATA_HOME", blocker.getChildFile ("share"));
    env.set ("RMX_TRASH_DIR", nullptr);
    const auto keep = makeKitFile (bank.getChildFile ("Keep.rmkit"));
    error.clear();
    EXPECT_FALSE (KitLibrary::moveToTrash (keep, error));
    EXPECT_EQ (error, "Cannot move to the Trash (nothing deleted): " + keep.getFullPathName() + ": cannot make "
                          + blocker.getChildFile ("share").getFullPathName() + ": Not a directory");
    EXPECT_TRUE (keep.existsAsFile());

    // An override folder that cannot be made: its folder sentence, nothing moved.
    env.set ("RMX_TRASH_DIR", blocker.getChildFile ("trash"));
    error.clear();
    EXPECT_FALSE (KitLibrary::moveToTrash (keep, error));
    EXPECT_TRUE (error.startsWith ("Cannot create folder")) << error;
    EXPECT_TRUE (keep.existsAsFile());
}

// All movers compete for one file name, and each file holds a different number. A lost file
// therefore shows up in the contents, not just in the return values.
TEST (LibraryTrash, ConcurrentMoversIntoTheOverrideFolderNeverOverwrite)
{
    TempEnvironment env;
    constexpr int movers = 12;
    std::vector<juce::File> items;

    for (int i = 0; i < movers; ++i)
    {
        const auto f = env.root().getChildFile ("b" + juce::String (i) + "/Kit.rmkit");
        f.getParentDirectory().createDirectory();
        f.replaceWithText (juce::String (i));
        items.push_back (f);
    }

    std::vector<std::thread> threads;
    std::atomic<int> ok { 0 };

    // Each thread gets its own copy of the file and its own error text; only the atomic counter is
    // shared, and it outlives the threads because they are joined below.
    for (auto& f : items)
        threads.emplace_back ([&ok, f]
        {
            juce::String error;
            if (KitLibrary::moveToTrash (f, error))
                ++ok;
        });

    for (auto& t : threads)
        t.join();

    EXPECT_EQ (ok.load(), movers);

    juce::StringArray contents;
    for (const auto& e : juce::RangedDirectoryIterator (env.root().getChildFile ("trash"), false))
        contents.add (e.getFile().loadFileAsString());

    contents.sort (false);
    EXPECT_EQ (contents.size(), movers);
    // The first count shows that no file is missing, this second one that no content arrived twice
    // in place of another.
    contents.removeDuplicates (false);
    EXPECT_EQ (contents.size(), movers);   // nothing overwritten
}

TEST (LibrarySpace, SizeTextAndCheckSpace)
{
    // Below 10 MB there is one decimal, from 10 MB none, from 1 GB two. The unit and decimals are
    // chosen from the bytes before rounding: 10480000 is about 9.99 MB and so prints "10.0 MB",
    // and one byte under 1 GB prints "1024 MB".
    const struct { juce::int64 bytes; const char* text; } cases[] = {
        { 0, "0.0 MB" },
        { 2621440, "2.5 MB" },
        { 10480000, "10.0 MB" },
        { 10485760, "10 MB" },
        { 11010048, "10 MB" },         // 10.5: a half goes to the even neighbour
        { 12058624, "12 MB" },         // 11.5
        { 1073741823, "1024 MB" },
        { 1073741824, "1.00 GB" },
        { 1610612736, "1.50 GB" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (KitLibrary::sizeText (c.bytes), c.text) << c.bytes;

    TempFolder tmp;
    // The folder does not exist yet, so the figure has to come from the volume of an existing
    // parent.
    const auto free = KitLibrary::freeBytes (tmp.file ("not/yet/made"));
    // The sums below subtract the margin from this figure, so they need more free space than the
    // margin.
    ASSERT_GT (free, KitLibrary::spaceMargin);
    EXPECT_NEAR ((double) free, (double) KitLibrary::freeBytes (tmp.get()), 64.0 * 1048576);

    // A margin of a few MB on each side keeps the test apart from other writers.
    const juce::int64 slack = 16 * 1048576;
    // Need plus margin must fit. With 10000 MB free and 500 MB kept, 9484 MB passes here and 9516
    // MB is refused below.
    EXPECT_EQ (KitLibrary::checkSpace (tmp.get(), free - KitLibrary::spaceMargin - slack), "");

    const auto refusal = KitLibrary::checkSpace (tmp.get(), free - KitLibrary::spaceMargin + slack);
    EXPECT_TRUE (refusal.startsWith ("Not enough space: the samples need ")) << refusal;
    EXPECT_TRUE (refusal.contains (" (plus 500 MB kept free), ")) << refusal;
    EXPECT_TRUE (refusal.endsWith (" free")) << refusal;

    // No path counts as no free space, so even a need of zero bytes is refused, because the margin
    // alone does not fit.
    EXPECT_EQ (KitLibrary::freeBytes (juce::File()), 0);
    EXPECT_EQ (KitLibrary::checkSpace (juce::File(), 0),
               "Not enough space: the samples need 0.0 MB (plus 500 MB kept free), 0.0 MB free");
}
