/*
 * Carries kit documents between memory and disk and finds the sample references inside them.
 * Writing serialises the whole document before the target is touched; reading rejects a file step
 * by step, by kind, size, complete read, parse and root tag, before handing the tree to the
 * caller. Each refusal on reading sets one sentence in the caller's error string and returns null.
 */
#include "app/library/KitFile.h"

#include "app/AppPaths.h"
#include "model/XmlText.h"
#include "platform/FileSystem.h"
#include "platform/RegularFileInput.h"

namespace rmx
{

bool KitFile::write (const juce::XmlElement& document, const juce::File& file, juce::String& error)
{
    // ensureDirectory fills the error itself, so its sentence goes out unchanged.
    if (! AppPaths::ensureDirectory (file.getParentDirectory(), error))
        return false;

    juce::String reason;

    if (writeDocument (document, file, reason))
        return true;

    error = "Cannot write kit file: " + file.getFullPathName() + (reason.isNotEmpty() ? ": " + reason : juce::String());
    return false;
}

bool KitFile::writeDocument (const juce::XmlElement& document, const juce::File& file, juce::String& reason)
{
    // Into memory first: the toolkit's own file writer ignores a short final write, and the
    // platform's replace checks every byte before the old file goes.
    juce::MemoryOutputStream bytes;
    document.writeTo (bytes);
    return FileSystem::replaceFileContents (file, bytes.getData(), bytes.getDataSize(), reason);
}

std::unique_ptr<juce::XmlElement> KitFile::read (const juce::File& file, juce::String& error)
{
    if (file.getFullPathName().isEmpty() || ! file.exists() || file.isDirectory())
    {
        error = "Kit file not found: " + file.getFullPathName();
        return nullptr;
    }

    // Trailing full stops are trimmed because the reason ends up inside brackets.
    const auto unreadable = [&] (const juce::String& why) -> std::unique_ptr<juce::XmlElement>
    {
        error = "Kit file unreadable: " + file.getFileName() + " (" + why.trimCharactersAtEnd (".") + ")";
        return nullptr;
    };

    auto result = platform::RegularFileInput::OpenResult::ok;
    platform::FileStatus status;
    auto in = platform::RegularFileInput::open (file, result, &status);

    if (in == nullptr)
        return unreadable (result == platform::RegularFileInput::OpenResult::notRegular ? "not a regular file"
                                                                                         : "cannot be opened");

    // Checked before any byte is read, so an oversized file costs no memory. A file of exactly
    // 67108864 bytes still passes.
    if (status.size > maxFileBytes)
        return unreadable ("the file is too large");

    juce::MemoryBlock bytes;

    // The size was taken at opening, so a read error or a file that shrank or grew meanwhile shows
    // up as a different count and no partial text reaches the parser.
    if (in->readIntoMemoryBlock (bytes) != (size_t) status.size)
        return unreadable ("cannot be read");

    juce::String why;
    auto root = parseXmlBytes (bytes.getData(), bytes.getSize(), &why);

    if (root == nullptr)
        return unreadable (why);

    if (! root->getTagName().equalsIgnoreCase ("RuskarMaxKit"))
    {
        error = "Not a Tamberlo Max kit: " + file.getFileName();
        return nullptr;
    }

    return root;
}

juce::Array<juce::XmlElement*> KitFile::fileElements (juce::XmlElement& document)
{
    juce::Array<juce::XmlElement*> list;

    for (auto* pad : document.getChildIterator())
    {
        if (! pad->getTagName().equalsIgnoreCase ("Pad"))
            continue;

        for (auto* layer : pad->getChildIterator())
        {
            if (! layer->getTagName().equalsIgnoreCase ("Layer"))
                continue;

            // Only the first match counts: a pad with two layers of two "File" elements each adds
            // two entries, not four. A layer without one adds nothing, so list positions do not
            // match layer numbers.
            for (auto* file : layer->getChildIterator())
            {
                if (file->getTagName().equalsIgnoreCase ("File"))
                {
                    list.add (file);
                    break;
                }
            }
        }
    }

    return list;
}

} // namespace rmx
