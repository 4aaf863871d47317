#include "ui/window/TickedTimers.h"

#include <type_traits>

namespace rmx::ui
{
namespace
{
// Both classes keep their juce::Timer base private, and nothing public stops their
// timer or runs its poll. A C-style cast converts to an inaccessible base class as a
// static_cast would (well defined, unlike a reinterpret_cast); it is made here only.
// Were Timer no longer a base, the same cast would silently reinterpret the object:
// the build stops instead.
static_assert (std::is_base_of_v<juce::Timer, juce::TooltipWindow>, "TooltipWindow is no longer a juce::Timer");
static_assert (std::is_base_of_v<juce::Timer, juce::Desktop>, "Desktop is no longer a juce::Timer");
juce::Timer& timerOf (juce::TooltipWindow& tooltip) { return (juce::Timer&) tooltip; }
juce::Timer& timerOf (juce::Desktop& desktop) { return (juce::Timer&) desktop; }

// After the last sign of the pointer: the tip's delay, the half second in which a
// hidden tip gives way to the next at once, and two polls to see either through.
constexpr juce::uint32 afterDelayMs = 500 + 2 * 33 * TickedTimers::ticksPerTooltipPoll;
}

TickedTimers::TickedTimers (juce::TooltipWindow& t, int delayMs)
    : tooltip (t), settleMs ((juce::uint32) juce::jmax (0, delayMs) + afterDelayMs)
{
    JUCE_ASSERT_MESSAGE_THREAD
    pollsTooltip = timerOf (tooltip).isTimerRunning();
    timerOf (tooltip).stopTimer();
    juce::Desktop::getInstance().removeGlobalMouseListener (&tooltip);
    timerOf (juce::Desktop::getInstance()).stopTimer();
    noteActivity();
}

void TickedTimers::Events::mouseDown (const juce::MouseEvent& e)
{
    owner.noteActivity();
    static_cast<juce::MouseListener&> (owner.tooltip).mouseDown (e);
}

void TickedTimers::Events::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    owner.noteActivity();
    static_cast<juce::MouseListener&> (owner.tooltip).mouseWheelMove (e, wheel);
}

bool TickedTimers::tipMayChange()
{
    const auto now = juce::Time::getMillisecondCounter();

    // What the pointer rests on may change without a mouse event: a tip's text after an
    // edit, a component that ends under a resting pointer.
    auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
    const auto tip = under != nullptr ? tooltip.getTipFor (*under) : juce::String();
    if (under != seenUnderMouse.getComponent() || tip != seenTip)
    {
        seenUnderMouse = under;
        seenTip = tip;
        lastActivityMs = now;
    }
    return now - lastActivityMs <= settleMs;
}

void TickedTimers::tick()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& desktopTimer = timerOf (juce::Desktop::getInstance());
    if (desktopTimer.isTimerRunning())
        desktopTimer.stopTimer();

    if (! pollsTooltip || --ticksUntilPoll > 0)
        return;
    ticksUntilPoll = ticksPerTooltipPoll;
    if (tipMayChange())
        timerOf (tooltip).timerCallback();
}

bool TickedTimers::isDesktopMouseTimerRunning() { return timerOf (juce::Desktop::getInstance()).isTimerRunning(); }

bool TickedTimers::isOwnTimerRunning (juce::TooltipWindow& t) { return timerOf (t).isTimerRunning(); }
}
