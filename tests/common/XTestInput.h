#pragma once

// Real keyboard and mouse input for tests that open windows: events go through the X
// server's XTEST extension, so they reach the window exactly as a user's would (the
// window system picks the focused window, X11 makes Ctrl+Z the text character 0x1A,
// ...). Libraries are loaded at run time, so test programs need no X11 link.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <initializer_list>
#include <memory>

namespace rmx::test
{
/** A connection of its own to the display named by DISPLAY that sends fake input.
    Message thread of the test (any one thread). */
class XTestInput
{
public:
    XTestInput();
    ~XTestInput();

    /** True when a display is open and it offers the XTEST extension. */
    bool isAvailable() const;

    /** Presses and releases one key, given by its X keysym name ("z", "1", "Return",
        "Escape", "Up", "BackSpace", ...), while `modifiers` ("Control_L", "Shift_L",
        "Alt_L") are held; modifiers go down first and up last. */
    void tap (const char* keysym, std::initializer_list<const char*> modifiers = {});

    /** Holds a key down or lets it go (for auto-repeat and release tests). */
    void press (const char* keysym);
    void release (const char* keysym);

    /** Taps each character of `text`: letters, digits, space and the keysym-named
        punctuation of US keyboards; upper case letters with Shift. */
    void type (const juce::String& text);

    /** Moves the pointer to a point of the screen (physical pixels). */
    void moveTo (juce::Point<int> screen);

    /** Moves there and clicks `button` (1 left, 3 right). */
    void click (juce::Point<int> screen, int button = 1);

    /** Clicks a point of a showing component, by default its centre. */
    void click (juce::Component& component, int button = 1);
    void click (juce::Component& component, juce::Point<int> local, int button = 1);

    /** Clicks the centre of a showing component with the press and the release sent
        together, so that the window handles both before it paints again: a click too
        quick for any paint to show the press. */
    void quickClick (juce::Component& component, int button = 1);

    /** Presses at `from`, moves in steps to `to` and releases there (a drag). */
    void drag (juce::Point<int> from, juce::Point<int> to, int button = 1);

    /** Waits until the server has handled every event sent so far. */
    void sync();

    /** Where a point of a component is on the screen, in physical pixels. */
    static juce::Point<int> screenPoint (juce::Component& component, juce::Point<int> local);

private:
    struct Library;
    std::unique_ptr<Library> x;

    void key (const char* keysym, bool down);
    void button (int number, bool down);

    JUCE_DECLARE_NON_COPYABLE (XTestInput)
};

/** Runs the JUCE message loop until `condition` holds or `timeoutMs` passed; returns
    whether it held. The waiting is bounded, never the proof: tests assert the result. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 10000);

/** Runs the message loop for a while (lets a display deliver what it has queued). */
void pumpFor (int milliseconds);

/** A test program is no JUCE application, so JUCE leaves Xlib's default error handler
    in place, which ends the process on the harmless errors of a bare Xvfb display.
    Errors are ignored here as JUCE's own handler would. */
void ignoreXErrors();
}
