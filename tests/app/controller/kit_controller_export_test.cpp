// Exporting a pad's hit through the controller of a real processor: proposed names,
// the file handed to a drag (written from the prepared render, reused while nothing
// changed), the save dialog's file export and the exporter's results in the help line.

#include "app/controller/ControllerFixture.h"
#include "app/sampletools/ExportFixtures.h"
#include "app/sampletools/WavFileWriter.h"
#include "app/AppPaths.h"

namespace rmx::test
{

class ExportControllerTest : public ControllerTest
{
protected:
    static constexpr int longPad = 60;   // a steady 12 s sample: a 10 s render
    static constexpr int silentPad = 70; // a reset pad without sound

    ExportControllerTest()
    {
        env.set ("RMX_EXPORT_DIR", tmp ("Exports"));
        processor->kitModel.layers[longPad][0].sample = steadySine (12.0);
    }

    juce::File exports() const { return AppPaths::exportDirectory(); }

    std::uint64_t keyOf (int pad) { return processor->capturePadForExport (pad).key(); }

    bool pumpUntilPrepared (int pad)
    {
        return pumpUntil ([&] { return controller.padExporter->findPrepared (pad, keyOf (pad)) != nullptr; });
    }

    /** Pumps until the export started last has been relayed and the busy state ended. */
    bool pumpUntilExported()
    {
        return pumpUntil ([&] { return ! controller.busy; });
    }

    juce::StringArray wavFiles() const
    {
        juce::StringArray names;
        for (const auto& f : exports().findChildFiles (juce::File::findFiles, false, "*"))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }

    /** "0.42 s, 48.0 kHz, 24 bit" for a written 24-bit stereo file at 48 kHz. */
    static juce::String detailsOf (const juce::File& wav)
    {
        const auto frames = (wav.getSize() - 104) / 6;
        return juce::String ((double) frames / 48000.0, 2) + " s, 48.0 kHz, 24 bit";
    }

    static juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    bool shown (const juce::String& text, KitController::StatusMessage::Kind kind) const
    {
        for (const auto& s : listener.statuses)
            if (s.text == text)
                return s.kind == kind;
        return false;
    }
};

//==============================================================================
TEST_F (ExportControllerTest, ProposedNamesJoinKitAndPadAndStayLegal)
{
    struct Case { const char* kit; int pad; const char* padName; int category; const char* expected; };
    const Case cases[] = {
        { "Studio A", 38, "Snare Top", 1, "Studio A - Snare Top" },
        { "Studio A", 36, "", -1, "Studio A - Kick" },   // the default layout's slot 0
        { "", 38, "Snare Top", 1, "Snare Top" },
        { "  Studio A ", 38, " ", 1, "Studio A - Snare" },
        { "Kits/Old: \"B\"", 38, "Top?", 1, "KitsOld B - Top" },
        { "", 38, " ?*: ", 1, "Hit" },
    };

    for (const auto& c : cases)
    {
        processor->kitModel.name = c.kit;
        processor->kitModel.pads[c.pad].name = c.padName;
        processor->kitModel.pads[c.pad].category = (Category) c.category;
        EXPECT_EQ (controller.suggestExportName (c.pad), c.expected) << c.kit << " / " << c.padName;
    }

    EXPECT_EQ (controller.suggestExportName (-1), "Hit");
    EXPECT_EQ (controller.suggestExportName (128), "Hit");
}

TEST_F (ExportControllerTest, ADragHandsOverThePadsHitAndReusesTheFileWhileNothingChanged)
{
    juce::String message;

    // Nothing prepared yet: the drag asks for the render and says to try again.
    EXPECT_EQ (controller.fileForWavDrag (36, message), juce::File());
    EXPECT_EQ (message, "The WAV is still being computed - drag again in a moment");
    ASSERT_TRUE (pumpUntilPrepared (36));

    const auto name = controller.suggestExportName (36) + ".wav";
    const auto file = controller.fileForWavDrag (36, message);
    EXPECT_EQ (message, "");
    ASSERT_EQ (file, exports().getChildFile (name));
    EXPECT_EQ (lastStatus(), "Dragged \"" + name + "\" (in " + exports().getFullPathName() + ")");
    EXPECT_EQ (controller.getShownKind(), KitController::StatusMessage::Info);

    // Exactly the pad's sound, as an independent render and write give it.
    juce::String error;
    const auto reference = tmp ("reference/hit.wav");
    const auto pcm = PadExport::toPcm24 (PadExport::render (processor->capturePadForExport (36), {}));
    ASSERT_TRUE (PadExport::writeWav (reference, pcm, error, {})) << error;
    EXPECT_EQ (file.getSize(), 104 + 6 * (juce::int64) pcm.left.size());
    EXPECT_TRUE (bytesOf (file) == bytesOf (reference));

    // The same sound again: the same file, nothing new written.
    EXPECT_EQ (controller.fileForWavDrag (36, message), file);
    EXPECT_EQ (lastStatus(), "Dragged \"" + name + "\" again (same sound, same file)");
    EXPECT_EQ (wavFiles(), juce::StringArray (name));

    // A file changed since: a new file under the next free name; the changed one stays.
    const auto size = file.getSize();
    ASSERT_TRUE (file.appendText ("x"));
    const auto second = controller.fileForWavDrag (36, message);
    EXPECT_EQ (second.getFileName(), controller.suggestExportName (36) + " 2.wav");
    EXPECT_EQ (file.getSize(), size + 1);

    // Deleted from the export folder: written again under the proposed name.
    ASSERT_TRUE (file.deleteFile() && second.deleteFile());
    EXPECT_EQ (controller.fileForWavDrag (36, message), file);
    EXPECT_TRUE (file.existsAsFile());

    // A turned knob makes a new sound: rendered anew, then a new file.
    controller.setPadParam (36, PadParam::tune, 3.0f);
    EXPECT_EQ (controller.fileForWavDrag (36, message), juce::File());
    EXPECT_EQ (message, "The WAV is still being computed - drag again in a moment");
    ASSERT_TRUE (pumpUntilPrepared (36));
    EXPECT_EQ (controller.fileForWavDrag (36, message).getFileName(), controller.suggestExportName (36) + " 2.wav");
    EXPECT_TRUE (bytesOf (file) == bytesOf (reference));

    // Another export folder: the old file is not handed over from there.
    env.set ("RMX_EXPORT_DIR", tmp ("Elsewhere"));
    EXPECT_EQ (controller.fileForWavDrag (36, message).getParentDirectory(), tmp ("Elsewhere"));
    EXPECT_TRUE (partFiles (tmp ("Exports")).isEmpty());
}

TEST_F (ExportControllerTest, SilentAndInvalidPadsGiveNoFile)
{
    juce::String message = "old";
    EXPECT_EQ (controller.fileForWavDrag (-1, message), juce::File());
    EXPECT_EQ (message, "");
    EXPECT_EQ (controller.fileForWavDrag (128, message), juce::File());
    controller.prepareWavDrag (128);

    controller.prepareWavDrag (silentPad);
    ASSERT_TRUE (pumpUntilPrepared (silentPad));
    EXPECT_EQ (controller.fileForWavDrag (silentPad, message), juce::File());
    EXPECT_EQ (message, "The pad makes no sound: nothing to export");
    EXPECT_TRUE (wavFiles().isEmpty());
}

TEST_F (ExportControllerTest, ADragWriteRetriesOnceUnderAFreshNameThenReportsTheFailure)
{
    controller.prepareWavDrag (36);
    ASSERT_TRUE (pumpUntilPrepared (36));
    const auto base = controller.suggestExportName (36);
    const auto theirs = exports().getChildFile (base + ".wav");

    // Another program takes the name while the first write is under way.
    PadExport::WriteFaults faults;
    int writes = 0;
    faults.beforePlacing = [&] { if (writes++ == 0) theirs.replaceWithText ("theirs"); };
    PadExport::setWriteFaultsForTesting (&faults);
    juce::String message;
    const auto file = controller.fileForWavDrag (36, message);
    PadExport::setWriteFaultsForTesting (nullptr);

    EXPECT_EQ (file.getFileName(), base + " 2.wav");
    EXPECT_EQ (theirs.loadFileAsString(), "theirs");
    EXPECT_EQ (lastStatus(), "Dragged \"" + base + " 2.wav\" (in " + exports().getFullPathName() + ")");

    // Both writes fail: an error, no file and no temporary left.
    ASSERT_TRUE (file.deleteFile());
    PadExport::WriteFaults full;
    full.failBlock = 0;
    PadExport::setWriteFaultsForTesting (&full);
    EXPECT_EQ (controller.fileForWavDrag (36, message), juce::File());
    PadExport::setWriteFaultsForTesting (nullptr);

    EXPECT_EQ (message, "Export failed: Writing the WAV file failed (disk full?)");
    EXPECT_EQ (lastStatus(), message);
    EXPECT_EQ (controller.getShownKind(), KitController::StatusMessage::Error);
    EXPECT_EQ (wavFiles(), juce::StringArray (base + ".wav"));
    EXPECT_TRUE (partFiles (exports()).isEmpty());
}

TEST_F (ExportControllerTest, TheSaveDialogsChoiceIsExportedAsWavAndReported)
{
    struct Case { const char* chosen; const char* written; };
    const Case cases[] = {
        { "kick.aif", "kick.wav" },
        { "Kick.WAVE", "Kick.WAVE" },
        { "Hat.Wav", "Hat.Wav" },
        { "snare", "snare.wav" },
    };

    for (const auto& c : cases)
    {
        // A held error does not delay the export's messages.
        controller.setStatus (KitController::StatusMessage::Error, "Earlier trouble");

        controller.startWavExport (36, exports().getChildFile (c.chosen));
        EXPECT_EQ (lastStatus(), juce::String ("Exporting \"") + c.written + "\" ...");
        ASSERT_FALSE (listener.busyChanges.empty());
        EXPECT_EQ (listener.busyChanges.back(), std::make_pair (true, juce::String ("Exporting WAV")));

        ASSERT_TRUE (pumpUntilExported());
        const auto file = exports().getChildFile (c.written);
        ASSERT_TRUE (file.existsAsFile()) << c.written;
        EXPECT_EQ (lastStatus(), juce::String ("Exported \"") + c.written + "\" (" + detailsOf (file) + ")");
        EXPECT_EQ (controller.getShownKind(), KitController::StatusMessage::Info);
        EXPECT_FALSE (listener.busyChanges.back().first);
    }

    const auto first = readWithPython (exports().getChildFile ("kick.wav"));
    EXPECT_TRUE (first.startsWith ("2 3 48000 " + juce::String ((exports().getChildFile ("kick.wav").getSize() - 104) / 6) + " "))
        << first;

    // A taken name is never overwritten.
    const auto taken = exports().getChildFile ("Taken.wav");
    ASSERT_TRUE (taken.replaceWithText ("mine"));
    controller.startWavExport (36, taken);
    ASSERT_TRUE (pumpUntilExported());
    const auto renamed = exports().getChildFile ("Taken 2.wav");
    EXPECT_EQ (lastStatus(), "Exported \"Taken 2.wav\" (" + detailsOf (renamed) + ") - the name was taken, so a new one");
    EXPECT_EQ (taken.loadFileAsString(), "mine");

    // A silent pad is an error; out of range or without a choice nothing starts.
    controller.startWavExport (silentPad, exports().getChildFile ("Silent.wav"));
    ASSERT_TRUE (pumpUntilExported());
    EXPECT_EQ (lastStatus(), "The pad makes no sound: nothing to export");
    EXPECT_EQ (controller.getShownKind(), KitController::StatusMessage::Error);
    EXPECT_FALSE (exports().getChildFile ("Silent.wav").exists());

    controller.startWavExport (128, exports().getChildFile ("Nothing.wav"));
    controller.startWavExport (36, juce::File());
    EXPECT_FALSE (controller.padExporter->isExporting());
    EXPECT_TRUE (partFiles (exports()).isEmpty());
}

TEST_F (ExportControllerTest, ClippedHitsAreWrittenAndWarnedAbout)
{
    constexpr int loudPad = 61;
    processor->kitModel.layers[loudPad][0].sample = makeSample (4800, [] (int i) { return i % 100 < 50 ? 1.0f : -1.0f; });
    controller.setPadParam (loudPad, PadParam::volume, 12.0f);

    controller.prepareWavDrag (loudPad);
    ASSERT_TRUE (pumpUntilPrepared (loudPad));
    const auto pcm = controller.padExporter->findPrepared (loudPad, keyOf (loudPad));
    ASSERT_GT (pcm->clipped, 0);

    juce::String message;
    const auto dragged = controller.fileForWavDrag (loudPad, message);
    ASSERT_TRUE (dragged.existsAsFile());
    EXPECT_EQ (lastStatus(), "Dragged \"" + dragged.getFileName() + "\" (in " + exports().getFullPathName()
                                 + ") - clipped (" + juce::String (pcm->clipped) + " samples)");
    EXPECT_EQ (controller.getShownKind(), KitController::StatusMessage::Warning);

    controller.startWavExport (loudPad, exports().getChildFile ("Loud.wav"));
    ASSERT_TRUE (pumpUntilExported());
    const auto file = exports().getChildFile ("Loud.wav");
    const auto expected = "Exported \"Loud.wav\" (" + detailsOf (file) + ") - clipped ("
                        + juce::String (pcm->clipped) + " samples, peak " + juce::String (pcm->peakDb, 1) + " dBFS)";
    EXPECT_TRUE (shown (expected, KitController::StatusMessage::Warning)) << listener.texts().joinIntoString ("\n");
    EXPECT_TRUE (bytesOf (file) == bytesOf (dragged));
}

TEST_F (ExportControllerTest, CancelledExportsSaySoOnceAndLeaveNothingBehind)
{
    // A newer export of the pad cancels the older one.
    controller.startWavExport (longPad, exports().getChildFile ("First.wav"));
    controller.startWavExport (longPad, exports().getChildFile ("Second.wav"));
    ASSERT_TRUE (pumpUntilExported());

    const auto texts = listener.texts();
    const int cancelled = texts.indexOf ("Export cancelled");
    const int exported = texts.indexOf ("Exported \"Second.wav\" (10.00 s, 48.0 kHz, 24 bit, cut at 10 s)");
    EXPECT_GE (cancelled, 0) << texts.joinIntoString ("\n");
    EXPECT_GT (exported, cancelled);
    EXPECT_FALSE (exports().getChildFile ("First.wav").exists());

    // The user's cancel already says "Cancelled": the stopped export adds nothing.
    listener.statuses.clear();
    controller.startWavExport (longPad, exports().getChildFile ("Third.wav"));
    controller.cancelAllWork();
    EXPECT_EQ (lastStatus(), "Cancelled");
    ASSERT_TRUE (pumpUntilExported());
    EXPECT_EQ (listener.texts(), juce::StringArray ({ "Exporting \"Third.wav\" ...", "Cancelled" }));
    EXPECT_FALSE (exports().getChildFile ("Third.wav").exists());
    EXPECT_FALSE (listener.busyChanges.back().first);

    // Shutting down during a long export stops it and leaves no temporary file.
    controller.startWavExport (longPad, exports().getChildFile ("Fourth.wav"));
    controller.prepareWavDrag (longPad);
    controller.listeners.remove (&listener);
    processor.reset();
    EXPECT_TRUE (partFiles (exports()).isEmpty());
    EXPECT_FALSE (exports().getChildFile ("Fourth.wav").exists());
}

} // namespace rmx::test
