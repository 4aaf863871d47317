// Reads arbitrary text as the journal of a library move, as the start-up does after a
// kill. Whatever the text, an accepted journal names absolute roots with no "." or ".."
// in them and plain item names that never step out of a folder, and writing it again
// gives the same journal.

#include "app/library/LibraryMoveJournal.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdlib>
#include <limits>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max()
        || ! juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (data), (int) size))
        return 0;

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);

    rmx::LibraryLocation::MoveJournal journal;
    if (! rmx::LibraryLocation::parseJournal (text, journal))
        return 0;

    // Each root is absolute and never steps out of what it names.
    for (const auto& root : { journal.from.getFullPathName(), journal.to.getFullPathName() })
    {
        if (! root.startsWithChar ('/'))
            std::abort();
        for (const auto& component : juce::StringArray::fromTokens (root, "/", {}))
            if (component == "." || component == "..")
                std::abort();
    }

    for (const auto& names : { journal.items, journal.temporaries })
        for (const auto& name : names)
            if (name.containsChar ('/') || name == ".." || name == "." || (name.isEmpty() && journal.copying))
                std::abort();

    rmx::LibraryLocation::MoveJournal again;
    if (! rmx::LibraryLocation::parseJournal (rmx::LibraryLocation::journalText (journal), again)
        || again.items != journal.items || again.temporaries != journal.temporaries || again.from != journal.from
        || again.to != journal.to || again.copying != journal.copying)
        std::abort();

    return 0;
}
