#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <string>

namespace rmx::test
{
/** A program built beside the running test program (the helper tools of tests/<dir>/tools). */
juce::File siblingExecutable (const juce::String& name);

/** A unique temporary folder, deleted with everything in it at the end of its life. */
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();

    const juce::File& get() const noexcept { return folder; }
    juce::File operator/ (const juce::String& relative) const { return folder.getChildFile (relative); }
    juce::File file (const juce::String& relative) const { return folder.getChildFile (relative); }

private:
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (TempFolder)
};

/** Points HOME, the XDG base folders, every RMX_* folder variable and the working
    directory into a fresh temporary folder, and puts everything back afterwards, so a
    test never touches the real home folder. Child processes inherit the setup. */
class TempEnvironment
{
public:
    TempEnvironment();
    ~TempEnvironment();

    const juce::File& root() const noexcept { return temp.get(); }
    juce::File home() const { return temp / "home"; }
    juce::File dataDir() const { return temp / "data"; }
    juce::File logDir() const { return temp / "logs"; }

    /** Sets (or, with nullptr, unsets) a variable for the rest of this environment's life. */
    void set (const char* name, const char* value);
    void set (const char* name, const juce::File& value) { set (name, value.getFullPathName().toRawUTF8()); }

private:
    TempFolder temp;
    std::map<std::string, std::pair<bool, std::string>> saved;
    juce::File savedWorkingDirectory;

    JUCE_DECLARE_NON_COPYABLE (TempEnvironment)
};
}
