#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

namespace rmx::ui
{
/** Keeps the windows' repaint wake at the editor's tick rate.

    On Linux, JUCE wakes every window of the process at the display's refresh rate (100
    times a second where the display names none, as under Xvfb) to paint what is pending,
    for as long as the window exists, even when nothing is. Nothing in the editor moves
    more often than its 33 ms tick, so while an editor is open the windows wake at that
    rate, and each tick also paints at once what it moved where the window system allows.
    Elsewhere this does nothing: those window systems wake only when asked to paint. */
class PaintPacing
{
public:
    /** The first pacing alive slows the windows that open or move from now on (the
        window system also finishes its paints in that wake). Message thread. */
    PaintPacing();
    /** The last pacing to go gives the displays their own rates back. Message thread. */
    ~PaintPacing();

    /** Paints what is pending in every window of this process now, and slows the
        displays again where the window system read them anew. Message thread. */
    void paintPending();

    /** The rate that windows wake at while a pacing is alive: the editor's tick. */
    static constexpr double slowedRateHz = 30.0;

private:
    JUCE_DECLARE_NON_COPYABLE (PaintPacing)
};
}
