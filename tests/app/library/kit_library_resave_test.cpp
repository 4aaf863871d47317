// Saving a kit folder in place: a copy in "Samples" is reused only when all of it matches,
// only sample files come in from outside, and nothing another kit uses goes to the Trash.

#include "app/library/KitFile.h"
#include "app/library/KitLibrary.h"
#include "app/library/LibraryFixtures.h"
#include "common/TempEnvironment.h"
#include "common/UnwrittenFifo.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using rmx::KitFile;
using rmx::KitLibrary;
using namespace rmx::test;

namespace
{
    /** 200 KiB of a pattern in a WAV file; `tail` changes one byte past the
        first 64 KiB. */
    void writeBytes (const juce::File& file, char tail)
    {
        juce::MemoryBlock data (200 * 1024);
        for (size_t i = 0; i < data.getSize(); ++i)
            static_cast<char*> (data.getData())[i] = (char) (i * 7);
        // A WAV header (8-bit mono) over the rest.
        juce::MemoryOutputStream header;
        header.write ("RIFF", 4);
        header.writeInt ((int) data.getSize() - 8);
        header.write ("WAVEfmt ", 8);
        header.writeInt (16);
        header.writeShort (1);
        header.writeShort (1);
        header.writeInt (44100);
        header.writeInt (44100);
        header.writeShort (1);
        header.writeShort (8);
        header.write ("data", 4);
        header.writeInt ((int) data.getSize() - 44);
        data.copyFrom (header.getData(), 0, header.getDataSize());
        static_cast<char*> (data.getData())[150 * 1024] = tail;
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
    }
}

TEST (KitLibraryResave, ACopyIsReusedOnlyWhenItsWholeContentMatches)
{
    for (bool sameTail : { true, false })
    {
        TempEnvironment env;
        const auto kitFile = makeKitFolder (env.root().getChildFile ("Kits/Bank/Kit"));
        const auto source = env.root().getChildFile ("outside/loop.wav");
        const auto copy = kitFile.getParentDirectory().getChildFile ("Samples/loop.wav");
        writeBytes (source, 'a');
        writeBytes (copy, sameTail ? 'a' : 'b');   // same name, size and first 64 KiB
        makeKitFile (kitFile, { source.getFullPathName() });

        juce::String error;
        auto document = KitFile::read (kitFile, error);
        ASSERT_NE (document, nullptr) << error;

        auto plan = KitLibrary::planResave (*document, kitFile, env.root().getChildFile ("Kits"));
        EXPECT_TRUE (plan.copies.empty());
        ASSERT_EQ (plan.reused.size(), 1u);

        std::atomic<int> done { 0 }, total { 0 };
        int trashed = -1;
        ASSERT_TRUE (KitLibrary::resave (plan, *document, error, nullptr, &done, &total, trashed)) << error;

        const auto samples = copy.getParentDirectory();
        const auto saved = KitFile::read (kitFile, error);
        ASSERT_NE (saved, nullptr) << error;
        const auto element = KitFile::fileElements (*saved)[0];

        if (sameTail)
        {
            EXPECT_EQ (total.load(), 0);
            EXPECT_EQ (trashed, 0);
            EXPECT_EQ (treeOf (samples), juce::StringArray ({ "loop.wav" }));
            EXPECT_EQ (element->getStringAttribute ("relative"), "Samples/loop.wav");
        }
        else
        {
            // The stale copy is no longer used: the source comes in under a new name.
            EXPECT_EQ (total.load(), 1);
            EXPECT_EQ (done.load(), 1);
            EXPECT_EQ (trashed, 1);
            EXPECT_EQ (treeOf (samples), juce::StringArray ({ "loop 2.wav" }));
            EXPECT_EQ (samples.getChildFile ("loop 2.wav").loadFileAsString(), source.loadFileAsString());
            EXPECT_EQ (element->getStringAttribute ("path"), samples.getChildFile ("loop 2.wav").getFullPathName());
            EXPECT_EQ (element->getStringAttribute ("relative"), "Samples/loop 2.wav");
            ASSERT_EQ (plan.remap.size(), 1u);
            EXPECT_EQ (plan.remap[0].second, samples.getChildFile ("loop 2.wav"));
        }
    }
}

// A job that is cancelled, or finds its source turned into another kind of file since the
// plan, leaves the kit file as it was and no copy behind.
TEST (KitLibraryResave, AFailedSaveLeavesTheKitFileAndRemovesItsCopies)
{
    for (bool cancelled : { true, false })
    {
        TempEnvironment env;
        const auto kitFile = makeKitFolder (env.root().getChildFile ("Kits/Bank/Kit"));
        const auto source = env.root().getChildFile ("outside/hit.wav");
        writeBytes (source, 'x');
        makeKitFile (kitFile, { source.getFullPathName() });
        const auto before = kitFile.loadFileAsString();

        juce::String error;
        auto document = KitFile::read (kitFile, error);
        auto plan = KitLibrary::planResave (*document, kitFile, env.root().getChildFile ("Kits"));
        ASSERT_EQ (plan.copies.size(), 1u);

        if (! cancelled)
            source.replaceWithText ("-----BEGIN OPENSSH PRIVATE KEY-----\n");

        std::atomic<bool> cancel { cancelled };
        int trashed = 0;
        EXPECT_FALSE (KitLibrary::resave (plan, *document, error, &cancel, nullptr, nullptr, trashed));
        EXPECT_EQ (error, cancelled ? juce::String ("Cancelled") : "Cannot copy " + source.getFullPathName());
        EXPECT_EQ (kitFile.loadFileAsString(), before);
        EXPECT_TRUE (treeOf (kitFile.getParentDirectory().getChildFile ("Samples")).isEmpty());
    }
}

TEST (KitLibraryResave, OnlySampleFilesComeInFromOutside)
{
    TempEnvironment env;
    const auto kitFile = makeKitFolder (env.root().getChildFile ("Kits/Bank/Kit"));
    const auto outside = env.root().getChildFile ("outside");
    const auto sample = outside.getChildFile ("hit.wav");
    writeBytes (sample, 'h');

    const auto key = outside.getChildFile ("id_ed25519");
    outside.getChildFile ("notes.txt").replaceWithText ("private notes");
    key.replaceWithText ("-----BEGIN OPENSSH PRIVATE KEY-----\n");
    outside.getChildFile ("fake.wav").replaceWithText ("-----BEGIN OPENSSH PRIVATE KEY-----\n");
    outside.getChildFile ("headed.wav").replaceWithText ("RIFF\x01\x02\x03\x04WAVE and then only text");
    ASSERT_TRUE (makeSymlink (key, outside.getChildFile ("key.wav")));
    ASSERT_TRUE (rmx::test::makeUnwrittenFifo (outside.getChildFile ("pipe.wav"), 0600));

    const juce::StringArray others { key.getFullPathName(), outside.getChildFile ("notes.txt").getFullPathName(),
                                     outside.getChildFile ("fake.wav").getFullPathName(),
                                     outside.getChildFile ("headed.wav").getFullPathName(),
                                     outside.getChildFile ("key.wav").getFullPathName(),
                                     outside.getChildFile ("pipe.wav").getFullPathName() };
    auto references = others;
    references.add (sample.getFullPathName());
    makeKitFile (kitFile, references);

    juce::String error;
    auto document = KitFile::read (kitFile, error);
    ASSERT_NE (document, nullptr) << error;
    auto plan = KitLibrary::planResave (*document, kitFile, env.root().getChildFile ("Kits"));
    ASSERT_EQ (plan.copies.size(), 1u);
    EXPECT_EQ (plan.copies[0].first, sample);

    int trashed = -1;
    ASSERT_TRUE (KitLibrary::resave (plan, *document, error, nullptr, nullptr, nullptr, trashed)) << error;

    const auto samples = kitFile.getParentDirectory().getChildFile ("Samples");
    EXPECT_EQ (treeOf (samples), juce::StringArray ({ "hit.wav" }));

    // The other references stay as they were: missing samples of the kit.
    const auto saved = KitFile::read (kitFile, error);
    ASSERT_NE (saved, nullptr) << error;
    const auto elements = KitFile::fileElements (*saved);
    ASSERT_EQ (elements.size(), references.size());
    for (int i = 0; i < others.size(); ++i)
    {
        EXPECT_EQ (elements[i]->getStringAttribute ("path"), others[i]);
        EXPECT_TRUE (elements[i]->getStringAttribute ("relative").isEmpty());
    }
    EXPECT_EQ (elements.getLast()->getStringAttribute ("relative"), "Samples/hit.wav");
}

TEST (KitLibraryResave, FilesThatOtherKitsUseAreNoLeftovers)
{
    TempEnvironment env;
    const auto root = env.root().getChildFile ("Kits");
    const auto kitFile = makeKitFolder (root.getChildFile ("One/Kit"));
    const auto samples = kitFile.getParentDirectory().getChildFile ("Samples");

    for (auto name : { "byPath.wav", "byRelative.wav", "loose.wav", "unused.wav" })
        writeBytes (samples.getChildFile (name), 'a');

    // Other kits of the library: one by absolute path, one by relative path only, one kit
    // folder in "Unsorted"; a kit outside the library does not count.
    makeKitFile (root.getChildFile ("Two/ByPath.rmkit"), { samples.getChildFile ("byPath.wav").getFullPathName() });
    root.getChildFile ("Two/ByRelative.rmkit")
        .replaceWithText ("<RuskarMaxKit formatVersion=\"1\"><Pad note=\"36\"><Layer index=\"0\">"
                          "<File path=\"/gone/byRelative.wav\" relative=\"../One/Kit/Samples/byRelative.wav\"/>"
                          "</Layer></Pad></RuskarMaxKit>");
    const auto looseKit = makeKitFolder (root.getChildFile ("Loose"));
    makeKitFile (looseKit, { samples.getChildFile ("loose.wav").getFullPathName() });
    makeKitFile (env.root().getChildFile ("elsewhere/Out.rmkit"),
                 { samples.getChildFile ("unused.wav").getFullPathName() });

    // The kit itself used them all before this save.
    juce::StringArray all;
    for (auto name : { "byPath.wav", "byRelative.wav", "loose.wav", "unused.wav" })
        all.add (samples.getChildFile (name).getFullPathName());
    makeKitFile (kitFile, all);

    auto document = juce::parseXML ("<RuskarMaxKit formatVersion=\"1\"/>");
    auto plan = KitLibrary::planResave (*document, kitFile, root);
    EXPECT_EQ (plan.leftovers.size(), 4u);

    juce::String error;
    int trashed = -1;
    ASSERT_TRUE (KitLibrary::resave (plan, *document, error, nullptr, nullptr, nullptr, trashed)) << error;
    EXPECT_EQ (trashed, 1);
    EXPECT_EQ (treeOf (samples), juce::StringArray ({ "byPath.wav", "byRelative.wav", "loose.wav" }));
    EXPECT_TRUE (env.root().getChildFile ("trash/unused.wav").existsAsFile());
}

TEST (KitLibraryResave, NothingBehindALinkedSamplesFolderGoesToTheTrash)
{
    TempEnvironment env;
    const auto root = env.root().getChildFile ("Kits");
    const auto folder = root.getChildFile ("One/Kit");
    const auto kitFile = makeKitFile (folder.getChildFile ("Kit.rmkit"));
    const auto music = env.root().getChildFile ("Music");
    writeBytes (music.getChildFile ("song.wav"), 's');
    ASSERT_TRUE (makeSymlink (music, folder.getChildFile ("Samples")));

    auto document = juce::parseXML ("<RuskarMaxKit formatVersion=\"1\"/>");
    auto plan = KitLibrary::planResave (*document, kitFile, root);

    juce::String error;
    int trashed = -1;
    ASSERT_TRUE (KitLibrary::resave (plan, *document, error, nullptr, nullptr, nullptr, trashed)) << error;
    EXPECT_EQ (trashed, 0);
    EXPECT_TRUE (music.getChildFile ("song.wav").existsAsFile());
}
