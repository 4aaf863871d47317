// What keeps running in an open editor after a quick click, in a real window: a button
// whose own click closes the library overlay around it, or that the click's refresh
// disables, leaves no timer behind, so the editor at rest wakes no more often than
// before. Clicks are real X input, sent quicker than the editor paints (as a quick hand
// or a tablet tap may click), which is when JUCE's button starts its press flash.

#include "ui/look/FocusCaret.h"
#include "ui/main/EditorWindow.h"
#include "ui/window/TickedTimers.h"

#include <functional>
#include <set>
#include <typeinfo>

namespace rmx::ui::test
{
namespace
{
using rmx::test::pumpUntil;

// A juce::Button whose press flash waits to be painted keeps its private 100 ms timer
// running until it is; the flag that says so is private too. An explicit instantiation
// may name a private member (the language does not check access there), which lets the
// test read the flag without touching JUCE.
bool flashWaits (const juce::Button&);
template <bool juce::Button::*flag>
struct FlashFlag
{
    friend bool flashWaits (const juce::Button& b) { return b.*flag; }
};
template struct FlashFlag<&juce::Button::needsToRelease>;

juce::String nameOf (const juce::Component& c)
{
    juce::String path;
    for (auto* p = &c; p != nullptr && dynamic_cast<const MainView*> (p) == nullptr; p = p->getParentComponent())
    {
        const auto id = p->getComponentID();
        path = (id.isNotEmpty() ? id : juce::String (typeid (*p).name())) + (path.isEmpty() ? "" : "/" + path);
    }
    return path;
}

/** Everything of the editor that wakes it on a timer at present: its components that
    are running JUCE timers, blinking carets, buttons waiting to paint a press flash, and
    the two timers of JUCE that the editor's tick stands in for. */
std::set<juce::String> runningTimers (MainView& view)
{
    std::set<juce::String> running;
    std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
    {
        if (auto* timer = dynamic_cast<juce::Timer*> (&c); timer != nullptr && timer->isTimerRunning())
            running.insert ("timer of " + nameOf (c));
        if (auto* caret = dynamic_cast<FocusCaret*> (&c); caret != nullptr && caret->isBlinking())
            running.insert ("caret of " + nameOf (c));
        if (auto* button = dynamic_cast<juce::Button*> (&c); button != nullptr && flashWaits (*button))
            running.insert ("press flash of " + nameOf (c));
        for (auto* child : c.getChildren())
            visit (*child);
    };
    visit (view);
    if (TickedTimers::isDesktopMouseTimerRunning())
        running.insert ("Desktop's mouse timer");
    if (TickedTimers::isOwnTimerRunning (*view.tooltipWindow))
        running.insert ("the tooltip window's poll");
    return running;
}

juce::String listed (const std::set<juce::String>& names)
{
    juce::StringArray a;
    for (const auto& n : names)
        a.add (n);
    return a.isEmpty() ? juce::String ("nothing") : a.joinIntoString (", ");
}

struct IdleAfterClicksWindowTest : EditorWindowTest
{
    LibraryBrowser& browser() { return view().libraryBrowser; }

    /** Opens the window and waits until the start-up work has ended and nothing but the
        editor's own tick runs. */
    std::set<juce::String> openAtRest()
    {
        openWindow();
        if (HasFatalFailure())
            return {};
        EXPECT_TRUE (pumpUntil ([this] { return ! processor->controller->isBusyWithOtherWork(); }))
            << "the start-up work did not end";
        EXPECT_TRUE (pumpUntil ([] { return ! TickedTimers::isDesktopMouseTimerRunning(); }));
        return runningTimers (view());
    }

    /** Waits until what runs is what ran at rest; a sentence naming what still runs. */
    ::testing::AssertionResult backAtRest (const std::set<juce::String>& atRest)
    {
        std::set<juce::String> now;
        const bool same = pumpUntil ([&] { return (now = runningTimers (view())) == atRest; }, 3000);
        if (same)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "still running: " << listed (now) << "; at rest: " << listed (atRest);
    }
};

TEST_F (IdleAfterClicksWindowTest, ClosingTheLibraryOverlaysLeavesNothingRunning)
{
    const auto atRest = openAtRest();
    ASSERT_FALSE (HasFatalFailure());
    const auto desktopWindows = juce::Desktop::getInstance().getNumComponents();

    // Each way out, from a library that was used: its search field took keys.
    const struct
    {
        const char* way;
        std::function<void()> close;
    } ways[] = {
        { "the browser's close button", [this] { input.quickClick (browser().closeButton); } },
        { "SAVE CURRENT KIT HERE, then CANCEL of the save panel",
          [this]
          {
              input.quickClick (browser().saveHereButton);
              ASSERT_TRUE (pumpUntil ([this] { return view().saveBankPanel.isShowing(); }));
              input.quickClick (view().saveBankPanel.cancelButton);
          } },
        { "Escape in the search field (twice: the first empties it)",
          [this]
          {
              input.tap ("Escape");
              input.tap ("Escape");
          } },
        { "a click on the kit name again", [this] { input.quickClick (view().header.kitName); } },
    };
    for (const auto& w : ways)
    {
        SCOPED_TRACE (w.way);
        input.quickClick (view().header.kitName);
        ASSERT_TRUE (pumpUntil ([this] { return browser().isShowing() && browser().saveHereButton.isEnabled(); }))
            << "the library did not open with its listing";
        input.quickClick (browser().searchField);
        input.type ("ho");
        ASSERT_TRUE (pumpUntil ([this] { return browser().searchField.getText() == "ho"; }))
            << "the search field did not take the keys";

        w.close();
        ASSERT_TRUE (pumpUntil ([this] { return ! view().isLibraryShowing(); })) << "the overlay did not close";
        EXPECT_TRUE (backAtRest (atRest));
        EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), desktopWindows);
    }
}

TEST_F (IdleAfterClicksWindowTest, AButtonItsClickDisablesLeavesNoTimerRunning)
{
    const auto atRest = openAtRest();
    ASSERT_FALSE (HasFatalFailure());
    auto& undo = view().header.undoButton;

    // One step to take back: the tick after the click disables UNDO before it paints it.
    processor->controller->renameKit ("Renamed");
    ASSERT_TRUE (pumpUntil ([&] { return undo.isEnabled(); }));
    input.quickClick (undo);
    ASSERT_TRUE (pumpUntil ([&] { return ! undo.isEnabled(); })) << "the undo step was not taken";
    EXPECT_NE (processor->kitModel.name, "Renamed");
    EXPECT_TRUE (backAtRest (atRest));
}
}
}
