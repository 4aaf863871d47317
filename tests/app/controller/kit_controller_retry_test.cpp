// Missing samples looked for again: what comes back is loaded, one message counts it,
// and a kit that changed meanwhile is left as it is.

#include "app/controller/ControllerFixture.h"

#include "common/SampleFixtures.h"

namespace rmx::test
{

// Missing samples are simulated by setting the flag in the model for files that do not exist yet.
// A test then writes some of those files, asks the controller to retry and pumps until the
// worker's results have been applied.
class RetryTest : public ControllerTest
{
protected:
    /** Marks layer 0 of pads 36.. missing, each pointing at samples/<n>.wav. */
    void markMissing (int count)
    {
        for (int i = 0; i < count; ++i)
            processor->kitModel.setLayerFile (36 + i, 0, { fileFor (i).getFullPathName(), {}, 0, {} }, true);
    }

    // Marking and bringing back share this path, so a file written for i is the one that pad 36 +
    // i looks for.
    juce::File fileFor (int i) const { return tmp ("samples/" + juce::String (i) + ".wav"); }

    void bringBack (int i)
    {
        // The folder may not exist yet, or may have been deleted between two cases.
        fileFor (i).getParentDirectory().createDirectory();
        ASSERT_TRUE (rmx::test::writeWav (fileFor (i), makeKick (8000.0, 0.05, 0.01), 8000.0));
    }

    // Counts over all pads and layers, so a flag wrongly set outside layer 0 would show too.
    int stillMissing() const
    {
        int n = 0;
        for (int p = 0; p < numPads; ++p)
            for (int l = 0; l < numLayers; ++l)
                n += processor->kitModel.layers[p][l].missing ? 1 : 0;
        return n;
    }

    // Cuts off whatever the log puts before the marker, so the lines can be compared as plain
    // text.
    juce::StringArray backLines() const
    {
        juce::StringArray lines;
        for (const auto& line : juce::StringArray::fromLines (logText()))
            if (line.contains ("Missing samples back: "))
                lines.add (line.fromFirstOccurrenceOf ("Missing samples back: ", true, false));
        return lines;
    }
};

TEST_F (RetryTest, WhatComesBackIsLoadedAndCountedInOneMessage)
{
    // Samples still missing make the message a warning; with none left it is plain information.
    // The second case also covers the singular wording.
    struct Case { int missing, back; const char* text; int kind; };
    const Case cases[] = {
        { 5, 2, "2 missing samples are back (3 still missing)", KitController::StatusMessage::Warning },
        { 1, 1, "1 missing sample is back", KitController::StatusMessage::Info },
    };

    for (const auto& c : cases)
    {
        // The first case leaves pads 37, 39 and 40 missing, which would add to the count of the
        // second.
        for (int p = 0; p < numPads; ++p)
            processor->kitModel.clearLayer (p, 0);
        // Without this, files written by the previous case would still be found.
        fileFor (0).getParentDirectory().deleteRecursively();
        markMissing (c.missing);
        // Brings back every second file: for two of five these are 0 and 2, so pads 36 and 38 load
        // while the pad between them stays missing.
        for (int i = 0; i < c.back; ++i)
            bringBack (i * 2);
        controller.clearStatusQueue();   // the previous case's warning no longer holds the line
        listener.statuses.clear();
        // The log keeps growing over the cases, so this count is also the index of the line the
        // retry adds.
        const auto logged = backLines().size();

        controller.retryMissingSamples();
        ASSERT_TRUE (pumpUntilIdle());

        ASSERT_EQ (listener.statuses.size(), 1u) << c.text;
        EXPECT_EQ (listener.statuses[0].text, c.text);
        EXPECT_EQ ((int) listener.statuses[0].kind, c.kind);
        EXPECT_EQ (stillMissing(), c.missing - c.back);
        EXPECT_NE (processor->kitModel.layers[36][0].sample, nullptr);
        EXPECT_EQ (backLines().size(), logged + 1);
        EXPECT_EQ (backLines()[logged], "Missing samples back: " + juce::String (c.back));
        EXPECT_FALSE (controller.operation.active);
        EXPECT_EQ (controller.history.serial, controller.savedSerial);   // no undo step
    }
}

TEST_F (RetryTest, NothingMissingOrNothingFoundShowsNothing)
{
    // With no layer missing, the worker must not even start and no busy text may appear.
    controller.retryMissingSamples();
    EXPECT_FALSE (controller.kitWorker->isActive());
    EXPECT_TRUE (controller.busyText.isEmpty());

    // These files are never written, so the search runs but finds nothing, and it must end
    // silently.
    markMissing (3);
    controller.retryMissingSamples();
    ASSERT_TRUE (pumpUntilIdle());
    EXPECT_TRUE (listener.statuses.empty());
    EXPECT_TRUE (backLines().isEmpty());
    EXPECT_EQ (stillMissing(), 3);
}

TEST_F (RetryTest, ALayerTheUserChangedDuringTheSearchIsLeftAsTheUserSetIt)
{
    markMissing (2);
    bringBack (0);
    bringBack (1);

    // Holds the worker inside a job so that the search queued behind it cannot start before the
    // edit below. Waiting for "entered" proves that the job is running, and the ten second limits
    // keep a failure from hanging the test.
    juce::WaitableEvent entered, release;
    controller.kitWorker->post ([&] (KitController::Worker&) { entered.signal(); release.wait (10000); });
    ASSERT_TRUE (entered.wait (10000));
    controller.retryMissingSamples();

    // This file does not exist, so the layer stays missing, but for a different file than the one
    // the search was asked to find.
    const FileRef chosen { tmp ("chosen.wav").getFullPathName(), {}, 0, {} };
    processor->kitModel.setLayerFile (36, 0, chosen, true);
    release.signal();
    ASSERT_TRUE (pumpUntilIdle());

    // 0.wav was there to be found, yet pad 36 no longer refers to it, so the result is dropped.
    // Pad 37 was not touched and loads normally.
    EXPECT_EQ (processor->kitModel.layers[36][0].file, chosen);
    EXPECT_EQ (processor->kitModel.layers[36][0].sample, nullptr);
    EXPECT_NE (processor->kitModel.layers[37][0].sample, nullptr);
    // The one still missing is the user's chosen file, so the count reflects the kit as it is when
    // the search ends.
    EXPECT_EQ (lastStatus(), "1 missing sample is back (1 still missing)");
}

} // namespace rmx::test
