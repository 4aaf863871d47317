/*
 * Turns a folder tree into a list of usable samples, each with a display name and a category, plus
 * a record of what was left out. scan drives the work: walk hands each file to a visitor that
 * filters by path and extension, the remaining audio files are sorted, and each then passes the
 * limit, loop and length checks before describe classifies it. applyKitContext must come after
 * that loop, because it judges a file by the categories of the others in its folder. The relative
 * path with '/' separators is what sorting, classification and grouping work on. Calls share only
 * the constant extension lists.
 */
#include "app/sampletools/FolderScanner.h"

#include "samples/SampleData.h"
#include "model/Category.h"
#include "platform/DirectoryListing.h"
#include "platform/FileStatus.h"
#include "platform/RegularFileInput.h"

#include <algorithm>
#include <set>
#include <unordered_map>

namespace rmx
{

namespace
{
    constexpr int headerBufferBytes = 4096;

    // The case-sensitive sort gives the same order as String's operator<, which the binary
    // searches over these lists rely on; in another order a lookup could miss an extension that is
    // present.
    juce::StringArray sortedList (const char* words)
    {
        juce::StringArray list;
        list.addTokens (words, " ", "");
        list.sort (false);
        return list;
    }

    bool hasListedExtension (const juce::File& file, const juce::StringArray& sorted)
    {
        // The lists hold lower-case entries with their dot, so "Kick.WAV" is looked up as ".wav".
        const auto ext = file.getFileExtension().toLowerCase();
        return ext.isNotEmpty() && std::binary_search (sorted.begin(), sorted.end(), ext);
    }

    const juce::StringArray& audioExtensions()
    {
        static const auto list = sortedList (".wav .wave .aif .aiff .aifc .flac .ogg .mp3 .m4a .caf");
        return list;
    }

    const juce::StringArray& unsupportedExtensions()
    {
        static const auto list = sortedList (".wv .ape .wma .opus .mpc .tta .dsf .dff .rx2 .rex .sd2 .shn .ra");
        return list;
    }

    const juce::StringArray& presetExtensions()
    {
        static const auto list = sortedList (".adg .adv .alc .als .amxd .agr .ask");
        return list;
    }

    /** Split at '/', empty parts kept; an empty string has no parts. */
    juce::StringArray splitPath (const juce::String& path)
    {
        juce::StringArray parts;
        if (path.isEmpty())
            return parts;

        int start = 0;
        for (;;)
        {
            // Each pass takes the text up to the next slash, so "a//b" gives "a", "" and "b", and
            // "a/" gives "a" and "". Callers that don't want empty parts must drop them.
            const int slash = path.indexOfChar (start, '/');
            if (slash < 0)
            {
                parts.add (path.substring (start));
                return parts;
            }
            parts.add (path.substring (start, slash));
            start = slash + 1;
        }
    }

    /** naturalLess over paths already split into parts. */
    bool naturalLessSplit (const juce::StringArray& pa, const juce::String& a,
                           const juce::StringArray& pb, const juce::String& b)
    {
        const int common = juce::jmin (pa.size(), pb.size());
        for (int i = 0; i < common; ++i)
        {
            // Comparing part by part keeps '/' out of the comparison, and natural order puts
            // "Snare 2" before "Snare 10". The first part that differs decides.
            const int c = pa[i].compareNatural (pb[i], false);
            if (c != 0)
                return c < 0;
        }

        if (pa.size() != pb.size())
            return pa.size() < pb.size();

        // Paths that differ only in case, such as "Kick.wav" and "kick.wav", tie above. The plain
        // comparison separates them, so that only identical paths count as equal.
        return a.compare (b) < 0;
    }

    /** The path of file below folder, '/' as separator. On this platform the
        separator is '/' already, and a '\' is an ordinary character of a name. */
    juce::String relativePathOf (const juce::File& file, const juce::String& folderPrefix)
    {
        const auto& full = file.getFullPathName();
        // The prefix ends in a separator, so "/Kits/A/" does not match a file below "/Kits/AB". A
        // file outside the folder falls back to its bare name.
        return full.startsWith (folderPrefix) ? full.substring (folderPrefix.length())
                                              : file.getFileName();
    }

    juce::String folderPrefixOf (const juce::File& folder)
    {
        return juce::File::addTrailingSeparator (folder.getFullPathName());
    }

    // "Drums/Kicks/a.wav" gives "Drums/Kicks". Files directly in the scanned folder share the
    // empty key and so form one group of their own.
    juce::String folderKeyOf (const juce::String& relativePath)
    {
        const int slash = relativePath.lastIndexOfChar ('/');
        return slash < 0 ? juce::String() : relativePath.substring (0, slash);
    }

    juce::String fileNamePart (const juce::String& relativePath)
    {
        // Without a slash the search returns -1, so the substring starts at 0 and the whole path
        // is the name.
        return relativePath.substring (relativePath.lastIndexOfChar ('/') + 1);
    }
} // namespace

//==============================================================================
juce::String ScanResult::unsupportedText() const
{
    juce::StringArray parts;
    for (const auto& [ext, count] : unsupportedCounts)
        parts.add (juce::String (count) + " " + ext);
    return parts.joinIntoString (", ");
}

//==============================================================================
namespace FolderScanner
{

bool isAudioFile (const juce::File& file)             { return hasListedExtension (file, audioExtensions()); }
bool isUnsupportedAudioFile (const juce::File& file)  { return hasListedExtension (file, unsupportedExtensions()); }

bool isPresetPreview (const juce::String& relativePath)
{
    const auto parts = splitPath (relativePath);
    // The bound leaves out the last part, so only folders are matched here and not a file of that
    // name.
    for (int i = 0; i + 1 < parts.size(); ++i)
        if (parts[i].equalsIgnoreCase ("Ableton Folder Info"))
            return true;

    // Two extensions are peeled off in turn: "Grand.adg.ogg" becomes "Grand.adg", whose own
    // extension ".adg" is then looked up. "Kick.wav" becomes "Kick", has no inner dot and is no
    // preview.
    auto name = parts.isEmpty() ? relativePath : parts[parts.size() - 1];
    const int dot = name.lastIndexOfChar ('.');
    if (dot > 0)
        name = name.substring (0, dot);

    const int innerDot = name.lastIndexOfChar ('.');
    if (innerDot <= 0)
        return false;

    const auto ext = name.substring (innerDot).toLowerCase();
    const auto& presets = presetExtensions();
    return std::binary_search (presets.begin(), presets.end(), ext);
}

bool naturalLess (const juce::String& a, const juce::String& b)
{
    return naturalLessSplit (splitPath (a), a, splitPath (b), b);
}

void sortNatural (std::vector<ScannedFile>& files)
{
    // Split every path once rather than at each comparison.
    std::vector<std::pair<juce::StringArray, size_t>> keys;
    keys.reserve (files.size());
    for (size_t i = 0; i < files.size(); ++i)
        keys.emplace_back (splitPath (files[i].relativePath), i);

    // The comparator reads the paths in files through the stored indices, so files must stay
    // untouched until the sort is done. Only then are its elements moved out, one for each key.
    std::stable_sort (keys.begin(), keys.end(), [&files] (const auto& x, const auto& y) {
        return naturalLessSplit (x.first, files[x.second].relativePath, y.first, files[y.second].relativePath);
    });

    std::vector<ScannedFile> sorted;
    sorted.reserve (files.size());
    for (const auto& k : keys)
        sorted.push_back (std::move (files[k.second]));
    files = std::move (sorted);
}

SampleDescription descriptionOf (const juce::String& relativePath)
{
    auto parts = splitPath (relativePath);
    // Going backwards keeps the indices still to be visited valid when a blank part is removed.
    for (int i = parts.size(); --i >= 0;)
        if (parts[i].trim().isEmpty())
            parts.remove (i);

    SampleDescription d;
    if (parts.isEmpty())
    {
        // A path of nothing but blanks and slashes has no usable part, so it is kept whole as the
        // file name.
        d.fileName = relativePath;
        return d;
    }

    d.fileName = parts[parts.size() - 1];
    // The loop begins at the part before the file name and goes outwards: "Drums/Kicks/a.wav"
    // gives the folders "Kicks", then "Drums".
    for (int i = parts.size() - 1; --i >= 0;)
        d.folders.add (parts[i]);
    return d;
}

ScannedFile describe (const juce::String& relativePath, const SampleClassifier& classifier)
{
    ScannedFile f;
    f.relativePath = relativePath;
    const auto d = descriptionOf (relativePath);
    f.displayName = SampleClassifier::cleanName (d.fileName);
    f.classification = classifier.classify (d);
    f.category = f.classification.category;
    return f;
}

// Files are grouped by their exact folder, so a subfolder is a kit of its own. A group's result
// depends on its own members alone, and the map's unspecified order does not matter.
void applyKitContext (std::vector<ScannedFile>& files)
{
    std::unordered_map<juce::String, std::vector<size_t>> groups;
    for (size_t i = 0; i < files.size(); ++i)
        groups[folderKeyOf (files[i].relativePath)].push_back (i);

    for (const auto& [key, members] : groups)
    {
        bool hasKick = false;
        std::set<int> drumCategories;
        for (auto i : members)
        {
            const int c = files[i].category;
            hasKick = hasKick || c == (int) Category::Kick;
            // These four categories say little about a drum kit and are not counted. The set
            // counts distinct categories, so ten files of one category still count as one.
            if (c != (int) Category::Bass808 && c != (int) Category::FX && c != (int) Category::Vox
                && c != (int) Category::Unknown)
                drumCategories.insert (c);
        }

        // The decision is made for the whole folder before any file changes, so if several plain
        // bass files are present, all of them become kicks.
        if (hasKick || drumCategories.size() < 3)
            continue;

        for (auto i : members)
        {
            auto& f = files[i];
            if (f.category == (int) Category::Bass808 && SampleClassifier::isPlainBass (fileNamePart (f.relativePath)))
            {
                // Both copies of the category change together, and the word records that the
                // folder, not the name alone, led to this result.
                f.category = (int) Category::Kick;
                f.classification.category = (int) Category::Kick;
                f.classification.word = "bass (kit)";
            }
        }
    }
}

juce::File fileAt (const juce::File& folder, const juce::String& relativePath)
{
    return juce::File (folderPrefixOf (folder) + relativePath);
}

void prepareFormats (juce::AudioFormatManager& formats)
{
    SampleData::registerFormats (formats);
}

double readSeconds (const juce::File& file, juce::AudioFormatManager& formats)
{
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        auto* format = formats.getKnownFormat (i);
        if (! format->canHandleFile (file))
            continue;

        // The stream is opened anew for each format that accepts the file, because a failed
        // attempt has consumed and deleted the previous one. If opening itself fails, the search
        // ends.
        auto result = platform::RegularFileInput::OpenResult::ok;
        auto stream = platform::RegularFileInput::open (file, result);
        if (stream == nullptr)
            return -1.0;

        // The readers parse a header with many small reads: buffer them so that
        // each file costs a read or two instead of one system call per field.
        auto buffered = std::make_unique<juce::BufferedInputStream> (stream.release(), headerBufferBytes, true);
        // The buffered stream owns the file stream, and createReaderFor takes over both: the
        // reader keeps them, or they are deleted when no reader can be made.
        std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (buffered.release(), true));
        if (reader == nullptr)
            continue;

        // Written as a negated comparison so that a NaN rate is rejected as well. Past this point
        // the division is valid and its result positive: 66150 samples at 44100 Hz give 1.5
        // seconds.
        if (! (reader->sampleRate > 0.0) || reader->lengthInSamples < 1)
            return -1.0;
        return (double) reader->lengthInSamples / reader->sampleRate;
    }

    return -1.0;
}

//==============================================================================
WalkResult walk (const juce::File& folder, const std::atomic<bool>* cancel,
                 const std::function<bool (const juce::File&, juce::int64)>& visit,
                 int maxDepth, int maxFiles)
{
    WalkResult result;
    std::vector<std::pair<juce::File, int>> stack { { folder, 0 } };

    const auto cancelled = [cancel] { return cancel != nullptr && cancel->load (std::memory_order_relaxed); };

    while (! stack.empty())
    {
        // Copied, not referenced: the entry is popped at once, and pushing subfolders during the
        // listing may reallocate the stack.
        const auto top = stack.back();
        stack.pop_back();
        const auto& dir = top.first;
        const int depth = top.second;

        // Returning false from the callback ends only the current listing; this flag carries the
        // stop on to the outer loop.
        bool stopped = false;
        platform::listDirectory (dir, true, [&] (const platform::DirectoryEntry& entry) {
            if (cancelled())
            {
                result.cancelled = stopped = true;
                return false;
            }

            if (entry.kind == platform::DirectoryEntry::Kind::folderLink)
            {
                ++result.linksSkipped;
            }
            else if (entry.kind == platform::DirectoryEntry::Kind::folder)
            {
                // The start folder has depth 0. A folder at maxDepth is still listed, but its
                // subfolders are left out while the rest of the walk goes on.
                if (depth >= maxDepth)
                    result.cut = true;
                else
                    stack.emplace_back (fileAt (dir, entry.name), depth + 1);
            }
            else if (result.filesVisited >= maxFiles)
            {
                // The limit shows only when one more file turns up, so a tree with exactly
                // maxFiles files is not marked as cut.
                result.cut = stopped = true;
            }
            else
            {
                ++result.filesVisited;
                stopped = ! visit (fileAt (dir, entry.name), entry.size);
            }
            return ! stopped;
        });

        if (stopped)
            return result;
    }

    return result;
}

//==============================================================================
ScanResult scan (const juce::File& folder, const SampleClassifier& classifier, const ScanOptions& options,
                 const std::atomic<bool>* cancel, std::atomic<int>* progress, std::atomic<int>* total)
{
    ScanResult result;
    result.folder = folder;

    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
    {
        result.error = "Folder not found: " + folder.getFullPathName();
        return result;
    }

    const auto prefix = folderPrefixOf (folder);
    std::vector<ScannedFile> audio; // only file, relativePath and sizeBytes filled

    const auto walked = walk (folder, cancel, [&] (const juce::File& file, juce::int64 size) {
        const auto path = relativePathOf (file, prefix);

        // Any hidden or "__MACOSX" part rules the file out. It appears in no count, and returning
        // true lets the walk go on.
        for (const auto& part : splitPath (path))
            if (part.startsWithChar ('.') || part == "__MACOSX")
                return true;

        if (isUnsupportedAudioFile (file))
        {
            ++result.unsupportedCounts[file.getFileExtension().toLowerCase()];
            result.skipped.push_back ({ path, SkipReason::unsupported, -1.0 });
        }
        else if (isAudioFile (file))
        {
            if (isPresetPreview (path))
                ++result.presetPreviewCount;
            else
            {
                ScannedFile candidate;
                candidate.file = file;
                candidate.relativePath = path;
                candidate.sizeBytes = size; // the file system's size, from the listing
                audio.push_back (std::move (candidate));
            }
        }
        else
        {
            ++result.ignoredCount;
        }
        return true;
    });

    result.linksSkipped = walked.linksSkipped;
    result.cut = walked.cut;
    // A cancelled walk returns no file lists, since what was gathered depends on the listing
    // order. The counters keep their partial values.
    if (walked.cancelled)
    {
        result.cancelled = true;
        result.skipped.clear();
        return result;
    }

    // Sorting before the checks makes maxFiles keep the first usable files in natural order,
    // whatever order the directories were listed in.
    sortNatural (audio);
    if (total != nullptr)
        total->store ((int) audio.size());

    juce::AudioFormatManager formats;
    if (options.readAudio)
        prepareFormats (formats);

    for (auto& candidate : audio)
    {
        // Cancelling here keeps the files and skips gathered so far, but complete stays false and
        // the kit rule has not run.
        if (cancel != nullptr && cancel->load (std::memory_order_relaxed))
        {
            result.cancelled = true;
            return result;
        }

        // Counted before the checks, so skipped files advance the progress too and it rises by the
        // full total when the loop finishes.
        if (progress != nullptr)
            progress->fetch_add (1);

        const auto& path = candidate.relativePath;

        // The checks that need only the path come first, so a file over the limit or named as a
        // loop is never opened.
        if ((int) result.files.size() >= options.maxFiles)
        {
            result.skipped.push_back ({ path, SkipReason::overLimit, -1.0 });
            continue;
        }

        if (SampleClassifier::isLoop (descriptionOf (path)))
        {
            result.skipped.push_back ({ path, SkipReason::loop, -1.0 });
            continue;
        }

        double seconds = -1.0;
        if (options.readAudio)
        {
            seconds = readSeconds (candidate.file, formats);
            if (seconds < 0.0)
            {
                result.skipped.push_back ({ path, SkipReason::unreadable, -1.0 });
                continue;
            }
            // A file of exactly maxSeconds is kept.
            if (seconds > options.maxSeconds)
            {
                result.skipped.push_back ({ path, SkipReason::tooLong, seconds });
                continue;
            }
        }

        auto described = describe (path, classifier);
        described.file = candidate.file;
        described.seconds = seconds;
        described.sizeBytes = candidate.sizeBytes;
        result.files.push_back (std::move (described));
    }

    // Only kept files are seen here: a kick that was skipped as too long does not stop the rule.
    // The unsupported files were recorded in walk order, ahead of the others, so the skipped list
    // still needs its sort.
    applyKitContext (result.files);
    // result.files is in natural order already: the candidates were sorted and
    // are kept in that order.
    std::stable_sort (result.skipped.begin(), result.skipped.end(), [] (const SkippedFile& a, const SkippedFile& b) {
        return naturalLess (a.relativePath, b.relativePath);
    });
    result.complete = true;
    return result;
}

} // namespace FolderScanner

} // namespace rmx
