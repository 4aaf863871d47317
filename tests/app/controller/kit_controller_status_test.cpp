// The status line: the 6 s hold of warnings and errors, the queue of waiting messages
// and the counted nouns.

#include "app/controller/ControllerFixture.h"

#include <thread>

namespace rmx::test
{

namespace
{
    constexpr auto Info = KitController::StatusMessage::Info;
    constexpr auto Warning = KitController::StatusMessage::Warning;
    constexpr auto Error = KitController::StatusMessage::Error;
}

// Only a count of exactly 1 takes the singular. Zero and negative counts, -1 included, take the
// plural, and the sign stays in the text.
TEST (KitControllerPlural, WritesTheCountAndTheRightNoun)
{
    EXPECT_EQ (KitController::plural (1, "sample", "samples"), "1 sample");
    EXPECT_EQ (KitController::plural (0, "sample", "samples"), "0 samples");
    EXPECT_EQ (KitController::plural (-2, "pad", "pads"), "-2 pads");
    EXPECT_EQ (KitController::plural (-1, "pad", "pads"), "-1 pads");
}

TEST (KitControllerPlural, QuotedListsNameTheFirstFewAndCountTheRest)
{
    // The limit is the number of names written out, not the number of entries in the list. Four
    // names with a limit of 3 give three names "and 1 more"; the same four with a limit of 4 are
    // all named, the last joined by "and".
    const struct { juce::StringArray names; int shown; const char* text; } cases[] = {
        { {}, 3, "" },
        { { "a.wav" }, 3, "\"a.wav\"" },
        { { "a.wav", "b.wav" }, 3, "\"a.wav\" and \"b.wav\"" },
        { { "a.wav", "b.wav", "c.wav" }, 3, "\"a.wav\", \"b.wav\" and \"c.wav\"" },
        { { "a.wav", "b.wav", "c.wav", "d.wav" }, 3, "\"a.wav\", \"b.wav\", \"c.wav\" and 1 more" },
        { { "a.wav", "b.wav", "c.wav", "d.wav", "e.wav" }, 3, "\"a.wav\", \"b.wav\", \"c.wav\" and 2 more" },
        { { "a.wav", "b.wav", "c.wav", "d.wav" }, 4, "\"a.wav\", \"b.wav\", \"c.wav\" and \"d.wav\"" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (KitController::quotedList (c.names, c.shown), c.text) << c.names.joinIntoString (",");

    // The status names files by their names, the log line by their full paths, all of them.
    const std::vector<juce::File> files { juce::File ("/x/a.wav"), juce::File ("/y/b.wav"), juce::File ("/y/c.wav"),
                                          juce::File ("/z/d.wav") };
    // The two results differ in more than the path: the shown text stops after three names, while
    // the logged one goes on to the fourth.
    const auto [shown, logged] = KitController::mentionFiles ("4 files: ", files);
    EXPECT_EQ (shown, "4 files: \"a.wav\", \"b.wav\", \"c.wav\" and 1 more");
    EXPECT_EQ (logged, "4 files: \"/x/a.wav\", \"/y/b.wav\", \"/y/c.wav\" and \"/z/d.wav\"");
}

TEST_F (ControllerTest, InformationWithoutAHoldIsShownAtOnceAndReplacedAtOnce)
{
    controller.setStatus (Info, "first");
    controller.setStatus (Info, "second");
    EXPECT_EQ (listener.texts(), juce::StringArray ({ "first", "second" }));
    EXPECT_EQ (lastStatus(), "second");
    EXPECT_TRUE (controller.getStatusQueue().empty());

    // The same text twice notifies twice.
    controller.setStatus (Info, "second");
    // One call for "first" and two for "second" make three notifications, so an unchanged text is
    // not filtered out.
    EXPECT_EQ (listener.statuses.size(), 3u);
}

TEST_F (ControllerTest, AHeldWarningKeepsOnlyTheLastInformationWaiting)
{
    controller.setStatus (Warning, "careful");
    for (auto* t : { "a", "b", "c" })
        controller.setStatus (Info, t);

    // While the warning is held, each new information takes the place of the one waiting, so "a"
    // and "b" are never shown.
    ASSERT_EQ (controller.getStatusQueue().size(), 1u);
    EXPECT_EQ (controller.getStatusQueue().front().text, "c");

    // The hold ends at exactly 6000 ms: at 5999 a pump changes nothing, and one millisecond later
    // it shows the waiting text.
    now += 5999;
    controller.pump();
    EXPECT_EQ (lastStatus(), "careful");

    now += 1;
    controller.pump();
    EXPECT_EQ (lastStatus(), "c");
    EXPECT_EQ (listener.texts(), juce::StringArray ({ "careful", "c" }));
}

TEST_F (ControllerTest, TenWarningsBehindAHeldErrorKeepTheLastEightEachHeldInTurn)
{
    // The error goes straight to the line and takes no place in the queue. Of the ten warnings
    // behind it the oldest two are dropped, which leaves w3 to w10.
    controller.setStatus (Error, "broken");
    for (int i = 1; i <= 10; ++i)
        controller.setStatus (Warning, "w" + juce::String (i));

    ASSERT_EQ (controller.getStatusQueue().size(), 8u);
    EXPECT_EQ (controller.getStatusQueue().front().text, "w3");

    // Information never pushes a warning out.
    controller.setStatus (Info, "note");
    // Eight warnings and one information make nine, so the limit of eight does not count
    // information.
    EXPECT_EQ (controller.getStatusQueue().size(), 9u);
    EXPECT_EQ (controller.getStatusQueue().front().text, "w3");

    // Showing a waiting warning starts a new hold, so the clock has to move another 6000 ms for
    // each one.
    for (int i = 3; i <= 10; ++i)
    {
        now += 6000;
        controller.pump();
        EXPECT_EQ (lastStatus(), "w" + juce::String (i));
        controller.pump();   // still held: one message per hold
        EXPECT_EQ (lastStatus(), "w" + juce::String (i));
    }

    now += 6000;
    controller.pump();
    EXPECT_EQ (lastStatus(), "note");
}

TEST_F (ControllerTest, AMessageArrivingWithoutAHoldBehindWaitingOnesShowsTheOldest)
{
    controller.setStatus (Error, "held");
    controller.setStatus (Warning, "one");
    controller.setStatus (Warning, "two");

    now += 6000;   // the hold has passed but nothing pumped yet
    // The new message does not jump the queue. This call itself brings up "one" and puts "three"
    // behind "two", which leaves two waiting.
    controller.setStatus (Warning, "three");
    EXPECT_EQ (lastStatus(), "one");
    ASSERT_EQ (controller.getStatusQueue().size(), 2u);
    EXPECT_EQ (controller.getStatusQueue().back().text, "three");
}

TEST_F (ControllerTest, ClearingTheQueueLiftsTheHold)
{
    controller.setStatus (Error, "held");
    controller.setStatus (Warning, "waiting");
    EXPECT_TRUE (controller.isHoldInForce());

    // The clock is not moved here, so the hold ends through the clearing alone and the next
    // information need not wait.
    controller.clearStatusQueue();
    EXPECT_FALSE (controller.isHoldInForce());
    EXPECT_TRUE (controller.getStatusQueue().empty());

    controller.setStatus (Info, "at once");
    EXPECT_EQ (lastStatus(), "at once");
    EXPECT_EQ (controller.getShownKind(), Info);
}

TEST_F (ControllerTest, TheShownTextCanBeReadFromAnotherThread)
{
    std::atomic<bool> stop { false };
    std::thread reader ([&]
    {
        // The reads have no expectation of their own; they only have to overlap the 2000 writes
        // below.
        while (! stop)
            (void) controller.getShownText().length();
    });

    for (int i = 0; i < 2000; ++i)
        controller.setStatus (Info, "message " + juce::String (i));

    // The flag must be set before the join, or the reader would loop for ever.
    stop = true;
    reader.join();
    EXPECT_EQ (lastStatus(), "message 1999");
}

} // namespace rmx::test
