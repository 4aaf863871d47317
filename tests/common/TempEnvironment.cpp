/*
 * Gives a test its own folder tree, environment variables and working directory, then undoes it
 * all. TempEnvironment makes its folder first, saves a variable's old value in a map before first
 * changing it, and its destructor restores everything before the folder member is deleted.
 * Variables and working directory belong to the whole process, so nested environments must end in
 * reverse order.
 */
#include "common/TempEnvironment.h"

#include <cstdlib>
#include <unistd.h>

namespace rmx::test
{
juce::File siblingExecutable (const juce::String& name)
{
    // The kernel's own record of the program: the toolkit's answer depends on the working
    // directory, which the tests change.
    char path[4096] = {};
    const auto length = ::readlink ("/proc/self/exe", path, sizeof (path) - 1);

    if (length <= 0)
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile (name);

    return juce::File (juce::String::fromUTF8 (path, (int) length)).getSiblingFile (name);
}

TempFolder::TempFolder()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getNonexistentChildFile ("tamberlo-test-" + juce::Uuid().toString(), {}, false))
{
    folder.createDirectory();
}

TempFolder::~TempFolder()
{
    // False means symbolic links are not followed: a link goes, its target stays.
    folder.deleteRecursively (false);
}

TempEnvironment::TempEnvironment()
    : savedWorkingDirectory (juce::File::getCurrentWorkingDirectory())
{
    // Only home is created; the trash, data and log paths are just named.
    home().createDirectory();
    set ("HOME", home());
    set ("XDG_CONFIG_HOME", nullptr);
    set ("XDG_STATE_HOME", nullptr);
    set ("XDG_DATA_HOME", nullptr);
    set ("RMX_KIT_DIR", nullptr);
    set ("RMX_EXPORT_DIR", nullptr);
    set ("RMX_TRASH_DIR", temp / "trash");
    set ("RMX_DATA_DIR", dataDir());
    set ("RMX_LOG_DIR", logDir());
    temp.get().setAsCurrentWorkingDirectory();
}

TempEnvironment::~TempEnvironment()
{
    // Leaves the folder before the temp member's destructor deletes it.
    savedWorkingDirectory.setAsCurrentWorkingDirectory();

    for (const auto& [name, value] : saved)
    {
        // The flag tells a variable that was unset from one that was set but empty.
        if (value.first)
            ::setenv (name.c_str(), value.second.c_str(), 1);
        else
            ::unsetenv (name.c_str());
    }
}

void TempEnvironment::set (const char* name, const char* value)
{
    // Only the first change saves a value: a test that sets HOME again still gets back the one
    // from before the constructor.
    if (saved.find (name) == saved.end())
    {
        const char* old = std::getenv (name);
        saved[name] = { old != nullptr, old != nullptr ? old : "" };
    }

    if (value != nullptr)
        ::setenv (name, value, 1);
    else
        ::unsetenv (name);
}
}
