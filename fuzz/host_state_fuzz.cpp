// Hands arbitrary bytes to the processor as a saved host state. Whatever the
// input, the restore must neither crash nor hang, and the state saved afterwards
// must be a well-formed block that restores again.

#include "processor/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{

rmx::RuskarProcessor* processor = nullptr;

void checkBlock (const juce::MemoryBlock& block)
{
    const auto* bytes = static_cast<const char*> (block.getData());
    if (block.getSize() < 9 || std::memcmp (bytes, "VC2!", 4) != 0
        || juce::ByteOrder::littleEndianInt (bytes + 4) != (juce::uint32) block.getSize() - 9
        || bytes[block.getSize() - 1] != 0)
        std::abort();

    auto xml = juce::parseXML (juce::String::fromUTF8 (bytes + 8, (int) block.getSize() - 9));
    if (xml == nullptr || ! xml->hasTagName ("RuskarMaxState") || xml->getChildByName ("Params") == nullptr)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Settings, log and kits go to a private folder, never to the user's home.
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("tamberlo-fuzz-" + juce::String (juce::Time::currentTimeMillis()));
    root.getChildFile ("home").createDirectory();
    ::setenv ("HOME", root.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
    for (const char* name : { "RMX_DATA_DIR", "RMX_LOG_DIR", "RMX_KIT_DIR", "RMX_EXPORT_DIR", "RMX_TRASH_DIR" })
        ::setenv (name, root.getChildFile (juce::String (name).fromFirstOccurrenceOf ("_", false, false)).getFullPathName().toRawUTF8(), 1);
    ::unsetenv ("XDG_CONFIG_HOME");
    ::unsetenv ("XDG_STATE_HOME");

    // This thread is the message thread, so every restore is applied at once.
    juce::MessageManager::getInstance();
    processor = new rmx::RuskarProcessor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Inputs that are not a block yet are wrapped into one, so the fuzzer spends
    // its time on the document rather than on finding the magic.
    juce::MemoryBlock block;
    if (size >= 4 && std::memcmp (data, "VC2!", 4) == 0)
    {
        block.append (data, size);
    }
    else
    {
        const auto length = (juce::uint32) size;
        block.append ("VC2!", 4);
        block.append (&length, 4);
        block.append (data, size);
        block.append ("", 1);
    }

    processor->setStateInformation (block.getData(), (int) block.getSize());

    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    checkBlock (saved);

    // What was saved restores again. (Documents may differ in the last bit of a
    // parameter: hosts keep parameters as normalised floats.)
    processor->setStateInformation (saved.getData(), (int) saved.getSize());
    juce::MemoryBlock again;
    processor->getStateInformation (again);
    checkBlock (again);

    return 0;
}
