#pragma once

#include <juce_core/juce_core.h>

namespace rmx::platform
{

/** What stat() says about a path (links followed), with the modification
    time to the millisecond, which juce::File rounds to whole seconds here. */
struct FileStatus
{
    enum class Kind { missing, regular, directory, other };

    Kind kind = Kind::missing;
    juce::int64 size = 0;        // bytes; 0 when missing
    juce::int64 modTimeMs = 0;   // seconds * 1000 + nanoseconds / 1,000,000; 0 when missing
    juce::int64 device = 0;
    juce::int64 inode = 0;

    bool exists() const noexcept     { return kind != Kind::missing; }
    bool isRegular() const noexcept  { return kind == Kind::regular; }

    /** Status of a path; kind missing when it cannot be read. */
    static FileStatus of (const juce::File& file);

    /** Status of an open descriptor. */
    static FileStatus ofDescriptor (int fd);
};

} // namespace rmx::platform
