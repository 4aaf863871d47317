// Saving a kit folder in place: a copy in "Samples" is reused only when all of it matches.

#include "app/library/KitFile.h"
#include "app/library/KitLibrary.h"
#include "app/library/LibraryFixtures.h"
#include "common/TempEnvironment.h"

#include <gtest/gtest.h>

using rmx::KitFile;
using rmx::KitLibrary;
using namespace rmx::test;

namespace
{
    /** 200 KiB of a pattern; `tail` changes one byte past the first 64 KiB. */
    void writeBytes (const juce::File& file, char tail)
    {
        juce::MemoryBlock data (200 * 1024);
        for (size_t i = 0; i < data.getSize(); ++i)
            static_cast<char*> (data.getData())[i] = (char) (i * 7);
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

        auto plan = KitLibrary::planResave (*document, kitFile);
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

TEST (KitLibraryResave, ACancelledSaveLeavesTheKitFileAndRemovesItsCopies)
{
    TempEnvironment env;
    const auto kitFile = makeKitFolder (env.root().getChildFile ("Kits/Bank/Kit"));
    const auto source = env.root().getChildFile ("outside/hit.wav");
    writeBytes (source, 'x');
    makeKitFile (kitFile, { source.getFullPathName() });
    const auto before = kitFile.loadFileAsString();

    juce::String error;
    auto document = KitFile::read (kitFile, error);
    auto plan = KitLibrary::planResave (*document, kitFile);
    ASSERT_EQ (plan.copies.size(), 1u);

    std::atomic<bool> cancel { true };
    int trashed = 0;
    EXPECT_FALSE (KitLibrary::resave (plan, *document, error, &cancel, nullptr, nullptr, trashed));
    EXPECT_EQ (error, "Cancelled");
    EXPECT_EQ (kitFile.loadFileAsString(), before);
    EXPECT_TRUE (treeOf (kitFile.getParentDirectory().getChildFile ("Samples")).isEmpty());
}
