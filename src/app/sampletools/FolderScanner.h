#pragma once

#include "app/sampletools/SampleClassifier.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <map>
#include <vector>

namespace rmx
{

/** What a scan is asked to do. */
struct ScanOptions
{
    double maxSeconds = 20.0; // longer files are left out (tooLong)
    bool readAudio = true;    // open each file's header for its length; false: no file is opened, lengths -1
    int maxFiles = 50000;     // the most usable files one scan returns (later ones: overLimit)
};

/** One usable audio file of a scan. */
struct ScannedFile
{
    juce::File file;
    juce::String relativePath;   // below the scanned folder, '/' as separator
    juce::String displayName;    // SampleClassifier::cleanName of the file name
    int category = 23;           // effective category; the kit-context rule may change it
    Classification classification;
    double seconds = -1.0;       // length; -1 when not read
    juce::int64 sizeBytes = 0;   // from the file system; 0 when unknown
};

/** Why an audio file was left out. */
namespace SkipReason
{
    enum Index : int
    {
        loop = 0,        // the name marks a loop or phrase
        tooLong = 1,     // longer than maxSeconds
        unreadable = 2,  // no reader, a rate not above 0 or no sample
        overLimit = 3,   // maxFiles usable files were already found
        unsupported = 4  // an audio format the plug-in cannot read
    };
}

/** One audio file left out of a scan. */
struct SkippedFile
{
    juce::String relativePath;
    int reason = SkipReason::unreadable;
    double seconds = -1.0; // the length for tooLong, else -1
};

/** The result of one scan: a plain value, only read once returned, so it may be
    shared read-only between threads. */
struct ScanResult
{
    juce::File folder;
    bool complete = false;   // ran to its end
    bool cancelled = false;  // stopped by the cancel flag
    juce::String error;      // "Folder not found: " + path, else empty

    std::vector<ScannedFile> files;    // usable files, natural order of their paths
    std::vector<SkippedFile> skipped;  // audio files left out, natural order of their paths

    int ignoredCount = 0;        // files that are not audio (documents, MIDI, projects ...)
    int presetPreviewCount = 0;  // previews of instrument presets, listed nowhere else
    std::map<juce::String, int> unsupportedCounts; // ".wv" -> count, plain code-point order
    int linksSkipped = 0;        // linked subfolders, not entered
    bool cut = false;            // the walk reached its depth or file-count limit

    /** The unsupported counts as text, for example "3 .rx2, 1 .wv"; empty when none. */
    juce::String unsupportedText() const;
};

/** Turns a folder of samples into a list of usable, classified audio files.

    Static functions without state apart from constant lists built on first use;
    all of them are reentrant and may run on any thread, several at once.
*/
namespace FolderScanner
{
    struct WalkResult
    {
        bool cancelled = false;
        bool cut = false;       // a folder below depth 16 was left out, or 200000 files were reached
        int filesVisited = 0;
        int linksSkipped = 0;
    };

    /** Visits every file below folder, depth first with an explicit stack, leaving out
        hidden entries (names beginning with '.') and names that are not valid UTF-8.
        A subfolder that is a symbolic link is counted and never entered, so the walk
        never leaves the folder; a file that is a link is visited like a file, with
        its target's size. visit receives each file with its size (0
        when it cannot be read) and returns false to stop the walk. cancel (may be
        null) is read before each entry. Any thread. */
    WalkResult walk (const juce::File& folder, const std::atomic<bool>* cancel,
                     const std::function<bool (const juce::File&, juce::int64 size)>& visit,
                     int maxDepth = 16, int maxFiles = 200000);

    /** The whole scan. total (may be null) is set to the number of audio files found
        once the walk is done; progress (may be null) goes up by one for each of them
        as it is handled and is never reset here. Any thread. */
    ScanResult scan (const juce::File& folder, const SampleClassifier& classifier, const ScanOptions& options,
                     const std::atomic<bool>* cancel, std::atomic<int>* progress, std::atomic<int>* total);

    /** The extension, in lower case, is one of the audio formats the plug-in reads. */
    bool isAudioFile (const juce::File&);

    /** The extension, in lower case, is an audio format the plug-in cannot read. */
    bool isUnsupportedAudioFile (const juce::File&);

    /** The file is the preview of an instrument preset ("Grand.adg.ogg"), or lies
        in an "Ableton Folder Info" folder. */
    bool isPresetPreview (const juce::String& relativePath);

    /** The one order of sample paths: part by part, natural and without case, fewer
        parts first, then plain comparison. A strict order. */
    bool naturalLess (const juce::String& a, const juce::String& b);

    /** Stable sort by naturalLess of the relative paths. */
    void sortNatural (std::vector<ScannedFile>&);

    /** The file name and its folders (nearest first) of a relative path. */
    SampleDescription descriptionOf (const juce::String& relativePath);

    /** A ScannedFile with relative path, display name, classification and category
        filled in; file, seconds and size are left to the caller. */
    ScannedFile describe (const juce::String& relativePath, const SampleClassifier&);

    /** In a folder that looks like a drum kit (no kick, at least three drum
        categories), a file named only "bass" becomes a kick. In place. */
    void applyKitContext (std::vector<ScannedFile>&);

    /** The item at relativePath below folder, taken literally: unlike
        juce::File::getChildFile, a name beginning with '~' is never read as a
        home folder. Any thread. */
    juce::File fileAt (const juce::File& folder, const juce::String& relativePath);

    /** The audio formats samples are read in (the same set as sample loading). */
    void prepareFormats (juce::AudioFormatManager&);

    /** Reads only the header of an audio file: its length in seconds, or -1 when no
        reader opens it, its rate is not above 0 or it holds no sample. The file is
        opened so that a FIFO or device never blocks. formats: one thread at a time. */
    double readSeconds (const juce::File&, juce::AudioFormatManager& formats);
}

} // namespace rmx
