#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace rmx
{

/** The 16 factory kits that the plug-in carries inside itself, kept as the bank "Factory"
    of the kit library. Installing writes only the kits that are missing and records the
    bank's version in "Factory/.factory-version"; nothing that exists is ever replaced. */
class FactoryBank
{
public:
    /** One embedded kit: its file name ("Techno.rmkit") and its bytes. */
    struct Kit
    {
        juce::String fileName;
        juce::MemoryBlock bytes;
        size_t size = 0;
    };

    /** What an install did. */
    struct Result
    {
        bool ok = true;
        int written = 0;
        juce::String error;   // one sentence when not ok
    };

    /** The bank version of the kits built into this program. */
    static constexpr int version = 4;

    /** The embedded kits, sorted by KitLibrary::nameLess of their file names. Any thread. */
    static std::vector<Kit> embeddedKits();

    /** Writes the kits missing from root/Factory, each through a hidden temporary renamed
        into place without replacing, and raises the marker to `version` when it was lower.
        Without `force` a bank whose marker is current is left alone. Looks first without
        any lock, and returns at once when there is nothing to write (hasWork) or the root
        cannot be used and is not to be created; otherwise takes settingsThreadLock and
        then the "Settings.lock" file lock for the whole install (going on without the
        file lock after its time-out), looks again and writes, so callers must not hold the
        file lock themselves. `createRoot` creates a missing root. A background worker. */
    static Result install (const juce::File& root, bool createRoot, int version, bool force);

    /** Whether an install into this reachable root would write anything: the marker is
        below `version`, or with `force` a kit's name is free in "Factory". Reads the
        marker and, with `force`, the names; takes no lock. Any thread. */
    static bool hasWork (const juce::File& root, int version, bool force);

    /** Called on the installing thread when an install is about to take the settings
        locks (it found work to do); empty by default. For tests that hold the locks. */
    static std::function<void()>& beforeLocking();

    /** The marker's version: its text trimmed and its leading number taken; 0 when it is
        missing, a folder or holds no number. Any thread. */
    static int readMarker (const juce::File& marker);

    /** Writes the install's diagnostic log line: "Factory bank: N kit(s) written to " + the
        folder when ok and (N > 0 or forced), "Factory bank: " + error when it failed, and
        nothing otherwise. Any thread but the audio thread. */
    static void logResult (const Result& result, const juce::File& root, bool force);
};

} // namespace rmx
