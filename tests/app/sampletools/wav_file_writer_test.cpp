// The WAV writer: the exact header, the 24-bit data read back by an independent
// reader, and placement that never replaces anything and leaves no ".part" behind.

#include "app/sampletools/ExportFixtures.h"
#include "app/sampletools/WavFileWriter.h"

#include "common/TempEnvironment.h"

#include <cerrno>

namespace rmx::test
{
namespace
{
    // Left starts at the lowest 24-bit value, -8388608, and climbs by 7919 a frame, wrapping at
    // 2^24; right runs from 0 downwards. The channels differ, so swapped ones show. The products
    // need 64 bits: at frame 29999 the right one is 3141765271, beyond a 32-bit int.
    PadExport::Pcm24 makePcm (int frames, double rate = 48000.0)
    {
        PadExport::Pcm24 pcm;
        pcm.sampleRate = rate;
        for (int i = 0; i < frames; ++i)
        {
            pcm.left.push_back ((std::int32_t) (((juce::int64) i * 7919) % 16777216 - 8388608));
            pcm.right.push_back ((std::int32_t) -(((juce::int64) i * 104729) % 8388607));
        }
        return pcm;
    }

    // These helpers read straight from the block without a bounds check, so the test asserts the
    // file's size before using them.
    juce::uint32 u32 (const juce::MemoryBlock& b, int at) { return (juce::uint32) juce::ByteOrder::littleEndianInt (b.begin() + at); }
    juce::uint16 u16 (const juce::MemoryBlock& b, int at) { return juce::ByteOrder::littleEndianShort (b.begin() + at); }
    juce::String tag (const juce::MemoryBlock& b, int at) { return juce::String (b.begin() + at, 4); }

    /** Installs faults for the life of the object. */
    struct ScopedFaults
    {
        // The address handed over is that of the object's own copy, so the faults passed in may be
        // temporary, but the object itself must stay where it is. The destructor also clears them
        // when an ASSERT leaves the test early.
        explicit ScopedFaults (const PadExport::WriteFaults& f) : faults (f) { PadExport::setWriteFaultsForTesting (&faults); }
        ~ScopedFaults() { PadExport::setWriteFaultsForTesting (nullptr); }
        PadExport::WriteFaults faults;
    };
}

class WavFileWriterTest : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so the counts of files in this folder start
    // from that test's own folder.
    TempFolder temp;
};

TEST_F (WavFileWriterTest, WritesTheExactHeaderAndSamples)
{
    for (const double rate : { 48000.0, 44100.0 })
    {
        // The last block is a short one: 20000 - 2 * 8192 = 3616 frames.
        const int frames = 20000;   // more than two blocks of 8192
        const auto pcm = makePcm (frames, rate);
        const auto target = temp / (juce::String ((int) rate) + "/Kick.wav");
        juce::String error;
        ASSERT_TRUE (PadExport::writeWav (target, pcm, error, {})) << error;

        juce::MemoryBlock b;
        ASSERT_TRUE (target.loadFileAsData (b));
        ASSERT_EQ (b.getSize(), (size_t) (104 + 6 * frames));
        EXPECT_EQ (tag (b, 0), "RIFF");
        // The RIFF size leaves out its own tag and size field, 8 bytes: the file has 120104 bytes,
        // so 120096 is stored.
        EXPECT_EQ (u32 (b, 4), (juce::uint32) (96 + 6 * frames));
        EXPECT_EQ (tag (b, 8), "WAVE");
        EXPECT_EQ (tag (b, 12), "JUNK");
        // The 52 bytes of this chunk fill offsets 20 to 71, which puts "fmt " at 72, "data" at 96
        // and the first sample at 104.
        EXPECT_EQ (u32 (b, 16), 52u);
        for (int i = 20; i < 72; ++i)
            EXPECT_EQ (b[(size_t) i], 0) << i;
        EXPECT_EQ (tag (b, 72), "fmt ");
        EXPECT_EQ (u32 (b, 76), 16u);
        EXPECT_EQ (u16 (b, 80), 1);
        EXPECT_EQ (u16 (b, 82), 2);
        EXPECT_EQ (u32 (b, 84), (juce::uint32) rate);
        // Bytes per second are 2 channels * 3 bytes * rate: 288000 at 48 kHz and 264600 at 44.1
        // kHz.
        EXPECT_EQ (u32 (b, 88), (juce::uint32) (6 * rate));
        EXPECT_EQ (u16 (b, 92), 6);
        EXPECT_EQ (u16 (b, 94), 24);
        EXPECT_EQ (tag (b, 96), "data");
        EXPECT_EQ (u32 (b, 100), (juce::uint32) (6 * frames));

        // Steps of 997 check 21 frames, the last being 19940, and reach all three blocks.
        for (int i = 0; i < frames; i += 997)
        {
            auto sample = [&b] (size_t at)
            {
                const auto* p = static_cast<const juce::uint8*> (b.getData()) + at;
                const int v = p[0] | (p[1] << 8) | (p[2] << 16);
                // Bit 23 is the sign, so it has to be extended by hand: bytes 00 00 80 give
                // 8388608, less 16777216 is -8388608, the first left sample.
                return (v & 0x800000) != 0 ? v - 0x1000000 : v;
            };
            EXPECT_EQ (sample (104 + (size_t) i * 6), pcm.left[(size_t) i]) << i;
            EXPECT_EQ (sample (107 + (size_t) i * 6), pcm.right[(size_t) i]) << i;
        }

        // The reader's answer is channels, bytes per sample, rate, frame count and then the first
        // frame, left before right.
        EXPECT_EQ (readWithPython (target),
                   "2 3 " + juce::String ((int) rate) + " " + juce::String (frames) + " "
                       + juce::String (pcm.left[0]) + " " + juce::String (pcm.right[0]));
        EXPECT_TRUE (partFiles (target.getParentDirectory()).isEmpty());
    }
}

TEST_F (WavFileWriterTest, EmptyHitWritesOnlyTheHeader)
{
    juce::String error;
    const auto target = temp / "Empty.wav";
    ASSERT_TRUE (PadExport::writeWav (target, PadExport::Pcm24(), error, {})) << error;
    EXPECT_EQ (target.getSize(), 104);
    // The rate is the default of an empty Pcm24, and with no frames the answer ends after the
    // count.
    EXPECT_EQ (readWithPython (target), "2 3 48000 0");
}

TEST_F (WavFileWriterTest, ExistingTargetIsRefusedBeforeAnythingIsWritten)
{
    const auto target = temp / "Kick.wav";
    ASSERT_TRUE (target.replaceWithText ("mine"));
    juce::String error;
    EXPECT_FALSE (PadExport::writeWav (target, makePcm (100), error, {}));
    EXPECT_EQ (error, "\"Kick.wav\" exists already (nothing is overwritten)");
    EXPECT_EQ (target.loadFileAsString(), "mine");
    // The count includes hidden files, so a leftover temporary file would make it 2.
    EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    // A dangling symbolic link counts as taken, and stays as it is.
    const auto link = temp / "Link.wav";
    ASSERT_TRUE ((temp / "nowhere").createSymbolicLink (link, true));
    // The link's destination does not exist, so a check that follows links would take the name for
    // free.
    EXPECT_FALSE (PadExport::writeWav (link, makePcm (100), error, {}));
    EXPECT_EQ (error, "\"Link.wav\" exists already (nothing is overwritten)");
    EXPECT_TRUE (link.isSymbolicLink());
}

TEST_F (WavFileWriterTest, MissingFolderIsCreatedAndAnImpossibleOneReported)
{
    juce::String error;
    const auto deep = temp / "a/b/c/Hit.wav";
    ASSERT_TRUE (PadExport::writeWav (deep, makePcm (10), error, {})) << error;
    EXPECT_EQ (deep.getSize(), 104 + 60);

    // An ordinary file stands where a parent folder is needed. Only the start of the message is
    // compared, since the system's own reason follows it.
    ASSERT_TRUE ((temp / "file").replaceWithText ("x"));
    const auto blocked = temp / "file/sub/Hit.wav";
    EXPECT_FALSE (PadExport::writeWav (blocked, makePcm (10), error, {}));
    EXPECT_TRUE (error.startsWith ("Could not create the folder " + blocked.getParentDirectory().getFullPathName() + ": "))
        << error;
}

TEST_F (WavFileWriterTest, TemporaryFileThatCannotBeMadeIsReported)
{
    // The target's name fits, its hidden sibling ".<name>.<8 hex>.part" does not.
    const auto target = temp / (juce::String::repeatedString ("k", 246) + ".wav");
    juce::String error;
    // The target's name has 246 + 4 = 250 bytes, under the usual Linux limit of 255; the dots, hex
    // digits and suffix add 15 and make 265.
    EXPECT_FALSE (PadExport::writeWav (target, makePcm (10), error, {}));
    EXPECT_EQ (error, "Could not write to " + temp.get().getFullPathName() + ": File name too long");
    EXPECT_FALSE (target.exists());
    EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (WavFileWriterTest, EveryFailureLeavesTheTargetAsFoundAndNoPartFile)
{
    struct Case
    {
        const char* what;
        PadExport::WriteFaults faults;
        bool cancel;
        juce::String expected;   // "" = success
    };

    const auto target = temp / "Snare.wav";
    // A 0 or false leaves that step working and -1 fails no block. The link error moves placement
    // on to the exclusive rename, and the rename error on to the exclusive copy, so each row picks
    // the step that finishes or fails.
    auto faults = [] (int link, int rename, int create, bool failCopy, int failBlock)
    {
        PadExport::WriteFaults f;
        f.linkError = link;
        f.renameError = rename;
        f.copyCreateError = create;
        f.failCopy = failCopy;
        f.failBlock = failBlock;
        return f;
    };

    const std::vector<Case> cases {
        { "link works", faults (0, 0, 0, false, -1), false, "" },
        { "no links: exclusive rename", faults (EPERM, 0, 0, false, -1), false, "" },
        { "neither: exclusive copy", faults (EPERM, EINVAL, 0, false, -1), false, "" },
        { "copy cannot create", faults (EPERM, EINVAL, EACCES, false, -1), false,
          "Could not create " + target.getFullPathName() + ": Permission denied" },
        { "copy fails", faults (EPERM, EINVAL, 0, true, -1), false,
          "Could not write " + target.getFullPathName() + " (disk full?)" },
        { "block fails", faults (0, 0, 0, false, 1), false, "Writing the WAV file failed (disk full?)" },
        { "cancelled", faults (0, 0, 0, false, -1), true, "Cancelled" },
    };

    // 30000 frames make four blocks, so both the failing block and the cancellation come with data
    // still to write.
    const auto pcm = makePcm (30000);
    juce::MemoryBlock reference;
    {
        juce::String error;
        // The reference is written without faults in a folder of its own, so whichever way a file
        // was placed, its bytes must match this one.
        const auto plain = temp / "reference/Snare.wav";
        ASSERT_TRUE (PadExport::writeWav (plain, pcm, error, {}));
        plain.loadFileAsData (reference);
    }

    for (const auto& c : cases)
    {
        // A file left by an earlier successful case would be refused as existing before the fault
        // was reached.
        target.deleteFile();
        ScopedFaults installed (c.faults);
        int asked = 0;
        juce::String error;
        // Cancellation is answered with true at the second question only, so the writer has to act
        // on the first true it gets.
        const bool ok = PadExport::writeWav (target, pcm, error, [&] { return c.cancel && ++asked == 2; });

        EXPECT_EQ (ok, c.expected.isEmpty()) << c.what;
        EXPECT_EQ (error, c.expected) << c.what;
        EXPECT_TRUE (partFiles (temp.get()).isEmpty()) << c.what;

        if (ok)
        {
            juce::MemoryBlock written;
            target.loadFileAsData (written);
            EXPECT_EQ (written, reference) << c.what;
        }
        else
            EXPECT_FALSE (target.exists()) << c.what;
    }
}

TEST_F (WavFileWriterTest, AFileCreatedMeanwhileAtTheTargetIsNeverTouched)
{
    const auto target = temp / "Kick.wav";

    // The three pairs lead to placement by link, by rename and by copy, since each has to refuse
    // an existing file by itself.
    for (const auto& [link, rename] : std::vector<std::pair<int, int>> { { 0, 0 }, { EPERM, 0 }, { EPERM, EINVAL } })
    {
        target.deleteFile();
        PadExport::WriteFaults f;
        f.linkError = link;
        f.renameError = rename;
        // The file appears only after the writer's early check found the name free, so the placing
        // step alone can notice it.
        f.beforePlacing = [&target] { target.replaceWithText ("someone else's"); };
        ScopedFaults installed (f);

        juce::String error;
        EXPECT_FALSE (PadExport::writeWav (target, makePcm (5000), error, {}));
        EXPECT_EQ (error, "\"Kick.wav\" exists already (nothing is overwritten)");
        EXPECT_EQ (target.loadFileAsString(), "someone else's");
        EXPECT_TRUE (partFiles (temp.get()).isEmpty());
    }
}

TEST_F (WavFileWriterTest, FreeFileTakesTheFirstFreeNumberedName)
{
    const auto folder = temp.get();
    // The function picks a name and creates nothing, which is why "Kick 3.wav" is returned twice
    // below. Numbering starts at 2, after the plain name.
    EXPECT_EQ (PadExport::freeFile (folder, "Kick").getFileName(), "Kick.wav");

    (folder.getChildFile ("Kick.wav")).create();
    (folder.getChildFile ("Kick 2.wav")).create();
    EXPECT_EQ (PadExport::freeFile (folder, "Kick"), folder.getChildFile ("Kick 3.wav"));
    EXPECT_EQ (PadExport::freeFile (folder, "  Kick  ").getFileName(), "Kick 3.wav");

    // A name that is blank once trimmed becomes "Hit", which is then numbered like others.
    EXPECT_EQ (PadExport::freeFile (folder, "   ").getFileName(), "Hit.wav");
    (folder.getChildFile ("Hit.wav")).create();
    EXPECT_EQ (PadExport::freeFile (folder, "").getFileName(), "Hit 2.wav");

    EXPECT_EQ (PadExport::freeFile (folder, "Kit: A/B").getFileName(),
               juce::File::createLegalFileName ("Kit: A/B") + ".wav");
    // Path parts in the name must not lead out of the folder: the result is still its direct
    // child.
    EXPECT_EQ (PadExport::freeFile (folder, "../../x").getParentDirectory(), folder);
}

} // namespace rmx::test
