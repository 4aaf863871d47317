// Import of a folder of sample folders as a bank through the controller: preview,
// kits written with levelling, the report, stops, refusals and shutdown mid-import.

#include "app/controller/ControllerFixture.h"

#include "app/AppPaths.h"
#include "app/library/KitFile.h"
#include "app/library/KitLibrary.h"
#include "app/sampletools/SampleToolFixtures.h"
#include "model/KitSerializer.h"

namespace rmx::test
{

namespace
{
    using Options = KitController::ImportOptions;
    using Step = KitLibrary::WriteStep;

    /** A short kick-like hit that levelling has something to measure in. */
    juce::File addHit (const juce::File& folder, const juce::String& relativePath)
    {
        const auto file = literalChild (folder, relativePath);
        // The relative path usually names a subfolder, as in "Acoustic/Kick.wav", and that
        // subfolder becomes a kit, so it must exist before the file is written.
        file.getParentDirectory().createDirectory();
        writeWav (file, makeKick (8000.0, 0.05, 0.01), 8000.0);
        return file;
    }

    /** Sets the library's write hook for the life of the object. */
    struct ScopedWriteHook
    {
        // The hook is one shared function for all of KitLibrary, so two of these objects must not
        // overlap: the destructor empties it and does not bring back an earlier hook. Whatever the
        // lambda captures must be declared before this object, so that it outlives the hook.
        explicit ScopedWriteHook (std::function<bool (Step)> hook) { KitLibrary::writeFaultHook() = std::move (hook); }
        ~ScopedWriteHook() { KitLibrary::writeFaultHook() = nullptr; }
    };

    /** Every hidden temporary left anywhere below the folder. */
    juce::StringArray temporariesBelow (const juce::File& folder)
    {
        // The search is recursive and takes folders as well as files, because a kit that is being
        // copied can leave either behind. It yields full paths.
        juce::StringArray found;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
            if (entry.getFile().getFileName().startsWith (".rmx-tmp"))
                found.add (entry.getFile().getFullPathName());
        return found;
    }
}

// Tests build sample folders under pack, call preview() and then import(), and look for the result
// in the bank folder below root. The preview comes first because an import works from it.
class ImportTest : public ControllerTest
{
protected:
    // Only the path is set here; each test creates the content. The folder's name also matters, as
    // it becomes the bank's name when none is typed.
    juce::File pack = tmp ("Pack");
    juce::File root = AppPaths::kitDirectory();

    bool preview (const juce::File& folder)
    {
        // The scan runs in the background. True means only that no preview is pending any more,
        // which also holds after a refusal, so tests check importPreview as well.
        controller.previewImport (folder);
        return pumpUntil ([this] { return controller.importPreviewPending == 0; });
    }

    /** Imports and pumps until the report arrived. */
    KitController::ImportSummary import (const Options& options)
    {
        controller.startImport (options);
        // Both conditions are needed: the flag covers the report, the worker covers the job
        // itself. With just one of them a test could read files or the summary while the other
        // part is still going on.
        EXPECT_TRUE (pumpUntil ([this] { return ! controller.importShared->running && ! controller.libraryWorker->isActive(); }));
        return controller.getImportSummary();
    }

    /** Reads a written kit back. */
    std::unique_ptr<KitModel> readKit (const juce::File& kitFile, KitState& state)
    {
        juce::String error;
        auto xml = KitFile::read (kitFile, error);
        // A fatal assertion cannot be used in a function that returns a value. On a read error the
        // test is marked as failed and the caller still gets an empty model, not a null pointer.
        EXPECT_NE (xml, nullptr) << error;
        auto model = std::make_unique<KitModel>();
        if (xml != nullptr)
            KitSerializer::fromXml (*xml, state, *model);
        return model;
    }

    // Each line is cut to start at the prefix, which removes whatever the log puts before it. The
    // prefix includes its colon, so "Import: " does not match "Import problem: " or "Import as
    // bank: ".
    juce::StringArray logLines (const juce::String& prefix) const
    {
        juce::StringArray lines;
        for (const auto& line : juce::StringArray::fromLines (logText()))
            if (line.contains (prefix))
                lines.add (line.fromFirstOccurrenceOf (prefix, true, false));
        return lines;
    }
};

TEST_F (ImportTest, OneLevelledKitPerSubfolderWithTheReportAndItsLogLines)
{
    addHit (pack, "Acoustic/Kick.wav");
    addHit (pack, "Acoustic/Snare.wav");
    addHit (pack, "Acoustic/Closed Hat.wav");
    addHit (pack, "Electro/BD 01.wav");
    addHit (pack, "Electro/Clap.wav");
    addText (pack, "Docs/readme.txt");
    // Left out although it is audio: with the text-only folder it makes the two folders left out,
    // while the 3 + 2 hits above make the five samples.
    addWav (pack, "Loops/Drum Loop 120bpm.wav");

    ASSERT_TRUE (preview (pack));
    ASSERT_NE (controller.importPreview, nullptr);
    ASSERT_EQ (controller.importPreview->kits.size(), 2u);

    // The empty name makes the bank take the folder's name, "Pack". The false is the copy switch:
    // samples are referenced where they lie and not copied into the bank.
    const auto summary = import ({ "", false, importPerSubfolder });
    const auto bank = root.getChildFile ("Pack");

    EXPECT_TRUE (summary.done);
    EXPECT_FALSE (summary.cancelled);
    EXPECT_EQ (summary.kitNames, juce::StringArray ({ "Acoustic", "Electro" }));
    EXPECT_EQ (summary.samples, 5);
    // The size is taken from the preview, so the expected text does not depend on how many bytes
    // the generated files have, and it shows that report and preview agree.
    const auto size = KitLibrary::sizeText (controller.importPreview->kits[0].bytes + controller.importPreview->kits[1].bytes);
    const auto expected = "Imported 2 kits into \"Pack\", 5 samples, " + size + "; 2 folders left out";
    EXPECT_EQ (summary.leftOut.size(), 2);
    EXPECT_EQ (summary.text(), expected);
    EXPECT_EQ (lastStatus(), expected);
    EXPECT_EQ (controller.getShownKind(), KitController::StatusMessage::Info);

    // The kit references its samples where they are, each on its own pad, levelled.
    KitState state;
    auto model = readKit (bank.getChildFile ("Acoustic.rmkit"), state);
    // Which pad each sound lands on is left open. Only first layers are counted, so three placed
    // files mean three different pads.
    int placed = 0, levelled = 0;
    for (int p = 0; p < KitModel::numPads; ++p)
        if (model->layers[p][0].file.hasPath())
        {
            ++placed;
            EXPECT_TRUE (model->layers[p][0].file.path.startsWith (pack.getFullPathName()));
            EXPECT_FALSE (model->pads[p].name.isEmpty());
            EXPECT_NE (model->pads[p].colour, 0u);
            // A gain of exactly 0 counts as not levelled, which is why these files are real hits:
            // a sound that needs no correction would be missed here.
            if (state.getLayerValue (p, 0, LayerParam::normGain) != 0.0f)
                ++levelled;
        }
    EXPECT_EQ (placed, 3);
    EXPECT_EQ (levelled, 3);
    EXPECT_EQ (model->name, "Acoustic");
    EXPECT_EQ (model->sourceFolder, pack.getChildFile ("Acoustic").getFullPathName());

    // The copy switch of the panel is kept in the settings before the import.
    AppSettings stored;
    juce::String error;
    // Read into a fresh object from disk, so this shows that the switch was really stored and not
    // merely changed in the controller's memory.
    ASSERT_TRUE (stored.load (error));
    EXPECT_FALSE (stored.libraryCopySamples);

    // Whole lists are compared, so a line that is logged twice fails just like one that is
    // missing.
    EXPECT_EQ (logLines ("Import as bank: "), juce::StringArray ("Import as bank: " + pack.getFullPathName() + " -> " + bank.getFullPathName()));
    EXPECT_EQ (logLines ("Import: "), juce::StringArray ("Import: " + expected));

    // Importing again never replaces a kit: the names go on with " 2".
    ASSERT_TRUE (preview (pack));
    // The spaces around the name are trimmed, so this goes into the same bank. With copying on,
    // each kit gets a folder of its own with its samples inside, unlike the lone .rmkit files of
    // the first import.
    const auto again = import ({ " Pack ", true, importPerSubfolder });
    EXPECT_EQ (again.kitNames, juce::StringArray ({ "Acoustic 2", "Electro 2" }));
    EXPECT_TRUE (bank.getChildFile ("Acoustic 2/Acoustic 2.rmkit").existsAsFile());
    EXPECT_TRUE (bank.getChildFile ("Acoustic 2/Samples/Kick.wav").existsAsFile());
    EXPECT_TRUE (bank.getChildFile ("Acoustic.rmkit").existsAsFile());
}

TEST_F (ImportTest, FilesBeyondTheLastPadAreCountedAsFilesWhateverTheirNumber)
{
    struct Case { int files; const char* tail; };
    // 140 - 128 leaves 12 files over and 129 - 128 leaves 1. The wording stays "files" for a
    // single one too, so the tail is the same text with another number.
    const Case cases[] = { { 140, "; 12 files did not fit on 128 pads" }, { 129, "; 1 files did not fit on 128 pads" } };

    for (const auto& c : cases)
    {
        // Each case has its own source folder, so the 140 files of the first do not mix with the
        // 129 of the second. Both import into the bank "Many", and the summary must still count
        // just one kit each time.
        const auto folder = tmp ("Many" + juce::String (c.files));
        for (int i = 0; i < c.files; ++i)
            addWav (folder, "Big Kit/Perc " + juce::String (i + 1).paddedLeft ('0', 3) + ".wav", 50);

        ASSERT_TRUE (preview (folder));
        const auto summary = import ({ "Many", false, importPerSubfolder });
        EXPECT_EQ (summary.kits, 1) << c.files;
        EXPECT_EQ (summary.samples, 128) << c.files;
        EXPECT_EQ (summary.notFit, c.files - 128);
        EXPECT_TRUE (summary.text().endsWith (c.tail)) << summary.text();
        EXPECT_TRUE (summary.text().startsWith ("Imported 1 kit into \"Many\", 128 samples, ")) << summary.text();
    }
}

TEST_F (ImportTest, AFileThatDoesNotDecodeBecomesAMissingLayerAndAProblemNotAFailedImport)
{
    addHit (pack, "Kit/Kick.wav");
    addHit (pack, "Kit/Snare.wav");
    const auto broken = literalChild (pack, "Kit/Tom.wav");
    writeWavHeader (broken, 1, 8000, 16, 4000, 10);   // the header promises more than the file holds

    ASSERT_TRUE (preview (pack));
    ASSERT_EQ (controller.importPreview->kits.size(), 1u);
    // The preview still lists the damaged file. The damage comes to light when the import decodes
    // it, so samples stays at 3 below and the failure is told as a problem.
    ASSERT_EQ (controller.importPreview->kits[0].files.size(), 3u);

    const auto summary = import ({ "", false, importPerSubfolder });
    EXPECT_EQ (summary.kits, 1);
    EXPECT_EQ (summary.samples, 3);
    EXPECT_EQ (summary.problems, juce::StringArray ("Kit: Could not read audio data: Tom.wav"));
    EXPECT_TRUE (summary.text().endsWith ("; 1 problem")) << summary.text();
    EXPECT_EQ (lastStatus(), summary.text());
    EXPECT_EQ (controller.getShownKind(), KitController::StatusMessage::Warning);
    EXPECT_EQ (logLines ("Import problem: "), juce::StringArray ("Import problem: Kit: Could not read audio data: Tom.wav"));

    KitState state;
    auto model = readKit (root.getChildFile ("Pack/Kit.rmkit"), state);
    int found = 0;
    // The pad is found by the file's path, since its position is left open. The count afterwards
    // makes sure that the check inside the loop ran, and ran once.
    for (int p = 0; p < KitModel::numPads; ++p)
        if (model->layers[p][0].file.path == broken.getFullPathName())
        {
            ++found;
            EXPECT_FALSE (model->pads[p].name.isEmpty());   // the pad stays, named after the file
        }
    EXPECT_EQ (found, 1);
}

TEST_F (ImportTest, AStopKeepsTheKitsWrittenSoFarAndSaysImportCancelled)
{
    // One hit per folder gives five small kits, so the number of samples in the report equals the
    // number of kits written.
    for (auto name : { "A", "B", "C", "D", "E" })
        addHit (pack, juce::String (name) + "/Kick.wav");
    ASSERT_TRUE (preview (pack));

    // Holds the third kit just before it would be checked for a stop.
    juce::WaitableEvent third, release;
    // The hook runs on the worker thread while the test goes on, hence the atomic counter and the
    // two events.
    std::atomic<int> kitFiles { 0 };
    ScopedWriteHook hook ([&] (Step step)
    {
        // The counter moves on kit file steps only, thanks to the order of the two conditions. The
        // third such step belongs to "C"; "A" and "B" pass through and are written. The limited
        // wait keeps a failed test from hanging.
        if (step == Step::writeKitFile && ++kitFiles == 3)
        {
            third.signal();
            release.wait (10000);
        }
        return false;
    });

    controller.startImport ({ "Stopped", false, importPerSubfolder });
    ASSERT_TRUE (third.wait (10000));

    // The editor reads the progress while the job runs.
    EXPECT_TRUE (controller.importShared->running);
    EXPECT_EQ (controller.importShared->kitsTotal.load(), 5);
    // Two kits are finished, and the index counts from 0, so 2 stands for the third kit, "C".
    EXPECT_EQ (controller.importShared->kitsDone.load(), 2);
    EXPECT_EQ (controller.importShared->currentIndex.load(), 2);
    EXPECT_EQ (controller.getImportCurrentKit(), "C");

    // Neither a new preview nor a second import may start meanwhile.
    controller.previewImport (pack);
    EXPECT_EQ (lastStatus(), "An import is running");
    controller.startImport ({ "Other", false, importPerSubfolder });
    EXPECT_EQ (lastStatus(), "An import is running");

    // The stop is requested before the worker is let go. The other way round, "C" could be
    // completed before the request arrived and the count of two kits would depend on timing.
    controller.cancelImport();
    release.signal();
    ASSERT_TRUE (pumpUntil ([this] { return ! controller.importShared->running && ! controller.libraryWorker->isActive(); }));

    const auto summary = controller.getImportSummary();
    EXPECT_TRUE (summary.cancelled);
    EXPECT_EQ (summary.kits, 2);
    EXPECT_TRUE (lastStatus().startsWith ("Import cancelled: 2 kits into \"Stopped\", 2 samples, ")) << lastStatus();
    EXPECT_EQ (controller.getShownKind(), KitController::StatusMessage::Warning);

    const auto bank = root.getChildFile ("Stopped");
    EXPECT_TRUE (bank.getChildFile ("A.rmkit").existsAsFile());
    EXPECT_TRUE (bank.getChildFile ("B.rmkit").existsAsFile());
    EXPECT_FALSE (bank.getChildFile ("C.rmkit").exists());
    EXPECT_TRUE (temporariesBelow (bank).isEmpty());
}

TEST_F (ImportTest, RefusalsBeforeAnythingIsWritten)
{
    // There has been no preview yet, so there is nothing to import. The refusals in this test are
    // set by the call itself, which is why they are read without pumping.
    controller.startImport ({});
    EXPECT_EQ (lastStatus(), "Choose a folder to import first");
    EXPECT_EQ (controller.getShownKind(), KitController::StatusMessage::Warning);

    controller.previewImport (tmp ("nowhere"));
    EXPECT_EQ (lastStatus(), "Folder not found: " + tmp ("nowhere").getFullPathName());
    EXPECT_EQ (controller.getShownKind(), KitController::StatusMessage::Error);

    // Subfolders without audio: listed as left out, and nothing to import.
    addText (pack, "Notes/a.txt");
    addText (pack, "Other/b.pdf");
    ASSERT_TRUE (preview (pack));
    ASSERT_NE (controller.importPreview, nullptr);
    controller.startImport ({ "", false, importPerSubfolder });
    EXPECT_EQ (lastStatus(), "No usable samples in \"Pack\"");
    // The refusal comes before the bank's folder is made, so no empty bank is left in the library.
    EXPECT_FALSE (root.getChildFile ("Pack").exists());

    // A bank typed as "unsorted" is the library root itself.
    addHit (pack, "Loose/Kick.wav");
    ASSERT_TRUE (preview (pack));
    // Spaces and case do not matter for this name; the summary gives it as "Unsorted". The kit
    // file then lies directly in the root, with no bank folder between.
    const auto summary = import ({ "  unsorted ", false, importPerSubfolder });
    EXPECT_EQ (summary.bank, "Unsorted");
    EXPECT_TRUE (root.getChildFile ("Loose.rmkit").existsAsFile());

    // clearImport forgets preview and report.
    controller.clearImport();
    EXPECT_EQ (controller.importPreview, nullptr);
    EXPECT_FALSE (controller.getImportSummary().done);
}

TEST_F (ImportTest, StoppingAllWorkReportsAnImportThatNeverRanAndSparesOtherFlows)
{
    addHit (pack, "Kit/Kick.wav");
    ASSERT_TRUE (preview (pack));

    // A save of another flow runs first; stopping the import leaves it alone.
    juce::WaitableEvent saveEntered, saveRelease;
    std::atomic<bool> saveCancelled { false };
    // The worker takes one job at a time, so this one keeps the import queued behind it. It asks
    // shouldStop() only after its release, by which time cancelImport() has been called.
    controller.libraryWorker->post ([&] (KitController::Worker& w)
    {
        saveEntered.signal();
        saveRelease.wait (10000);
        saveCancelled = w.shouldStop();
    }, "save");
    ASSERT_TRUE (saveEntered.wait (10000));

    controller.startImport ({ "First", false, importPerSubfolder });
    controller.cancelImport();
    saveRelease.signal();
    ASSERT_TRUE (pumpUntil ([this] { return ! controller.importShared->running && ! controller.libraryWorker->isActive(); }));
    // Stopping the import must reach just the import's own job. If it stopped the worker as a
    // whole, the save would see the request and could end unfinished.
    EXPECT_FALSE (saveCancelled);
    EXPECT_TRUE (controller.getImportSummary().cancelled);
    EXPECT_EQ (lastStatus(), "Import cancelled: 0 kits into \"First\", 0 samples, " + KitLibrary::sizeText (0));

    // The user's stop of all work drops a queued import, which still reports.
    juce::WaitableEvent blockerEntered, blockerRelease;
    // The blocker holds the worker again, so the second import is certain to be still in the queue
    // when all work is cancelled. A dropped job never runs, so its report cannot come from the job
    // itself.
    controller.libraryWorker->post ([&] (KitController::Worker&) { blockerEntered.signal(); blockerRelease.wait (10000); });
    ASSERT_TRUE (blockerEntered.wait (10000));
    controller.startImport ({ "Second", false, importPerSubfolder });
    controller.cancelAllWork();
    blockerRelease.signal();
    ASSERT_TRUE (pumpUntil ([this] { return ! controller.importShared->running && ! controller.libraryWorker->isActive(); }));
    EXPECT_TRUE (controller.getImportSummary().cancelled);
    // Looked for among all messages, because stopping all work may show others as well. The
    // summary must also say cancelled, or the panel would wait for an import that never ends.
    EXPECT_TRUE (listener.texts().contains ("Import cancelled: 0 kits into \"Second\", 0 samples, " + KitLibrary::sizeText (0)));
    EXPECT_FALSE (root.getChildFile ("Second").exists());
}

TEST_F (ImportTest, DestroyingTheControllerMidImportStopsTheJobAndLeavesNoTemporary)
{
    // Four kits of eight files make 32 copies, so most of the work is still ahead when the first
    // copy is held.
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 8; ++i)
            addHit (pack, "Kit " + juce::String (k) + "/Perc " + juce::String (i) + ".wav");
    ASSERT_TRUE (preview (pack));

    // The first copy waits until the worker is told to exit: the controller is then
    // being destroyed with a kit half copied.
    auto* worker = controller.libraryWorker.get();
    juce::WaitableEvent copying;
    std::atomic<bool> first { true };
    ScopedWriteHook hook ([&] (Step step)
    {
        // The exchange lets one copy in and no other: it returns true the first time and false
        // from then on, so later copies would pass without waiting.
        if (step == Step::copySample && first.exchange (false))
        {
            copying.signal();
            const auto deadline = juce::Time::getMillisecondCounter() + 10000;
            // The loop ends when the destructor asks the thread to exit. The deadline of 10000 ms
            // ends it too if that request never comes, so the test fails instead of hanging.
            while (! worker->threadShouldExit() && juce::Time::getMillisecondCounter() < deadline)
                juce::Thread::yield();
        }
        return false;
    });

    controller.startImport ({ "Going", true, importPerSubfolder });
    ASSERT_TRUE (copying.wait (10000));

    // The listener is taken off while the controller still exists. After the reset, the controller
    // must not be touched, so the checks that follow use the log and the disk alone.
    processor->controller->listeners.remove (&listener);
    processor->controller.reset();

    EXPECT_TRUE (logLines ("did not stop").isEmpty());
    const auto bank = root.getChildFile ("Going");
    EXPECT_TRUE (temporariesBelow (bank).isEmpty());
    // A kit stopped in the middle of its copies must not appear under its final name, where the
    // library could take it for a complete one.
    EXPECT_FALSE (bank.getChildFile ("Kit 0").exists());
}

} // namespace rmx::test
