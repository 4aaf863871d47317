#pragma once

#include <juce_core/juce_core.h>

/** The diagnostic log shared by every instance of the plug-in, in this process and in
    others: one time-stamped line per notable event or failure, never shown in the editor. */
namespace rmx::DiagnosticLog
{
    /** Appends one line: the local time as "%Y-%m-%d %H:%M:%S", two blanks, the text with
        every carriage return and line feed turned into a blank, and a line feed. The log
        "TamberloMax.log" moves to "TamberloMax.1.log" once it is larger than 1 MiB.
        Never fails toward the caller; any thread but the audio thread. */
    void write (const juce::String& text);
}
