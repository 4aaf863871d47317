#include <gtest/gtest.h>

#include "app/sampletools/SampleLocator.h"
#include "app/sampletools/SampleToolFixtures.h"
#include "samples/SampleData.h"

using namespace rmx;
using rmx::test::TempFolder;

namespace
{
juce::File addBytes (const juce::File& folder, const juce::String& relativePath, int size, char fill = 'x')
{
    const auto file = folder.getChildFile (relativePath);
    file.getParentDirectory().createDirectory();
    juce::MemoryBlock block ((size_t) size);
    block.fillWith ((juce::uint8) fill);
    file.replaceWithData (block.getData(), block.getSize());
    return file;
}

FileRef refTo (const juce::String& path, juce::int64 size, const juce::String& hash = {}, const juce::String& relative = {})
{
    FileRef r;
    r.path = path;
    r.relativePath = relative;
    r.size = size;
    r.hash = hash;
    return r;
}
}

TEST (SampleLocator, NameAndSizeThenNameThenContent)
{
    TempFolder temp;
    const auto a = temp.get().getChildFile ("A"), b = temp.get().getChildFile ("B");
    const auto kick = addBytes (a, "Drums/kick.wav", 1000);
    const auto snareA = addBytes (a, "snare.wav", 500);
    const auto snareB = addBytes (b, "Deep/snare.wav", 700);
    const auto renamed = addBytes (b, "Renamed Clap.aif", 1234, 'c');
    addBytes (b, "Same Size Other.wav", 1234, 'd');   // same size, other content
    addBytes (b, "notes.txt", 1000);                   // not audio: not indexed
    addBytes (b, ".hidden/kick.wav", 1000);            // hidden: not indexed

    std::atomic<int> progress { 0 };
    const auto index = SampleLocator::buildIndex ({ a, b, temp.get().getChildFile ("missing") }, nullptr, &progress);
    EXPECT_EQ (index.fileCount, 5);
    EXPECT_EQ (progress.load(), 5);
    EXPECT_FALSE (index.cancelled);
    EXPECT_FALSE (index.cut);

    // Name (any case) and size.
    EXPECT_EQ (SampleLocator::find (index, refTo ("/Old/Kick.WAV", 1000)), kick);
    // The name with another size: no match by name, and no content hash to go on.
    EXPECT_EQ (SampleLocator::find (index, refTo ("/Old/Kick.WAV", 999)), juce::File());
    // The size picks between files of one name.
    EXPECT_EQ (SampleLocator::find (index, refTo ("/Old/snare.wav", 700)), snareB);
    // Without a size, the first file of that name indexed.
    EXPECT_EQ (SampleLocator::find (index, refTo ("/Old/snare.wav", 0)), snareA);
    // A copy under another name, found by size and content.
    const auto hash = SampleData::computeFastHash (renamed);
    EXPECT_EQ (SampleLocator::find (index, refTo ("/Old/Clap 1.aif", 1234, hash)), renamed);
    EXPECT_EQ (SampleLocator::find (index, refTo ("/Old/Clap 1.aif", 1234, "0000000000000000")), juce::File());
    // No size and no file of its name: the size search is not tried.
    EXPECT_EQ (SampleLocator::find (index, refTo ("/Old/Lost.wav", 0, hash)), juce::File());
    // The relative path, with '\' as a separator, when there is no absolute path.
    const auto relative = refTo ({}, 1000, {}, "Samples\\KICK.wav");
    EXPECT_EQ (SampleLocator::fileNameOf (relative), "KICK.wav");
    EXPECT_EQ (SampleLocator::find (index, relative), kick);
    EXPECT_EQ (SampleLocator::fileNameOf (refTo ("/x/Kick 01.wav", 0)), "Kick 01.wav");
    EXPECT_EQ (SampleLocator::fileNameOf (refTo ("Kick.wav", 0)), "Kick.wav");

    // A file moved away after indexing no longer matches by size.
    kick.deleteFile();
    EXPECT_EQ (SampleLocator::find (index, refTo ("/Old/Kick.WAV", 1000)), juce::File());
}

TEST (SampleLocator, CancelledIndexFindsNothing)
{
    TempFolder temp;
    addBytes (temp.get(), "kick.wav", 10);
    std::atomic<bool> cancel { true };
    const auto index = SampleLocator::buildIndex ({ temp.get() }, &cancel, nullptr);
    EXPECT_TRUE (index.cancelled);
    EXPECT_EQ (SampleLocator::find (index, refTo ("/x/kick.wav", 0)), juce::File());
}
