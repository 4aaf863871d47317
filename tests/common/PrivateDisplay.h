#pragma once

// Tests that open windows or send X input get an X server of their own: a private Xvfb,
// started on the first request of a test program and ended with it. The display that
// DISPLAY names when a test program starts (the desktop of whoever runs the tests) is
// never used: every test program forgets it before its first test.

#include <juce_core/juce_core.h>

namespace rmx::test
{
/** Points DISPLAY at this test program's own Xvfb (started on the first call, with a
    screen of `width` x `height`; a request for another size starts a fresh one), with
    no TCP and no other client. Returns false, and leaves DISPLAY unset, when no server
    could be started (Xvfb missing or failing): the caller skips. Call it on the test's
    main thread before anything opens the display (JUCE's Desktop, XTestInput, ...). */
bool usePrivateDisplay (int width = 1600, int height = 1000);

/** The first member of a window test's fixture: the display comes before every member
    that opens it. `available` is false when the test must skip. */
struct PrivateDisplay
{
    explicit PrivateDisplay (int width = 1600, int height = 1000) : available (usePrivateDisplay (width, height)) {}

    const bool available;

    static constexpr const char* unavailable =
        "no X server of the test's own (the Debian package xvfb is missing, or Xvfb did not start)";
};
}
