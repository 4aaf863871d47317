#pragma once

#include "app/sampletools/FolderScanner.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>
#include <vector>

namespace rmx
{

/** How a folder becomes a bank: one kit per subfolder (loose files make one more),
    or one kit from the whole folder. */
enum ImportMode : int
{
    importPerSubfolder = 0,
    importWholeFolder = 1
};

/** One kit an import would build. */
struct ImportKitPlan
{
    juce::String name;               // legal file-name form of the folder's name
    juce::File folder;               // the subfolder, or the imported folder itself
    std::vector<ScannedFile> files;  // natural order of their relative paths
    juce::int64 bytes = 0;           // sum of the files' sizes
};

/** One folder an import leaves out. */
struct ImportSkip
{
    juce::String path;    // the subfolder's name (a kit beyond the limit: its path below the folder)
    juce::String reason;  // in words
};

/** What importing a folder as a bank would give. A plain value. */
struct ImportPreview
{
    juce::File folder;
    bool complete = false;
    bool cancelled = false;
    juce::String error;                 // "Folder not found: " + path
    juce::String name;                  // the suggested bank name

    std::vector<ImportKitPlan> kits;    // mode 0: subfolder kits, then the loose-files kit; at most 500
    ImportKitPlan wholeFolder;          // mode 1: every usable file
    std::vector<ImportSkip> skipped;

    int subfolderKits = 0;              // subfolders that give a kit
    int instrumentFolders = 0;          // of those, named like a drum category
    bool isCollection = false;          // the subfolders look sorted by instrument
    int fileCount = 0;                  // usable files of the whole folder
    juce::int64 totalBytes = 0;
    int skippedFiles = 0;               // audio files the scan left out

    /** The plans of a mode: a copy of wholeFolder for mode 1 (also without files),
        else a copy of kits. Any thread. */
    std::vector<ImportKitPlan> kitsFor (int mode) const;
};

namespace KitImport
{
    constexpr int maxKits = 500;

    /** Reads the folder once (one scan: 20 s, headers read, 50000 files) and works out
        the kits of both modes. Writes nothing. cancel, progress and total (each may be
        null) are handed to the scan. Worker thread. */
    ImportPreview preview (const juce::File& folder, const SampleClassifier& classifier,
                           const std::atomic<bool>* cancel, std::atomic<int>* progress, std::atomic<int>* total);

    /** One kit built from a plan, before it is written. */
    struct BuildResult
    {
        std::unique_ptr<juce::XmlElement> xml;  // null when cancelled
        int count = 0;                          // pads given a sample
        int notFit = 0;                         // files left without a pad
        juce::StringArray problems;             // samples that could not be loaded
        bool cancelled = false;
    };

    /** Places the plan's files on the pads of a fresh kit named after the plan, decodes
        each file to measure and level it (the decoded audio is not kept) and returns the
        kit document for kitFile. A file that does not decode stays in the kit as a
        missing layer and adds a problem line. cancel (may be null) is read before each
        file; a cancelled build has no document. formats: one thread at a time. Worker
        thread. */
    BuildResult build (const ImportKitPlan& plan, const juce::File& kitFile, juce::AudioFormatManager& formats,
                       const std::atomic<bool>* cancel);
}

} // namespace rmx
