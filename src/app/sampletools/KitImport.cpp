/*
 * Turns one scan of a folder into the kits an import could build: one for the whole folder, and
 * one per top-level subfolder. The scanned files are grouped by the first part of their relative
 * path, and files the scan skipped as loops are judged again by the path below it. A separate
 * listing of the folder then decides which subfolders become kits and which become skip entries.
 * Loose files form the last kit before the list is cut to maxKits. complete is set at the very
 * end, so a cancelled or failed scan returns without it.
 */
#include "app/sampletools/KitImport.h"

#include "app/library/KitLibrary.h"
#include "model/Category.h"
#include "platform/DirectoryListing.h"
#include "platform/FileStatus.h"

#include <map>

namespace rmx
{

namespace
{
    // reasonText spells this limit out as "20 s", so the two have to change together.
    constexpr double maxSeconds = 20.0;
    constexpr int maxFiles = 50000;

    juce::int64 totalSize (const std::vector<ScannedFile>& files)
    {
        // Summed in 64 bits, since a sample folder can exceed the 2 GB an int can count.
        juce::int64 sum = 0;
        for (const auto& f : files)
            sum += f.sizeBytes;
        return sum;
    }

    /** Splits "Top/rest/of/path" into "Top" and "rest/of/path"; false for a loose file. */
    bool splitTop (const juce::String& path, juce::String& top, juce::String& rest)
    {
        // The first slash decides: "Kicks/Deep/a.wav" gives "Kicks" and "Deep/a.wav". On false,
        // top and rest keep what an earlier call left in them.
        const int slash = path.indexOfChar ('/');
        if (slash < 0)
            return false;
        top = path.substring (0, slash);
        rest = path.substring (slash + 1);
        return true;
    }

    /** Why a subfolder's audio files were all left out. */
    struct SkipCounts
    {
        int loops = 0, tooLong = 0, unsupported = 0, other = 0;

        void add (int reason)
        {
            switch (reason)
            {
                case SkipReason::loop:        ++loops; break;
                case SkipReason::tooLong:     ++tooLong; break;
                case SkipReason::unsupported: ++unsupported; break;
                default:                      ++other; break;
            }
        }

        juce::String reasonText() const
        {
            // Two loops and one long file give "no usable samples (2 loops, 1 longer than 20 s)";
            // with every count at 0 the text is "no audio files".
            juce::StringArray parts;
            if (loops > 0)       parts.add (juce::String (loops) + (loops == 1 ? " loop" : " loops"));
            if (tooLong > 0)     parts.add (juce::String (tooLong) + " longer than 20 s");
            if (unsupported > 0) parts.add (juce::String (unsupported) + " in an unsupported format");
            if (other > 0)       parts.add (juce::String (other) + " unreadable");
            return parts.isEmpty() ? juce::String ("no audio files")
                                   : "no usable samples (" + parts.joinIntoString (", ") + ")";
        }
    };

    ScannedFile redescribed (const ScannedFile& scanned, const juce::String& rest, const SampleClassifier& classifier)
    {
        // describe sees the shortened path alone, so the subfolder's own name has no say; file,
        // length and size do not depend on the path and are carried over.
        auto f = FolderScanner::describe (rest, classifier);
        f.file = scanned.file;
        f.seconds = scanned.seconds;
        f.sizeBytes = scanned.sizeBytes;
        return f;
    }
} // namespace

std::vector<ImportKitPlan> ImportPreview::kitsFor (int mode) const
{
    if (mode == importWholeFolder)
        return { wholeFolder };
    return kits;
}

ImportPreview KitImport::preview (const juce::File& folder, const SampleClassifier& classifier,
                                  const std::atomic<bool>* cancel, std::atomic<int>* progress,
                                  std::atomic<int>* total)
{
    ImportPreview p;
    p.folder = folder;
    p.name = KitLibrary::legalName (folder.getFileName());

    const auto scan = FolderScanner::scan (folder, classifier, { maxSeconds, true, maxFiles }, cancel, progress, total);
    // Tested before complete, so that a cancelled scan is not reported as an error.
    if (scan.cancelled)
    {
        p.cancelled = true;
        return p;
    }
    if (! scan.complete)
    {
        p.error = scan.error;
        return p;
    }

    // These totals describe the whole-folder kit. The subfolder kits can differ from them, because
    // some skipped files are let back in further down.
    p.skippedFiles = (int) scan.skipped.size();
    p.wholeFolder = { p.name, folder, scan.files, totalSize (scan.files) };
    p.fileCount = (int) scan.files.size();
    p.totalBytes = p.wholeFolder.bytes;

    // Regroup the one scan by top-level subfolder; files are described again
    // relative to their subfolder, which is what names that kit's pads.
    std::map<juce::String, std::vector<ScannedFile>> bySubfolder;
    std::map<juce::String, SkipCounts> skipsBySubfolder;
    std::vector<ScannedFile> loose;
    juce::String top, rest;

    for (const auto& f : scan.files)
    {
        if (! splitTop (f.relativePath, top, rest))
            loose.push_back (f);
        else if (! SampleClassifier::isLoop (FolderScanner::descriptionOf (rest)))
            bySubfolder[top].push_back (redescribed (f, rest, classifier));
    }

    juce::AudioFormatManager formats;
    FolderScanner::prepareFormats (formats);

    for (const auto& s : scan.skipped)
    {
        if (! splitTop (s.relativePath, top, rest))
            continue;

        // A folder named for loops may still hold one-shots: judge them by their own names.
        if (s.reason == SkipReason::loop && ! SampleClassifier::isLoop (FolderScanner::descriptionOf (rest)))
        {
            // A file let back in must still pass the length limit: exactly 20 s is accepted, while
            // 20.5 s or a length of 0 falls through and is counted as a loop.
            const auto file = FolderScanner::fileAt (folder, s.relativePath);
            const double seconds = FolderScanner::readSeconds (file, formats);
            if (seconds > 0.0 && seconds <= maxSeconds)
            {
                ScannedFile found;
                found.file = file;
                found.seconds = seconds;
                found.sizeBytes = platform::FileStatus::of (file).size;
                bySubfolder[top].push_back (redescribed (found, rest, classifier));
                continue;
            }
        }

        skipsBySubfolder[top].add (s.reason);
    }

    // Runs after both loops, so that the context is worked out from a subfolder's full list, with
    // the files that were let back in.
    for (auto& [name, files] : bySubfolder)
        FolderScanner::applyKitContext (files);

    // The listing also finds subfolders without a single audio file, which the maps above do not
    // know, so they can be reported as skipped.
    juce::StringArray names;
    platform::listDirectory (folder, false, [&] (const platform::DirectoryEntry& entry) {
        const auto& name = entry.name;
        if (entry.kind == platform::DirectoryEntry::Kind::file || name.startsWithChar ('.')
            || name == "__MACOSX" || name == "Ableton Folder Info")
            return true;
        if (entry.kind == platform::DirectoryEntry::Kind::folderLink)
            p.skipped.push_back ({ name, "linked folder (not followed)" });
        else
            names.add (name);
        return true;
    });
    // This order is also the order of the kits, and so decides which ones fall beyond the limit.
    std::sort (names.begin(), names.end(), [] (const juce::String& a, const juce::String& b) {
        return FolderScanner::naturalLess (a, b);
    });

    for (const auto& name : names)
    {
        auto it = bySubfolder.find (name);
        if (it == bySubfolder.end() || it->second.empty())
        {
            // A name without counts gets a fresh, zeroed entry here and so reads "no audio files".
            p.skipped.push_back ({ name, skipsBySubfolder[name].reasonText() });
            continue;
        }

        ++p.subfolderKits;
        // The folder's name is classified as if it were a file name.
        SampleDescription asFileName;
        asFileName.fileName = name;
        const auto c = classifier.classify (asFileName);
        if (c.category != (int) Category::Unknown && c.confidence > 0)
            ++p.instrumentFolders;

        auto& files = it->second;
        // Files let back in were appended after the scanned ones, so the order has to be restored.
        FolderScanner::sortNatural (files);
        // Taken before the list is moved into the plan.
        const auto bytes = totalSize (files);
        p.kits.push_back ({ KitLibrary::legalName (name), FolderScanner::fileAt (folder, name), std::move (files), bytes });
    }

    if (! loose.empty())
    {
        // Being last, the loose-files kit is the first to go when 500 subfolders already give
        // kits.
        const auto bytes = totalSize (loose);
        p.kits.push_back ({ p.name, folder, std::move (loose), bytes });
    }

    if ((int) p.kits.size() > maxKits)
    {
        // The surplus plans are recorded before resize destroys them. subfolderKits still counts
        // those that came from subfolders.
        for (size_t i = maxKits; i < p.kits.size(); ++i)
            p.skipped.push_back ({ p.kits[i].folder.getRelativePathFrom (folder),
                                   "more than " + juce::String (maxKits) + " kits in one import" });
        p.kits.resize (maxKits);
    }

    // Integer form of instrumentFolders >= 0.6 x subfolderKits, free of rounding.
    p.isCollection = p.subfolderKits >= 1 && 5 * p.instrumentFolders >= 3 * p.subfolderKits;
    p.complete = true;
    return p;
}

} // namespace rmx
