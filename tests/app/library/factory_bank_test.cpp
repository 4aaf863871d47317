/*
 * Checks the kits built into the program and the way FactoryBank::install puts them into a
 * library's Factory folder. The first tests parse the embedded bytes into a KitState and a
 * KitModel and compare content, form and style. The install tests then work on a temporary library
 * and look at the returned result, the files, the version marker and the log, with existing items,
 * obstacles and parallel installs in the way. The last two hold the settings locks on another
 * thread to show when an install needs them: it looks first without them, and looks again once it
 * has them.
 */
#include "app/AppSettings.h"
#include "app/library/FactoryBank.h"
#include "app/library/KitFile.h"
#include "app/library/KitLibrary.h"
#include "app/library/LibraryFixtures.h"
#include "common/BoundedWait.h"
#include "common/TempEnvironment.h"
#include "model/SynthModels.h"
#include "model/KitModel.h"
#include "model/KitSerializer.h"
#include "model/KitState.h"
#include "model/ParamInfo.h"
#include "model/XmlText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using rmx::FactoryBank;
using rmx::KitLibrary;
using namespace rmx::test;

namespace
{
// The order matters: the tests use a position in this list as the position in embeddedKits(), and
// the failure test counts on the kits being written in this order.
const char* const kitNames[] = { "606", "707", "808", "Acoustic", "Deep House", "Deep Techno", "Electro", "Hip Hop",
                                 "House", "Init Kit", "Layers", "Minimal", "Psy Trance", "Tech House", "Techno", "Trance" };

// A log that was never written reads as no lines, and blank lines are dropped, so the size is the
// number of entries.
juce::StringArray logLines (const TempEnvironment& env)
{
    juce::StringArray lines;
    lines.addLines (env.logDir().getChildFile ("TamberloMax.log").loadFileAsString());
    lines.removeEmptyStrings();
    return lines;
}

juce::String bytesOf (const juce::String& fileName)
{
    for (const auto& kit : FactoryBank::embeddedKits())
        if (kit.fileName == fileName)
            return juce::String::fromUTF8 ((const char*) kit.bytes.getData(), (int) kit.size);
    // An unknown name gives an empty string, which no installed kit file can equal, as each
    // embedded kit is larger than 4000 bytes.
    return {};
}

struct LoadedKit
{
    rmx::KitState state;
    rmx::KitModel model;
    rmx::KitSerializer::ReadResult result;
};

// The pointer is never null. If the bytes cannot be parsed, state, model and result simply keep
// their initial values, so a caller has to look at the result to notice.
std::unique_ptr<LoadedKit> load (const FactoryBank::Kit& kit)
{
    auto loaded = std::make_unique<LoadedKit>();
    auto xml = rmx::parseXmlBytes (kit.bytes.getData(), kit.size);
    if (xml != nullptr)
        loaded->result = rmx::KitSerializer::fromXml (*xml, loaded->state, loaded->model);
    return loaded;
}
}

TEST (FactoryKits, SixteenEmbeddedKitsInNameOrder)
{
    const auto kits = FactoryBank::embeddedKits();
    ASSERT_EQ (kits.size(), 16u);

    for (size_t i = 0; i < kits.size(); ++i)
    {
        EXPECT_EQ (kits[i].fileName, juce::String (kitNames[i]) + ".rmkit");
        // The size is held apart from the block of bytes, and the readers here rely on it for the
        // length, so both must agree.
        EXPECT_EQ (kits[i].bytes.getSize(), kits[i].size);
        EXPECT_GT (kits[i].size, 4000u);
        EXPECT_LT (kits[i].size, 50000u);
    }
}

TEST (FactoryKits, EachIsACompleteKitOfSixteenSynthPadsInTheStoredForm)
{
    // Indexed by pad number minus 36: "Kick" belongs to pad 36 and "Ride" to pad 51.
    const char* const initNames[] = { "Kick", "Rim", "Snare", "Clap", "Snare 2", "Kick 2", "Hat Closed", "Tom Low",
                                      "Shaker", "Tom Mid", "Hat Open", "Tom High", "Conga", "Crash", "Clave", "Ride" };

    for (const auto& kit : FactoryBank::embeddedKits())
    {
        SCOPED_TRACE (kit.fileName);
        const auto name = kit.fileName.upToLastOccurrenceOf (".", false, false);
        auto xml = rmx::parseXmlBytes (kit.bytes.getData(), kit.size);
        ASSERT_NE (xml, nullptr);

        // Stored exactly as the kit file writer writes it.
        juce::MemoryOutputStream rewritten;
        // Parsing and writing again must give the same text, so a difference in attribute order,
        // indentation or line ends from the writer's form already fails.
        xml->writeTo (rewritten);
        EXPECT_EQ (rewritten.toString(), bytesOf (kit.fileName));

        const auto loaded = load (kit);
        EXPECT_TRUE (loaded->result.ok);
        EXPECT_EQ (loaded->result.formatVersion, 1);
        EXPECT_TRUE (loaded->result.messages.isEmpty()) << loaded->result.messages.joinIntoString ("; ");
        EXPECT_EQ (loaded->model.name, name);
        // No kit may contain an element that refers to a file, since the bank is installed without
        // any samples.
        EXPECT_TRUE (rmx::KitFile::fileElements (*xml).isEmpty());

        // "Init Kit" is the plain starting point: it has no description, no master effects and no
        // macros. Each other kit must have all three, with the tempo named in its description.
        const bool init = name == "Init Kit";
        EXPECT_EQ (loaded->model.description.isEmpty(), init);
        EXPECT_EQ (loaded->result.fx.isEmpty(), init);
        EXPECT_TRUE (init || loaded->model.description.containsIgnoreCase ("BPM"));

        // A macro counts as used when its first target is; later targets are not looked at.
        int macros = 0;
        for (const auto& m : loaded->model.macros)
            macros += m.targets[0].isUsed() ? 1 : 0;
        EXPECT_EQ (macros > 0, ! init);

        // Goes through all pads, not just the sixteen of the kit, so a source left on outside 36
        // to 51 is found too.
        for (int pad = 0; pad < rmx::numPads; ++pad)
        {
            const bool onKit = pad >= 36 && pad <= 51;
            EXPECT_EQ (loaded->state.getPadValue (pad, rmx::PadParam::source), onKit ? 1.0f : 0.0f) << pad;

            if (! onKit)
                continue;

            const int model = (int) loaded->state.getPadValue (pad, rmx::PadParam::synthModel);
            EXPECT_GT (model, 0) << pad;
            // Both comparisons work in both directions: the pads of "Layers" all use the layers
            // model and have a patch, and no pad of another kit has either.
            EXPECT_EQ (model == rmx::SynthModel::layers, name == "Layers") << pad;
            EXPECT_EQ (loaded->model.patches[pad] != nullptr, name == "Layers") << pad;

            if (init)
                EXPECT_EQ (loaded->model.pads[pad].name, initNames[pad - 36]);
        }
    }
}

TEST (FactoryKits, StylesDifferInTheirDrumsAndTheirRoom)
{
    std::vector<std::unique_ptr<LoadedKit>> kits;
    for (const auto& kit : FactoryBank::embeddedKits())
        kits.push_back (load (kit));

    // What sets a style apart: the kick, snare, clap and hats and the master effects.
    const auto signature = [] (const LoadedKit& k)
    {
        juce::String s;
        // These are the kick, snare, clap, closed hat and open hat, going by the pad names above.
        // For each one the values from synthModel to synP8 go into the text, so one differing knob
        // is enough to tell two kits apart.
        for (int pad : { 36, 38, 39, 42, 46 })
            for (int i = rmx::PadParam::synthModel; i <= rmx::PadParam::synP8; ++i)
                s << k.state.getPadValue (pad, i) << ",";
        for (int i = 0; i < k.result.fx.size(); ++i)
            s << k.result.fx.getName (i).toString() << "=" << k.result.fx.getValueAt (i).toString() << ",";
        return s;
    };

    // Starting b after a compares each pair once and no kit with itself: 120 pairs for sixteen
    // kits.
    for (size_t a = 0; a < kits.size(); ++a)
        for (size_t b = a + 1; b < kits.size(); ++b)
            EXPECT_NE (signature (*kits[a]), signature (*kits[b])) << kitNames[a] << " / " << kitNames[b];

    // A few traits of the genres: the 808's kick rings longest, the psytrance kick is the
    // shortest and sweeps furthest, the deep techno reverb is the longest.
    const auto kickDecay = [] (const LoadedKit& k) { return rmx::synthKnobInfo (1, 1).valueAt (k.state.getPadValue (36, rmx::PadParam::synP2)); };
    // Turns a kit's name into its place in the loaded list, which has the same order. The name has
    // to be in kitNames, as the search otherwise gives 16, one past the last kit.
    const auto index = [] (const char* name) { return (size_t) (std::find_if (std::begin (kitNames), std::end (kitNames), [name] (const char* n) { return juce::String (n) == name; }) - std::begin (kitNames)); };

    for (size_t i = 0; i < kits.size(); ++i)
    {
        // The decay is worked out with one fixed knob description, whatever model the pad uses.
        // "Layers", whose pads all use the layers model, is therefore left out, and its reverb
        // with it.
        if (juce::String (kitNames[i]) == "Layers")
            continue;

        // The loop also compares each named kit with itself, so equality must pass.
        EXPECT_GE (kickDecay (*kits[index ("808")]), kickDecay (*kits[i])) << kitNames[i];
        EXPECT_LE (kickDecay (*kits[index ("Psy Trance")]), kickDecay (*kits[i])) << kitNames[i];

        // A kit without master effects has no "rev_decay" to compare, which leaves out "Init Kit".
        if (! kits[i]->result.fx.isEmpty())
            EXPECT_GE ((double) kits[index ("Deep Techno")]->result.fx["rev_decay"], (double) kits[i]->result.fx["rev_decay"]) << kitNames[i];
    }
}

TEST (FactoryBankInstall, EmptyRootGetsSixteenKitsTheMarkerAndOneLogLine)
{
    TempEnvironment env;
    const auto root = env.root().getChildFile ("Kits");

    // After the root come three choices: create the root if it is absent, the version to install,
    // and whether to force a restore. The install itself leaves the log alone; logResult writes
    // the line.
    auto result = FactoryBank::install (root, true, FactoryBank::version, false);
    FactoryBank::logResult (result, root, false);
    EXPECT_TRUE (result.ok) << result.error;
    EXPECT_EQ (result.written, 16);

    const auto factory = root.getChildFile ("Factory");
    EXPECT_EQ (factory.getChildFile (".factory-version").loadFileAsString(), "4");
    EXPECT_EQ (factory.getChildFile ("Techno.rmkit").loadFileAsString(), bytesOf ("Techno.rmkit"));
    // Sixteen kits and the marker make 17 items, so a temporary file left behind would show here.
    EXPECT_EQ (treeOf (factory).size(), 17);

    auto lines = logLines (env);
    ASSERT_EQ (lines.size(), 1);
    EXPECT_TRUE (lines[0].endsWith ("  Factory bank: 16 kit(s) written to " + factory.getFullPathName())) << lines[0];

    // The listing sees the bank, every kit free of samples.
    const auto listing = KitLibrary::read (root, nullptr, false);
    ASSERT_EQ (listing.banks.size(), 1u);
    EXPECT_EQ (listing.banks[0].kits.size(), 16u);
    for (const auto& kit : listing.banks[0].kits)
        EXPECT_TRUE (kit.noSamples) << kit.name;

    // A second start writes nothing and logs nothing.
    const auto modified = factory.getChildFile ("House.rmkit").getLastModificationTime();
    result = FactoryBank::install (root, true, FactoryBank::version, false);
    FactoryBank::logResult (result, root, false);
    EXPECT_TRUE (result.ok);
    EXPECT_EQ (result.written, 0);
    EXPECT_EQ (logLines (env).size(), 1);
    // The count of 0 alone could hide a rewrite with the same content; the unchanged time rules
    // that out.
    EXPECT_EQ (factory.getChildFile ("House.rmkit").getLastModificationTime(), modified);
}

TEST (FactoryBankInstall, DeletedKitReturnsOnlyWhenForced)
{
    TempEnvironment env;
    const auto root = env.root().getChildFile ("Kits");
    const auto factory = root.getChildFile ("Factory");
    ASSERT_TRUE (FactoryBank::install (root, true, 4, false).ok);
    factory.getChildFile ("Techno.rmkit").deleteFile();
    // Taken after the deletion, so the final comparison expects exactly one item more.
    const auto before = treeOf (factory);

    // The marker already says 4, so the install does not look for missing kits and the user's
    // deletion lasts.
    auto result = FactoryBank::install (root, true, 4, false);
    EXPECT_EQ (result.written, 0);
    EXPECT_FALSE (factory.getChildFile ("Techno.rmkit").exists());

    // Forcing passes over the current marker but still writes only what is missing: one kit, not
    // sixteen.
    result = FactoryBank::install (root, true, 4, true);
    FactoryBank::logResult (result, root, true);
    EXPECT_TRUE (result.ok);
    EXPECT_EQ (result.written, 1);
    EXPECT_EQ (factory.getChildFile ("Techno.rmkit").loadFileAsString(), bytesOf ("Techno.rmkit"));
    EXPECT_EQ (factory.getChildFile (".factory-version").loadFileAsString(), "4");
    // Only the forced installs are passed to logResult, so this is the first line in the log and
    // the next forced one is the second.
    EXPECT_TRUE (logLines (env)[0].endsWith ("Factory bank: 1 kit(s) written to " + factory.getFullPathName()));

    // Forced with nothing missing: nothing written, and still its line, with 0 kits.
    result = FactoryBank::install (root, true, 4, true);
    FactoryBank::logResult (result, root, true);
    EXPECT_EQ (result.written, 0);
    EXPECT_TRUE (logLines (env)[1].endsWith ("Factory bank: 0 kit(s) written to " + factory.getFullPathName()));
    EXPECT_EQ (before.size() + 1, treeOf (factory).size());
}

TEST (FactoryBankInstall, OlderMarkerInstallsMissingKitsAndKeepsEveryExistingItem)
{
    TempEnvironment env;
    const auto root = env.root().getChildFile ("Kits");
    const auto factory = root.getChildFile ("Factory");
    factory.createDirectory();
    factory.getChildFile (".factory-version").replaceWithText ("3");
    factory.getChildFile ("House.rmkit").replaceWithText ("the user's own House");
    factory.getChildFile ("Trance.rmkit").createDirectory();                       // a folder of that name
    factory.getChildFile (".rmx-tmp-Techno.rmkit").replaceWithText ("leftover");   // an interrupted install
    // The link leads nowhere, so a check that follows it would find the name free. The install has
    // to see the link itself as an existing item.
    ASSERT_TRUE (makeSymlink (env.root().getChildFile ("nowhere"), factory.getChildFile ("Minimal.rmkit")));

    const auto result = FactoryBank::install (root, false, 4, false);
    EXPECT_TRUE (result.ok) << result.error;
    // House, Trance and Minimal are taken by a file, a folder and a link, which leaves 13 of 16.
    // Techno is among those written, because only its temporary file existed.
    EXPECT_EQ (result.written, 13);
    EXPECT_EQ (factory.getChildFile ("House.rmkit").loadFileAsString(), "the user's own House");
    EXPECT_TRUE (factory.getChildFile ("Trance.rmkit").isDirectory());
    EXPECT_EQ (factory.getChildFile ("Techno.rmkit").loadFileAsString(), bytesOf ("Techno.rmkit"));
    EXPECT_FALSE (factory.getChildFile (".rmx-tmp-Techno.rmkit").exists());
    EXPECT_EQ (factory.getChildFile (".factory-version").loadFileAsString(), "4");

    for (const auto& item : treeOf (factory))
        EXPECT_FALSE (item.contains (".rmx-tmp-")) << item;
}

TEST (FactoryBankInstall, MarkerIsReadLeniently)
{
    TempEnvironment env;
    const auto marker = env.root().getChildFile ("marker");

    // Blanks before the number and anything after its digits are ignored, so "7x" reads as 7. Text
    // without a leading number and negative numbers give 0, and a number too large for an int
    // stops at 2147483647.
    const struct { const char* text; int version; } cases[] = {
        { "4", 4 }, { "4\r\n", 4 }, { "  12 \n", 12 }, { "7x", 7 }, { "four", 0 }, { "", 0 }, { "-3", 0 },
        { "99999999999999999999", 2147483647 },
    };

    for (const auto& c : cases)
    {
        marker.replaceWithText (c.text);
        EXPECT_EQ (FactoryBank::readMarker (marker), c.version) << c.text;
    }

    EXPECT_EQ (FactoryBank::readMarker (env.root().getChildFile ("missing")), 0);
    // A folder in the marker's place reads as 0, just like a missing file, and so counts as older
    // than any real version.
    EXPECT_EQ (FactoryBank::readMarker (env.root()), 0);

    // A current marker in the other form stops the install; a word leads to a full one.
    const auto root = env.root().getChildFile ("Kits");
    root.getChildFile ("Factory").createDirectory();
    root.getChildFile ("Factory/.factory-version").replaceWithText ("4\r\n");
    // Had the line end spoiled the number, the marker would read as 0 and all sixteen kits would
    // be written into the empty folder.
    EXPECT_EQ (FactoryBank::install (root, false, 4, false).written, 0);
    root.getChildFile ("Factory/.factory-version").replaceWithText ("four");
    EXPECT_EQ (FactoryBank::install (root, false, 4, false).written, 16);
}

TEST (FactoryBankInstall, FailuresAreReportedAndNothingIsReplaced)
{
    TempEnvironment env;

    // The root cannot be used.
    const auto missing = env.root().getChildFile ("missing");
    // The root may not be created here, so a library that is away, such as an unmounted drive, is
    // reported and no empty one is made in its place.
    auto result = FactoryBank::install (missing, false, 4, false);
    FactoryBank::logResult (result, missing, false);
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.error, "The kit library is not reachable: " + missing.getFullPathName());
    EXPECT_TRUE (logLines (env)[0].endsWith ("Factory bank: The kit library is not reachable: " + missing.getFullPathName()));
    EXPECT_FALSE (missing.exists());

    // "Factory" is a file.
    const auto root = env.root().getChildFile ("Kits");
    root.createDirectory();
    root.getChildFile ("Factory").replaceWithText ("a file");
    result = FactoryBank::install (root, false, 4, false);
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.error, "The factory bank cannot be written: " + root.getChildFile ("Factory").getFullPathName());
    EXPECT_EQ (root.getChildFile ("Factory").loadFileAsString(), "a file");

    // A kit cannot be written: later kits are not tried and the marker stays.
    root.getChildFile ("Factory").deleteFile();
    const auto factory = root.getChildFile ("Factory");
    // Kits are written under a temporary name first. A folder with something in it under that name
    // can neither be overwritten nor simply deleted, so Electro fails while the kits before it
    // succeed.
    factory.getChildFile (".rmx-tmp-Electro.rmkit/inside").createDirectory();
    result = FactoryBank::install (root, false, 4, false);
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.error, "The factory bank cannot be written: " + factory.getChildFile ("Electro.rmkit").getFullPathName());
    EXPECT_EQ (result.written, 6);   // 606 to Deep Techno
    // Without a marker the next install starts looking for missing kits again, which is how the
    // run below can finish the bank.
    EXPECT_FALSE (factory.getChildFile (".factory-version").exists());
    EXPECT_TRUE (factory.getChildFile (".rmx-tmp-Electro.rmkit/inside").isDirectory());

    // The marker cannot be written.
    factory.getChildFile (".rmx-tmp-Electro.rmkit").deleteRecursively();
    // A folder here reads as version 0, so the install goes ahead, and then it blocks the writing
    // of the marker.
    factory.getChildFile (".factory-version").createDirectory();
    result = FactoryBank::install (root, false, 4, false);
    EXPECT_FALSE (result.ok);
    // The six kits from the failed run are kept and the other ten are added. All of them are in
    // place before the marker is tried, so its failure costs no kit.
    EXPECT_EQ (result.written, 10);
    EXPECT_EQ (result.error, "The factory bank marker cannot be written: "
                             + factory.getChildFile (".factory-version").getFullPathName());
}

TEST (FactoryBankInstall, ConcurrentInstallsWriteEachKitOnce)
{
    TempEnvironment env;
    const auto root = env.root().getChildFile ("Kits");
    std::atomic<int> written { 0 }, failed { 0 };
    std::vector<std::thread> threads;

    for (int i = 0; i < 4; ++i)
        threads.emplace_back ([&]
        {
            // The results are only added up here and checked after the join. Which thread writes a
            // kit is left open; the sum must be 16, so no kit is counted by two installs.
            const auto r = FactoryBank::install (root, true, 4, false);
            written += r.written;
            failed += r.ok ? 0 : 1;
        });

    for (auto& t : threads)
        t.join();

    EXPECT_EQ (failed.load(), 0);
    EXPECT_EQ (written.load(), 16);
    EXPECT_EQ (treeOf (root.getChildFile ("Factory")).size(), 17);
}

//==============================================================================
// The settings locks are taken only when something is to be written: another instance or
// process holding them (for seconds, at its own start) holds up no start of a current bank.

namespace
{
/** Holds the settings locks the way a settings update of another instance does, on a
    thread of its own, from construction until release() or destruction. */
class SettingsLockHolder
{
public:
    // The thread is the last member, so the events and the flag exist before it starts using them.
    // The constructor returns only after the attempt to take the locks, and a test must then check
    // held, since the file lock may have failed.
    SettingsLockHolder()
        : thread ([this]
          {
              // A mutex has to be unlocked by the thread that locked it, and a recursive one would
              // let its own thread in again. A separate thread therefore both takes and frees it,
              // so that an install on any other thread really has to wait.
              const std::lock_guard<std::recursive_mutex> threadLock (rmx::settingsThreadLock());
              const rmx::AppSettings::FileLock fileLock (rmx::AppSettings::lockFile(), 0);
              held = fileLock.isHeld();
              taken.signal();
              // Waits without a time limit. Both locks are local to this function, so they are
              // freed when it returns, the file lock first.
              released.wait (-1);
          })
    {
        taken.wait (-1);
    }

    ~SettingsLockHolder() { release(); }

    // May be called more than once: after the first join the thread is no longer joinable, so the
    // destructor's call does nothing further. When it returns, both locks are free.
    void release()
    {
        released.signal();
        if (thread.joinable())
            thread.join();
    }

    std::atomic<bool> held { false };

private:
    juce::WaitableEvent taken, released;
    std::thread thread;
};

/** Runs an install on a thread of its own. */
struct BackgroundInstall
{
    // The root and the two flags are copied into the thread, so the caller's values need not
    // outlive this call. The thread is declared last, so result and done are ready before it runs.
    BackgroundInstall (const juce::File& root, bool createRoot, bool force)
        : thread ([this, root, createRoot, force]
          {
              result = FactoryBank::install (root, createRoot, FactoryBank::version, force);
              done = true;
          })
    {
    }

    // A thread still joinable at its destruction would end the whole program, so an early return
    // from a test has to join here.
    ~BackgroundInstall()
    {
        if (thread.joinable())
            thread.join();
    }

    // Not guarded by a lock: read it only after done is true or the thread is joined.
    FactoryBank::Result result;
    std::atomic<bool> done { false };
    std::thread thread;
};

// The hook is shared by the whole program and the test's lambda refers to a local event. Clearing
// it at the end of the scope keeps later installs from calling into an event that is gone.
struct HookGuard
{
    ~HookGuard() { FactoryBank::beforeLocking() = nullptr; }
};
}

TEST (FactoryBankInstall, NothingToWriteReturnsWhileAnotherHoldsTheSettingsLocks)
{
    TempEnvironment env;
    const auto root = env.root().getChildFile ("Kits");
    ASSERT_TRUE (FactoryBank::install (root, true, FactoryBank::version, false).ok);
    const auto missing = env.root().getChildFile ("elsewhere");

    // Each case has nothing to write for a different reason: the marker is current, a forced look
    // finds every kit there, or the root is absent and may not be made. Only the last is a
    // failure.
    const struct { const char* what; juce::File root; bool createRoot, force, ok; } cases[] = {
        { "a start with the bank current", root, true, false, true },
        { "a restore with no kit missing", root, false, true, true },
        { "a root that is away and not to be made", missing, false, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SettingsLockHolder holder;
        ASSERT_TRUE (holder.held.load());

        BackgroundInstall install (c.root, c.createRoot, c.force);
        // The locks are still held during this wait. The limit of 10 s turns an install that waits
        // for them into a failed expectation instead of a test that hangs.
        EXPECT_TRUE (spinUntil ([&] { return install.done.load(); }, 10000))
            << "the install waited for the settings locks although it had nothing to write";

        // The locks go before the join, so that even an install stuck on them can finish and be
        // joined.
        holder.release();
        install.thread.join();
        EXPECT_EQ (install.result.ok, c.ok) << install.result.error;
        EXPECT_EQ (install.result.written, 0);
    }

    EXPECT_FALSE (missing.exists());
}

TEST (FactoryBankInstall, WorkToDoWaitsForTheLocksAndLooksAgainUnderThem)
{
    // Meanwhile another install (holding the locks) writes the bank, or nobody does.
    for (const bool peerInstalls : { true, false })
    {
        SCOPED_TRACE (peerInstalls ? "another install wrote the bank meanwhile" : "nobody wrote meanwhile");
        TempEnvironment env;
        const auto root = env.root().getChildFile ("Kits");
        const auto factory = root.getChildFile ("Factory");
        root.createDirectory();

        // Declared before the guard, so the guard clears the hook while the event it signals still
        // exists.
        juce::WaitableEvent aboutToLock;
        HookGuard guard;
        FactoryBank::beforeLocking() = [&] { aboutToLock.signal(); };

        SettingsLockHolder holder;
        BackgroundInstall install (root, false, false);
        // From here on the install has made its first look, found work to do and is on its way to
        // the locks. What the test changes now can only be noticed by a second look.
        ASSERT_TRUE (aboutToLock.wait (10000)) << "the install with work to do never went for the locks";

        if (peerInstalls)
        {
            factory.createDirectory();
            factory.getChildFile ("Techno.rmkit").replaceWithText ("the other install's Techno");
            factory.getChildFile (".factory-version").replaceWithText ("4");
        }

        // The install cannot have finished, because the holder still has both locks.
        EXPECT_FALSE (install.done.load());
        EXPECT_FALSE (factory.getChildFile ("House.rmkit").exists()) << "written before the locks were had";

        holder.release();
        install.thread.join();
        EXPECT_TRUE (install.result.ok) << install.result.error;
        // If the marker has become 4 meanwhile, the second look finds the bank current and writes
        // nothing, although fifteen kits are missing. With no change it writes all sixteen.
        EXPECT_EQ (install.result.written, peerInstalls ? 0 : 16);
        EXPECT_EQ (factory.getChildFile ("House.rmkit").exists(), ! peerInstalls);
        EXPECT_EQ (factory.getChildFile (".factory-version").loadFileAsString(), "4");
    }
}
