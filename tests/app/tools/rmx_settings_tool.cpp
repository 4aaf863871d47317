// A second process for the settings and log tests. Inherits the test's environment
// (RMX_DATA_DIR, RMX_LOG_DIR, HOME), so it works on the test's temporary folders.
//
//   rmx_settings_tool hold <milliseconds> <ready-file>
//       takes the "Settings.lock" file lock, creates <ready-file>, holds the lock, exits.
//   rmx_settings_tool update <field> <count>
//       runs AppSettings::update <count> times, setting the UI value <field> to 1..count.
//   rmx_settings_tool post <field> <count>
//       posts <count> changes setting the UI value <field> to 1..count, and exits at once:
//       the exit writes what still waits.
//   rmx_settings_tool log <tag> <count>
//       writes <count> diagnostic log lines "<tag> <i> <padding>".

#include "app/AppSettings.h"
#include "app/DiagnosticLog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main (int argc, char** argv)
{
    if (argc < 4)
        return 2;

    const juce::String mode (argv[1]);

    if (mode == "hold")
    {
        rmx::AppSettings::FileLock lock (rmx::AppSettings::lockFile(), 3000);

        if (! lock.isHeld())
            return 3;

        juce::File (juce::String (argv[3])).create();
        juce::Thread::sleep (std::atoi (argv[2]));
        return 0;
    }

    if (mode == "update")
    {
        const juce::Identifier field (argv[2]);
        const int count = std::atoi (argv[3]);

        for (int i = 1; i <= count; ++i)
        {
            rmx::AppSettings settings;
            juce::String error;

            if (! settings.update ([&] (rmx::AppSettings& s) { s.ui.set (field, juce::String (i)); }, error))
            {
                std::fprintf (stderr, "%s\n", error.toRawUTF8());
                return 4;
            }
        }

        return 0;
    }

    if (mode == "post")
    {
        const juce::Identifier field (argv[2]);
        const int count = std::atoi (argv[3]);
        rmx::AppSettings settings;

        for (int i = 1; i <= count; ++i)
            settings.post ([field, i] (rmx::AppSettings& s) { s.ui.set (field, juce::String (i)); });

        return 0;
    }

    if (mode == "log")
    {
        const juce::String tag (argv[2]);
        const int count = std::atoi (argv[3]);
        const juce::String padding = juce::String::repeatedString ("x", 100);

        for (int i = 0; i < count; ++i)
            rmx::DiagnosticLog::write (tag + " " + juce::String (i) + " " + padding);

        return 0;
    }

    return 2;
}
