#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace rmx::ui
{
/** Runs on the editor's 33 ms tick what two of JUCE's own timers would wake the process
    for at rest.

    Every fire of a juce::Timer that falls between the tick's fires costs this process
    several context switches, the most of an open editor's time at rest:
    - the tooltip window polls the mouse on a 123 ms timer of its own. That timer is
      stopped and the tick runs the same poll every fourth tick (132 ms), so a tip still
      appears once the mouse has rested for the window's delay, and hides as before;
    - Desktop sends its global mouse listeners a made-up mouse move every 100 ms while
      any is registered, and restarts that timer on every mouse event. Every text field
      is such a listener for as long as it exists, shown or not, and hears only mouse
      downs; menus poll the mouse on a timer of their own; the tooltip window no longer
      listens there (the editor passes it its mouse downs and wheel moves). Nothing
      here listens for those moves, so the tick stops that timer.

    Message thread only. */
class TickedTimers
{
public:
    /** Takes over the tooltip window's poll (when the main mouse can hover, as its
        window decided) and stops Desktop's mouse timer. */
    explicit TickedTimers (juce::TooltipWindow& tooltip);

    /** Called on every tick of the editor. */
    void tick();

    /** Whether Desktop's made-up mouse moves are due (its timer runs). */
    static bool isDesktopMouseTimerRunning();

    /** Whether the tooltip window's own poll timer runs. */
    static bool isOwnTimerRunning (juce::TooltipWindow&);

    static constexpr int ticksPerTooltipPoll = 4;

private:
    juce::TooltipWindow& tooltip;
    bool pollsTooltip = false;
    int ticksUntilPoll = ticksPerTooltipPoll;

    JUCE_DECLARE_NON_COPYABLE (TickedTimers)
};
}
