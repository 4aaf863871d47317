#include "platform/SystemFolders.h"

#include <cstdlib>

namespace rmx::SystemFolders
{
namespace
{
    juce::File home()
    {
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    }

    // An XDG base directory variable counts only when it holds an absolute path;
    // an unset, empty or relative value falls back to the default below the home folder.
    juce::File xdgFolder (const char* variable, const char* defaultBelowHome)
    {
        if (const char* value = std::getenv (variable))
        {
            const juce::String path { juce::CharPointer_UTF8 (value) };

            if (path.startsWithChar ('/'))
                return juce::File (path);
        }

        return home().getChildFile (defaultBelowHome);
    }
}

juce::File documents()
{
   #if JUCE_MAC
    return home().getChildFile ("Documents");
   #else
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
   #endif
}

juce::File applicationSupport()
{
   #if JUCE_MAC
    return home().getChildFile ("Library/Application Support");
   #else
    return xdgFolder ("XDG_CONFIG_HOME", ".config");
   #endif
}

juce::File logs()
{
   #if JUCE_MAC
    return home().getChildFile ("Library/Logs");
   #else
    return xdgFolder ("XDG_STATE_HOME", ".local/state");
   #endif
}

juce::File dataHome()
{
   #if JUCE_MAC
    return home().getChildFile ("Library");
   #else
    return xdgFolder ("XDG_DATA_HOME", ".local/share");
   #endif
}
}
