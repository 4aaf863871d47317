// Folder scanning with classification, and the sample locator.
//
// Scans report files per second of wall-clock time (items/s). "Cold" runs evict the fixture files'
// pages from the page cache before each scan (posix_fadvise, so only these files
// and no other program's), which makes every header read go to the disk; the
// directory entries stay cached. "Warm" runs scan the same tree again at once.

#include "app/sampletools/FolderScanner.h"
#include "app/sampletools/SampleLocator.h"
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
    /** folders x filesPerFolder short WAV files (20 ms, header and a little audio),
        or, without audio, files of a few bytes that only their names make samples. */
    Tree (int folders, int filesPerFolder, bool audio)
        : root (juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getChildFile ("tamberlo-sampletools-bench-" + juce::Uuid().toString()))
    {
        const auto wav = audio ? shortWav() : juce::MemoryBlock ("none", 4);

        for (int f = 0; f < folders; ++f)
        {
            const auto dir = root.getChildFile ("Kit " + juce::String (f + 1).paddedLeft ('0', 3));
            dir.createDirectory();
            for (int i = 0; i < filesPerFolder; ++i)
            {
                const auto name = juce::String (sampleNames[i % 16]) + " " + juce::String (i + 1) + ".wav";
                const auto file = dir.getChildFile (name);
                file.replaceWithData (wav.getData(), wav.getSize());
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

private:
    static juce::MemoryBlock shortWav()
    {
        juce::MemoryBlock block;
        {
            auto out = std::make_unique<juce::MemoryOutputStream> (block, false);
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), 48000.0, 1, 16, {}, 0));
            out.release();
            juce::AudioBuffer<float> buffer (1, 960);
            buffer.clear();
            writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        }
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
    for (auto _ : state)
    {
        int n = 0;
        rmx::FolderScanner::walk (tree.root, nullptr, [&n] (const juce::File&, juce::int64) { ++n; return true; });
        benchmark::DoNotOptimize (n);
    }
    state.SetItemsProcessed ((int64_t) state.iterations() * tree.files.size());
}

// Classification alone: the names of the big tree, no file system.
void BM_ClassifyNames (benchmark::State& state)
{
    const rmx::SampleClassifier classifier;
    const auto& tree = bigTree();
    for (auto _ : state)
        for (const auto& f : tree.files)
            benchmark::DoNotOptimize (rmx::FolderScanner::describe (f.getRelativePathFrom (tree.root), classifier));
    state.SetItemsProcessed ((int64_t) state.iterations() * tree.files.size());
}

void BM_LocatorBuildIndex50000 (benchmark::State& state)
{
    const auto& tree = locatorTree();
    for (auto _ : state)
    {
        const auto index = rmx::SampleLocator::buildIndex ({ tree.root }, nullptr, nullptr);
        benchmark::DoNotOptimize (index.fileCount);
    }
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

    for (auto _ : state)
        benchmark::DoNotOptimize (rmx::SampleLocator::find (*searched, ref));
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
