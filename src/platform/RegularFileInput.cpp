/*
 * Turns a path into a seekable stream by opening a descriptor first and judging the file from that
 * descriptor, so the check and the later reads concern the same file. The factory passes the
 * descriptor to the stream it builds, whose destructor closes it. Reads use pread at a position
 * kept in the object, while the length stays the one taken at opening.
 */
#include "platform/RegularFileInput.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace rmx::platform
{

std::unique_ptr<RegularFileInput> RegularFileInput::open (const juce::File& file,
                                                          OpenResult& result,
                                                          FileStatus* status,
                                                          int* systemError)
{
    if (systemError != nullptr)
        *systemError = 0;

    const auto path = file.getFullPathName();
    if (path.isEmpty())
    {
        result = OpenResult::missing;
        return {};
    }

    // O_NONBLOCK keeps open() itself from waiting for a FIFO's writer;
    // the descriptor's type is checked before a single byte is read.
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
    {
        if (systemError != nullptr)
            *systemError = errno;

        // ENOTDIR means a parent in the path is not a folder, so nothing can exist there; other
        // errors, such as EACCES, count as unreadable.
        result = (errno == ENOENT || errno == ENOTDIR) ? OpenResult::missing
                                                       : OpenResult::unreadable;
        return {};
    }

    errno = 0;
    const auto st = FileStatus::ofDescriptor (fd);
    if (! st.isRegular())
    {
        // Copied before close(), which may overwrite errno.
        if (systemError != nullptr && ! st.exists())
            *systemError = errno;

        ::close (fd);
        result = st.exists() ? OpenResult::notRegular : OpenResult::unreadable;
        return {};
    }

    // Regular files never block; drop the flag so reads behave normally.
    const int flags = ::fcntl (fd, F_GETFL);
    if (flags != -1)
        ::fcntl (fd, F_SETFL, flags & ~O_NONBLOCK);

    if (status != nullptr)
        *status = st;

    result = OpenResult::ok;
    return std::unique_ptr<RegularFileInput> (new RegularFileInput (fd, st.size));
}

RegularFileInput::RegularFileInput (int fdToUse, juce::int64 sizeAtOpen)
    : fd (fdToUse), size (sizeAtOpen)
{
}

RegularFileInput::~RegularFileInput()
{
    if (fd >= 0)
        ::close (fd);
}

juce::int64 RegularFileInput::getTotalLength()
{
    return size;
}

bool RegularFileInput::isExhausted()
{
    // A file that grew after opening can carry position past size, hence >= and not ==.
    return position >= size;
}

int RegularFileInput::read (void* destBuffer, int maxBytesToRead)
{
    if (maxBytesToRead <= 0)
        return 0;

    auto* dest = static_cast<char*> (destBuffer);
    int total = 0;

    // pread may deliver less than asked: 10 bytes can arrive as 6, then 4. An error after the 6
    // ends the loop and returns 6, with position just past them.
    while (total < maxBytesToRead)
    {
        const auto n = ::pread (fd, dest + total, (size_t) (maxBytesToRead - total), (off_t) position);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        if (n == 0)
            break;

        total += (int) n;
        position += n;
    }

    return total;
}

juce::int64 RegularFileInput::getPosition()
{
    return position;
}

bool RegularFileInput::setPosition (juce::int64 newPosition)
{
    // With size 100, -5 becomes 0 and 250 becomes 100; the next pread takes the offset, so no seek
    // is needed.
    position = juce::jlimit ((juce::int64) 0, size, newPosition);
    return true;
}

} // namespace rmx::platform
