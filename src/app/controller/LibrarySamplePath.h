#pragma once

#include <juce_core/juce_core.h>

namespace rmx
{

/** Where a sample path stood in a kit library: the bank, the kit and the rest of the path
    after the kit's "Samples" folder (Bank/Kit/Samples/rest). */
struct LibrarySamplePath
{
    juce::String bank, kit, rest;

    /** Splits a path (any '\' taken as '/', empty and blank parts dropped) at its last
        "Samples" part (ignoring case) that has at least two parts before it and one after
        it. False when there is none, or when a part is "." or "..". Any thread. */
    static bool parse (const juce::String& path, LibrarySamplePath& out);
};

} // namespace rmx
