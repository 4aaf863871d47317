#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace rmx::ui
{
/** Lets the editor's 33 ms tick decide when windows paint.

    On X11, JUCE wakes every window of the process at the display's refresh rate (100
    times a second where the display names none, as under Xvfb) to paint what is pending,
    for as long as the window exists, even when nothing is: most of an idle editor's
    processor time. Nothing in the editor moves more often than its tick, so while an
    editor is open the tick paints instead: it takes in the window system's word that
    earlier paints are done and paints what is pending in every window of this process.
    The windows' own wake is slowed to once a second, left as a safety net; windows that
    open or are placed from then on take that rate.

    Elsewhere this does nothing: those window systems wake only when asked to paint. */
class PaintPacing
{
public:
    /** The first pacing alive slows the windows' own wake. Message thread. */
    PaintPacing();
    /** The last pacing to go gives the displays their own rates back. Message thread. */
    ~PaintPacing();

    /** Paints what is pending in every window of this process now, and slows the
        displays again where the window system read them anew. Message thread. */
    void paintPending();

    /** The rate that windows wake at on their own while a pacing is alive. */
    static constexpr double slowedRateHz = 1.0;

private:
    JUCE_DECLARE_NON_COPYABLE (PaintPacing)
};
}
