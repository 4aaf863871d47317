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
    /** What the export of a kit with its samples writes: the new kit folder in `folder`,
        the kit file in it (named folderName + ".rmkit" whatever number the folder takes)
        and the sample copies (source, destination), each source once, in the order the kit
        first uses them; and the references left out: to no file, and to files that are
        not audio. */
    struct ExportPlan
    {
        juce::File folder;
        juce::String folderName;
        juce::File kitFolder;
        juce::File kitFile;
        std::vector<std::pair<juce::File, juce::File>> copies;
        int missing = 0;
        int refused = 0;
        std::vector<juce::File> notAudio;   // the files of `refused`, each once, in the order of first use
    };

    /** Writes the kit document with the toolkit's XML writer in its default form (XML 1.0
        declaration, CR LF line ends, attributes wrapped past 60 characters) through a
        hidden temporary file beside the target that is checked, synced and renamed over
        it, so an existing file is wholly replaced or left as it was, also on a full disk.
        Creates the folder first. False with "Cannot write kit file: " + path + ": " + the
        system's reason, or the folder's sentence of AppPaths::ensureDirectory. A folder
        standing at the path, empty or not, is refused and stays. */
    static bool write (const juce::XmlElement& document, const juce::File& file, juce::String& error);

    /** The write beneath `write`, for callers that name the file in their own sentence:
        the folder must exist; false with the system's reason in `reason`. */
    static bool writeDocument (const juce::XmlElement& document, const juce::File& file, juce::String& reason);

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
