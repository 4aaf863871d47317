#pragma once

#include <juce_core/juce_core.h>

namespace rmx::SystemFolders
{
    /** The user's documents folder (the toolkit's user documents location). */
    juce::File documents();

    /** The per-user folder for application data that is kept across sessions
        (macOS: ~/Library/Application Support; Linux: $XDG_CONFIG_HOME, by default ~/.config).
        Callers add the product's own folder name. */
    juce::File applicationSupport();

    /** The per-user folder for log files
        (macOS: ~/Library/Logs; Linux: $XDG_STATE_HOME, by default ~/.local/state).
        Callers add the company's or product's folder name. */
    juce::File logs();

    /** The per-user folder for shared data files (Linux: $XDG_DATA_HOME, by default
        ~/.local/share; macOS: ~/Library). The freedesktop Trash lies inside it. */
    juce::File dataHome();
}
