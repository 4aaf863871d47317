#pragma once

#include "platform/FileStatus.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace rmx::platform
{

/** An input stream over a regular file only.

    The file is opened without blocking and checked on the open descriptor, so
    a path that names (or is swapped for) a FIFO, a device or a socket is
    refused instead of stalling the thread that reads it.
*/
class RegularFileInput : public juce::InputStream
{
public:
    enum class OpenResult { ok, missing, notRegular, unreadable };

    /** Opens the file; null with the reason when it is not a readable regular
        file. status receives the descriptor's status on success; systemError, the
        errno of the call that failed (0 when none did). */
    static std::unique_ptr<RegularFileInput> open (const juce::File& file,
                                                   OpenResult& result,
                                                   FileStatus* status = nullptr,
                                                   int* systemError = nullptr);

    ~RegularFileInput() override;

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 newPosition) override;

private:
    RegularFileInput (int fd, juce::int64 size);

    int fd = -1;
    juce::int64 size = 0;
    juce::int64 position = 0;

    JUCE_DECLARE_NON_COPYABLE (RegularFileInput)
};

} // namespace rmx::platform
