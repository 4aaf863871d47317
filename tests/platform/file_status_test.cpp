/*
 * Checks how paths are classified and how regular files are opened for reading. The status test
 * sets up a file, a FIFO and a symbolic link with known sizes and times, then compares the kind,
 * size, time and identity reported for each. The input test reads a ten-byte file through to its
 * end, then expects a null stream and a specific result for paths that can't be read as regular
 * files. The FIFOs have no writer, so an open that blocks would hang the test instead of failing
 * it.
 */
#include "platform/FileStatus.h"
#include "platform/RegularFileInput.h"
#include "common/SampleFixtures.h"
#include "common/UnwrittenFifo.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using rmx::platform::FileStatus;
using rmx::platform::RegularFileInput;
using rmx::test::TempFolder;

TEST (FileStatus, KindsSizesAndMillisecondModTimes)
{
    TempFolder tmp;
    auto f = tmp.file ("a.bin");
    f.replaceWithText ("hello");
    // Access and modification time, in that order. The nanoseconds sit just below a full second to
    // show that they are cut, not rounded: 999999999 ns gives 999 ms, so the result ends in 000999
    // and not in 001000.
    struct timespec times[2] = { { 1600000000, 999999999 }, { 1600000000, 999999999 } };
    ASSERT_EQ (::utimensat (AT_FDCWD, f.getFullPathName().toRawUTF8(), times, 0), 0);
    ASSERT_TRUE (rmx::test::makeUnwrittenFifo (tmp.file ("fifo"), 0600));
    ASSERT_EQ (::symlink (f.getFullPathName().toRawUTF8(), tmp.file ("link").getFullPathName().toRawUTF8()), 0);

    const auto s = FileStatus::of (f);
    EXPECT_EQ (s.kind, FileStatus::Kind::regular);
    EXPECT_EQ (s.size, 5);
    EXPECT_EQ (s.modTimeMs, 1600000000999);

    const auto viaLink = FileStatus::of (tmp.file ("link")); // links are followed
    EXPECT_EQ (viaLink.kind, FileStatus::Kind::regular);
    // An inode number is unique only within one device, so both must match to prove that the link
    // led to the same file.
    EXPECT_EQ (viaLink.inode, s.inode);
    EXPECT_EQ (viaLink.device, s.device);

    EXPECT_EQ (FileStatus::of (tmp.get()).kind, FileStatus::Kind::directory);
    EXPECT_EQ (FileStatus::of (tmp.file ("fifo")).kind, FileStatus::Kind::other);
    EXPECT_EQ (FileStatus::of (juce::File ("/dev/null")).kind, FileStatus::Kind::other);

    // A missing item is reported through a status with zeroed fields, not through an error.
    const auto missing = FileStatus::of (tmp.file ("none"));
    EXPECT_FALSE (missing.exists());
    EXPECT_EQ (missing.size, 0);
    EXPECT_EQ (missing.modTimeMs, 0);
    EXPECT_FALSE (FileStatus::of (juce::File()).exists());

    // Before 1970 the milliseconds still count forward from the whole second.
    struct timespec old[2] = { { -2, 500000000 }, { -2, 500000000 } };
    // Two seconds before 1970 plus 500000000 ns is -1.5 s, hence -1500. Subtracting the fraction
    // instead would give -2500.
    ASSERT_EQ (::utimensat (AT_FDCWD, f.getFullPathName().toRawUTF8(), old, 0), 0);
    EXPECT_EQ (FileStatus::of (f).modTimeMs, -1500);
}

TEST (RegularFileInput, ReadsRegularFilesAndRefusesEverythingElseWithoutBlocking)
{
    TempFolder tmp;
    auto f = tmp.file ("data.bin");
    f.replaceWithText ("0123456789");
    ASSERT_TRUE (rmx::test::makeUnwrittenFifo (tmp.file ("fifo"), 0600));

    // Starts as ok, so the check that follows the first open proves little without the null test
    // before it.
    auto result = RegularFileInput::OpenResult::ok;
    FileStatus status;
    auto in = RegularFileInput::open (f, result, &status);
    ASSERT_NE (in, nullptr);
    EXPECT_EQ (result, RegularFileInput::OpenResult::ok);
    EXPECT_EQ (status.size, 10);
    EXPECT_EQ (in->getTotalLength(), 10);

    char buffer[16] = {};
    EXPECT_EQ (in->read (buffer, 4), 4);
    EXPECT_EQ (juce::String (buffer, 4), "0123");
    EXPECT_TRUE (in->setPosition (8));
    // From position 8 of 10 only two bytes remain, so a request for 16 comes back short. The next
    // read at the end gives 0, not an error.
    EXPECT_EQ (in->read (buffer, 16), 2);
    EXPECT_TRUE (in->isExhausted());
    EXPECT_EQ (in->read (buffer, 16), 0);

    struct Case { juce::File file; RegularFileInput::OpenResult expected; };
    const Case cases[] = {
        { tmp.file ("fifo"), RegularFileInput::OpenResult::notRegular }, // no writer: a plain open would wait forever
        { tmp.get(), RegularFileInput::OpenResult::notRegular },
        { juce::File ("/dev/zero"), RegularFileInput::OpenResult::notRegular },
        { tmp.file ("none"), RegularFileInput::OpenResult::missing },
        { f.getChildFile ("below-a-file"), RegularFileInput::OpenResult::missing },
        { juce::File(), RegularFileInput::OpenResult::missing },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFullPathName().toStdString());
        // The same result variable serves all cases, so each call has to overwrite what the
        // previous one left. The status argument is optional and left out here.
        EXPECT_EQ (RegularFileInput::open (c.file, result), nullptr);
        EXPECT_EQ (result, c.expected);
    }

    // Root may read a file whatever its permission bits say, so the unreadable case can't be
    // produced when the test runs as root.
    if (::geteuid() != 0)
    {
        ::chmod (f.getFullPathName().toRawUTF8(), 0);
        EXPECT_EQ (RegularFileInput::open (f, result), nullptr);
        EXPECT_EQ (result, RegularFileInput::OpenResult::unreadable);
        ::chmod (f.getFullPathName().toRawUTF8(), 0600);
    }
}
