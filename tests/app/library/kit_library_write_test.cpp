#include "app/library/KitFile.h"
#include "app/library/KitLibrary.h"
#include "app/library/LibraryFixtures.h"
#include "common/FileSizeLimit.h"
#include "common/RefusedRenameFlags.h"
#include "common/SampleFixtures.h"
#include "common/SelfChild.h"
#include "common/TempEnvironment.h"
#include "common/UnwrittenFifo.h"
#include "platform/FileSystem.h"
#include "samples/SampleData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using rmx::KitFile;
using rmx::KitLibrary;
using namespace rmx::test;

namespace
{
std::unique_ptr<juce::XmlElement> kitReferring (const juce::StringArray& paths)
{
    auto kit = std::make_unique<juce::XmlElement> ("RuskarMaxKit");
    kit->setAttribute ("name", "Old Name");

    for (int i = 0; i < paths.size(); ++i)
    {
        auto* pad = kit->createNewChildElement ("Pad");
        pad->setAttribute ("index", 36 + i);
        auto* file = pad->createNewChildElement ("Layer")->createNewChildElement ("File");
        file->setAttribute ("path", paths[i]);
        file->setAttribute ("relative", "x");
    }

    return kit;
}

// A WAV file (8-bit mono) whose sample bytes are the content.
juce::File sample (const juce::File& f, const juce::String& content)
{
    f.getParentDirectory().createDirectory();
    const auto data = content.toStdString();
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) (36 + data.size()));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (1);
    out.writeInt (44100);
    out.writeInt (44100);
    out.writeShort (1);
    out.writeShort (8);
    out.write ("data", 4);
    out.writeInt ((int) data.size());
    out.write (data.data(), data.size());
    f.replaceWithData (out.getData(), out.getDataSize());
    return f;
}

juce::File plainFile (const juce::File& f, const juce::String& content)
{
    f.getParentDirectory().createDirectory();
    f.replaceWithText (content);
    return f;
}

juce::StringArray pathsOf (juce::XmlElement& kit, const char* attribute = "path")
{
    juce::StringArray out;
    for (auto* e : KitFile::fileElements (kit))
        out.add (e->getStringAttribute (attribute));
    return out;
}

bool hasTemporary (const juce::File& folder)
{
    for (const auto& item : treeOf (folder))
        if (item.contains (".rmx-tmp-"))
            return true;
    return false;
}

// A temporary home with one sample and a kit that refers to it, aimed at one bank.
struct OneSampleKit
{
    TempEnvironment env;
    juce::File kick = sample (env.root().getChildFile ("kick.wav"), "K");
    std::unique_ptr<juce::XmlElement> kit = kitReferring ({ kick.getFullPathName() });
    juce::File bank = env.root().getChildFile ("Kits/Bank");
};

struct HookGuard
{
    ~HookGuard() { KitLibrary::writeFaultHook() = nullptr; }
};
}

TEST (KitWrite, FolderFormCopiesEachSampleOnceWithUniqueNames)
{
    TempEnvironment env;
    const auto src = env.root().getChildFile ("src");
    const auto kick = sample (src.getChildFile ("kick.wav"), "KICK");
    const auto snareA = sample (src.getChildFile ("a/snare.wav"), "SNARE A");
    const auto snareB = sample (src.getChildFile ("b/Snare.WAV"), "SNARE B");
    src.getChildFile ("folder.wav").createDirectory();

    auto kit = kitReferring ({ kick.getFullPathName(), kick.getFullPathName(), snareA.getFullPathName(),
                               kick.getFullPathName(), snareB.getFullPathName(), "relative/kick.wav",
                               src.getChildFile ("gone.wav").getFullPathName(), src.getChildFile ("folder.wav").getFullPathName(),
                               kick.getFullPathName(), kick.getFullPathName() });

    const auto bank = env.root().getChildFile ("Kits/Bank");
    auto plan = KitLibrary::planWrite (*kit, bank, "Deep", true);

    EXPECT_EQ (plan.target, bank.getChildFile ("Deep"));
    EXPECT_EQ (plan.kitFile, bank.getChildFile ("Deep/Deep.rmkit"));
    EXPECT_EQ (plan.references, 10);
    EXPECT_EQ (plan.missing, 3);
    ASSERT_EQ (plan.copies.size(), 3u);
    EXPECT_EQ (plan.bytes, 44 * 3 + 4 + 7 + 7);   // WAV headers of 44 bytes
    EXPECT_EQ (plan.copies[1].second, bank.getChildFile ("Deep/Samples/snare.wav"));
    EXPECT_EQ (plan.copies[2].second, bank.getChildFile ("Deep/Samples/Snare 2.WAV"));
    EXPECT_TRUE (plan.replace.empty());
    EXPECT_EQ (kit->getStringAttribute ("name"), "Deep");

    const auto rel = pathsOf (*kit, "relative");
    EXPECT_EQ (rel.joinIntoString (","), "Samples/kick.wav,Samples/kick.wav,Samples/snare.wav,Samples/kick.wav,"
                                         "Samples/Snare 2.WAV,x,x,x,Samples/kick.wav,Samples/kick.wav");
    EXPECT_EQ (pathsOf (*kit)[5], "relative/kick.wav");

    std::atomic<int> progress { 0 };
    juce::String error;
    ASSERT_TRUE (KitLibrary::writeKit (plan, *kit, error, nullptr, &progress)) << error;
    EXPECT_EQ (progress.load(), 3);
    EXPECT_EQ (treeOf (bank).joinIntoString ("|"),
               "Deep|Deep/Deep.rmkit|Deep/Samples|Deep/Samples/Snare 2.WAV|Deep/Samples/kick.wav|Deep/Samples/snare.wav");
    juce::MemoryBlock copied;
    bank.getChildFile ("Deep/Samples/Snare 2.WAV").loadFileAsData (copied);
    ASSERT_GE (copied.getSize(), 7u);
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (copied.getData()) + copied.getSize() - 7, 7), "SNARE B");

    auto back = KitFile::read (plan.kitFile, error);
    ASSERT_NE (back, nullptr);
    EXPECT_EQ (pathsOf (*back)[4], bank.getChildFile ("Deep/Samples/Snare 2.WAV").getFullPathName());
    EXPECT_TRUE (kick.existsAsFile());   // copied, not moved
}

TEST (KitWrite, OnlyRegularSampleFilesAreCopied)
{
    TempEnvironment env;
    const auto secret = plainFile (env.root().getChildFile ("home/.ssh/id_ed25519"), "PRIVATE KEY");
    const auto notes = plainFile (env.root().getChildFile ("notes.txt"), "notes");
    const auto renamed = plainFile (env.root().getChildFile ("renamed.wav"), "not audio at all");
    const auto headed = plainFile (env.root().getChildFile ("headed.wav"), "RIFF\x01\x02\x03\x04WAVE but only text after it");
    const auto fifo = env.root().getChildFile ("pipe.wav");
    ASSERT_TRUE (rmx::test::makeUnwrittenFifo (fifo, 0600));
    const auto real = sample (env.root().getChildFile ("hat.wav"), "HAT");
    const auto linkToReal = env.root().getChildFile ("linked.wav");
    ASSERT_TRUE (makeSymlink (real, linkToReal));
    const auto linkToSecret = env.root().getChildFile ("disguised.wav");
    ASSERT_TRUE (makeSymlink (secret, linkToSecret));

    auto kit = kitReferring ({ secret.getFullPathName(), notes.getFullPathName(), fifo.getFullPathName(),
                               "/dev/zero", real.getFullPathName(), linkToReal.getFullPathName(),
                               linkToSecret.getFullPathName(), renamed.getFullPathName(), headed.getFullPathName() });
    const auto bank = env.root().getChildFile ("Kits/Bank");
    auto plan = KitLibrary::planWrite (*kit, bank, "K", true);

    // A link named like a sample that leads to the key, a text file named .wav, and a text
    // behind a WAV header (no decoder opens it) are no samples either: only the real sample
    // and the link to it are copied. All of them are there: none is missing, each is not audio.
    EXPECT_EQ (plan.missing, 0);
    EXPECT_EQ (plan.refused, 7);
    ASSERT_EQ (plan.copies.size(), 2u);
    EXPECT_EQ (plan.copies[0].first, real);
    EXPECT_EQ (pathsOf (*kit)[6], linkToSecret.getFullPathName());
    EXPECT_EQ (pathsOf (*kit)[0], secret.getFullPathName());

    juce::String error;
    ASSERT_TRUE (KitLibrary::writeKit (plan, *kit, error, nullptr, nullptr)) << error;
    EXPECT_FALSE (bank.getChildFile ("K/Samples/id_ed25519").exists());
    EXPECT_FALSE (bank.getChildFile ("K/Samples/notes.txt").exists());
    EXPECT_EQ (treeOf (bank.getChildFile ("K/Samples")).joinIntoString ("|"), "hat.wav|linked.wav");
}

TEST (KitWrite, FileFormKeepsPathsAndNeverReplaces)
{
    OneSampleKit fixture;
    auto& [env, kick, kit, bank] = fixture;

    auto plan = KitLibrary::planWrite (*kit, bank, "Kit", false);
    EXPECT_EQ (plan.target, bank.getChildFile ("Kit.rmkit"));
    EXPECT_EQ (plan.kitFile, plan.target);
    EXPECT_TRUE (plan.copies.empty());
    EXPECT_EQ (plan.bytes, 0);
    EXPECT_EQ (pathsOf (*kit)[0], kick.getFullPathName());

    const auto old = makeKitFile (bank.getChildFile ("Kit.rmkit"));
    const auto oldText = old.loadFileAsString();
    juce::String error;
    EXPECT_FALSE (KitLibrary::writeKit (plan, *kit, error, nullptr, nullptr));
    EXPECT_EQ (error, "A kit named \"Kit\" already exists in this bank");
    EXPECT_EQ (old.loadFileAsString(), oldText);
    EXPECT_FALSE (hasTemporary (bank));

    // Asked to replace it: the old one goes to the Trash and the new one takes its place.
    plan.replace.push_back (old);
    error.clear();
    ASSERT_TRUE (KitLibrary::writeKit (plan, *kit, error, nullptr, nullptr)) << error;
    EXPECT_TRUE (old.loadFileAsString().contains (kick.getFullPathName()));
    EXPECT_EQ (env.root().getChildFile ("trash/Kit.rmkit").loadFileAsString(), oldText);
    EXPECT_FALSE (hasTemporary (bank));
    EXPECT_EQ (treeOf (bank).joinIntoString ("|"), "Kit.rmkit");
}

TEST (KitWrite, CancelLeavesTheBankUntouched)
{
    TempEnvironment env;
    juce::StringArray paths;

    for (int i = 0; i < 5; ++i)
        paths.add (sample (env.root().getChildFile ("s" + juce::String (i) + ".wav"), "S").getFullPathName());

    const auto bank = env.root().getChildFile ("Kits/Bank");
    makeKitFile (bank.getChildFile ("Other.rmkit"));
    const auto before = treeOf (bank);

    auto kit = kitReferring (paths);
    auto plan = KitLibrary::planWrite (*kit, bank, "Kit", true);

    std::atomic<bool> cancel { false };
    std::atomic<int> progress { 0 };
    int copies = 0;
    HookGuard guard;
    KitLibrary::writeFaultHook() = [&] (KitLibrary::WriteStep step)
    {
        if (step == KitLibrary::WriteStep::copySample && ++copies == 3)
            cancel = true;   // the user cancels while the third sample copies
        return false;
    };

    juce::String error;
    EXPECT_FALSE (KitLibrary::writeKit (plan, *kit, error, &cancel, &progress));
    EXPECT_EQ (error, "Cancelled");
    EXPECT_EQ (progress.load(), 3);
    EXPECT_EQ (treeOf (bank), before);
}

TEST (KitWrite, EveryFailingStepLeavesNoTemporaryAndLosesNothing)
{
    TempEnvironment env;
    const auto kick = sample (env.root().getChildFile ("kick.wav"), "K");
    const auto bank = env.root().getChildFile ("Kits/Bank");
    using Step = KitLibrary::WriteStep;

    // Each case also runs where the file system cannot swap two items (the old kit is put
    // aside instead), and where it refuses renameat2's flags altogether.
    const struct { Step step; bool asFolder; juce::String error; } cases[] = {
        { Step::samplesFolder, true, "Cannot create folder " + bank.getChildFile ("Kit").getFullPathName() },
        { Step::copySample, true, "Cannot copy " + kick.getFullPathName() },
        { Step::writeKitFile, true, "Cannot write " + bank.getChildFile ("Kit/Kit.rmkit").getFullPathName() },
        { Step::writeKitFile, false, "Cannot write " + bank.getChildFile ("Kit.rmkit").getFullPathName() },
        { Step::finalRename, true, "A kit named \"Kit\" already exists in this bank" },
        { Step::finalRename, false, "A kit named \"Kit\" already exists in this bank" },
        { Step::trashReplaced, true, "Cannot move to the Trash (nothing deleted): " },
        { Step::trashReplaced, false, "Cannot move to the Trash (nothing deleted): " },
    };

    HookGuard guard;

    for (const int way : { 0, 1, 2 })
    for (const auto& c : cases)
    {
        const bool canSwap = way != 1;
        SCOPED_TRACE ((int) c.step * 2 + (c.asFolder ? 1 : 0) + way * 100);
        std::optional<RefusedRenameFlags> refusal;

        if (way == 2)
            refusal.emplace();

        bank.deleteRecursively();

        // The kit being replaced exists in both forms.
        const auto oldFolder = makeKitFolder (bank.getChildFile ("Kit"));
        const auto oldFile = makeKitFile (bank.getChildFile ("Kit.rmkit"));
        const auto before = treeOf (bank);
        const auto trashBefore = treeOf (env.root().getChildFile ("trash"));

        auto kit = kitReferring ({ kick.getFullPathName() });
        auto plan = KitLibrary::planWrite (*kit, bank, "Kit", c.asFolder);
        plan.replace = { bank.getChildFile ("Kit"), bank.getChildFile ("Kit.rmkit") };

        KitLibrary::writeFaultHook() = [&] (Step s) { return s == c.step || (! canSwap && s == Step::swapReplaced); };
        juce::String error;
        EXPECT_FALSE (KitLibrary::writeKit (plan, *kit, error, nullptr, nullptr));
        EXPECT_TRUE (error.startsWith (c.error)) << error;
        EXPECT_FALSE (error.contains (".rmx-tmp")) << error;
        EXPECT_EQ (treeOf (bank), before);
        EXPECT_FALSE (hasTemporary (bank));

        if (c.step == Step::trashReplaced)
        {
            // The Trash refused the first replaced item: the one of the other form, since the
            // kit whose name the new one takes goes last. The sentence names its real place.
            const auto first = bank.getChildFile (c.asFolder ? "Kit.rmkit" : "Kit");
            EXPECT_TRUE (error.endsWith (first.getFullPathName())) << error;
            EXPECT_EQ (treeOf (env.root().getChildFile ("trash")), trashBefore);
        }

        KitLibrary::writeFaultHook() = nullptr;
    }

    // And with no fault the same write replaces both forms, both old ones in the Trash.
    bank.deleteRecursively();
    makeKitFolder (bank.getChildFile ("Kit"));
    makeKitFile (bank.getChildFile ("Kit.rmkit"));
    auto kit = kitReferring ({ kick.getFullPathName() });
    auto plan = KitLibrary::planWrite (*kit, bank, "Kit", true);
    plan.replace = { bank.getChildFile ("Kit"), bank.getChildFile ("Kit.rmkit") };
    juce::String error;
    ASSERT_TRUE (KitLibrary::writeKit (plan, *kit, error, nullptr, nullptr)) << error;
    EXPECT_EQ (treeOf (bank).joinIntoString ("|"), "Kit|Kit/Kit.rmkit|Kit/Samples|Kit/Samples/kick.wav");
    EXPECT_TRUE (env.root().getChildFile ("trash/Kit/Samples").isDirectory());
    EXPECT_TRUE (env.root().getChildFile ("trash/Kit.rmkit").existsAsFile());

    // In the user's Trash a replaced kit keeps its name and records where it lay.
    env.set ("RMX_TRASH_DIR", nullptr);
    kit = kitReferring ({ kick.getFullPathName() });
    plan = KitLibrary::planWrite (*kit, bank, "Kit", true);
    plan.replace = { bank.getChildFile ("Kit") };
    ASSERT_TRUE (KitLibrary::writeKit (plan, *kit, error, nullptr, nullptr)) << error;
    const auto trash = env.home().getChildFile (".local/share/Trash");
    EXPECT_TRUE (trash.getChildFile ("files/Kit/Kit.rmkit").existsAsFile());
    EXPECT_TRUE (trash.getChildFile ("info/Kit.trashinfo").loadFileAsString()
                     .contains ("\nPath=" + bank.getChildFile ("Kit").getFullPathName() + "\n"));
    EXPECT_FALSE (hasTemporary (bank));
}

TEST (KitWrite, ConcurrentCreatorOfTheTargetIsNeverOverwritten)
{
    TempEnvironment env;
    const auto bank = env.root().getChildFile ("Kits/Bank");
    auto kit = kitReferring ({});
    auto plan = KitLibrary::planWrite (*kit, bank, "Kit", false);

    // Another writer places its kit between our check and our rename.
    HookGuard guard;
    KitLibrary::writeFaultHook() = [&] (KitLibrary::WriteStep step)
    {
        if (step == KitLibrary::WriteStep::finalRename)
            bank.getChildFile ("Kit.rmkit").replaceWithText ("theirs");
        return false;
    };

    juce::String error;
    EXPECT_FALSE (KitLibrary::writeKit (plan, *kit, error, nullptr, nullptr));
    EXPECT_EQ (error, "A kit named \"Kit\" already exists in this bank");
    EXPECT_EQ (bank.getChildFile ("Kit.rmkit").loadFileAsString(), "theirs");
    EXPECT_FALSE (hasTemporary (bank));
}

TEST (KitWrite, TooLittleSpaceRefusesBeforeCreatingAnything)
{
    OneSampleKit fixture;
    auto& [env, kick, kit, bank] = fixture;
    auto plan = KitLibrary::planWrite (*kit, bank, "Kit", true);
    plan.bytes = KitLibrary::freeBytes (bank) + 1;   // as if the samples were larger than the disk

    juce::String error;
    EXPECT_FALSE (KitLibrary::writeKit (plan, *kit, error, nullptr, nullptr));
    EXPECT_TRUE (error.startsWith ("Not enough space: the samples need ")) << error;
    EXPECT_TRUE (bank.isDirectory());
    EXPECT_TRUE (treeOf (bank).isEmpty());
}

TEST (KitWrite, TempSiblingUniqueFileNameAndCopyTree)
{
    TempFolder tmp;
    const auto t = KitLibrary::tempSibling (tmp.get(), "My:Kit", ".rmkit");
    EXPECT_EQ (t.getParentDirectory(), tmp.get());
    EXPECT_TRUE (t.getFileName().startsWith (".rmx-tmp-MyKit-")) << t.getFileName();
    EXPECT_TRUE (t.getFileName().endsWith (".rmkit"));
    EXPECT_FALSE (t.exists());
    EXPECT_NE (KitLibrary::tempSibling (tmp.get(), "My:Kit", ".rmkit"), t);

    std::set<juce::String> taken;
    EXPECT_EQ (KitLibrary::uniqueFileName ("kick.wav", taken), "kick.wav");
    EXPECT_EQ (KitLibrary::uniqueFileName ("Kick.wav", taken), "Kick 2.wav");
    EXPECT_EQ (KitLibrary::uniqueFileName ("KICK.WAV", taken), "KICK 3.WAV");
    EXPECT_EQ (KitLibrary::uniqueFileName ("noext", taken), "noext");
    EXPECT_EQ (KitLibrary::uniqueFileName ("noext", taken), "noext 2");
    EXPECT_EQ (taken.count ("kick 2.wav"), 1u);

    const auto source = makeKitFolder (tmp.file ("Src/Kit")).getParentDirectory();
    sample (source.getChildFile ("Samples/a.wav"), "A");
    sample (source.getChildFile (".hidden"), "H");
    sample (tmp.file ("Outside/x.wav"), "X");
    ASSERT_TRUE (makeSymlink (tmp.file ("Outside"), source.getChildFile ("Linked")));

    ASSERT_TRUE (KitLibrary::copyTree (source, tmp.file ("Copy/Kit"), nullptr));
    EXPECT_EQ (treeOf (tmp.file ("Copy/Kit")).joinIntoString ("|"), ".hidden|Kit.rmkit|Samples|Samples/a.wav");

    std::atomic<bool> cancel { true };
    EXPECT_FALSE (KitLibrary::copyTree (source, tmp.file ("Copy2"), &cancel));
}

TEST (KitWrite, RelocateKitFileMovesPathsUnderTheOldBase)
{
    TempFolder tmp;
    const auto oldBase = tmp.file ("Kits/A/Drums");
    const auto newBase = tmp.file ("Kits/B/Drums");
    const auto outside = tmp.file ("Elsewhere/hat.wav");
    auto kit = kitReferring ({ oldBase.getChildFile ("Samples/kick.wav").getFullPathName(), outside.getFullPathName(), "rel/x.wav" });
    juce::String error;
    const auto file = newBase.getChildFile ("Drums.rmkit");
    ASSERT_TRUE (KitFile::write (*kit, file, error));

    ASSERT_TRUE (KitLibrary::relocateKitFile (file, oldBase, newBase, "Drums Moved", error)) << error;
    auto back = KitFile::read (file, error);
    ASSERT_NE (back, nullptr);
    EXPECT_EQ (back->getStringAttribute ("name"), "Drums Moved");
    EXPECT_EQ (pathsOf (*back).joinIntoString ("|"),
               newBase.getChildFile ("Samples/kick.wav").getFullPathName() + "|" + outside.getFullPathName() + "|rel/x.wav");
    EXPECT_EQ (pathsOf (*back, "relative").joinIntoString ("|"), "Samples/kick.wav|../../../Elsewhere/hat.wav|x");

    EXPECT_FALSE (KitLibrary::relocateKitFile (tmp.file ("none.rmkit"), oldBase, newBase, {}, error));
    EXPECT_TRUE (error.startsWith ("Kit file not found: "));
}

namespace
{
// A kit document of about 20 KB: more than the 4 KB a nearly full disk still takes.
std::unique_ptr<juce::XmlElement> largeKit (const juce::String& version)
{
    juce::StringArray paths;
    for (int i = 0; i < 100; ++i)
        paths.add ("/nowhere/sample-" + juce::String (i) + "-with-a-long-name-to-fill-the-file.wav");

    auto kit = kitReferring (paths);
    kit->setAttribute ("version", version);
    return kit;
}

juce::String versionOf (const juce::File& kitFile)
{
    juce::String error;
    auto kit = KitFile::read (kitFile, error);
    return kit != nullptr ? kit->getStringAttribute ("version") : "unreadable: " + error;
}

constexpr const char* killChild = "RMX_TEST_KIT_WRITE_KILL_CHILD";
}

TEST (KitWrite, AFullDiskFailsTheWriteAndKeepsTheOldKit)
{
    TempEnvironment env;
    const auto bank = env.root().getChildFile ("Kits/Bank");
    const auto kick = sample (env.root().getChildFile ("kick.wav"), "K");

    for (const bool asFolder : { false, true })
    {
        SCOPED_TRACE (asFolder ? "folder form" : "file form");
        bank.deleteRecursively();
        const auto old = bank.getChildFile (asFolder ? "Kit/Kit.rmkit" : "Kit.rmkit");
        juce::String ignored;
        ASSERT_TRUE (KitFile::write (*largeKit ("old"), old, ignored));
        const auto before = treeOf (bank);
        const auto trashBefore = treeOf (env.root().getChildFile ("trash"));

        auto kit = largeKit ("new");
        kit->getChildElement (0)->getChildElement (0)->getChildElement (0)->setAttribute ("path", kick.getFullPathName());
        auto plan = KitLibrary::planWrite (*kit, bank, "Kit", asFolder);
        plan.replace = { plan.target };
        juce::String error;

        {
            FileSizeLimit limit (4096);
            ASSERT_TRUE (limit.isActive());
            EXPECT_FALSE (KitLibrary::writeKit (plan, *kit, error, nullptr, nullptr));
        }

        EXPECT_EQ (error, "Cannot write " + plan.kitFile.getFullPathName() + ": File too large");
        EXPECT_EQ (versionOf (old), "old");
        EXPECT_EQ (treeOf (bank), before);
        EXPECT_EQ (treeOf (env.root().getChildFile ("trash")), trashBefore);

        // A kit file written in place (resave, relocation) fails the same way.
        {
            FileSizeLimit limit (4096);
            EXPECT_FALSE (KitFile::write (*kit, old, error));
        }

        EXPECT_EQ (error, "Cannot write kit file: " + old.getFullPathName() + ": File too large");
        EXPECT_EQ (versionOf (old), "old");
        EXPECT_EQ (treeOf (bank), before);
    }
}

TEST (KitWrite, AKitFileIsNeverWrittenOverAFolder)
{
    TempFolder tmp;
    const auto folder = tmp.file ("X.rmkit");
    folder.createDirectory();
    juce::String error;

    EXPECT_FALSE (KitFile::write (*kitReferring ({}), folder, error));
    EXPECT_EQ (error, "Cannot write kit file: " + folder.getFullPathName() + ": Is a directory");
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (treeOf (tmp.get()).joinIntoString ("|"), "X.rmkit");
}

// Disabled, so that CTest neither runs nor counts it as a test of its own: it runs in
// the child process of the tests of KitWrite that kill it.
TEST (KitWriteKillChild, DISABLED_ReplacesTheKitUntilKilled)
{
    if (! isSelfChild (killChild))
        GTEST_SKIP() << "runs only in the child of the kill and live-write tests of KitWrite";

    const juce::File bank (juce::String (std::getenv ("RMX_TEST_BANK")));
    const auto killAt = (KitLibrary::WriteStep) std::atoi (std::getenv ("RMX_TEST_KILL_AT"));
    const auto pauseAt = (KitLibrary::WriteStep) std::atoi (std::getenv ("RMX_TEST_PAUSE_AT"));
    const juce::File signals (juce::String (std::getenv ("RMX_TEST_SIGNALS")));
    const bool canSwap = juce::String (std::getenv ("RMX_TEST_CAN_SWAP")) == "1";
    const bool asFolder = juce::String (std::getenv ("RMX_TEST_AS_FOLDER")) == "1";
    std::optional<RefusedRenameFlags> refusal;

    if (juce::String (std::getenv ("RMX_TEST_REFUSE_FLAGS")) == "1")
        refusal.emplace();

    // With a real sample the folder form's temporary holds a copy.
    auto kit = largeKit ("new");
    kit->getChildElement (0)->getChildElement (0)->getChildElement (0)
        ->setAttribute ("path", juce::String (std::getenv ("RMX_TEST_SAMPLE")));
    auto plan = KitLibrary::planWrite (*kit, bank, "Kit", asFolder);
    plan.replace = { plan.target };

    KitLibrary::writeFaultHook() = [&] (KitLibrary::WriteStep step)
    {
        if (step == killAt)
            ::kill (::getpid(), SIGKILL);

        // Paused, the write tells the parent and waits for its word.
        if (step == pauseAt)
        {
            signals.getChildFile ("paused").create();

            for (int i = 0; i < 30000 && ! signals.getChildFile ("go").exists(); ++i)
                juce::Thread::sleep (1);
        }

        return ! canSwap && step == KitLibrary::WriteStep::swapReplaced;
    };

    juce::String error;
    EXPECT_TRUE (KitLibrary::writeKit (plan, *kit, error, nullptr, nullptr)) << error;
}

namespace
{
// A bank with the old kit "Kit" in either form, and what the child needs to replace it.
struct ReplaceInChild
{
    TempEnvironment env;
    juce::File root = env.root().getChildFile ("Kits");
    juce::File bank = root.getChildFile ("Bank");
    juce::File trash = env.root().getChildFile ("trash");
    juce::File signals = env.root().getChildFile ("signals");
    juce::File kick = sample (env.root().getChildFile ("kick.wav"), "KICK");

    void reset (bool asFolder, bool canSwap, int killAt, int pauseAt, bool refused = false)
    {
        bank.deleteRecursively();
        trash.deleteRecursively();
        signals.deleteRecursively();
        signals.createDirectory();
        juce::String ignored;
        ASSERT_TRUE (KitFile::write (*largeKit ("old"), KitLibrary::kitFileFor (bank, "Kit", asFolder), ignored));

        env.set ("RMX_TEST_BANK", bank);
        env.set ("RMX_TEST_SAMPLE", kick);
        env.set ("RMX_TEST_SIGNALS", signals);
        env.set ("RMX_TEST_KILL_AT", juce::String (killAt).toRawUTF8());
        env.set ("RMX_TEST_PAUSE_AT", juce::String (pauseAt).toRawUTF8());
        env.set ("RMX_TEST_CAN_SWAP", canSwap ? "1" : "0");
        env.set ("RMX_TEST_AS_FOLDER", asFolder ? "1" : "0");
        env.set ("RMX_TEST_REFUSE_FLAGS", refused ? "1" : "0");
    }

    juce::StringArray hiddenInBank() const
    {
        return treeOf (bank, [] (const juce::String& item) { return item.startsWith (".rmx-tmp"); });
    }
};
}

TEST (KitWrite, AKillAtAnyInstantOfAReplaceLeavesAKitListedAndNoTemporary)
{
    if (isSelfChild (killChild))
        GTEST_SKIP() << "the parent's test";

    using Step = KitLibrary::WriteStep;

    // Killed before the new kit takes the name, the old one is listed (put back from where
    // it was put aside, where the file system cannot swap); killed after, the new one is,
    // and the old one is in the Trash. Whatever the killed write built or put aside under a
    // hidden name, samples copied in included, is gone after the next listing.
    const struct { Step killAt; bool asFolder; const char* listed; } cases[] = {
        { Step::copySample, true, "old" },
        { Step::writeKitFile, true, "old" },
        { Step::finalRename, true, "old" },
        { Step::finalRename, false, "old" },
        { Step::trashReplaced, true, "new" },
        { Step::trashReplaced, false, "new" },
    };

    ReplaceInChild fixture;

    // The old kit leaves its name by a swap; by being put aside where the swap fails; and
    // where the file system refuses renameat2's flags altogether (the swap then, and every
    // rename that must not replace, takes the way such file systems allow).
    const struct { const char* what; bool canSwap, refused; } ways[] = {
        { " swap", true, false }, { " aside", false, false }, { " flags refused", true, true },
    };

    for (const auto& way : ways)
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int) c.killAt) + (c.asFolder ? " folder" : " file") + way.what);
        fixture.reset (c.asFolder, way.canSwap, (int) c.killAt, -1, way.refused);
        juce::String output;
        runSelfAsChild ("KitWriteKillChild.*", killChild, output);
        std::optional<RefusedRenameFlags> refusal;

        if (way.refused)
            refusal.emplace();

        // The kill left something hidden behind (a temporary, a holder, or both).
        EXPECT_FALSE (fixture.hiddenInBank().isEmpty()) << output;

        const auto listing = KitLibrary::read (fixture.root, nullptr, false);
        ASSERT_EQ (listing.banks.size(), 1u) << output;
        ASSERT_EQ (listing.banks[0].kits.size(), 1u) << output;
        EXPECT_EQ (listing.banks[0].kits[0].name, "Kit");
        EXPECT_EQ (versionOf (listing.banks[0].kits[0].file), c.listed);
        EXPECT_EQ (fixture.hiddenInBank(), juce::StringArray()) << output;

        // Nothing is lost: the old kit is listed or in the Trash under its own name.
        const auto trashed = fixture.trash.getChildFile (c.asFolder ? "Kit/Kit.rmkit" : "Kit.rmkit");

        if (juce::String (c.listed) == "new")
            EXPECT_EQ (versionOf (trashed), "old");
        else
            EXPECT_FALSE (fixture.trash.exists());
    }
}

TEST (KitWrite, AListingInAnotherProcessNeverTouchesALiveWrite)
{
    if (isSelfChild (killChild))
        GTEST_SKIP() << "the parent's test";

    ReplaceInChild fixture;

    // The child pauses where its new kit is built and the old one has left its name (swapped
    // into a holder, or put aside where the file system cannot swap: the name is free then).
    for (const bool asFolder : { false, true })
    for (const bool canSwap : { true, false })
    {
        SCOPED_TRACE (juce::String (asFolder ? "folder" : "file") + (canSwap ? " swap" : " aside"));
        fixture.reset (asFolder, canSwap, -1, (int) KitLibrary::WriteStep::finalRename);

        const auto self = juce::File ("/proc/self/exe").getLinkedTarget().getFullPathName();
        ::setenv (killChild, "1", 1);
        juce::ChildProcess child;
        const bool started = child.start (juce::StringArray { self, "--gtest_also_run_disabled_tests", "--gtest_filter=KitWriteKillChild.*" });
        ::unsetenv (killChild);
        ASSERT_TRUE (started);

        for (int i = 0; i < 30000 && ! fixture.signals.getChildFile ("paused").exists() && child.isRunning(); ++i)
            juce::Thread::sleep (1);

        ASSERT_TRUE (fixture.signals.getChildFile ("paused").exists());
        const auto before = treeOf (fixture.bank);
        EXPECT_FALSE (fixture.hiddenInBank().isEmpty());

        KitLibrary::read (fixture.root, nullptr, false);
        EXPECT_EQ (treeOf (fixture.bank), before);

        fixture.signals.getChildFile ("go").create();
        ASSERT_TRUE (child.waitForProcessToFinish (60000));
        const auto output = child.readAllProcessOutput();
        EXPECT_EQ (child.getExitCode(), 0u) << output;

        const auto listing = KitLibrary::read (fixture.root, nullptr, false);
        ASSERT_EQ (listing.banks.size(), 1u);
        ASSERT_EQ (listing.banks[0].kits.size(), 1u);
        EXPECT_EQ (versionOf (listing.banks[0].kits[0].file), "new");
        EXPECT_EQ (versionOf (fixture.trash.getChildFile (asFolder ? "Kit/Kit.rmkit" : "Kit.rmkit")), "old");
        EXPECT_EQ (fixture.hiddenInBank(), juce::StringArray());
    }
}

TEST (KitWrite, CopiesReadOnlyRegularFilesUpToTheCap)
{
    TempFolder tmp;
    const auto huge = tmp.file ("huge.wav");
    const auto fifo = tmp.file ("pipe.wav");
    const auto small = sample (tmp.file ("small.wav"), "S");

    // A sparse file one byte past the cap costs no disk space.
    huge.create();
    ASSERT_EQ (::truncate (huge.getFullPathName().toRawUTF8(), KitLibrary::maxCopyBytes + 1), 0);
    ASSERT_TRUE (rmx::test::makeUnwrittenFifo (fifo, 0644));

    const struct { juce::File source; const char* reason; } refused[] = {
        { huge, "the file is too large" },
        { fifo, "not a regular file" },
        { tmp.file ("missing.wav"), "cannot be opened" },
    };

    for (const auto& c : refused)
    {
        juce::String reason;
        const auto copy = tmp.file ("copy-" + c.source.getFileName());
        EXPECT_FALSE (KitLibrary::copyFileNoReplace (c.source, copy, &reason)) << c.source.getFileName();
        EXPECT_EQ (reason, c.reason);
        EXPECT_FALSE (copy.exists());
    }

    juce::String reason;
    EXPECT_TRUE (KitLibrary::copyFileNoReplace (small, tmp.file ("copy.wav"), &reason)) << reason;
    EXPECT_EQ (tmp.file ("copy.wav").loadFileAsString(), small.loadFileAsString());
    EXPECT_FALSE (KitLibrary::copyFileNoReplace (small, tmp.file ("copy.wav"), &reason));
    EXPECT_EQ (reason, "File exists");
}

TEST (KitWrite, AKitFolderIsOnDiskWholeBeforeItTakesItsName)
{
    OneSampleKit fixture;
    auto plan = KitLibrary::planWrite (*fixture.kit, fixture.bank, "Kit", true);

    // The folders synced up to the instant the new kit goes into place.
    std::vector<juce::File> synced, beforePlacing;
    HookGuard guard;
    rmx::FileSystem::syncFolderObserver() = [&] (const juce::File& folder) { synced.push_back (folder); };
    KitLibrary::writeFaultHook() = [&] (KitLibrary::WriteStep step)
    {
        if (step == KitLibrary::WriteStep::finalRename)
            beforePlacing = synced;
        return false;
    };

    juce::String error;
    const bool written = KitLibrary::writeKit (plan, *fixture.kit, error, nullptr, nullptr);
    rmx::FileSystem::syncFolderObserver() = nullptr;
    ASSERT_TRUE (written) << error;

    // The copies' folder, the new kit folder's own entries and its entry in the bank.
    juce::File built;
    for (const auto& folder : beforePlacing)
        if (folder.getParentDirectory() == fixture.bank && folder.getFileName().startsWith (".rmx-tmp-"))
            built = folder;

    ASSERT_NE (built, juce::File());
    const auto has = [&] (const juce::File& f) { return std::find (beforePlacing.begin(), beforePlacing.end(), f) != beforePlacing.end(); };
    EXPECT_TRUE (has (built.getChildFile ("Samples")));
    EXPECT_TRUE (has (fixture.bank));
}

TEST (KitWrite, ASampleIsCopiedExactlyWhenTheLoaderWouldReadIt)
{
    TempEnvironment env;
    const auto dir = env.root().getChildFile ("src");
    dir.createDirectory();

    const auto good = dir.getChildFile ("good.wav");
    ASSERT_TRUE (writeWav (good, makeSine (2, 4800, 48000.0)));
    juce::MemoryBlock bytes;
    good.loadFileAsData (bytes);
    const auto halfWav = dir.getChildFile ("half.wav");   // an interrupted copy: header intact, data cut short
    halfWav.replaceWithData (bytes.getData(), bytes.getSize() / 2);

    juce::AiffAudioFormat aiff;
    const auto fullAif = dir.getChildFile ("full.aif");
    ASSERT_TRUE (writeAudio (aiff, fullAif, makeSine (2, 4800, 48000.0), 48000.0, 24));
    fullAif.loadFileAsData (bytes);
    const auto halfAif = dir.getChildFile ("half.aif");
    halfAif.replaceWithData (bytes.getData(), bytes.getSize() * 3 / 4);

    const auto headerOnly = dir.getChildFile ("header-only.wav");
    writeWavHeader (headerOnly, 1, 48000, 16, 4800, 0);
    const auto noFrames = dir.getChildFile ("no-frames.wav");
    writeWavHeader (noFrames, 1, 48000, 16, 0, 0);
    const auto tooLong = dir.getChildFile ("too-long.wav");   // 11 minutes, all of it there (sparse)
    writeWavHeader (tooLong, 1, 8000, 8, 11 * 60 * 8000, 0);
    ASSERT_EQ (::truncate (tooLong.getFullPathName().toRawUTF8(), 44 + 11 * 60 * 8000), 0);
    const auto broken = writeBrokenWav (dir.getChildFile ("broken.wav"));

    const struct { juce::File file; bool sample; } cases[] = {
        { good, true }, { fullAif, true }, { halfWav, false }, { halfAif, false }, { headerOnly, false },
        { noFrames, false }, { tooLong, false }, { broken, false },
    };

    juce::AudioFormatManager formats;
    rmx::SampleData::registerFormats (formats);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        juce::String error;
        const bool loads = rmx::SampleData::loadFromFile (c.file, formats, error) != nullptr;
        EXPECT_EQ (loads, c.sample) << error;
        EXPECT_EQ (KitLibrary::isSampleFile (c.file), c.sample);

        // Saved to a bank and exported, such a file stays where it is and is named.
        auto document = kitReferring ({ c.file.getFullPathName() });
        const auto plan = KitLibrary::planWrite (*document, env.root().getChildFile ("Kits/Bank"), "Kit", true);
        EXPECT_EQ (plan.copies.size(), c.sample ? 1u : 0u);
        EXPECT_EQ (plan.notAudio, c.sample ? std::vector<juce::File>() : std::vector<juce::File> { c.file });

        auto exported = kitReferring ({ c.file.getFullPathName() });
        const auto exportPlan = KitLibrary::planExport (*exported, env.root().getChildFile ("Exports"), "Kit", nullptr);
        EXPECT_EQ (exportPlan.copies.size(), c.sample ? 1u : 0u);
        EXPECT_EQ (exportPlan.notAudio, plan.notAudio);
    }
}

TEST (KitWrite, APlanAsksNoDecoderAboutPlayingSamplesAndTellsMissingFromNotAudio)
{
    TempEnvironment env;
    const auto src = env.root().getChildFile ("src");
    const auto kick = sample (src.getChildFile ("kick.wav"), "KICK");
    const auto broken = rmx::test::writeBrokenWav (src.getChildFile ("broken.wav"));
    const auto text = plainFile (src.getChildFile ("notes.wav"), "a text named like a sample");
    src.getChildFile ("folder.wav").createDirectory();

    const auto kit = kitReferring ({ kick.getFullPathName(), broken.getFullPathName(), broken.getFullPathName(),
                                     text.getFullPathName(), src.getChildFile ("gone.wav").getFullPathName(),
                                     src.getChildFile ("folder.wav").getFullPathName(), "relative/kick.wav" });
    const auto bank = env.root().getChildFile ("Kits/Bank");
    const KitLibrary::PlayingSamples brokenPlays { broken.getFullPathName() };

    // The broken file counts as a sample only where no decoder is asked about it: a layer
    // plays it (it decoded when it loaded), or the plan is the message thread's, which
    // asks no decoder at all. The text file never opens like a sample.
    // The files not copied are named once each, however many layers use them.
    const std::vector<juce::File> both { broken, text }, textOnly { text };
    const struct { const char* what; const KitLibrary::PlayingSamples* playing; bool decode; int samples, refused;
                   const std::vector<juce::File>& notAudio; } cases[] = {
        { "a decoder asked about each", nullptr, true, 1, 3, both },
        { "the broken one plays", &brokenPlays, true, 2, 1, textOnly },
        { "no decoder asked", nullptr, false, 2, 1, textOnly },
    };

    for (const auto& c : cases)
    for (const bool asFolder : { true, false })
    {
        SCOPED_TRACE (juce::String (c.what) + (asFolder ? ", folder form" : ", file form"));
        auto document = std::make_unique<juce::XmlElement> (*kit);
        const auto plan = KitLibrary::planWrite (*document, bank, "Kit", asFolder, c.playing, c.decode);

        EXPECT_EQ (plan.references, 7);
        EXPECT_EQ (plan.missing, 3);
        EXPECT_EQ (plan.refused, c.refused);
        EXPECT_EQ (plan.notAudio, c.notAudio);
        EXPECT_EQ ((int) plan.copies.size(), asFolder ? c.samples : 0);

        const auto paths = pathsOf (*document);
        const auto copied = plan.target.getChildFile ("Samples/broken.wav").getFullPathName();
        const auto brokenPath = asFolder && c.samples == 2 ? copied : broken.getFullPathName();
        EXPECT_EQ (paths[1], brokenPath);
        EXPECT_EQ (paths[2], brokenPath);
        EXPECT_EQ (paths[3], text.getFullPathName());
    }
}

TEST (KitWrite, AKitOfTheOtherFormHoldsItsName)
{
    OneSampleKit fixture;
    auto& [env, kick, kit, bank] = fixture;
    enum class Mode { ask, keepBoth, replace };

    for (const bool asFolder : { true, false })
    for (const auto mode : { Mode::ask, Mode::keepBoth, Mode::replace })
    {
        SCOPED_TRACE (juce::String (asFolder ? "folder form" : "file form") + ", mode " + juce::String ((int) mode));
        bank.deleteRecursively();
        env.root().getChildFile ("trash").deleteRecursively();

        // The bank holds the kit Same in the form the new kit does not have.
        const auto other = asFolder ? makeKitFile (bank.getChildFile ("Same.rmkit"))
                                    : makeKitFolder (bank.getChildFile ("Same")).getParentDirectory();
        const auto before = treeOf (bank);

        KitLibrary::WritePlan plan;
        plan.name = "Same";
        plan.bankDir = bank;
        plan.asFolder = asFolder;
        if (mode == Mode::replace)
            plan.replace = { other };

        juce::String error;
        const bool saved = KitLibrary::planAndWriteKit (plan, *kit, nullptr, mode == Mode::keepBoth, error, nullptr, nullptr, nullptr);
        EXPECT_FALSE (hasTemporary (bank));

        if (mode == Mode::ask)
        {
            EXPECT_FALSE (saved);
            EXPECT_EQ (error, "A kit named \"Same\" already exists in this bank");
            EXPECT_EQ (treeOf (bank), before);
            continue;
        }

        ASSERT_TRUE (saved) << error;
        const auto kits = KitLibrary::listBank (bank, "Bank");
        juce::StringArray listed;
        for (const auto& k : kits)
            listed.add (k.name + (k.isFolder ? "/" : ""));

        if (mode == Mode::keepBoth)
        {
            // The name went to the next number; the kit carries it.
            EXPECT_EQ (plan.name, "Same 2");
            EXPECT_EQ (listed.joinIntoString (","), asFolder ? "Same,Same 2/" : "Same/,Same 2");
            juce::String readError;
            auto written = KitFile::read (plan.kitFile, readError);
            ASSERT_NE (written, nullptr) << readError;
            EXPECT_EQ (written->getStringAttribute ("name"), "Same 2");
        }
        else
        {
            // Replacing the kit of the other form is no clash: it goes to the Trash.
            EXPECT_EQ (listed.joinIntoString (","), asFolder ? "Same/" : "Same");
            EXPECT_TRUE (env.root().getChildFile ("trash").getChildFile (other.getFileName()).exists());
        }
    }
}

TEST (KitWrite, AMoveOnTheMessageThreadGivesUpOnABankHeldTooLong)
{
    TempEnvironment env;
    const auto from = env.root().getChildFile ("Kits/From");
    const auto to = env.root().getChildFile ("Kits/To");
    const auto kitFile = makeKitFile (from.getChildFile ("Loop.rmkit"));
    to.createDirectory();
    const auto before = treeOf (env.root().getChildFile ("Kits"));

    // Another holder keeps the bank's names past the wait that the message thread allows.
    const KitLibrary::NameLock held (to, 0);
    juce::File moved, stranded;
    juce::String error;
    EXPECT_FALSE (KitLibrary::moveKit ({ "Loop", "From", kitFile, false, false }, to, "Loop", moved, stranded, error));
    EXPECT_EQ (error, "The bank is busy (another instance is naming a kit in it): " + to.getFullPathName());
    EXPECT_EQ (stranded, juce::File());
    EXPECT_EQ (treeOf (env.root().getChildFile ("Kits")), before);
}

namespace
{
constexpr const char* sameNameChild = "RMX_TEST_SAME_NAME_CHILD";

juce::String envText (const char* name)
{
    const char* value = std::getenv (name);
    return juce::String (juce::CharPointer_UTF8 (value != nullptr ? value : ""));
}
}

TEST (KitWriteSameNameChild, DISABLED_SavesRoundAfterRound)
{
    if (! isSelfChild (sameNameChild))
        GTEST_SKIP() << "runs only in the children of KitWrite.TwoProcessesSavingOneNameAtOnceNeverShareIt";

    const juce::File banks (envText ("RMX_TEST_BANKS"));
    const juce::File signals (envText ("RMX_TEST_SIGNALS"));
    const auto id = envText ("RMX_TEST_CHILD_ID");
    const auto otherId = id == "0" ? "1" : "0";
    const bool asFolder = envText ("RMX_TEST_AS_FOLDER") == "1";
    const bool keepBoth = envText ("RMX_TEST_KEEP_BOTH") == "1";
    HookGuard guard;
    std::optional<RefusedRenameFlags> refusal;

    if (envText ("RMX_TEST_REFUSE_FLAGS") == "1")
        refusal.emplace();

    for (int round = 0; round < envText ("RMX_TEST_ROUNDS").getIntValue(); ++round)
    {
        const auto bank = banks.getChildFile (juce::String (round));
        const auto tag = juce::String (round) + "-";

        // The name chosen as the save panel's call chooses it; the other process chooses the
        // same, as neither kit is in place yet.
        KitLibrary::WritePlan plan;
        plan.name = KitLibrary::uniqueKitName (bank, "Shared");
        plan.bankDir = bank;
        plan.asFolder = asFolder;
        auto kit = kitReferring ({ envText ("RMX_TEST_SAMPLE") });

        // Both build their kit, then meet before either looks at the bank's names; from
        // there both go at once.
        bool met = false;
        KitLibrary::writeFaultHook() = [&] (KitLibrary::WriteStep step)
        {
            if (step == KitLibrary::WriteStep::nameLock && ! met)
            {
                met = true;
                signals.getChildFile ("ready-" + tag + id).create();
                const auto theirs = signals.getChildFile ("ready-" + tag + otherId);
                spinUntil ([&] { return theirs.exists(); }, 30000);
            }

            return false;
        };

        juce::String error;
        const bool saved = KitLibrary::planAndWriteKit (plan, *kit, nullptr, keepBoth, error, nullptr, nullptr, nullptr);
        signals.getChildFile ("result-" + tag + id).replaceWithText (saved ? plan.name : "failed: " + error);
    }
}

TEST (KitWrite, TwoProcessesSavingOneNameAtOnceNeverShareIt)
{
    if (isSelfChild (sameNameChild))
        GTEST_SKIP() << "the parent's test";

    TempEnvironment env;
    const auto kick = sample (env.root().getChildFile ("kick.wav"), "KICK");
    const auto self = juce::File ("/proc/self/exe").getLinkedTarget().getFullPathName();

    // The kits in each bank before its round, the two saves' forms, keep both or ask, the
    // number of rounds, and the names the two saves must end with; and whether the file
    // system refuses renameat2's flags (kit folders then claim their name with mkdir).
    const struct { const char* what; juce::StringArray before; bool folder[2]; bool keepBoth; int rounds; juce::StringArray names; bool refused; } cases[] = {
        { "kit files, keep both", { "Shared", "Shared 2", "Shared 3" }, { false, false }, true, 1, { "Shared 4", "Shared 5" }, false },
        { "kit folders, keep both", { "Shared", "Shared 2", "Shared 3" }, { true, true }, true, 1, { "Shared 4", "Shared 5" }, false },
        { "kit folders, keep both, flags refused", { "Shared", "Shared 2", "Shared 3" }, { true, true }, true, 5, { "Shared 4", "Shared 5" }, true },
        { "both forms, keep both", { "Shared" }, { false, true }, true, 20, { "Shared 2", "Shared 3" }, false },
        { "both forms, keep both, flags refused", { "Shared" }, { false, true }, true, 5, { "Shared 2", "Shared 3" }, true },
        { "both forms, ask", {}, { false, true }, false, 20, { "Shared" }, false },
    };

    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto banks = env.root().getChildFile ("Kits-" + juce::String (index++));
        const auto signals = banks.getSiblingFile (banks.getFileName() + "-signals");
        signals.createDirectory();

        for (int round = 0; round < c.rounds; ++round)
        {
            banks.getChildFile (juce::String (round)).createDirectory();
            for (const auto& name : c.before)
                makeKitFile (banks.getChildFile (juce::String (round)).getChildFile (name + ".rmkit"));
        }

        env.set ("RMX_TEST_BANKS", banks);
        env.set ("RMX_TEST_SIGNALS", signals);
        env.set ("RMX_TEST_SAMPLE", kick);
        env.set ("RMX_TEST_KEEP_BOTH", c.keepBoth ? "1" : "0");
        env.set ("RMX_TEST_ROUNDS", juce::String (c.rounds).toRawUTF8());
        env.set ("RMX_TEST_REFUSE_FLAGS", c.refused ? "1" : "0");

        juce::ChildProcess children[2];

        for (int i = 0; i < 2; ++i)
        {
            env.set ("RMX_TEST_CHILD_ID", juce::String (i).toRawUTF8());
            env.set ("RMX_TEST_AS_FOLDER", c.folder[i] ? "1" : "0");
            ::setenv (sameNameChild, "1", 1);
            const bool started = children[i].start (juce::StringArray { self, "--gtest_also_run_disabled_tests",
                                                                        "--gtest_filter=KitWriteSameNameChild.*" });
            ::unsetenv (sameNameChild);
            ASSERT_TRUE (started);
        }

        for (auto& child : children)
        {
            ASSERT_TRUE (child.waitForProcessToFinish (120000)) << "the saves did not end within two minutes";
            const auto output = child.readAllProcessOutput();
            EXPECT_EQ (child.getExitCode(), 0u) << output;
        }

        for (int round = 0; round < c.rounds; ++round)
        {
            SCOPED_TRACE ("round " + juce::String (round));
            const auto bank = banks.getChildFile (juce::String (round));
            juce::String results[2];
            for (int i = 0; i < 2; ++i)
                results[i] = signals.getChildFile ("result-" + juce::String (round) + "-" + juce::String (i)).loadFileAsString();

            if (c.keepBoth)
            {
                juce::StringArray names (results[0], results[1]);
                names.sort (false);
                EXPECT_EQ (names.joinIntoString (", "), c.names.joinIntoString (", "));
            }
            else
            {
                // One is saved; the other is told the name is taken.
                const auto refusal = "failed: A kit named \"Shared\" already exists in this bank";
                EXPECT_TRUE ((results[0] == "Shared" && results[1] == refusal) || (results[1] == "Shared" && results[0] == refusal))
                    << results[0] << " / " << results[1];
            }

            // Never two kits under one name; each saved kit whole, in its own form.
            const auto kits = KitLibrary::listBank (bank, "Bank");
            juce::StringArray listed;
            for (const auto& k : kits)
                listed.addIfNotAlreadyThere (k.name, true);
            EXPECT_EQ (listed.size(), (int) kits.size()) << "two kits under one name: " << treeOf (bank).joinIntoString (", ");

            for (int i = 0; i < 2; ++i)
                for (const auto& k : kits)
                {
                    if (k.name != results[i])
                        continue;

                    EXPECT_EQ (k.isFolder, c.folder[i]) << k.name;
                    juce::String error;
                    auto written = KitFile::read (k.file, error);
                    ASSERT_NE (written, nullptr) << error;
                    EXPECT_EQ (written->getStringAttribute ("name"), k.name);
                    const auto copy = k.file.getSiblingFile ("Samples").getChildFile ("kick.wav");
                    EXPECT_EQ (pathsOf (*written)[0], (c.folder[i] ? copy : kick).getFullPathName());

                    if (c.folder[i])
                        EXPECT_EQ (copy.loadFileAsString(), kick.loadFileAsString());
                }

            EXPECT_FALSE (hasTemporary (bank));
        }
    }
}
