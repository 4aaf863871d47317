// The editor's tooltips in a real window, with real pointer input: a tip shows once the
// pointer has rested over a component for the tooltip delay, and a click or a wheel move
// where it rests, or a click anywhere else, hides it. At rest the open editor leaves JUCE's own mouse-polling
// timers stopped (its tick does their work), so they do not wake the process.

#include "ui/main/EditorWindow.h"
#include "ui/window/TickedTimers.h"

namespace rmx::ui::test
{
namespace
{
using rmx::test::pumpFor;
using rmx::test::pumpUntil;

struct TooltipWindowTest : EditorWindowTest
{
    juce::TooltipWindow& tooltip() { return *view().tooltipWindow; }

    /** Moves the pointer to `screen` and waits until the tip shows; the time it took,
        or -1 when it never showed. */
    int restUntilTipShows (juce::Point<int> screen)
    {
        input.moveTo (screen);
        input.sync();
        const auto start = juce::Time::getMillisecondCounter();
        if (! pumpUntil ([this] { return tooltip().isVisible(); }, 5000))
            return -1;
        return (int) (juce::Time::getMillisecondCounter() - start);
    }
};

TEST_F (TooltipWindowTest, JuceMousePollingTimersStayStoppedAtRest)
{
    openWindow();
    // Pointer moves restart Desktop's timer; the tick stops it again.
    input.moveTo ({ 300, 300 });
    input.moveTo ({ 2, 2 });
    input.sync();
    pumpFor (400);

    EXPECT_FALSE (TickedTimers::isDesktopMouseTimerRunning());
    EXPECT_FALSE (TickedTimers::isOwnTimerRunning (tooltip()));
}

TEST_F (TooltipWindowTest, ATipShowsAfterTheDelayAndFollowsClicksWheelsAndEditsWhileThePointerRests)
{
    openWindow();
    auto& undo = view().header.undoButton;
    ASSERT_EQ (undo.getTooltip(), "Nothing to undo");
    const auto over = rmx::test::XTestInput::screenPoint (undo, undo.getLocalBounds().getCentre());

    const auto shownAfter = restUntilTipShows (over);
    ASSERT_GE (shownAfter, 0) << "no tip over the undo button";
    // The tooltip delay is 700 ms of rest; the clock's granularity leaves some slack.
    EXPECT_GE (shownAfter, 600);
    EXPECT_TRUE (tooltip().getScreenBounds().expanded (60).contains (over)) << "the tip shows away from the pointer";

    // Each step below comes after a rest long enough for the polling to have settled.
    // A click where the pointer rests: no move tells the tip to go, the click itself does.
    pumpFor (2000);
    input.click (over);
    input.sync();
    EXPECT_TRUE (pumpUntil ([this] { return ! tooltip().isVisible(); }, 2000)) << "a click left the tip showing";
    pumpFor (2000);
    EXPECT_FALSE (tooltip().isVisible()) << "the tip came back with the pointer where it clicked";

    // A small move shows it again after the delay.
    const auto nearby = over + juce::Point<int> (3, 0);
    ASSERT_GE (restUntilTipShows (nearby), 0) << "no tip after a small move";

    // An edit made elsewhere changes the tip under the resting pointer: the tip follows.
    pumpFor (2000);
    const int narrowTip = tooltip().getWidth();
    processor->controller->renameKit ("Other");
    EXPECT_TRUE (pumpUntil ([&] { return tooltip().isVisible() && tooltip().getWidth() > narrowTip; }, 2000))
        << "the tip still shows the text from before the edit";

    // A wheel step hides it.
    pumpFor (2000);
    input.click (nearby, 4);
    input.sync();
    EXPECT_TRUE (pumpUntil ([this] { return ! tooltip().isVisible(); }, 2000)) << "a wheel move left the tip showing";
}

TEST_F (TooltipWindowTest, AClickFarFromTheTipHidesIt)
{
    openWindow();
    auto& undo = view().header.undoButton;
    ASSERT_GE (restUntilTipShows (rmx::test::XTestInput::screenPoint (undo, undo.getLocalBounds().getCentre())), 0)
        << "no tip over the undo button";

    // On the help line at the bottom of the window, far from the tip.
    pumpFor (1000);
    input.click (view().helpLine);
    input.sync();
    EXPECT_TRUE (pumpUntil ([this] { return ! tooltip().isVisible(); }, 2000)) << "a click elsewhere left the tip showing";
}
}
}
