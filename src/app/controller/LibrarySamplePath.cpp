#include "app/controller/LibrarySamplePath.h"

namespace rmx
{

bool LibrarySamplePath::parse (const juce::String& path, LibrarySamplePath& out)
{
    auto parts = juce::StringArray::fromTokens (path.replaceCharacter ('\\', '/'), "/", {});
    for (int i = parts.size(); --i >= 0;)
        if (parts[i].trim().isEmpty())
            parts.remove (i);

    // A path from a kit file or a host state must not lead out of the library's folders.
    if (parts.contains (".") || parts.contains (".."))
        return false;

    const int n = parts.size();
    for (int s = n - 2; s >= 2; --s)
    {
        if (! parts[s].equalsIgnoreCase ("Samples"))
            continue;

        juce::StringArray rest;
        for (int i = s + 1; i < n; ++i)
            rest.add (parts[i]);

        out = { parts[s - 2], parts[s - 1], rest.joinIntoString ("/") };
        return true;
    }

    return false;
}

} // namespace rmx
