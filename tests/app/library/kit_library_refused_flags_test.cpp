// Writing kits into a bank and exporting kit folders where the file system refuses
// renameat2's flags (NFS, and FUSE ones without rename2 such as ntfs-3g and sshfs): new
// items are still placed without replacing anything, a refused swap puts the old kit
// aside instead, and a refusal names its true reason.

#include "app/library/KitFile.h"
#include "app/library/KitLibrary.h"
#include "app/library/LibraryFixtures.h"
#include "common/RefusedRenameFlags.h"
#include "platform/FileSystem.h"
#include "common/SampleFixtures.h"
#include "common/TempEnvironment.h"

#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>

using rmx::KitFile;
using rmx::KitLibrary;
using namespace rmx::test;

namespace
{
using Step = KitLibrary::WriteStep;

struct HookGuard
{
    ~HookGuard() { KitLibrary::writeFaultHook() = nullptr; }
};

/** A bank in a temporary home, a sample, and kits of one layer that refer to it. */
struct RefusedBank
{
    TempEnvironment env;
    juce::File bank = env.root().getChildFile ("Kits/Bank");
    juce::File trash = env.root().getChildFile ("trash");
    juce::File kick = [this]
    {
        const auto f = env.root().getChildFile ("src/kick.wav");
        f.getParentDirectory().createDirectory();
        writeWav (f, makeSine (1, 1000, 48000.0));
        return f;
    }();

    std::unique_ptr<juce::XmlElement> kit (const juce::String& version) const
    {
        auto xml = juce::parseXML ("<RuskarMaxKit formatVersion=\"1\"><Pad index=\"36\"><Layer index=\"0\"><File/>"
                                   "</Layer></Pad></RuskarMaxKit>");
        xml->setAttribute ("version", version);
        KitFile::fileElements (*xml)[0]->setAttribute ("path", kick.getFullPathName());
        return xml;
    }

    /** A kit written the ordinary way (flags or not), in the form asked. */
    void place (const juce::String& name, const juce::String& version, bool asFolder) const
    {
        auto document = kit (version);
        auto plan = KitLibrary::planWrite (*document, bank, name, asFolder);
        juce::String error;
        ASSERT_TRUE (KitLibrary::writeKit (plan, *document, error, nullptr, nullptr)) << error;
    }

    /** A kit of that name that appears in the bank at once, as one another writer placed
        between a save's name check and its rename would: written in a bank beside this one,
        then renamed in without taking this bank's names. Callable while a write into this
        bank holds them. */
    void appear (const juce::String& name, const juce::String& version, bool asFolder) const
    {
        const auto beside = bank.getSiblingFile ("Beside");
        auto document = kit (version);
        auto plan = KitLibrary::planWrite (*document, beside, name, asFolder);
        juce::String error;
        ASSERT_TRUE (KitLibrary::writeKit (plan, *document, error, nullptr, nullptr)) << error;
        ASSERT_EQ (rmx::FileSystem::placeNoReplace (plan.target, bank.getChildFile (plan.target.getFileName())), 0);
        beside.deleteRecursively();
    }

    /** "name:version" of each kit the bank lists, with "/" after a kit folder's name. */
    juce::StringArray listed() const
    {
        juce::StringArray out;
        for (const auto& kit : KitLibrary::listBank (bank, "Bank"))
            out.add (kit.name + (kit.isFolder ? "/" : "") + ":" + versionOf (kit.file));
        return out;
    }

    static juce::String versionOf (const juce::File& kitFile)
    {
        juce::String error;
        auto xml = KitFile::read (kitFile, error);
        return xml != nullptr ? xml->getStringAttribute ("version") : "unreadable";
    }

    juce::StringArray hidden() const
    {
        return treeOf (bank, [] (const juce::String& item) { return item.startsWith ("."); });
    }
};
}

TEST (KitWriteWithoutRenameFlags, ANewKitGoesBesideOrInPlaceOfAnotherWholeInEitherForm)
{
    RefusedBank fixture;
    const RefusedRenameFlags refusal;
    HookGuard guard;

    // "keep both": another writer places a kit of the chosen name between the check and
    // the rename; "replace": the swap is refused, so the old kit is put aside instead.
    enum class Case { fresh, keepBoth, replace };
    const struct { const char* what; Case c; const char* listed; } cases[] = {
        { "new name", Case::fresh, "Kit:new" },
        { "keep both", Case::keepBoth, "Kit:theirs,Kit 2:new" },
        { "replace", Case::replace, "Kit:new" },
    };

    for (const bool asFolder : { true, false })
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.what) + (asFolder ? ", folder form" : ", file form"));
        fixture.bank.deleteRecursively();
        fixture.trash.deleteRecursively();

        if (c.c == Case::replace)
            fixture.place ("Kit", "old", asFolder);

        KitLibrary::WritePlan plan;
        plan.name = "Kit";
        plan.bankDir = fixture.bank;
        plan.asFolder = asFolder;

        if (c.c == Case::replace)
            plan.replace = { fixture.bank.getChildFile (asFolder ? "Kit" : "Kit.rmkit") };

        juce::StringArray holdersWhileTrashing;
        bool theirsPlaced = c.c != Case::keepBoth;
        KitLibrary::writeFaultHook() = [&] (Step step)
        {
            if (step == Step::finalRename && ! theirsPlaced)
            {
                theirsPlaced = true;
                fixture.appear ("Kit", "theirs", asFolder);
            }

            if (step == Step::trashReplaced)
                for (const auto& item : fixture.hidden())
                    if (! item.contains ("/"))
                        holdersWhileTrashing.add (item.upToLastOccurrenceOf ("-", false, false));

            return false;
        };

        auto document = fixture.kit ("new");
        juce::String error;
        ASSERT_TRUE (KitLibrary::planAndWriteKit (plan, *document, nullptr, c.c == Case::keepBoth, error, nullptr,
                                                  nullptr, nullptr)) << error;
        KitLibrary::writeFaultHook() = nullptr;

        auto expected = juce::StringArray::fromTokens (c.listed, ",", "");
        if (asFolder)
            for (auto& e : expected)
                e = e.replace (":", "/:");

        EXPECT_EQ (fixture.listed(), expected);
        EXPECT_EQ (fixture.hidden(), juce::StringArray());

        // A kit folder carries its own copy and points at it.
        if (asFolder)
        {
            const auto kitFolder = plan.kitFile.getParentDirectory();
            EXPECT_EQ (kitFolder.getChildFile ("Samples/kick.wav").getSize(), fixture.kick.getSize());
            juce::String readError;
            auto written = KitFile::read (plan.kitFile, readError);
            ASSERT_NE (written, nullptr) << readError;
            EXPECT_EQ (KitFile::fileElements (*written)[0]->getStringAttribute ("path"),
                       kitFolder.getChildFile ("Samples/kick.wav").getFullPathName());
        }

        if (c.c == Case::replace)
        {
            // The old kit left its name through the put-aside holder, and is in the Trash.
            EXPECT_TRUE (holdersWhileTrashing.contains (".rmx-tmp.aside")) << holdersWhileTrashing.joinIntoString (" ");
            EXPECT_EQ (RefusedBank::versionOf (fixture.trash.getChildFile (asFolder ? "Kit/Kit.rmkit" : "Kit.rmkit")), "old");
        }
        else
        {
            EXPECT_FALSE (fixture.trash.exists());
        }
    }
}

TEST (KitWriteWithoutRenameFlags, ARefusalNamesItsTrueReasonAndATakenNameIsTaken)
{
    RefusedBank fixture;
    const RefusedRenameFlags refusal;
    HookGuard guard;

    for (const bool asFolder : { true, false })
    {
        SCOPED_TRACE (asFolder ? "folder form" : "file form");
        fixture.bank.deleteRecursively();
        fixture.bank.createDirectory();

        // The bank refuses every new name just before the kit would take its own.
        std::optional<FrozenFolder> frozen;
        KitLibrary::writeFaultHook() = [&] (Step step)
        {
            if (step == Step::finalRename)
                frozen.emplace (fixture.bank);
            return false;
        };

        auto document = fixture.kit ("new");
        auto plan = KitLibrary::planWrite (*document, fixture.bank, "Kit", asFolder);
        juce::String error;
        EXPECT_FALSE (KitLibrary::writeKit (plan, *document, error, nullptr, nullptr));
        KitLibrary::writeFaultHook() = nullptr;
        ASSERT_TRUE (frozen.has_value());

        if (! frozen->works())
            GTEST_SKIP() << "cannot make a folder refuse new names here";

        frozen.reset();
        EXPECT_TRUE (error.startsWith ("Cannot write " + plan.kitFile.getFullPathName() + ": ")) << error;
        EXPECT_FALSE (error.contains ("already exists")) << error;

        // Nothing in sight; what the refusal could not remove in the frozen bank is swept.
        EXPECT_EQ (fixture.listed(), juce::StringArray());
        KitLibrary::recoverTemporaries (fixture.bank, false);
        EXPECT_EQ (treeOf (fixture.bank), juce::StringArray());

        // A name another writer took meanwhile is reported as taken.
        bool theirsPlaced = false;
        KitLibrary::writeFaultHook() = [&] (Step step)
        {
            if (step == Step::finalRename && ! theirsPlaced)
            {
                theirsPlaced = true;
                fixture.appear ("Kit", "theirs", asFolder);
            }
            return false;
        };

        document = fixture.kit ("new");
        plan = KitLibrary::planWrite (*document, fixture.bank, "Kit", asFolder);
        error.clear();
        EXPECT_FALSE (KitLibrary::writeKit (plan, *document, error, nullptr, nullptr));
        KitLibrary::writeFaultHook() = nullptr;
        EXPECT_EQ (error, "A kit named \"Kit\" already exists in this bank");
        EXPECT_EQ (fixture.listed(), juce::StringArray (asFolder ? "Kit/:theirs" : "Kit:theirs"));
        EXPECT_EQ (fixture.hidden(), juce::StringArray());
    }
}

TEST (KitWriteWithoutRenameFlags, AReplaceKilledBetweenClaimingTheNameAndTakingItLeavesTheOldKitListed)
{
    // What a kill leaves where the old kit folder was put aside and the new one, still in
    // its swap holder, had claimed the kit's name with an empty folder but not yet taken it.
    RefusedBank fixture;
    fixture.place ("Kit", "old", true);
    const auto aside = fixture.bank.getChildFile (".rmx-tmp.aside-1f");
    aside.createDirectory();
    ASSERT_TRUE (fixture.bank.getChildFile ("Kit").moveFileTo (aside.getChildFile ("Kit")));
    fixture.bank.getChildFile ("Kit").createDirectory();

    fixture.place ("New", "new", true);
    struct stat info {};
    ASSERT_EQ (::lstat (fixture.bank.getChildFile ("New").getFullPathName().toRawUTF8(), &info), 0);
    const auto swap = fixture.bank.getChildFile (".rmx-tmp.swap-" + juce::String::toHexString ((juce::int64) info.st_ino) + "-2e");
    swap.createDirectory();
    ASSERT_TRUE (fixture.bank.getChildFile ("New").moveFileTo (swap.getChildFile ("Kit")));

    // The empty claim is no kit: the bank lists nothing until the next write recovers.
    EXPECT_EQ (fixture.listed(), juce::StringArray());

    KitLibrary::recoverTemporaries (fixture.bank, false);
    EXPECT_EQ (fixture.listed(), juce::StringArray ("Kit/:old"));
    EXPECT_EQ (fixture.hidden(), juce::StringArray());
    EXPECT_FALSE (fixture.trash.exists());

    // A folder with anything in it is never taken over: the old kit then goes to the Trash.
    aside.createDirectory();
    ASSERT_TRUE (fixture.bank.getChildFile ("Kit").moveFileTo (aside.getChildFile ("Kit")));
    fixture.bank.getChildFile ("Kit/theirs.txt").create();
    KitLibrary::recoverTemporaries (fixture.bank, false);
    EXPECT_TRUE (fixture.bank.getChildFile ("Kit/theirs.txt").existsAsFile());
    EXPECT_EQ (RefusedBank::versionOf (fixture.trash.getChildFile ("Kit/Kit.rmkit")), "old");
    EXPECT_EQ (fixture.hidden(), juce::StringArray());
}

TEST (KitExportWithoutRenameFlags, AFolderNameTakenMeanwhileGivesTheNextNumber)
{
    RefusedBank fixture;
    const RefusedRenameFlags refusal;
    HookGuard guard;
    const auto folder = fixture.env.root().getChildFile ("Exports");
    folder.createDirectory();

    KitLibrary::writeFaultHook() = [&] (Step step)
    {
        if (step == Step::finalRename)
            folder.getChildFile ("Ex/theirs.txt").create();
        return false;
    };

    auto document = fixture.kit ("new");
    auto plan = KitLibrary::planExport (*document, folder, "Ex", nullptr);
    juce::String error;
    ASSERT_TRUE (KitLibrary::exportKit (plan, *document, error, nullptr, nullptr)) << error;

    EXPECT_EQ (plan.kitFolder, folder.getChildFile ("Ex 2"));
    EXPECT_EQ (treeOf (folder), juce::StringArray ({ "Ex", "Ex 2", "Ex 2/Ex.rmkit", "Ex 2/Samples", "Ex 2/Samples/kick.wav",
                                                     "Ex/theirs.txt" }));
    auto written = KitFile::read (folder.getChildFile ("Ex 2/Ex.rmkit"), error);
    ASSERT_NE (written, nullptr) << error;
    EXPECT_EQ (KitFile::fileElements (*written)[0]->getStringAttribute ("path"),
               folder.getChildFile ("Ex 2/Samples/kick.wav").getFullPathName());
}
