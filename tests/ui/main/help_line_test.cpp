// The help line (status against hover help, busy display, voices, CANCEL), the
// loudness readout and the master meter, on a real processor.

#include "ui/controls/UiFixture.h"
#include "ui/main/HelpLine.h"
#include "ui/main/MasterMeter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace rmx::ui
{
namespace
{
// Drives a HelpLine, with the readout and CANCEL button inside it, by direct calls and reads back
// texts, rectangles and flags; nothing is compared as pixels. Status and hover help compete for
// one text area and time decides between them, so the fixture replaces the line's clock with the
// variable now, in milliseconds, which a test moves by hand. Several setters return whether
// anything changed, and the tests check that result too. The meter test builds its own MasterMeter
// and shares only the context.
struct HelpLineTest : test::UiFixture
{
    HelpLine line { ctx };
    double now = 100000.0;

    HelpLineTest()
    {
        line.clock = [this] { return now; };
        // The layout numbers in the tests below follow from this size.
        line.setBounds (0, 0, 1280, 26);
    }

    juce::String shown()
    {
        bool isStatus = false;
        return line.shownText (isStatus);
    }
};

TEST_F (HelpLineTest, WarningHoldsOverTheHoverHelpForSixSeconds)
{
    line.setHelp ("KNOB  -  help");
    line.setStatus ("Could not read the file", true);
    EXPECT_EQ (shown(), "Could not read the file");

    now += 3000.0;
    // The hold began at 100000 and ends at 106000. Had this repeat at 103000 restarted it, it
    // would last until 109000 and the check that holdShown is false would fail.
    line.setStatus ("Could not read the file", true);  // the same warning: hold not restarted
    line.setHelp ("KNOB  -  help");
    EXPECT_EQ (shown(), "Could not read the file");
    EXPECT_TRUE (line.holdShown);

    now += 3000.0;  // 6000 ms after the first: the hover help is back on the next tick
    line.setHelp ("KNOB  -  help");
    EXPECT_FALSE (line.holdShown);
    EXPECT_EQ (shown(), "KNOB  -  help");

    // Without hover help the status shows, warning or not.
    line.setHelp ({});
    EXPECT_EQ (shown(), "Could not read the file");

    // An information message replaces a warning at once, and shows only without help.
    line.setStatus ("Bad", true);
    line.setStatus ("Kit saved", false);
    EXPECT_EQ (shown(), "Kit saved");
    line.setHelp ("PAD  -  help");
    EXPECT_EQ (shown(), "PAD  -  help");

    // Nothing at all: no text (and so no dot).
    line.setHelp ({});
    line.setStatus ({}, false);
    EXPECT_TRUE (shown().isEmpty());
}

TEST_F (HelpLineTest, TextsOfVoicesAndBusyWork)
{
    EXPECT_EQ (HelpLine::voiceText (1), "1 voice");
    EXPECT_EQ (HelpLine::voiceText (0), "0 voices");
    EXPECT_EQ (HelpLine::voiceText (12), "12 voices");
    // The fraction becomes a whole percentage after two spaces; -1 leaves the percentage out.
    EXPECT_EQ (HelpLine::busyLine ("Scanning", 0.46f), "Scanning  46 %");
    EXPECT_EQ (HelpLine::busyLine ("Scanning", 1.0f), "Scanning  100 %");
    EXPECT_EQ (HelpLine::busyLine ("Scanning", -1.0f), "Scanning");

    EXPECT_TRUE (line.setVoiceCount (3));
    EXPECT_FALSE (line.setVoiceCount (3));
}

// At rest the readout spans x 898 to 1134 and the text ends 12 px before it, at 886. While busy
// both edges move left by 230 px, so the text narrows from 874 to 644 px.
TEST_F (HelpLineTest, LayoutFollowsTheBusyState)
{
    line.resized();
    EXPECT_EQ (line.readout.getBounds(), juce::Rectangle<int> (898, 0, 236, 26));
    EXPECT_EQ (line.textArea, juce::Rectangle<int> (12, 0, 874, 26));
    EXPECT_FALSE (line.cancelButton.isVisible());

    EXPECT_TRUE (line.setBusy (true, 0.2f, "Scanning"));
    EXPECT_TRUE (line.cancelButton.isVisible());
    EXPECT_EQ (line.cancelButton.getBounds(), juce::Rectangle<int> (1176, 3, 80, 20));
    EXPECT_EQ (line.readout.getX(), 898 - 230);
    EXPECT_EQ (line.textArea.getRight(), 886 - 230);

    EXPECT_FALSE (line.setBusy (true, 0.203f, "Scanning"));  // within 0.004
    // 0.21 is more than 0.004 away from both 0.2 and 0.203, so it counts as a change whichever of
    // them was kept.
    EXPECT_TRUE (line.setBusy (true, 0.21f, "Scanning"));
    EXPECT_TRUE (line.setBusy (false, -1.0f, {}));
    EXPECT_FALSE (line.cancelButton.isVisible());
    EXPECT_EQ (line.readout.getX(), 898);

    // A narrow line: nothing goes below zero.
    line.setBounds (0, 0, 60, 26);
    // 60 px is less than the readout's usual 236, so plain subtraction would give negative widths,
    // and a bare rectangle such as textArea would keep them.
    EXPECT_GE (line.textArea.getWidth(), 0);
    EXPECT_GE (line.readout.getWidth(), 0);
}

TEST_F (HelpLineTest, CancelStopsTheWorkAndSaysSo)
{
    controller.setStatus (KitController::StatusMessage::Warning, "First problem");
    controller.setStatus (KitController::StatusMessage::Warning, "Second problem");  // queued behind the hold
    // Makes sure that a message is waiting, or the check for an empty queue after the click would
    // prove nothing.
    ASSERT_FALSE (controller.getStatusQueue().empty());

    line.cancelButton.triggerClick();
    // triggerClick only posts a message; the button's handler runs inside this loop.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (controller.getStatusQueue().empty());
    EXPECT_EQ (controller.getShownText(), "Cancelled");
    EXPECT_EQ (controller.getShownKind(), KitController::StatusMessage::Info);
}

TEST_F (HelpLineTest, LoudnessTextsAndOverFlag)
{
    const auto fromDb = [] (double db) { return (float) std::pow (10.0, db / 20.0); };
    struct Case
    {
        bool pending;
        float peak;
        double s, i;
        const char *tp, *st, *it;
        bool over;
    } cases[] = {
        { false, fromDb (-6.02), -14.04, -16.0, "-6.0", "-14.0", "-16.0", false },
        { false, fromDb (0.04), -70.0, -69.9, "0.0", "--", "-69.9", false },
        { false, fromDb (0.06), -1000.0, -1000.0, "0.1", "--", "--", true },
        { false, 0.0f, -20.0, -20.0, "--", "-20.0", "-20.0", false },
        { false, fromDb (-100.5), -20.0, -20.0, "--", "-20.0", "-20.0", false },
        { true, 1.5f, -10.0, -10.0, "--", "--", "--", false },
    };
    for (const auto& c : cases)
    {
        const auto r = LoudnessReadout::readingFor (c.pending, c.peak, c.s, c.i);
        EXPECT_EQ (LoudnessReadout::text (r.truePeak), c.tp);
        EXPECT_EQ (LoudnessReadout::text (r.shortTerm), c.st);
        EXPECT_EQ (LoudnessReadout::text (r.integrated), c.it);
        EXPECT_EQ (r.over(), c.over) << c.tp;
    }
}

TEST_F (HelpLineTest, ClickOnTheReadoutAsksTheEngineForAReset)
{
    auto& readout = line.readout;
    EXPECT_TRUE (readout.show (LoudnessReadout::readingFor (false, 1.2f, -9.0, -11.0)));
    EXPECT_FALSE (readout.show (LoudnessReadout::readingFor (false, 1.2f, -9.0, -11.0)));
    ASSERT_TRUE (readout.shown.over());
    // 20 * log10 (1.2) is 1.58 dB, rounded to one decimal.
    EXPECT_EQ (readout.truePeakText, "1.6");

    // x 300 lies beyond the readout's width of 236, so a press dragged off it keeps the reading
    // and requests nothing.
    readout.mouseUp (mouse (readout, { 300.0f, 10.0f }, {}, { 10.0f, 10.0f }));  // released outside
    EXPECT_FALSE (processor.engine.isLoudnessResetPending());
    EXPECT_TRUE (readout.shown.over());

    readout.mouseUp (mouse (readout, { 12.0f, 10.0f }, {}, { 10.0f, 10.0f }));
    EXPECT_TRUE (processor.engine.isLoudnessResetPending());
    // The engine's reset is still pending and no new reading was passed in, so the click itself
    // must have cleared the display.
    EXPECT_EQ (readout.shown, LoudnessReadout::Reading());
    EXPECT_EQ (readout.truePeakText, "--");
    EXPECT_EQ (readout.integratedText, "--");
    EXPECT_FALSE (readout.shown.over());
}

TEST_F (HelpLineTest, MasterMeterFallsAndHolds)
{
    MasterMeter meter (ctx);
    EXPECT_EQ (MasterMeter::levelFor (1.0f), 1.0f);
    EXPECT_EQ (MasterMeter::levelFor (0.0f), 0.0f);
    EXPECT_NEAR (MasterMeter::levelFor (std::pow (10.0f, -27.0f / 20.0f)), 0.5f, 1e-5f);

    // Silence with nothing shown draws nothing, tick after tick.
    for (int tick = 0; tick < 3; ++tick)
        EXPECT_FALSE (meter.feed (0.0f, 0.0f)) << tick;

    EXPECT_TRUE (meter.feed (1.0f, 0.0f));
    EXPECT_EQ (meter.level[0], 1.0f);
    EXPECT_EQ (meter.hold[0], 1.0f);

    for (int tick = 1; tick <= 60; ++tick)
    {
        meter.feed (0.0f, 0.0f);
        EXPECT_NEAR (meter.level[0], std::max (0.0f, 1.0f - 0.04f * (float) tick), 1e-5f) << tick;
        // The mark stays at 1 through tick 44, then drops 0.03 a tick: 0.97 at tick 45, 0.52 at
        // tick 60. The bar falls 0.04 a tick from the start and is empty at tick 25.
        const float hold = tick < 45 ? 1.0f : 1.0f - 0.03f * (float) (tick - 44);
        EXPECT_NEAR (meter.hold[0], hold, 1e-5f) << tick;
    }
    EXPECT_EQ (meter.level[0], 0.0f);

    // Once bar and mark are down, silence draws nothing again.
    for (int tick = 0; tick < 40; ++tick)
        meter.feed (0.0f, 0.0f);
    // From 0.52 the mark needs 18 more ticks to land, well within the 40 above.
    EXPECT_EQ (meter.hold[0], 0.0f);
    EXPECT_FALSE (meter.feed (0.0f, 0.0f));
    EXPECT_TRUE (meter.feed (0.5f, 0.5f));
}
}
}
