// The controller's settings accessors, the quality level and render switch, and the
// glue knob.

#include "app/controller/ControllerFixture.h"
#include "common/UnwrittenFifo.h"

#include "app/AppPaths.h"
#include "app/library/LibraryFixtures.h"
#include "common/SelfChild.h"

#include <algorithm>
#include <sys/stat.h>

namespace rmx::test
{

namespace
{
    // Names of environment variables that mark a child process. The parent test passes one to
    // runSelfAsChild and the child test asks isSelfChild for the same one, so a pair must share
    // its constant.
    const char* const hostileChildVariable = "RMX_HOSTILE_SETTINGS_CHILD";
    const char* const lastInstanceChildVariable = "RMX_LAST_INSTANCE_CHILD";

    // The body goes in unescaped between the root tags, so it must be well-formed child elements.
    // Root attributes such as libraryRoot cannot be set this way. An empty body gives a valid file
    // without a Ui element.
    void writeSettings (const juce::String& body)
    {
        AppSettings::settingsFile().getParentDirectory().createDirectory();
        AppSettings::settingsFile().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<RuskarMaxSettings>"
                                                     + body + "</RuskarMaxSettings>\n");
    }
}

TEST_F (ControllerTest, UiSettingsAreWrittenOnlyWhenTheyDifferFromTheCacheOrTheFile)
{
    controller.setUiSetting ("lastView", 2);
    EXPECT_EQ (controller.getUiSetting ("lastView", {}).toString(), "2");
    AppSettings::waitUntilWritten();

    // Only differences of this counter are compared, so writes made before this point do not
    // matter. It is read after waitUntilWritten, or the first write could still be counted later.
    const int afterFirst = writeGeneration.load();
    controller.setUiSetting ("lastView", "2");       // same text, same file: nothing written
    AppSettings::waitUntilWritten();
    EXPECT_EQ (writeGeneration.load(), afterFirst);

    // Another instance changed the file meanwhile: the same cached value is written again.
    AppSettings other;
    juce::String error;
    ASSERT_TRUE (other.update ([] (AppSettings& s) { s.ui.set ("lastView", "3"); }, error));
    // Read after the other instance's update, so that the one further write expected below can
    // only be the controller's.
    const int afterOther = writeGeneration.load();
    // The controller's cache still holds 2 while the file holds 3. A comparison with the cache
    // alone would skip this write and leave the other instance's value in the file.
    controller.setUiSetting ("lastView", 2);
    AppSettings::waitUntilWritten();
    EXPECT_EQ (writeGeneration.load(), afterOther + 1);

    AppSettings back;
    ASSERT_TRUE (back.load (error));
    EXPECT_EQ (back.ui["lastView"].toString(), "2");
    EXPECT_EQ (controller.getUiSetting ("missing", 7).toString(), "7");
}

TEST_F (ControllerTest, DefaultQualityReadsItsNameLeniently)
{
    struct Case { const char* stored; QualityLevel expected; };
    // Case and surrounding spaces are ignored. An unknown name such as "Fast" falls back to
    // Standard, while an empty one counts as unset and gives Studio.
    const Case cases[] = {
        { "Eco", QualityLevel::Eco }, { "  eCo ", QualityLevel::Eco }, { "Fast", QualityLevel::Standard },
        { "", QualityLevel::Studio }, { "STUDIO", QualityLevel::Studio }, { "Standard", QualityLevel::Standard },
    };

    for (const auto& c : cases)
    {
        writeSettings ("<Ui defaultQuality=\"" + juce::String (c.stored) + "\"/>");
        // A new controller for each case, made after the file is written, so no value cached from
        // the case before can answer.
        KitController fresh (*processor);
        EXPECT_EQ (fresh.getDefaultQuality(), c.expected) << c.stored;
    }

    writeSettings ("");
    KitController unset (*processor);
    EXPECT_EQ (unset.getDefaultQuality(), QualityLevel::Studio);

    // A level outside the enum is stored as "Standard". The load below follows without
    // waitUntilWritten, so the change must already be visible to another AppSettings object when
    // the setter returns.
    controller.setDefaultQuality ((QualityLevel) 7);
    AppSettings back;
    juce::String error;
    ASSERT_TRUE (back.load (error));
    EXPECT_EQ (back.ui["defaultQuality"].toString(), "Standard");
}

TEST_F (ControllerTest, LastFolderMustBeAbsoluteAndAutoAuditionIsStored)
{
    writeSettings ("");
    {
        // The controller is made before the other object writes the folder, so the getter has to
        // return what was stored after its construction. A relative path yields the empty
        // juce::File instead of being resolved against some working directory.
        KitController c (*processor);
        AppSettings s;
        juce::String error;
        ASSERT_TRUE (s.update ([] (AppSettings& x) { x.lastFolder = "relative/drums"; }, error));
        EXPECT_EQ (c.getLastFolder(), juce::File());
    }
    {
        KitController c (*processor);
        AppSettings s;
        juce::String error;
        ASSERT_TRUE (s.update ([] (AppSettings& x) { x.lastFolder = "/samples/drums"; }, error));
        EXPECT_EQ (c.getLastFolder(), juce::File ("/samples/drums"));

        c.setAutoAudition (false);
        AppSettings back;
        ASSERT_TRUE (back.load (error));
        EXPECT_FALSE (back.autoAudition);
    }
}

TEST_F (ControllerTest, AnUnreadableSettingsFileIsAWarningAndAFailedWriteIsLogged)
{
    writeSettings ("<Ui defaultQuality=\"Eco\"/>");
    // This replaces the whole file, the Eco setting included, so the Studio expected below can
    // only be the default.
    AppSettings::settingsFile().replaceWithText ("not xml at all");
    KitController c (*processor);
    c.clock = [this] { return now; };
    // The listener must be in place before the getter runs: the warning is expected as soon as the
    // getter returns, with no pump in between.
    c.listeners.add (&listener);

    EXPECT_EQ (c.getDefaultQuality(), QualityLevel::Studio);
    ASSERT_FALSE (listener.statuses.empty());
    EXPECT_TRUE (listener.statuses.back().text.startsWith ("Settings file unreadable, defaults used: "));
    EXPECT_EQ (listener.statuses.back().kind, KitController::StatusMessage::Warning);

    // A data folder that cannot be made: the change stays cached, the failure is shown and logged.
    AppSettings::settingsFile().deleteFile();
    // The file comes first: a background read that saw the variable could otherwise make
    // the folder before it.
    ASSERT_TRUE (env.root().getChildFile ("file-not-folder").replaceWithText ("x"));
    // Changing the environment while a worker reads it (the factory bank's install, the
    // library watch's look) is a race: the variable changes once both controllers' workers
    // and watches are done.
    ASSERT_TRUE (pumpUntil ([&]
    {
        c.pump();
        return ! c.isBusyWithOtherWork() && ! controller.isBusyWithOtherWork() && c.libraryWatch->isIdle()
            && controller.libraryWatch->isIdle();
    }));
    env.set ("RMX_DATA_DIR", env.root().getChildFile ("file-not-folder/data"));
    // Drops messages still waiting from the unreadable file, so that the single new status counted
    // below is the one from the failed write.
    c.clearStatusQueue();
    const auto shownBefore = listener.statuses.size();
    c.setUiSetting ("lastView", "pro");
    EXPECT_EQ (c.getUiSetting ("lastView", {}).toString(), "pro");

    // The writer thread fails; the next tick of the pump shows it.
    AppSettings::waitUntilWritten();
    // The write has failed by now, yet no listener has heard of it. The writer leaves the message
    // for pump to deliver, so listeners are not called from the writer thread.
    EXPECT_EQ (listener.statuses.size(), shownBefore);
    c.pump();
    ASSERT_EQ (listener.statuses.size(), shownBefore + 1);
    EXPECT_EQ (listener.statuses.back().kind, KitController::StatusMessage::Warning);
    // The parent of the wanted folder is a regular file, so the system refuses with "Not a
    // directory". The same text must reach both the listener and the log.
    EXPECT_EQ (listener.statuses.back().text,
               "Cannot create folder " + env.root().getChildFile ("file-not-folder/data").getFullPathName() + ": Not a directory");
    EXPECT_TRUE (logText().contains (listener.statuses.back().text));
    c.listeners.remove (&listener);
}

// Another process (a second host) holds the settings lock for 2 s: the editor's ticks and
// its UI settings go on at once, and the change reaches the file once the lock is free.
TEST_F (ControllerTest, AnotherProcessHoldingTheSettingsLockNeverStallsTheEditor)
{
    // Puts "pro" into both the cache and the file, so that setting it again under the lock is the
    // unchanged case.
    controller.setUiSetting ("lastView", "pro");
    AppSettings::waitUntilWritten();

    // A write of this process that the poll has not seen yet: its next tick reads the root.
    AppSettings other;
    juce::String error;
    ASSERT_TRUE (other.update ([] (AppSettings& s) { s.lastBank = "Other"; }, error)) << error;

    const auto ready = env.root().getChildFile ("holder-ready");
    juce::ChildProcess holder;
    ASSERT_TRUE (holder.start (juce::StringArray { siblingExecutable ("rmx_settings_tool").getFullPathName(), "hold",
                                                   "2000", ready.getFullPathName() }, 0));

    // Waits at most about 5 s (1000 times 5 ms) for the marker file. Without it the timing could
    // start before the other process has the lock, and would then measure nothing.
    for (int i = 0; i < 1000 && ! ready.exists(); ++i)
        juce::Thread::sleep (5);
    ASSERT_TRUE (ready.exists());
    const auto held = juce::Time::getMillisecondCounterHiRes();

    double slowest = 0.0;
    // Keeps the longest single call, not the sum, so many quick calls cannot hide one that waited.
    const auto timed = [&slowest] (const std::function<void()>& call)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        call();
        slowest = std::max (slowest, juce::Time::getMillisecondCounterHiRes() - start);
    };

    // Moves the test's time on by 1001 ms without sleeping, so the poll is due in this very tick,
    // while the lock is held.
    timed ([&] { now += 1001.0; processor->timerCallback(); });
    timed ([&] { controller.setUiSetting ("lastView", "pro"); });   // unchanged
    timed ([&] { controller.setUiSetting ("uiScale", 1.5); });

    // Stops 1500 ms after the marker was seen, which leaves roughly 500 ms of the 2000 ms hold.
    // Every timed call therefore falls inside the hold.
    for (int i = 0; juce::Time::getMillisecondCounterHiRes() - held < 1500.0; ++i)
    {
        timed ([&] { now += 400.0; processor->timerCallback(); });
        // The values run 0, 1, 2, 0 and so on, so each differs from the one before and none is
        // passed over as unchanged.
        timed ([&, i] { controller.setUiSetting ("tick", i % 3); });
        juce::Thread::sleep (20);
    }

    // A call that waited for the lock would take about 500 ms even in the last round, far above
    // this limit, while ordinary scheduling delays stay below it.
    EXPECT_LT (slowest, 100.0);
    EXPECT_TRUE (AppSettings::settingsFile().loadFileAsString().contains ("lastBank=\"Other\""));

    // The order matters: the lock is free once the holder has ended, and only then can
    // waitUntilWritten see the kept changes reach the file.
    ASSERT_TRUE (holder.waitForProcessToFinish (10000));
    AppSettings::waitUntilWritten();
    const auto text = AppSettings::settingsFile().loadFileAsString();
    EXPECT_TRUE (text.contains ("uiScale=\"1.5\"")) << text;
    EXPECT_TRUE (text.contains ("lastView=\"pro\"")) << text;
    // The other object's lastBank must survive, so the late write has to merge the controller's
    // changes into the file's contents instead of replacing them with its own older copy.
    EXPECT_TRUE (text.contains ("lastBank=\"Other\"")) << text;
    EXPECT_FALSE (logText().contains ("without the file lock"));
}

// A settings file this instance cannot read for now is left as it is: one warning, the
// change kept, and written once the file can be read again.
TEST_F (ControllerTest, ASettingsFileThatCannotBeReadNowIsWarnedOfOnceAndNeverReplaced)
{
    juce::String error;
    // Gives the file a value that would be lost if the unreadable file were taken for an empty one
    // and written anew.
    ASSERT_TRUE (controller.settings.update ([] (AppSettings& s) { s.libraryRoot = "/my/library"; }, error)) << error;
    const auto file = AppSettings::settingsFile();
    const auto before = file.loadFileAsString();
    listener.statuses.clear();
    {
        // Lets writes already under way finish with the normal rights before they are given up for
        // this scope.
        AppSettings::waitUntilWritten();
        const UnprivilegedThread unprivileged;   // the writer thread starts below, without the rights
        ::chmod (file.getFullPathName().toRawUTF8(), 0);

        // Mode 0 does not stop a process with root's rights. If the text can still be read, the
        // case cannot be set up, and the mode is restored first because the skip leaves the test
        // at once.
        if (juce::File (file).loadFileAsString().isNotEmpty())
        {
            ::chmod (file.getFullPathName().toRawUTF8(), 0644);
            GTEST_SKIP() << "the file cannot be made unreadable here";
        }

        controller.setUiSetting ("lastView", "pro");
        AppSettings::waitUntilWritten();
        controller.pump();
        // A second change, of another kind, goes through the same failure. It must be kept as well
        // but must not raise a second warning.
        controller.setAutoAudition (false);
        AppSettings::waitUntilWritten();
        controller.pump();
        ::chmod (file.getFullPathName().toRawUTF8(), 0644);
    }

    // Compared before the waitUntilWritten further down, after which the kept changes are expected
    // in the file. Up to here not a byte may have changed.
    EXPECT_EQ (file.loadFileAsString(), before);
    EXPECT_EQ (controller.getUiSetting ("lastView", {}).toString(), "pro");
    ASSERT_EQ (listener.statuses.size(), 1u) << listener.texts().joinIntoString (" | ");
    EXPECT_EQ (listener.statuses[0].kind, KitController::StatusMessage::Warning);
    EXPECT_EQ (listener.statuses[0].text, "Settings not written until the file can be read: " + file.getFullPathName()
                                              + ": Permission denied");

    AppSettings::waitUntilWritten();
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.contains ("libraryRoot=\"/my/library\"")) << text;
    EXPECT_TRUE (text.contains ("lastView=\"pro\"")) << text;
    EXPECT_TRUE (text.contains ("autoAudition=\"0\"")) << text;
    // The late success is silent: one more pump must not add a message.
    controller.pump();
    EXPECT_EQ (listener.statuses.size(), 1u);
}

// A folder in place of "Settings.xml" is the user's: it is never replaced, the user is
// told once why nothing is written, and the changes are written once the folder is gone.
TEST_F (ControllerTest, AFolderInPlaceOfTheSettingsFileIsToldOnceAndLeftAlone)
{
    // A write still pending could put the file back after the deletion, and the folder could then
    // not be made in its place.
    AppSettings::waitUntilWritten();
    const auto file = AppSettings::settingsFile();
    file.deleteFile();
    // Creating "mine" also creates its parent, a folder with the settings file's own name. Its
    // content makes any replacement or removal noticeable.
    ASSERT_TRUE (file.getChildFile ("mine").createDirectory());
    listener.statuses.clear();

    // Each value differs from the one before, so all three rounds are real changes that try to
    // write, and the last one, "pro", is what must finally be stored.
    for (const auto& view : { "pro", "easy", "pro" })
    {
        controller.setUiSetting ("lastView", view);
        AppSettings::waitUntilWritten();
        controller.pump();
    }
    controller.setAutoAudition (false);
    AppSettings::waitUntilWritten();
    controller.pump();

    const auto sentence = "Settings not written until the file can be read: " + file.getFullPathName()
                        + ": Is a directory";
    ASSERT_EQ (listener.statuses.size(), 1u) << listener.texts().joinIntoString (" | ");
    EXPECT_EQ (listener.statuses[0].kind, KitController::StatusMessage::Warning);
    EXPECT_EQ (listener.statuses[0].text, sentence);
    EXPECT_TRUE (file.getChildFile ("mine").isDirectory());
    // Equal first and last positions mean the sentence is logged at most once. Both would be -1 if
    // it were missing, which the next check rules out.
    EXPECT_EQ (logText().indexOf (sentence), logText().lastIndexOf (sentence));
    EXPECT_TRUE (logText().contains (sentence));
    EXPECT_EQ (controller.getUiSetting ("lastView", {}).toString(), "pro");

    // With the folder gone the path is free, and waitUntilWritten brings the kept changes into a
    // new file without another setter call.
    ASSERT_TRUE (file.deleteRecursively());
    AppSettings::waitUntilWritten();
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.contains ("lastView=\"pro\"")) << text;
    EXPECT_TRUE (text.contains ("autoAudition=\"0\"")) << text;
    controller.pump();
    EXPECT_EQ (listener.statuses.size(), 1u) << listener.texts().joinIntoString (" | ");
}

TEST_F (ControllerTest, KitDirectoryIsTheKitFilesFolderElseTheLibraryDefault)
{
    EXPECT_EQ (controller.getKitDirectory(), AppPaths::kitDirectory());
    // Only the path counts: the kit file is not created here, and its parent is still returned.
    processor->kitModel.kitFile = env.root().getChildFile ("kits/Bank/My Kit.rmkit");
    EXPECT_EQ (controller.getKitDirectory(), env.root().getChildFile ("kits/Bank"));
}

TEST_F (ControllerTest, QualityMessagesGiveTheLatency)
{
    // The latency is fixed in time, not in samples: 72 / 48000 and 36 / 24000 are both 1.5 ms. The
    // samples therefore have to be worked out again from the rate given to prepareToPlay.
    processor->prepareToPlay (48000.0, 512);
    controller.setQualityLevel (QualityLevel::Studio);
    EXPECT_EQ (lastStatus(), "Quality Studio: latency 1.5 ms (72 samples)");
    EXPECT_EQ (processor->getLatencySamples(), 72);

    processor->prepareToPlay (24000.0, 512);
    // The level is Studio already, yet the message must come again, now with the samples for the
    // new rate.
    controller.setQualityLevel (QualityLevel::Studio);
    EXPECT_EQ (lastStatus(), "Quality Studio: latency 1.5 ms (36 samples)");

    controller.setQualityLevel (QualityLevel::Eco);
    EXPECT_EQ (lastStatus(), "Quality Eco: no latency");
    EXPECT_EQ (processor->getLatencySamples(), 0);
    EXPECT_EQ (processor->qualityLevel.load(), 0);

    // An invalid level is stored as 2 and never reaches the processor as 5.
    controller.setQualityLevel ((QualityLevel) 5);
    EXPECT_EQ (processor->qualityLevel.load(), 2);
    processor->releaseResources();
}

TEST_F (ControllerTest, RenderInStudioAlwaysSpeaksButCountsOnlyAChange)
{
    const int before = processor->kitModelChanges.load();
    // Setting the value it already has still gives the status message, but must not raise
    // kitModelChanges. Only the real switch below adds one.
    controller.setRenderInStudio (true);   // already on
    EXPECT_EQ (lastStatus(), "Offline renders use Studio quality");
    EXPECT_EQ (processor->kitModelChanges.load(), before);

    controller.setRenderInStudio (false);
    EXPECT_EQ (lastStatus(), "Offline renders use the set quality");
    EXPECT_EQ (processor->kitModelChanges.load(), before + 1);
    EXPECT_FALSE (processor->renderInStudio.load());
}

TEST_F (ControllerTest, GlueDrivesTheCompressorSwitchAndThresholdAsOneStep)
{
    struct Case { float amount; float on; float threshold; };
    const float initialThreshold = param (*processor, HostParam::comp_threshold);
    // The order of the cases matters. An amount of 0 switches the compressor off and leaves the
    // threshold where the case before put it, so the third case expects -30 only because it
    // follows the second.
    const Case cases[] = { { 0.5f, 1.0f, -17.0f }, { 2.0f, 1.0f, -30.0f }, { 0.0f, 0.0f, -30.0f } };

    for (const auto& c : cases)
    {
        const int steps = (int) controller.history.undoSteps.size();
        controller.setGlue (c.amount);
        EXPECT_EQ (param (*processor, HostParam::comp_on), c.on) << c.amount;
        EXPECT_NEAR (param (*processor, HostParam::comp_threshold), c.threshold, 1.0e-3) << c.amount;
        // Two parameters are set, but exactly one undo step may be added, so that a single undo
        // takes back both.
        ASSERT_EQ ((int) controller.history.undoSteps.size(), steps + 1);
        EXPECT_EQ (controller.history.undoSteps.back().name, "Glue");
    }

    controller.setGlue (0.5f);
    controller.setGlue (std::numeric_limits<float>::quiet_NaN());   // a damaged value switches it off
    EXPECT_EQ (param (*processor, HostParam::comp_on), 0.0f);
    // There are five steps by now: 0.5, 2, 0, 0.5 and the NaN. These two undos lead back to the
    // state after 0, with the compressor off. The third restores the state after 2 (on, -30), the
    // fourth the one after the first 0.5, and the fifth the initial threshold.
    controller.undo();
    controller.undo();

    ASSERT_TRUE (controller.undo());
    EXPECT_EQ (param (*processor, HostParam::comp_on), 1.0f);
    ASSERT_TRUE (controller.undo());
    ASSERT_TRUE (controller.undo());
    EXPECT_NEAR (param (*processor, HostParam::comp_threshold), initialThreshold, 1.0e-3);
}

// The child: each hostile "Settings.xml" in its own data folder, and an instance built
// over it. A reader that waited for a FIFO's writer or read a device to its end would
// never come back, and the parent's bounded wait would fail.
// Disabled: CTest neither runs it nor counts it as a test of its own; the parent runs it.
TEST (SettingsFileChild, DISABLED_HostileFilesAreRefusedAtConstruction)
{
    if (! isSelfChild (hostileChildVariable))
        GTEST_SKIP() << "runs only in the child of SettingsFile.AnInstanceStartsOverHostileFilesWithTheDefaults";

    // Read once before the loop, because each case then points the variable at its own folder
    // below this one.
    const juce::File base (juce::String (std::getenv ("RMX_DATA_DIR")));
    const juce::ScopedJuceInitialiser_GUI gui;

    struct Case
    {
        const char* name;
        // Puts the hostile object at the settings path and returns whether that worked.
        std::function<bool (const juce::File&)> make;
        // Whether the file is refused with the "unreadable" sentence. It is false for the folder,
        // which loads as if there were no settings, without an error.
        bool reported;
    };

    const Case cases[] = {
        { "fifo", [] (const juce::File& f) { return rmx::test::makeUnwrittenFifo (f, 0644); }, true },
        { "device", [] (const juce::File& f) { return juce::File ("/dev/zero").createSymbolicLink (f, false); }, true },
        { "too large", [] (const juce::File& f)
          {
              // One byte over the limit, and otherwise valid: an Eco setting followed by spaces,
              // which XML allows after the root element. A reader that ignored the size would come
              // up with Eco, so the Studio expected below shows that the file was refused.
              juce::MemoryBlock bytes ((size_t) AppSettings::maxFileBytes + 1, true);
              const juce::String head ("<RuskarMaxSettings><Ui defaultQuality=\"Eco\"/></RuskarMaxSettings>");
              std::memcpy (bytes.getData(), head.toRawUTF8(), head.getNumBytesAsUTF8());
              std::memset (static_cast<char*> (bytes.getData()) + head.getNumBytesAsUTF8(), ' ',
                           bytes.getSize() - head.getNumBytesAsUTF8());
              return f.replaceWithData (bytes.getData(), bytes.getSize());
          }, true },
        { "folder", [] (const juce::File& f) { return f.getChildFile ("inside").createDirectory().wasOk(); }, false },
    };

    for (const auto& c : cases)
    {
        const auto data = base.getChildFile (c.name);
        ASSERT_TRUE (data.createDirectory());
        ::setenv ("RMX_DATA_DIR", data.getFullPathName().toRawUTF8(), 1);
        // Asked for after setenv, so that the path lies in this case's folder.
        const auto file = AppSettings::settingsFile();
        ASSERT_TRUE (c.make (file)) << c.name;

        auto processor = std::make_unique<RuskarProcessor>();
        auto& controller = *processor->controller;

        // The settings count as loaded even when the file was refused; quality and Ui values are
        // then the defaults.
        EXPECT_TRUE (controller.settings.loaded) << c.name;
        EXPECT_EQ (processor->qualityLevel.load(), (int) QualityLevel::Studio) << c.name;
        EXPECT_TRUE (controller.settings.ui.isEmpty()) << c.name;

        const auto sentence = "Settings file unreadable, defaults used: " + file.getFullPathName();
        EXPECT_EQ (controller.getShownText() == sentence, c.reported) << c.name << ": " << controller.getShownText();

        AppSettings direct;
        juce::String error;
        EXPECT_EQ (direct.load (error), ! c.reported) << c.name;
        EXPECT_EQ (error, c.reported ? sentence : juce::String()) << c.name;
        // The instance goes before the next round changes the environment, which its workers might
        // still be reading.
        processor.reset();
    }
}

TEST (SettingsFile, AnInstanceStartsOverHostileFilesWithTheDefaults)
{
    if (isSelfChild (hostileChildVariable))
        GTEST_SKIP() << "the parent's test";

    TempEnvironment env;
    juce::String output;
    // The pattern matches both child tests, but the other one skips itself because its own
    // variable is not set. That is why exactly one passed test is expected.
    EXPECT_EQ (runSelfAsChild ("SettingsFileChild.*", hostileChildVariable, output), 0) << output;
    // The exit code alone is not enough, since a run in which every test was skipped also ends
    // with 0.
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
}

// The child: an instance changes a setting while the disk is slow, goes, and the process
// ends at once without its exit handlers.
// Disabled: CTest neither runs it nor counts it as a test of its own; the parent runs it.
TEST (SettingsFileChild, DISABLED_TheLastInstanceWritesBeforeItGoes)
{
    if (! isSelfChild (lastInstanceChildVariable))
        GTEST_SKIP() << "runs only in the child of SettingsFile.TheLastInstanceLeavesItsChangesInTheFile";

    const juce::ScopedJuceInitialiser_GUI gui;
    // Makes each write slow enough that the process would end before it if destroying the
    // instances did not wait.
    AppSettings::setWriteDelayForTests (500);
    {
        // Leaving the scope destroys second before first. Each has its own change pending or just
        // written, and both must be in the file when the last one is gone.
        auto first = std::make_unique<RuskarProcessor>();
        auto second = std::make_unique<RuskarProcessor>();
        first->controller->setUiSetting ("lastView", "pro");
        second->controller->setAutoAudition (false);
    }

    // _Exit neither flushes the standard streams nor runs static destructors. The output is
    // flushed by hand for the parent, and nothing after this point could still save a pending
    // write.
    std::fflush (nullptr);
    std::_Exit (0);
}

TEST (SettingsFile, TheLastInstanceLeavesItsChangesInTheFile)
{
    if (isSelfChild (lastInstanceChildVariable))
        GTEST_SKIP() << "the parent's test";

    TempEnvironment env;
    juce::String output;
    // The child ends before the test framework prints its summary, so there is no "PASSED" line to
    // look for. The proof is the file it leaves behind, read below from the same data folder.
    EXPECT_EQ (runSelfAsChild ("SettingsFileChild.DISABLED_TheLastInstanceWritesBeforeItGoes", lastInstanceChildVariable, output), 0)
        << output;

    const auto text = AppSettings::settingsFile().loadFileAsString();
    EXPECT_TRUE (text.contains ("lastView=\"pro\"")) << text;
    EXPECT_TRUE (text.contains ("autoAudition=\"0\"")) << text;
}

} // namespace rmx::test
