#include "app/DiagnosticLog.h"

#include "app/AppPaths.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace rmx::DiagnosticLog
{
namespace
{
    constexpr juce::int64 rotateAbove = 1048576;

    // Held for a whole call, so lines of one process never mix and a rotation
    // happens once. It takes no other lock: it is always the innermost one.
    // Never destroyed, so that instances torn down while the process exits can still log.
    std::recursive_mutex& logLock()
    {
        static auto* lock = new std::recursive_mutex();
        return *lock;
    }

    // One write() on a descriptor opened for appending: the kernel places the whole line
    // at the end of the file, so lines of other processes never land inside it.
    void appendLine (const juce::File& file, const char* bytes, size_t size)
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(),
                               O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);

        if (fd < 0)
            return;

        while (size > 0)
        {
            const auto written = ::write (fd, bytes, size);

            if (written < 0 && errno == EINTR)
                continue;

            if (written <= 0)
                break;

            bytes += written;
            size -= (size_t) written;
        }

        ::close (fd);
    }
}

void write (const juce::String& text)
{
    const std::lock_guard<std::recursive_mutex> lock (logLock());

    const auto folder = AppPaths::logDirectory();
    juce::String error;

    if (! AppPaths::ensureDirectory (folder, error))
        return;

    const auto file = folder.getChildFile ("TamberloMax.log");

    if (file.existsAsFile() && file.getSize() > rotateAbove)
    {
        const auto previous = folder.getChildFile ("TamberloMax.1.log");
        previous.deleteFile();
        file.moveFileTo (previous);
    }

    const auto line = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M:%S")
                    + "  "
                    + text.replaceCharacter ('\r', ' ').replaceCharacter ('\n', ' ')
                    + "\n";

    appendLine (file, line.toRawUTF8(), line.getNumBytesAsUTF8());
}
}
