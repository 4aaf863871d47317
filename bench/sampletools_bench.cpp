// Folder scanning with classification, and the sample locator.
//
// Scans report files per second of wall-clock time (items/s). "Cold" runs evict the fixture files'
// pages from the page cache before each scan (posix_fadvise, so only these files
// and no other program's), which makes every header read go to the disk; the
// directory entries stay cached. "Warm" runs scan the same tree again at once.

#include "app/sampletools/FolderScanner.h"
#include "app/sampletools/SampleLocator.h"
#include "common/SampleFixtures.h"
#include "samples/SampleData.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>

namespace
{

const char* const sampleNames[] = { "Kick", "Snare", "HH Closed", "Open Hat", "Clap", "Rim", "Tom Low", "Crash",
                                    "Ride", "808 Sub", "Shaker", "Conga", "Perc", "FX Riser", "Vox Chop", "Texture" };

/** A folder tree written once per run into a temporary folder. */
class Tree
{
public:
    /** folders x filesPerFolder short WAV files (20 ms of a decaying tone), or, without
        audio, files of a few bytes that only their names make samples. `ok` tells
        whether every file was written. */
    Tree (int folders, int filesPerFolder, bool audio)
        : root (juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getChildFile ("tamberlo-sampletools-bench-" + juce::Uuid().toString()))
    {
        const auto wav = audio ? shortWav (root.getSiblingFile (root.getFileName() + ".wav")) : juce::MemoryBlock ("none", 4);
        ok = wav.getSize() > 0;

        for (int f = 0; f < folders; ++f)
        {
            const auto dir = root.getChildFile ("Kit " + juce::String (f + 1).paddedLeft ('0', 3));
            dir.createDirectory();
            for (int i = 0; i < filesPerFolder; ++i)
            {
                const auto name = juce::String (sampleNames[i % 16]) + " " + juce::String (i + 1) + ".wav";
                const auto file = dir.getChildFile (name);
                ok = file.replaceWithData (wav.getData(), wav.getSize()) && ok;
                files.add (file);
            }
        }
    }

    ~Tree() { root.deleteRecursively(); }

    /** Drops these files' pages from the page cache. */
    void evict() const
    {
        for (const auto& f : files)
        {
            const int fd = ::open (f.getFullPathName().toRawUTF8(), O_RDONLY);
            if (fd >= 0)
            {
                ::fdatasync (fd);
                ::posix_fadvise (fd, 0, 0, POSIX_FADV_DONTNEED);
                ::close (fd);
            }
        }
    }

    juce::File root;
    juce::Array<juce::File> files;
    bool ok = false;

private:
    /** The bytes of a mono 16-bit WAV file of 20 ms, written once through `scratch`
        (removed again); empty when it could not be written. */
    static juce::MemoryBlock shortWav (const juce::File& scratch)
    {
        juce::MemoryBlock block;
        if (! rmx::test::writeWav (scratch, rmx::test::makeKick (48000.0, 0.02, 0.0), 48000.0, 16)
            || ! scratch.loadFileAsData (block))
            block.reset();
        scratch.deleteFile();
        return block;
    }
};

Tree& bigTree()
{
    static Tree tree (400, 50, true);   // 20,000 files
    return tree;
}

Tree& flatFolder()
{
    static Tree tree (1, 5000, true);   // 5,000 files in one folder
    return tree;
}

Tree& locatorTree()
{
    static Tree tree (500, 100, false); // 50,000 empty .wav files
    return tree;
}

void scanTree (benchmark::State& state, Tree& tree, bool cold)
{
    const rmx::SampleClassifier classifier;
    size_t found = 0;
    if (! tree.ok)
    {
        state.SkipWithError ("the folder tree could not be written");
        return;
    }

    for (auto _ : state)
    {
        if (cold)
        {
            state.PauseTiming();
            tree.evict();
            state.ResumeTiming();
        }
        const auto result = rmx::FolderScanner::scan (tree.root, classifier, {}, nullptr, nullptr, nullptr);
        found = result.files.size();
        benchmark::DoNotOptimize (found);
    }
    if (found != (size_t) tree.files.size())
        state.SkipWithError (("the scan found " + std::to_string (found) + " of the "
                              + std::to_string (tree.files.size()) + " samples usable").c_str());
    state.counters["usable"] = (double) found;
    state.SetItemsProcessed ((int64_t) state.iterations() * tree.files.size());
}

void BM_ScanTreeWarm (benchmark::State& state)  { scanTree (state, bigTree(), false); }
void BM_ScanTreeCold (benchmark::State& state)  { scanTree (state, bigTree(), true); }
void BM_ScanFolder5000 (benchmark::State& state) { scanTree (state, flatFolder(), false); }

// The walk alone over the 5,000-file folder: listing and file status, no file opened.
void BM_WalkFolder5000 (benchmark::State& state)
{
    const auto& tree = flatFolder();
    int n = 0;
    for (auto _ : state)
    {
        n = 0;
        rmx::FolderScanner::walk (tree.root, nullptr, [&n] (const juce::File&, juce::int64) { ++n; return true; });
        benchmark::DoNotOptimize (n);
    }
    if (n != tree.files.size())
        state.SkipWithError (("the walk met " + std::to_string (n) + " of the 5000 files").c_str());
    state.SetItemsProcessed ((int64_t) state.iterations() * tree.files.size());
}

// Classification alone: the names of the big tree, no file system.
void BM_ClassifyNames (benchmark::State& state)
{
    const rmx::SampleClassifier classifier;
    const auto& tree = bigTree();
    if (tree.files.isEmpty())
    {
        state.SkipWithError ("the tree holds no file names");
        return;
    }
    for (auto _ : state)
        for (const auto& f : tree.files)
            benchmark::DoNotOptimize (rmx::FolderScanner::describe (f.getRelativePathFrom (tree.root), classifier));
    state.SetItemsProcessed ((int64_t) state.iterations() * tree.files.size());
}

void BM_LocatorBuildIndex50000 (benchmark::State& state)
{
    const auto& tree = locatorTree();
    int indexed = 0;
    for (auto _ : state)
    {
        const auto index = rmx::SampleLocator::buildIndex ({ tree.root }, nullptr, nullptr);
        indexed = index.fileCount;
        benchmark::DoNotOptimize (indexed);
    }
    if (! tree.ok || indexed < tree.files.size())
        state.SkipWithError (("the index holds " + std::to_string (indexed) + " of the "
                              + std::to_string (tree.files.size()) + " files").c_str());
    state.SetItemsProcessed ((int64_t) state.iterations() * tree.files.size());
}

// One search in an index of 50,000 files (every name there 500 times, as in a
// library of kits): arg 0 a name without a size (the first of that name), 1 a
// name with a size none of its 500 files has (each file's size asked of the
// disk, then the size search), 2 a renamed copy found by size and content hash.
void BM_LocatorFind50000 (benchmark::State& state)
{
    auto& tree = locatorTree();
    static const auto index = rmx::SampleLocator::buildIndex ({ tree.root }, nullptr, nullptr);
    static const auto copy = [&tree] {
        const auto f = tree.root.getChildFile ("Copies/Renamed Kick.wav");
        f.getParentDirectory().createDirectory();
        f.replaceWithText ("a copy with its own content");
        return f;
    }();
    static const auto indexWithCopy = rmx::SampleLocator::buildIndex ({ tree.root }, nullptr, nullptr);

    rmx::FileRef ref;
    const auto* searched = &index;
    switch (state.range (0))
    {
        case 0:  ref.path = "/Old/Kit 250/" + tree.files[25000].getFileName(); ref.size = 0; break;
        case 1:  ref.path = "/Old/Kit 250/" + tree.files[25000].getFileName(); ref.size = 123456;
                 ref.hash = "0123456789abcdef"; break;
        default: ref.path = "/Old/Kick Original.wav"; ref.size = copy.getSize();
                 ref.hash = rmx::SampleData::computeFastHash (copy); searched = &indexWithCopy; break;
    }

    juce::File found;
    for (auto _ : state)
    {
        found = rmx::SampleLocator::find (*searched, ref);
        benchmark::DoNotOptimize (found);
    }

    // The name search and the hash search find their file; the sizes match none.
    const juce::File expected = state.range (0) == 0 ? tree.root.getChildFile ("Kit 001/" + tree.files[25000].getFileName())
                              : state.range (0) == 1 ? juce::File()
                                                     : copy;
    if (state.range (0) == 0 ? found.getFileName() != expected.getFileName() : found != expected)
        state.SkipWithError (found == juce::File() ? "the search found no file"
                                                   : ("the search found the wrong file: " + found.getFullPathName()).toRawUTF8());
    state.counters["indexed"] = (double) searched->fileCount;
}

} // namespace

BENCHMARK (BM_ScanTreeWarm)->Unit (benchmark::kMillisecond)->MinTime (2.0)->UseRealTime();
BENCHMARK (BM_ScanTreeCold)->Unit (benchmark::kMillisecond)->MinTime (2.0)->UseRealTime();
BENCHMARK (BM_ScanFolder5000)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_WalkFolder5000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ClassifyNames)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LocatorBuildIndex50000)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_LocatorFind50000)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);
