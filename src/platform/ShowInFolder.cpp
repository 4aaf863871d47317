/*
 * Opens a folder on the desktop by resolving the item to a folder, checking that it exists and
 * passing its path to a replaceable launcher. The default launcher spawns the program without
 * waiting for it. Success therefore means that the process started, not that a window appeared.
 */
#include "platform/ShowInFolder.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>
#include <vector>

extern char** environ;

namespace rmx::ShowInFolder
{
namespace
{
    /** posix_spawnp with the arguments as given (no shell); a detached thread reaps the
        child so that it never lingers as a zombie. */
    bool startDetached (const juce::StringArray& arguments)
    {
        if (arguments.isEmpty())
            return false;

        std::vector<std::string> strings;
        for (const auto& a : arguments)
            strings.push_back (a.toStdString());

        // Filled after strings is complete: growing strings could move its elements and leave
        // these pointers dangling.
        std::vector<char*> argv;
        for (auto& s : strings)
            argv.push_back (s.data());
        argv.push_back (nullptr);

        pid_t pid = 0;
        if (posix_spawnp (&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            return false;

        std::thread ([pid] { int status = 0; waitpid (pid, &status, 0); }).detach();
        return true;
    }
}

Launcher& launcher()
{
    static Launcher current = startDetached;
    return current;
}

juce::File folderFor (const juce::File& item)
{
    return item.isDirectory() ? item : item.getParentDirectory();
}

bool show (const juce::File& item)
{
    if (item == juce::File())
        return false;

    const auto folder = folderFor (item);
    if (! folder.isDirectory())
        return false;

    auto& run = launcher();
    // An empty std::function would throw when called, so it counts as failure.
    return run != nullptr && run (juce::StringArray { "xdg-open", folder.getFullPathName() });
}
}
