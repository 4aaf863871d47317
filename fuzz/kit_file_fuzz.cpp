// Reads arbitrary bytes as a kit file from disk, as the library does with a kit file
// from elsewhere: the reader, its sample references, and planning its write into a
// bank (which looks at the named sample files). Whatever the file holds, none of it
// may crash, hang or read past its buffers.

#include "app/library/KitFile.h"
#include "app/library/KitLibrary.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const juce::File folder = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("kit_file_fuzz-" + juce::String ((int) ::getpid()));
        f.createDirectory();
        return f;
    }();

    const auto file = folder.getChildFile ("input.rmkit");

    if (! file.replaceWithData (data, size))
        return 0;

    juce::String error;
    auto kit = rmx::KitFile::read (file, error);

    if (kit == nullptr)
    {
        if (error.isEmpty())
            __builtin_trap();   // every refusal says why

        return 0;
    }

    for (auto* element : rmx::KitFile::fileElements (*kit))
        (void) element->getStringAttribute ("path");

    const auto plan = rmx::KitLibrary::planWrite (*kit, folder.getChildFile ("Bank"), "Fuzz", true);

    if (plan.missing > plan.references || plan.copies.size() > (size_t) plan.references)
        __builtin_trap();

    (void) kit->toString();
    return 0;
}
