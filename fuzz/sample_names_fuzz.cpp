// Reads arbitrary text as sample file and folder names: the first line is a file
// name, the next lines its folders (nearest first). Whatever the names, the
// classifier must answer within its categories, the display name must never be
// empty for a non-empty name and the natural order must stay a strict order.

#include "app/sampletools/FolderScanner.h"
#include "app/sampletools/SampleClassifier.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdlib>
#include <limits>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Names reach the tools only as valid UTF-8 (the folder listing leaves out any other).
    if (size > (size_t) std::numeric_limits<int>::max()
        || ! juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (data), (int) size))
        return 0;

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);
    auto lines = juce::StringArray::fromLines (text);
    if (lines.isEmpty())
        lines.add ({});

    static const rmx::SampleClassifier classifier;

    rmx::SampleDescription d;
    d.fileName = lines[0];
    for (int i = 1; i < lines.size(); ++i)
        d.folders.add (lines[i]);

    const auto c = classifier.classify (d);
    if (c.category < 0 || c.category > 23 || c.confidence < 0 || c.confidence > 2)
        std::abort();
    if ((c.confidence == 0) != (c.score == 0) || (c.confidence == 0 && c.category != 23))
        std::abort();

    for (const auto& token : rmx::SampleClassifier::tokenize (d.fileName))
        if (token.isEmpty() || token.containsAnyOf (" _-./\\"))
            std::abort();

    (void) rmx::SampleClassifier::isLoop (d);
    (void) rmx::SampleClassifier::isPlainBass (d.fileName);

    if (d.fileName.isNotEmpty() && rmx::SampleClassifier::cleanName (d.fileName).isEmpty())
        std::abort();

    const auto path = lines.joinIntoString ("/");
    const auto described = rmx::FolderScanner::describe (path, classifier);
    if (described.category < 0 || described.category > 23)
        std::abort();
    (void) rmx::FolderScanner::isPresetPreview (path);

    const auto& other = lines[lines.size() - 1];
    if (rmx::FolderScanner::naturalLess (path, path))
        std::abort();
    if (rmx::FolderScanner::naturalLess (path, other) && rmx::FolderScanner::naturalLess (other, path))
        std::abort();
    if (path != other && ! rmx::FolderScanner::naturalLess (path, other) && ! rmx::FolderScanner::naturalLess (other, path))
        std::abort();

    return 0;
}
