#include "ui/main/TickedTimers.h"

namespace rmx::ui
{
namespace
{
// Both classes keep their juce::Timer base private, and nothing public stops their
// timer or runs its poll. A C-style cast converts to an inaccessible base class as a
// static_cast would (well defined, unlike a reinterpret_cast); it is made here only.
juce::Timer& timerOf (juce::TooltipWindow& tooltip) { return (juce::Timer&) tooltip; }
juce::Timer& timerOf (juce::Desktop& desktop) { return (juce::Timer&) desktop; }
}

TickedTimers::TickedTimers (juce::TooltipWindow& t) : tooltip (t)
{
    JUCE_ASSERT_MESSAGE_THREAD
    pollsTooltip = timerOf (tooltip).isTimerRunning();
    timerOf (tooltip).stopTimer();
    timerOf (juce::Desktop::getInstance()).stopTimer();
}

void TickedTimers::tick()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& desktopTimer = timerOf (juce::Desktop::getInstance());
    if (desktopTimer.isTimerRunning())
        desktopTimer.stopTimer();

    if (pollsTooltip && --ticksUntilPoll <= 0)
    {
        ticksUntilPoll = ticksPerTooltipPoll;
        timerOf (tooltip).timerCallback();
    }
}

bool TickedTimers::isDesktopMouseTimerRunning() { return timerOf (juce::Desktop::getInstance()).isTimerRunning(); }

bool TickedTimers::isOwnTimerRunning (juce::TooltipWindow& t) { return timerOf (t).isTimerRunning(); }
}
