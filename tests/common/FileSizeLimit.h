#pragma once

#include <csignal>
#include <sys/resource.h>

namespace rmx::test
{

/** Caps the size of every file the process writes, as a full disk would cut a write: a
    write that crosses the cap is cut short and the next one fails with EFBIG (SIGXFSZ is
    ignored meanwhile). Everything is put back at the end of its life. Only the soft limit
    changes, so it can always be raised again. */
class FileSizeLimit
{
public:
    explicit FileSizeLimit (rlim_t bytes)
    {
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        ::getrlimit (RLIMIT_FSIZE, &previous);
        rlimit limited = previous;
        limited.rlim_cur = bytes;
        active = ::setrlimit (RLIMIT_FSIZE, &limited) == 0;
    }

    ~FileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    bool isActive() const noexcept { return active; }

    FileSizeLimit (const FileSizeLimit&) = delete;
    FileSizeLimit& operator= (const FileSizeLimit&) = delete;

private:
    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
    bool active = false;
};

} // namespace rmx::test
