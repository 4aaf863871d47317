#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace rmx
{

/** The disk work of the library-location poll, on a thread of its own ("RuskarMax Library
    Watch"): the settings file's time, the root setting, the default kit folder and whether
    the root is there. A library or settings folder on a mount that hangs then blocks this
    thread, never the message thread: the poll posts what to look at and takes what was
    found at a later tick, and a look that has run for longer than `hangMs` tells it that
    the disk does not answer.

    The thread starts with the first request and is told to stop by the destructor, which
    waits for it a moment only: a look that hangs is left to end by itself, with the
    thread's object and the state it shares kept alive until then.

    Threads: post, take, isHung, isIdle and setLook on the message thread (the owner's
    thread); look on any thread. */
class LibraryWatch
{
public:
    /** What to look at. */
    struct Request
    {
        bool full = false;             // the once-a-second check: file time, default folder, root
        bool readSetting = false;      // read the root setting even when the file's time is known
        juce::int64 knownFileTime = 0; // the settings file's time the poll knows
        juce::File root;               // the root in force when asked
        bool lookAtRoot = false;       // whether a full check looks at it (known, and no move runs)
        bool rootIsDefault = false;
        int epoch = 0; // the poll's count of roots it set itself
    };

    /** What was found, with the request it answers. */
    struct Finding
    {
        Request request;
        bool fileExamined = false;
        juce::int64 fileTime = 0; // 0 when the file cannot be examined
        bool settingRead = false;
        juce::String setting;       // the "libraryRoot" setting
        bool settingFailed = false; // the read failed for a cause that may pass
        bool documentsKitsFound = false;
        juce::File documentsKits; // AppPaths::documentsKitDirectory()
        bool rootExamined = false;
        bool reachable = false;
    };

    using Look = std::function<Finding (const Request&)>;

    LibraryWatch();

    /** Tells the thread to stop and waits for it at most `stopWaitMs`; a thread still in a
        look then is left to end by itself. Any thread. */
    ~LibraryWatch();

    /** Asks for a look. A request that still waits is merged into this one (what either
        asks for is done), so requests never pile up behind a look that hangs. */
    void post (const Request& request);

    /** The findings since the last call, oldest first. */
    std::vector<Finding> take();

    /** A look has been running for longer than `hangMs`. */
    bool isHung() const;

    /** No request waits and none is being looked at (findings may wait to be taken). */
    bool isIdle() const;

    /** Replaces the disk work, for tests that stand in for a disk that hangs. */
    void setLook (Look look);

    /** The disk work itself. Any thread. */
    static Finding look (const Request& request);

    static constexpr int stopWaitMs = 200;

    /** How long a look may take before the disk counts as not answering. Message thread. */
    int hangMs = 2000;

private:
    struct Shared;
    class Thread;

    std::shared_ptr<Shared> shared;
    std::unique_ptr<Thread> thread;

    JUCE_DECLARE_NON_COPYABLE (LibraryWatch)
};

} // namespace rmx
