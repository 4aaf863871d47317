// Reads arbitrary bytes as "Settings.xml", as every instance does at its start and
// whenever the library root is looked up. Whatever the file holds, the read may neither
// crash, hang nor read past its buffers, and every refusal says why.

#include "app/AppSettings.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const juce::File folder = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("settings_file_fuzz-" + juce::String ((int) ::getpid()));
        f.createDirectory();
        ::setenv ("RMX_DATA_DIR", f.getFullPathName().toRawUTF8(), 1);
        ::setenv ("RMX_LOG_DIR", f.getChildFile ("logs").getFullPathName().toRawUTF8(), 1);
        return f;
    }();

    if (! rmx::AppSettings::settingsFile().replaceWithData (data, size))
        return 0;

    rmx::AppSettings settings;
    juce::String error;

    if (! settings.load (error) && error.isEmpty())
        __builtin_trap();

    if (! settings.loaded)
        __builtin_trap();

    for (const auto& path : settings.searchPaths)
        if (path.isEmpty())
            __builtin_trap();

    (void) rmx::AppSettings::readLibraryRoot();
    return 0;
}
