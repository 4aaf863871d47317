#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/** Path tests shared by the library's location code: library paths are compared
    ignoring case, so the toolkit's own comparisons will not do. Any thread. */
namespace rmx::LibraryPaths
{
    inline bool samePath (const juce::File& a, const juce::File& b)
    {
        return a.getFullPathName().equalsIgnoreCase (b.getFullPathName());
    }

    /** True when `inner` lies below `outer` (not the same path). */
    inline bool isInside (const juce::File& inner, const juce::File& outer)
    {
        const auto o = outer.getFullPathName();
        const auto i = inner.getFullPathName();

        if (o.isEmpty() || i.length() <= o.length())
            return false;

        return i.startsWithIgnoreCase (o.endsWithChar ('/') ? o : o + "/");
    }

    inline bool isSet (const std::atomic<bool>* flag)
    {
        return flag != nullptr && flag->load();
    }
}
