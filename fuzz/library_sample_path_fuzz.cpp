// Reads arbitrary text as the absolute path of a sample in a kit file or host state, as
// the resolver does when a library moved. Whatever the path, the parts found must be
// single, non-blank names that never step out of a folder.

#include "app/controller/LibrarySamplePath.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdlib>
#include <limits>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max()
        || ! juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (data), (int) size))
        return 0;

    const auto path = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);

    rmx::LibrarySamplePath parts;
    if (! rmx::LibrarySamplePath::parse (path, parts))
        return 0;

    for (const auto& name : { parts.bank, parts.kit })
        if (name.trim().isEmpty() || name.containsChar ('/') || name.containsChar ('\\') || name == "..")
            std::abort();

    if (parts.rest.isEmpty())
        std::abort();

    for (const auto& part : juce::StringArray::fromTokens (parts.rest, "/", {}))
        if (part.trim().isEmpty() || part == ".." || part == ".")
            std::abort();

    return 0;
}
