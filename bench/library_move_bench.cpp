// Moving the kit library across two file systems: a library of 2,000 sample files
// (about 1 GB) on the build folder's volume is moved to /dev/shm with the whole move
// (plan, copy, check of every path and size, naming, kit rewrites, old items to the
// Trash), and in the same run copied by a plain `cp -r` of the same tree. Each round
// times both, in alternating order, and puts the library back for the next round.
// Counters: move_MBps and cp_MBps (MB = 10^6 bytes) and move_vs_cp (the move's share
// of cp's rate).

#include "app/library/LibraryLocation.h"
#include "common/SampleFixtures.h"

#include <benchmark/benchmark.h>

#include <juce_core/juce_core.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace
{

using namespace rmx;

constexpr int banks = 20;
constexpr int samplesPerBank = 100;
constexpr juce::int64 fullSampleBytes = 512 * 1024;   // 2,000 x 512 KiB = 1,000 MiB

juce::int64 freeBytes (const juce::File& place)
{
    struct statvfs s {};
    return ::statvfs (place.getFullPathName().toRawUTF8(), &s) == 0 ? (juce::int64) s.f_bavail * (juce::int64) s.f_frsize : 0;
}

juce::int64 deviceOf (const juce::File& place)
{
    struct stat s {};
    return ::stat (place.getFullPathName().toRawUTF8(), &s) == 0 ? (juce::int64) s.st_dev : -1;
}

/** The benchmark's folders: the library and the Trash beside the program, the copies on /dev/shm. */
struct Setup
{
    juce::File work, library, trash, shm;
    juce::int64 sampleBytes = fullSampleBytes;

    Setup()
    {
        const auto id = juce::Uuid().toString();
        work = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("library-move-bench-" + id);
        library = work.getChildFile ("Kits");
        trash = work.getChildFile ("Trash");
        shm = juce::File ("/dev/shm").getChildFile ("library-move-bench-" + id);
        work.createDirectory();
        shm.createDirectory();

        ::setenv ("RMX_TRASH_DIR", trash.getFullPathName().toRawUTF8(), 1);
        ::setenv ("RMX_LOG_DIR", work.getFullPathName().toRawUTF8(), 1);
        ::setenv ("RMX_KIT_DIR", work.getChildFile ("Default").getFullPathName().toRawUTF8(), 1);
    }

    ~Setup()
    {
        work.deleteRecursively (false);
        shm.deleteRecursively (false);
    }

    bool twoVolumes() const { return shm.isDirectory() && deviceOf (shm) != deviceOf (work); }

    /** Scales the samples down when /dev/shm cannot hold one copy with room to spare. */
    void fitTo (juce::int64 available)
    {
        const juce::int64 needed = (juce::int64) banks * samplesPerBank * fullSampleBytes;

        if (available < needed * 2)
        {
            sampleBytes = std::max<juce::int64> (4096, (available / 3) / (banks * samplesPerBank) / 4096 * 4096);
            std::fprintf (stderr, "/dev/shm has %lld MB free: samples scaled down to %lld KiB each\n",
                          (long long) (available / 1000000), (long long) (sampleBytes / 1024));
        }
    }

    /** Writes the library: every bank a kit folder of 100 WAV files of stereo noise (16
        bits, about sampleBytes each, each one differing from the others in its last
        sample), its kit file naming the first 16. False when something was not written. */
    bool makeLibrary() const
    {
        bool ok = library.getChildFile ("Factory").createDirectory()
               && library.getChildFile ("Factory/.factory-version").replaceWithText ("4\r\n");

        juce::MemoryBlock data;
        juce::Random random (1234);
        const auto noise = rmx::test::makeBuffer (2, (int) (sampleBytes / 4) - 32, [&random] (int, int)
        {
            return random.nextFloat() - 0.5f;
        });
        const auto scratch = work.getChildFile ("noise.wav");

        if (! ok || ! rmx::test::writeWav (scratch, noise, 48000.0, 16) || ! scratch.loadFileAsData (data)
            || ! scratch.deleteFile())
            return false;

        for (int b = 0; b < banks; ++b)
        {
            const auto bank = library.getChildFile ("Bank " + juce::String (b + 1).paddedLeft ('0', 2));
            juce::String kit ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<RuskarMaxKit formatVersion=\"1\" name=\"Kit\">\n");

            for (int s = 0; s < samplesPerBank; ++s)
            {
                const auto sample = bank.getChildFile ("Kit/Samples/hit " + juce::String (s) + ".wav");
                static_cast<char*> (data.getData())[data.getSize() - 1] = (char) s;
                ok = sample.getParentDirectory().createDirectory() && sample.replaceWithData (data.getData(), data.getSize()) && ok;

                if (s < 16)
                    kit << "  <Pad index=\"" << (36 + s) << "\"><Layer index=\"0\"><File path=\""
                        << sample.getFullPathName() << "\" relative=\"\"/></Layer></Pad>\n";
            }

            ok = bank.getChildFile ("Kit/Kit.rmkit").replaceWithText (kit + "</RuskarMaxKit>\n") && ok;
        }

        return ok;
    }

    /** The moved library's old items come back from the Trash; the copies go. */
    void putBack (const juce::File& moved) const
    {
        for (const auto& e : juce::RangedDirectoryIterator (trash, false, "*", juce::File::findFilesAndDirectories))
            e.getFile().moveFileTo (library.getChildFile (e.getFile().getFileName()));

        moved.deleteRecursively (false);
    }
};

double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

void BM_LibraryMoveAcrossVolumes (benchmark::State& state)
{
    Setup setup;

    if (! setup.twoVolumes())
    {
        state.SkipWithError ("/dev/shm is missing or on the build folder's file system: no second volume");
        return;
    }

    setup.fitTo (freeBytes (setup.shm));
    if (! setup.makeLibrary())
    {
        state.SkipWithError ("the library could not be written");
        return;
    }

    double moveSeconds = 0, cpSeconds = 0;
    juce::int64 bytes = 0;
    int round = 0;

    for (auto _ : state)
    {
        const auto moveTo = setup.shm.getChildFile ("Moved/Kits");
        const auto cpTo = setup.shm.getChildFile ("cp");
        double thisMove = 0;

        const auto runMove = [&]
        {
            LibraryLocation::Progress progress;
            const auto start = std::chrono::steady_clock::now();
            const auto report = LibraryLocation::runMove (setup.library, moveTo, nullptr, &progress);
            thisMove = secondsSince (start);

            // Every bank, kit and sample copied across, every kit file rewritten, and the
            // old items in the Trash.
            const auto& plan = report.plan;
            const auto& outcome = report.outcome;
            if (! outcome.ok || outcome.trashed != outcome.moved)
                state.SkipWithError (("the move failed: " + report.message).toRawUTF8());
            else if (! outcome.copied || plan.banks < banks || plan.kits < banks || plan.files < banks * (samplesPerBank + 1)
                     || progress.filesDone.load() < plan.files)
                state.SkipWithError (("the move copied " + juce::String (progress.filesDone.load()) + " files of a plan of "
                                      + juce::String (plan.files) + " files in " + juce::String (plan.kits) + " kits; "
                                      + juce::String (banks * (samplesPerBank + 1)) + " were written").toRawUTF8());
            else if (outcome.relocated < banks)
                state.SkipWithError (("the move rewrote " + juce::String (outcome.relocated) + " of the "
                                      + juce::String (banks) + " kit files").toRawUTF8());

            bytes = report.plan.bytes;
            setup.putBack (moveTo.getParentDirectory());
        };

        const auto runCp = [&]
        {
            juce::ChildProcess cp;
            const auto start = std::chrono::steady_clock::now();

            if (! cp.start (juce::StringArray { "cp", "-r", setup.library.getFullPathName(), cpTo.getFullPathName() }, 0)
                || ! cp.waitForProcessToFinish (600000) || cp.getExitCode() != 0)
                state.SkipWithError ("cp -r failed");

            cpSeconds += secondsSince (start);
            cpTo.deleteRecursively (false);
        };

        if (round++ % 2 == 0) { runMove(); runCp(); }
        else                  { runCp(); runMove(); }

        moveSeconds += thisMove;
        state.SetIterationTime (thisMove);
    }

    const double mb = (double) bytes * (double) state.iterations() / 1e6;
    state.counters["move_MBps"] = mb / moveSeconds;
    state.counters["cp_MBps"] = mb / cpSeconds;
    state.counters["move_vs_cp"] = cpSeconds / moveSeconds;
    state.counters["library_MB"] = (double) bytes / 1e6;
    state.SetBytesProcessed ((int64_t) bytes * state.iterations());
}

BENCHMARK (BM_LibraryMoveAcrossVolumes)->Iterations (4)->UseManualTime()->Unit (benchmark::kMillisecond);

}
