#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace rmx::ui
{
/** Runs on the editor's 33 ms tick what two of JUCE's own timers would wake the process
    for at rest.

    Every fire of a juce::Timer that falls between the tick's fires costs this process
    several context switches, the most of an open editor's time at rest:
    - the tooltip window polls the mouse on a 123 ms timer of its own, each poll a round
      trip to the window system for the pointer's place. That timer is stopped and the
      tick runs the same poll every fourth tick (132 ms), for as long as the pointer may
      still need a tip shown, moved or hidden: while mouse events arrive in the editor,
      for the tip's delay and a little more after the last, and when the component
      under the pointer or its tip changed. A tip still appears once the pointer has
      rested for the delay, and hides as before;
    - Desktop sends its global mouse listeners a made-up mouse move every 100 ms while
      any is registered, and restarts that timer on every mouse event. Every text field
      is such a listener for as long as it exists, shown or not, and hears only mouse
      downs; menus poll the mouse on a timer of their own; the tooltip window is taken
      out (the editor's mouse listener passes it the mouse downs and wheel moves that
      hide a tip). Nothing here listens for those moves, so the tick stops that timer.

    Message thread only. */
class TickedTimers
{
public:
    /** Takes over the poll of the tooltip window (when the main mouse can hover, as the
        window decided), whose tips appear after `delayMs` of rest, and stops Desktop's
        mouse timer. */
    TickedTimers (juce::TooltipWindow& tooltip, int delayMs);

    /** Called on every tick of the editor. */
    void tick();

    /** The listener the editor adds for all its nested components: it notes the mouse's
        activity and passes mouse downs and wheel moves on to the tooltip window. */
    juce::MouseListener& editorMouseListener() { return events; }

    /** Whether Desktop's made-up mouse moves are due (its timer runs). */
    static bool isDesktopMouseTimerRunning();

    /** Whether the tooltip window's own poll timer runs. */
    static bool isOwnTimerRunning (juce::TooltipWindow&);

    static constexpr int ticksPerTooltipPoll = 4;

private:
    struct Events : juce::MouseListener
    {
        explicit Events (TickedTimers& t) : owner (t) {}
        void mouseMove (const juce::MouseEvent&) override { owner.noteActivity(); }
        void mouseEnter (const juce::MouseEvent&) override { owner.noteActivity(); }
        void mouseExit (const juce::MouseEvent&) override { owner.noteActivity(); }
        void mouseDrag (const juce::MouseEvent&) override { owner.noteActivity(); }
        void mouseUp (const juce::MouseEvent&) override { owner.noteActivity(); }
        void mouseDown (const juce::MouseEvent&) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        TickedTimers& owner;
    };

    void noteActivity() { lastActivityMs = juce::Time::getMillisecondCounter(); }
    bool tipMayChange();

    juce::TooltipWindow& tooltip;
    Events events { *this };
    const juce::uint32 settleMs;
    bool pollsTooltip = false;
    int ticksUntilPoll = ticksPerTooltipPoll;
    juce::uint32 lastActivityMs = 0;
    juce::Component::SafePointer<juce::Component> seenUnderMouse;
    juce::String seenTip;

    JUCE_DECLARE_NON_COPYABLE (TickedTimers)
};
}
