/*
 * Checks how FolderScanner turns a folder on disk into usable files, skipped entries with a
 * reason, and counters. Most tests build a small tree in a temporary folder, run it through
 * scanFolder, or through scan or walk directly where a cancel flag, counters or limits matter, and
 * compare relative paths in the order the scanner returns them. Others pass plain strings to the
 * name-based helpers, such as naturalLess and applyKitContext, and need no disk. The two slow
 * tests build very large trees and run only when an environment variable is set.
 */
#include <gtest/gtest.h>

#include "app/sampletools/FolderScanner.h"
#include "app/sampletools/SampleToolFixtures.h"
#include "common/UnwrittenFifo.h"

#include <cstdlib>

#include <sys/stat.h>

using namespace rmx;
using rmx::test::addLink;
using rmx::test::addText;
using rmx::test::addWav;
using rmx::test::TempFolder;

namespace
{
const SampleClassifier classifier;

// The three null arguments are the cancel flag, the progress counter and the total counter. A test
// that needs one of them calls scan itself.
ScanResult scanFolder (const juce::File& folder, ScanOptions options = {})
{
    return FolderScanner::scan (folder, classifier, options, nullptr, nullptr, nullptr);
}

// Keeps the scanner's order, so comparing the joined paths checks sorting as well as content.
juce::StringArray pathsOf (const ScanResult& r)
{
    juce::StringArray paths;
    for (const auto& f : r.files)
        paths.add (f.relativePath);
    return paths;
}

// The result points into r.skipped, so r must outlive it and a temporary must not be passed. Null
// means that the path was not skipped.
const SkippedFile* skippedEntry (const ScanResult& r, const juce::String& path)
{
    for (const auto& s : r.skipped)
        if (s.relativePath == path)
            return &s;
    return nullptr;
}

// Folder names count up from d1: nested (2, "x.wav") gives "d1/d2/x.wav", and the file sits below
// exactly `levels` folders.
juce::String nested (int levels, const juce::String& fileName)
{
    juce::String path;
    for (int i = 1; i <= levels; ++i)
        path << "d" << i << "/";
    return path + fileName;
}

// The presence of the variable decides, not its value: RMX_SLOW_TESTS=0 enables the slow tests
// too.
bool slowTestsEnabled() { return std::getenv ("RMX_SLOW_TESTS") != nullptr; }
}

// Sixteen files go in, and two come out usable, eight skipped with a reason and two as preset
// previews. The other four appear in no list, and just one of them is counted as ignored.
TEST (FolderScanner, SortsOutWhatIsNotAOneShot)
{
    TempFolder temp;
    const auto& root = temp.get();
    addWav (root, "Kick.wav");
    addText (root, ".DS_Store");
    // This file and the next hold valid WAV data, so their folder names are what keeps them out.
    addWav (root, "__MACOSX/Kick.wav");
    addWav (root, ".hidden/Snare.wav");
    addText (root, "Notes.txt");
    addText (root, "Snare.wv");
    addText (root, "Break.rx2");
    addText (root, "Fill.RX2");
    addText (root, "Perc/Shaker.rx2");
    addWav (root, "Loops/Beat 120bpm.wav");
    addWav (root, "Presets/Grand.adg.ogg");
    addWav (root, "Ableton Folder Info/Preview.wav");
    addText (root, "Broken.wav");                         // no audio inside
    rmx::test::writeWavFrames (root.getChildFile ("Empty.wav"), 0);
    rmx::test::writeWavFrames (root.getChildFile ("Exact.wav"), 20000);  // exactly 20 s at 1000 Hz
    rmx::test::writeWavFrames (root.getChildFile ("Long.wav"), 20001);   // one sample more

    // Starting total at -1 shows whether the scan stored a value at all, since 0 could be a real
    // result.
    std::atomic<int> progress { 0 }, total { -1 };
    const auto r = FolderScanner::scan (root, classifier, {}, nullptr, &progress, &total);

    ASSERT_TRUE (r.complete);
    EXPECT_FALSE (r.cancelled);
    EXPECT_TRUE (r.error.isEmpty());
    // Exact.wav lasts 20000 / 1000 = 20.0 s and is kept, so the length limit is inclusive; one
    // more frame makes 20.001 s and is too long.
    EXPECT_EQ (pathsOf (r).joinIntoString ("|"), "Exact.wav|Kick.wav");
    EXPECT_EQ (r.ignoredCount, 1);
    EXPECT_EQ (r.presetPreviewCount, 2);
    // Extensions are grouped without regard to case: Fill.RX2 counts with Break.rx2 and
    // Perc/Shaker.rx2.
    EXPECT_EQ (r.unsupportedText(), "3 .rx2, 1 .wv");
    EXPECT_FALSE (r.cut);
    EXPECT_EQ (total.load(), 6);  // Kick, Loops/Beat, Broken, Empty, Exact, Long
    // Progress has to reach the total even though four of the six files are rejected, or a
    // progress display would stop short.
    EXPECT_EQ (progress.load(), 6);

    // A length of -1 means that none is reported. The loop has it too, although its header is
    // valid, because it is rejected by its name.
    struct Expected { const char* path; int reason; double seconds; };
    const Expected skipped[] = {
        { "Break.rx2", SkipReason::unsupported, -1.0 },
        { "Broken.wav", SkipReason::unreadable, -1.0 },
        { "Empty.wav", SkipReason::unreadable, -1.0 },
        { "Fill.RX2", SkipReason::unsupported, -1.0 },
        { "Long.wav", SkipReason::tooLong, 20.001 },
        { "Loops/Beat 120bpm.wav", SkipReason::loop, -1.0 },
        { "Perc/Shaker.rx2", SkipReason::unsupported, -1.0 },
        { "Snare.wv", SkipReason::unsupported, -1.0 },
    };
    // Must stop the test on a mismatch, because the loop below indexes both lists by the same i.
    ASSERT_EQ (r.skipped.size(), std::size (skipped));
    for (size_t i = 0; i < r.skipped.size(); ++i)
    {
        EXPECT_EQ (r.skipped[i].relativePath, juce::String (skipped[i].path));
        EXPECT_EQ (r.skipped[i].reason, skipped[i].reason) << skipped[i].path;
        EXPECT_DOUBLE_EQ (r.skipped[i].seconds, skipped[i].seconds) << skipped[i].path;
    }

    const auto& kick = r.files[1];
    EXPECT_EQ (kick.file, root.getChildFile ("Kick.wav"));
    EXPECT_EQ (kick.displayName, "Kick");
    EXPECT_EQ (kick.category, 0);
    EXPECT_EQ (kick.classification.word, "kick");
    // 100 frames at 1000 Hz last 0.1 s; at one byte a frame they add 100 bytes to the 44-byte
    // header, which gives the 144 below.
    EXPECT_DOUBLE_EQ (kick.seconds, 0.1);
    EXPECT_EQ (kick.sizeBytes, 144);
    EXPECT_DOUBLE_EQ (r.files[0].seconds, 20.0);
}

// Links to folders are skipped and counted, while a link to a file is usable when its target is.
// Links without a readable target are reported as unreadable.
TEST (FolderScanner, LinksAreNeverFollowedOutOfTheFolder)
{
    TempFolder temp;
    const auto root = temp.get().getChildFile ("Samples");
    const auto outside = temp.get().getChildFile ("Outside");
    addWav (outside, "Snare.wav");
    addWav (outside, "Deep/Clap.wav");

    addWav (root, "Kick.wav");
    // If this link were followed, Linked/Snare.wav and Linked/Deep/Clap.wav would turn up among
    // the results.
    ASSERT_TRUE (addLink (root, "Linked", outside));                         // a folder link
    ASSERT_TRUE (addLink (root, "Drums/Up", root));                          // a link back up: no cycle
    ASSERT_TRUE (addLink (root, "Snare Link.wav", outside.getChildFile ("Snare.wav"))); // a file link
    ASSERT_TRUE (addLink (root, "A.wav", root.getChildFile ("B.wav")));     // a loop of links
    ASSERT_TRUE (addLink (root, "B.wav", root.getChildFile ("A.wav")));
    ASSERT_TRUE (addLink (root, "Gone.wav", temp.get().getChildFile ("nothing.wav")));
    // A pipe under an audio name must not stall the scan on its header.
    ASSERT_TRUE (rmx::test::makeUnwrittenFifo (root.getChildFile ("Pipe.wav"), 0600));

    const auto r = scanFolder (root);
    ASSERT_TRUE (r.complete);
    // The two are Linked and Drums/Up; the links to files are not part of this count.
    EXPECT_EQ (r.linksSkipped, 2);
    EXPECT_EQ (pathsOf (r).joinIntoString ("|"), "Kick.wav|Snare Link.wav");
    // The size is that of the target's 44 + 100 bytes, not of the link itself.
    EXPECT_EQ (r.files[1].sizeBytes, 144);
    for (const char* path : { "A.wav", "B.wav", "Gone.wav", "Pipe.wav" })
    {
        const auto* s = skippedEntry (r, path);
        // Has to be an assertion that ends the test, since the next line dereferences s.
        ASSERT_NE (s, nullptr) << path;
        EXPECT_EQ (s->reason, SkipReason::unreadable) << path;
    }

    // The scanned folder itself is listed even when it is a link.
    ASSERT_TRUE (addLink (temp.get(), "Alias", root));
    // Alias lies beside Samples, not inside it, so it adds no third link to the count. Paths are
    // relative to the folder passed in, which is why both scans must give equal lists.
    const auto viaLink = scanFolder (temp.get().getChildFile ("Alias"));
    EXPECT_EQ (pathsOf (viaLink), pathsOf (r));
    EXPECT_EQ (viaLink.linksSkipped, 2);
}

// The depth limit counts folders below the starting folder, and reaching it sets `cut` so that a
// caller can tell the result is partial.
TEST (FolderScanner, WalkStopsBelowSixteenLevels)
{
    TempFolder temp;
    const auto& root = temp.get();
    addWav (root, nested (16, "Kick 16.wav"));
    addWav (root, nested (17, "Kick 17.wav"));

    const auto r = scanFolder (root);
    EXPECT_EQ (pathsOf (r).joinIntoString ("|"), nested (16, "Kick 16.wav"));
    EXPECT_TRUE (r.cut);

    // Starting one level down leaves d2 to d17, exactly sixteen levels, so both files are found
    // and nothing is cut.
    const auto shallow = scanFolder (root.getChildFile ("d1"));
    EXPECT_EQ (shallow.files.size(), 2u);
    EXPECT_FALSE (shallow.cut);
}

// A walk can end early in three ways, and the result tells them apart: a limit sets `cut`, the
// cancel flag sets `cancelled`, and a callback that returns false does not set `cut`.
TEST (FolderScanner, WalkLimitsCancelAndStop)
{
    TempFolder temp;
    for (int i = 0; i < 5; ++i)
        addText (temp.get(), "Folder " + juce::String (i) + "/file.txt");

    int visited = 0;
    // The last two arguments are the depth limit and the file limit. The callback would accept 99
    // files and five exist, so the limit of 3 is what ends this walk.
    auto w = FolderScanner::walk (temp.get(), nullptr, [&] (const juce::File&, juce::int64) { return ++visited < 100; }, 16, 3);
    EXPECT_TRUE (w.cut);
    EXPECT_EQ (w.filesVisited, 3);
    EXPECT_EQ (visited, 3);

    visited = 0;
    // The callback returns false on its second call, and that file still counts as visited.
    w = FolderScanner::walk (temp.get(), nullptr, [&] (const juce::File&, juce::int64) { return ++visited < 2; });
    EXPECT_FALSE (w.cut);
    EXPECT_EQ (visited, 2);

    // The flag is set before the walk starts, so it must be checked before the first file is
    // reported.
    std::atomic<bool> cancel { true };
    w = FolderScanner::walk (temp.get(), &cancel, [] (const juce::File&, juce::int64) { return true; });
    EXPECT_TRUE (w.cancelled);
    EXPECT_EQ (w.filesVisited, 0);

    // Adds a usable file, so that the empty result below comes from the cancellation and not from
    // a folder with nothing to find.
    addWav (temp.get(), "Kick.wav");
    const auto r = FolderScanner::scan (temp.get(), classifier, {}, &cancel, nullptr, nullptr);
    EXPECT_TRUE (r.cancelled);
    EXPECT_FALSE (r.complete);
    EXPECT_TRUE (r.files.empty());
}

// The options are, in order, the longest length in seconds, whether headers are read, and the
// highest number of usable files.
TEST (FolderScanner, UsableFileLimitAndHeadersNotRead)
{
    TempFolder temp;
    const auto& root = temp.get();
    addWav (root, "1 Kick.wav");
    addWav (root, "2 Snare.wav");
    addWav (root, "3 Loop.wav");
    addText (root, "4 Broken.wav");
    addWav (root, "5 Hat.wav");

    // Once two files are accepted, the rest are marked overLimit whatever they are: even the loop
    // and the broken file get that reason instead of their own.
    auto r = scanFolder (root, { 20.0, true, 2 });
    EXPECT_EQ (pathsOf (r).joinIntoString ("|"), "1 Kick.wav|2 Snare.wav");
    ASSERT_EQ (r.skipped.size(), 3u);
    for (const auto& s : r.skipped)
        EXPECT_EQ (s.reason, SkipReason::overLimit) << s.relativePath;

    // Without header reads the broken file passes, since nothing looks inside it. The loop is
    // still left out, because its name is enough to reject it.
    r = scanFolder (root, { 20.0, false, 50000 });
    EXPECT_EQ (pathsOf (r).joinIntoString ("|"), "1 Kick.wav|2 Snare.wav|4 Broken.wav|5 Hat.wav");
    for (const auto& f : r.files)
        EXPECT_EQ (f.seconds, -1.0);
}

// A missing path, a path to a regular file and an empty File give the same kind of error, which is
// kept apart from a cancelled scan.
TEST (FolderScanner, MissingFolderIsAnError)
{
    TempFolder temp;
    const auto file = addText (temp.get(), "file.txt");
    for (const auto& f : { temp.get().getChildFile ("missing"), file, juce::File() })
    {
        const auto r = scanFolder (f);
        EXPECT_FALSE (r.complete);
        EXPECT_FALSE (r.cancelled);
        EXPECT_EQ (r.error, "Folder not found: " + f.getFullPathName());
        EXPECT_TRUE (r.files.empty());
    }
}

// Paths are compared part by part, with digit runs by value, so 2 comes before 10. Letter case
// matters only as a tie-break, with the capital first.
TEST (FolderScanner, NaturalOrderAndPresetPreviews)
{
    struct Case { const char* a; const char* b; bool less; };
    const Case cases[] = {
        { "Kick 2.wav", "Kick 10.wav", true },
        { "Kick 10.wav", "Kick 2.wav", false },
        { "kick.wav", "Kick.wav", false },
        { "Kick.wav", "kick.wav", true },
        { "a/b.wav", "a.wav", true },          // decided by 'a' against 'a.wav'
        { "a/b", "a/b/c.wav", true },          // fewer parts first
        { "a/b.wav", "a/b/c.wav", false },     // 'b' comes before 'b.wav'
        { "B/x.wav", "a/y.wav", false },
        { "", "a.wav", true },
        { "same.wav", "same.wav", false },
    };
    // Equal paths must give false both ways round, as a sort needs a strict order.
    for (const auto& c : cases)
        EXPECT_EQ (FolderScanner::naturalLess (c.a, c.b), c.less) << c.a << " < " << c.b;

    // A preview has a preset extension in front of its last one, or lies in an "Ableton Folder
    // Info" folder. A file of that name does not count, nor does ".adg.wav", which has no name
    // before the preset extension.
    struct Preview { const char* path; bool preview; };
    const Preview previews[] = {
        { "Presets/Grand.adg.ogg", true }, { "Pad.alc.wav", true }, { "Kick.wav", false },
        { "Kick.adg", false }, { "ableton folder info/x.wav", true }, { "x/Ableton Folder Info", false },
        { ".adg.wav", false }, { "Rack.AMXD.wav", true },
    };
    for (const auto& p : previews)
        EXPECT_EQ (FolderScanner::isPresetPreview (p.path), p.preview) << p.path;

    // Blank and empty parts are dropped, and the folders come innermost first.
    const auto d = FolderScanner::descriptionOf ("Drums/ /Kicks//Hard.wav");
    EXPECT_EQ (d.fileName, "Hard.wav");
    EXPECT_EQ (d.folders.joinIntoString ("|"), "Kicks|Drums");
}

// A plain bass becomes a kick when its own folder holds enough other drums and no kick. Snare, HH
// and Clap suffice here.
TEST (FolderScanner, KitContextMakesAPlainBassAKick)
{
    const auto files = [] (std::initializer_list<const char*> paths) {
        std::vector<ScannedFile> v;
        for (auto* p : paths)
            v.push_back (FolderScanner::describe (p, classifier));
        return v;
    };

    auto kit = files ({ "Kit/Snare.wav", "Kit/HH.wav", "Kit/Clap.wav", "Kit/Bass 1.wav", "Kit/Bass C#.wav",
                        "Kit/Sub Bass.wav", "Other/Bass 1.wav" });
    // Shows that the name alone gives category 11, so the later 0 can only come from the kit
    // context.
    ASSERT_EQ (kit[3].category, 11);
    FolderScanner::applyKitContext (kit);
    EXPECT_EQ (kit[3].category, 0);
    // The category is stored twice, in the file and in its classification, and both have to change
    // together.
    EXPECT_EQ (kit[3].classification.category, 0);
    EXPECT_EQ (kit[3].classification.word, "bass (kit)");
    EXPECT_EQ (kit[3].classification.score, 80);
    EXPECT_EQ (kit[4].category, 11);  // a note name
    EXPECT_EQ (kit[5].category, 11);  // a bass instrument
    EXPECT_EQ (kit[6].category, 11);  // another folder

    auto withKick = files ({ "Kit/Snare.wav", "Kit/HH.wav", "Kit/Clap.wav", "Kit/Kick.wav", "Kit/Bass 1.wav" });
    FolderScanner::applyKitContext (withKick);
    // The folder already has a kick, so the bass keeps its category.
    EXPECT_EQ (withKick[4].category, 11);

    // Four other files are present, but FX and Vox do not help to make a kit, and Snare and HH
    // alone are too few.
    auto twoOthers = files ({ "Snare.wav", "HH.wav", "FX.wav", "Vox.wav", "Bass 1.wav" });
    FolderScanner::applyKitContext (twoOthers);
    EXPECT_EQ (twoOthers[4].category, 11);
}

// The walk's 200,000-file limit on real files; opt-in (RMX_SLOW_TESTS=1).
TEST (FolderScanner, SlowWalkStopsAtTwoHundredThousandFiles)
{
    if (! slowTestsEnabled())
        GTEST_SKIP() << "set RMX_SLOW_TESTS=1";

    TempFolder temp;
    // 201 folders of 1000 files make 201,000, which is 1000 more than the walk may visit.
    for (int d = 0; d < 201; ++d)
    {
        const auto dir = temp.get().getChildFile ("d" + juce::String (d));
        dir.createDirectory();
        for (int i = 0; i < 1000; ++i)
            dir.getChildFile (juce::String (i) + ".txt").create();
    }

    const auto w = FolderScanner::walk (temp.get(), nullptr, [] (const juce::File&, juce::int64) { return true; });
    EXPECT_TRUE (w.cut);
    EXPECT_EQ (w.filesVisited, 200000);
}

// The scan's 50,000-usable-file limit on real files; opt-in (RMX_SLOW_TESTS=1).
TEST (FolderScanner, SlowScanKeepsFiftyThousandUsableFiles)
{
    if (! slowTestsEnabled())
        GTEST_SKIP() << "set RMX_SLOW_TESTS=1";

    TempFolder temp;
    // i / 1000 puts 1000 files in each folder from d0 to d49 and the last two in d50, which makes
    // two more than the limit.
    for (int i = 0; i < 50002; ++i)
        addWav (temp.get(), "d" + juce::String (i / 1000) + "/Kick " + juce::String (i) + ".wav", 10);

    const auto r = scanFolder (temp.get());
    ASSERT_TRUE (r.complete);
    EXPECT_EQ (r.files.size(), 50000u);
    // Files past the limit are still listed as skipped, so the scan stays complete and none of
    // them vanishes silently.
    ASSERT_EQ (r.skipped.size(), 2u);
    EXPECT_EQ (r.skipped[0].reason, SkipReason::overLimit);
}

// Every format that sample loading reads is usable, M4A and CAF included.
TEST (FolderScanner, EveryFormatSampleLoadingReadsIsUsable)
{
    TempFolder temp;
    const auto& root = temp.get();
    // 24000 frames at 48 kHz are the 0.5 s that each format has to report below.
    const auto sine = rmx::test::makeSine (1, 24000, 48000.0);
    ASSERT_TRUE (rmx::test::writeWav (root.getChildFile ("Kick.wav"), sine));

    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    ASSERT_TRUE (rmx::test::writeAudio (aiff, root.getChildFile ("Snare.aif"), sine, 48000.0, 16));
    ASSERT_TRUE (rmx::test::writeAudio (flac, root.getChildFile ("Clap.flac"), sine, 48000.0, 16));
    ASSERT_TRUE (rmx::test::writeAudio (ogg, root.getChildFile ("Rim.ogg"), sine, 48000.0, 16, 5));

    juce::StringArray expected { "Clap.flac", "Kick.wav", "Rim.ogg", "Snare.aif" };
    // The files made by ffmpeg are optional: they join the expected list only when the tool is
    // there, so the test still checks the other four without it.
    if (rmx::test::haveFfmpeg())
    {
        const auto wav = root.getChildFile ("Kick.wav");
        ASSERT_TRUE (rmx::test::ffmpegConvert (wav, root.getChildFile ("Conga.m4a"), { "-c:a", "aac" }));
        ASSERT_TRUE (rmx::test::ffmpegConvert (wav, root.getChildFile ("Cowbell.caf"), { "-c:a", "alac" }));
        ASSERT_TRUE (rmx::test::ffmpegConvert (wav, root.getChildFile ("Crash.mp3"), { "-c:a", "libmp3lame" }));
        expected.addArray ({ "Conga.m4a", "Cowbell.caf", "Crash.mp3" });
    }
    else
    {
        std::cout << "ffmpeg not on PATH: skipping the M4A, CAF and MP3 files\n";
    }

    const auto r = scanFolder (root);
    auto paths = pathsOf (r);
    // The extra names were appended at the end of the expected list, so both lists are sorted the
    // same way before they are compared.
    paths.sort (true);
    expected.sort (true);
    EXPECT_EQ (paths.joinIntoString ("|"), expected.joinIntoString ("|"));
    for (const auto& f : r.files)
        EXPECT_NEAR (f.seconds, 0.5, 0.06) << f.relativePath;  // compressed formats add padding
}

// Names are taken literally: a folder called "~" is a folder of the scan, never
// the home folder, and a walk started in one folder never lists another.
TEST (FolderScanner, NamesBeginningWithTildeStayInTheFolder)
{
    rmx::test::TempEnvironment env;
    // This file is bait: it would appear in the scan if the folder "~" were expanded to the home
    // folder.
    addWav (env.home(), "Home Kick.wav");
    const auto root = env.root().getChildFile ("Samples");
    addWav (root, "~/Inner Snare.wav");
    addWav (root, "~Kick.wav");
    addWav (root, "Back\\Slash Clap.wav");  // '\' is a character of a name here, not a separator

    const auto r = scanFolder (root);
    EXPECT_EQ (pathsOf (r).joinIntoString ("|"), "~/Inner Snare.wav|~Kick.wav|Back\\Slash Clap.wav");
    // Matching relative paths are not enough, as a wrongly expanded path could look the same; the
    // File itself must lie below root and exist.
    for (const auto& f : r.files)
        EXPECT_TRUE (f.file.isAChildOf (root) && f.file.existsAsFile()) << f.file.getFullPathName();

    EXPECT_EQ (FolderScanner::fileAt (root, "~/Inner Snare.wav").getFullPathName(),
               root.getFullPathName() + "/~/Inner Snare.wav");
}
