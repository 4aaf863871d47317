#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <utility>
#include <vector>

namespace rmx
{

/** Every kit file passes through here on its way to and from disk. Only the root tag and
    the "Pad", "Layer" and "File" elements are looked at; the rest is the kit format's.
    No state: every function may run on any thread. */
class KitFile
{
public:
    /** What the export of a kit with its samples writes: the new kit folder, the kit file
        in it and the sample copies (source, destination), each source once, in the order
        the kit first uses them. */
    struct ExportPlan
    {
        juce::File kitFolder;
        juce::File kitFile;
        std::vector<std::pair<juce::File, juce::File>> copies;
    };

    /** Writes the kit document with the toolkit's XML writer in its default form (XML 1.0
        declaration, CR LF line ends, attributes wrapped past 60 characters) through a
        temporary file beside the target, so an existing file is wholly replaced or left as
        it was. Creates the folder first. False with "Cannot write kit file: " + path, or
        the folder's sentence of AppPaths::ensureDirectory. */
    static bool write (const juce::XmlElement& document, const juce::File& file, juce::String& error);

    /** Reads and checks a kit file: the root element (any letter case of "RuskarMaxKit"),
        or null with "Kit file not found: " + path, "Kit file unreadable: " + name + " (why)"
        or "Not a Tamberlo Max kit: " + name. Only regular files are read, and the text goes
        through the guarded parser, so a hostile file cannot stall or crash the reader.
        `error` is left alone on success. */
    static std::unique_ptr<juce::XmlElement> read (const juce::File& file, juce::String& error);

    /** The sample references of a kit document: the first "File" of every "Layer" of every
        "Pad", in document order, as pointers into the document (tags ignoring case). They
        stay valid while the document is neither destroyed nor restructured. */
    static juce::Array<juce::XmlElement*> fileElements (juce::XmlElement& document);

    /** Kit files larger than this are refused as unreadable. */
    static constexpr juce::int64 maxFileBytes = 64 * 1024 * 1024;
};

} // namespace rmx
