/*
 * Sends fake key, button and pointer events through the X server and runs the JUCE message loop so
 * that windows can react. Library holds the display connection and the Xlib functions, and its
 * available flag guards every use of them. Taps and typing are built from key; clicks and drags
 * turn component points into screen points, then combine moveTo, button and pumpFor. Each event is
 * followed by XSync, so the server has processed it on return, but a window of this process
 * handles it only when the message loop runs. Callers therefore pump after the last event.
 */
#include "common/XTestInput.h"

#include <dlfcn.h>

namespace rmx::test
{
// Xlib's types stay opaque here: the X headers' macros (KeyPress, None, Bool, ...) would
// clash with JUCE's names, and the few calls need only pointers and integers.
struct XTestInput::Library
{
    using OpenDisplay = void* (*) (const char*);
    using CloseDisplay = int (*) (void*);
    using StringToKeysym = unsigned long (*) (const char*);
    using KeysymToKeycode = unsigned char (*) (void*, unsigned long);
    using Sync = int (*) (void*, int);
    using QueryExtension = int (*) (void*, int*, int*, int*, int*);
    using FakeKey = int (*) (void*, unsigned int, int, unsigned long);
    using FakeButton = int (*) (void*, unsigned int, int, unsigned long);
    using FakeMotion = int (*) (void*, int, int, int, unsigned long);

    // Each early return leaves available false, and the destructor releases whatever was opened
    // until then.
    Library()
    {
        x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        xtst = dlopen ("libXtst.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (x11 == nullptr || xtst == nullptr)
            return;

        auto open = (OpenDisplay) dlsym (x11, "XOpenDisplay");
        closeDisplay = (CloseDisplay) dlsym (x11, "XCloseDisplay");
        stringToKeysym = (StringToKeysym) dlsym (x11, "XStringToKeysym");
        keysymToKeycode = (KeysymToKeycode) dlsym (x11, "XKeysymToKeycode");
        sync = (Sync) dlsym (x11, "XSync");
        auto query = (QueryExtension) dlsym (xtst, "XTestQueryExtension");
        fakeKey = (FakeKey) dlsym (xtst, "XTestFakeKeyEvent");
        fakeButton = (FakeButton) dlsym (xtst, "XTestFakeButtonEvent");
        fakeMotion = (FakeMotion) dlsym (xtst, "XTestFakeMotionEvent");

        // The display is opened only after this check, so a non-null display implies a non-null
        // closeDisplay for the destructor.
        if (open == nullptr || closeDisplay == nullptr || stringToKeysym == nullptr || keysymToKeycode == nullptr
            || sync == nullptr || query == nullptr || fakeKey == nullptr || fakeButton == nullptr || fakeMotion == nullptr)
            return;

        display = open (nullptr);
        int event = 0, error = 0, major = 0, minor = 0;
        available = display != nullptr && query (display, &event, &error, &major, &minor) != 0;
    }

    // The connection closes while both libraries are still loaded: closeDisplay is code inside
    // libX11, and extension libraries hook into the closing of a display.
    ~Library()
    {
        if (display != nullptr)
            closeDisplay (display);
        if (xtst != nullptr)
            dlclose (xtst);
        if (x11 != nullptr)
            dlclose (x11);
    }

    void* x11 = nullptr;
    void* xtst = nullptr;
    void* display = nullptr;
    // True only when the display is open and all the function pointers below are set.
    bool available = false;

    CloseDisplay closeDisplay = nullptr;
    StringToKeysym stringToKeysym = nullptr;
    KeysymToKeycode keysymToKeycode = nullptr;
    Sync sync = nullptr;
    FakeKey fakeKey = nullptr;
    FakeButton fakeButton = nullptr;
    FakeMotion fakeMotion = nullptr;
};

XTestInput::XTestInput() : x (std::make_unique<Library>()) {}
// Defined here because unique_ptr needs the complete Library type to delete it.
XTestInput::~XTestInput() = default;

bool XTestInput::isAvailable() const
{
    return x->available;
}

void XTestInput::key (const char* keysym, bool down)
{
    if (! x->available)
        return;
    // A keycode names a key, not a character, so "a" and "A" give the same code and Shift has to
    // be held separately. An unknown name becomes keysym 0, which has no keycode.
    const auto code = x->keysymToKeycode (x->display, x->stringToKeysym (keysym));
    jassert (code != 0); // a keysym name that the keyboard map lacks
    x->fakeKey (x->display, code, down ? 1 : 0, 0);
    // The 0 keeps events already queued on this connection instead of discarding them.
    x->sync (x->display, 0);
}

void XTestInput::press (const char* keysym) { key (keysym, true); }
void XTestInput::release (const char* keysym) { key (keysym, false); }

void XTestInput::tap (const char* keysym, std::initializer_list<const char*> modifiers)
{
    for (auto* m : modifiers)
        key (m, true);
    key (keysym, true);
    key (keysym, false);
    // Modifiers are released in reverse: for Control_L and Shift_L with z, the order is Control
    // down, Shift down, z down, z up, Shift up, Control up.
    for (auto it = std::rbegin (modifiers); it != std::rend (modifiers); ++it)
        key (*it, false);
}

void XTestInput::type (const juce::String& text)
{
    for (auto c : text)
    {
        juce::String name;
        if (c == ' ')
            name = "space";
        else if (c == '-')
            name = "minus";
        else if (c == '_')
            name = "underscore";
        else if (c == '.')
            name = "period";
        else
            name = juce::String::charToString (juce::CharacterFunctions::toLowerCase (c));

        // On a US keyboard the underscore is Shift with the minus key, and "A" becomes "a" tapped
        // with Shift_L held.
        if (juce::CharacterFunctions::isUpperCase (c) || c == '_')
            tap (c == '_' ? "minus" : name.toRawUTF8(), { "Shift_L" });
        else
            tap (name.toRawUTF8());
    }
}

void XTestInput::moveTo (juce::Point<int> screen)
{
    if (! x->available)
        return;
    // Screen number -1 means the screen the pointer is on now.
    x->fakeMotion (x->display, -1, screen.x, screen.y, 0);
    x->sync (x->display, 0);
}

void XTestInput::button (int number, bool down)
{
    if (! x->available)
        return;
    x->fakeButton (x->display, (unsigned int) number, down ? 1 : 0, 0);
    x->sync (x->display, 0);
}

void XTestInput::click (juce::Point<int> screen, int number)
{
    // The window sees the pointer arrive and rest before the press, as with a real
    // mouse (a menu highlights the item under the pointer on a timer).
    moveTo (screen);
    pumpFor (150);
    button (number, true);
    // Lets the window handle the press before the release is sent.
    pumpFor (60);
    button (number, false);
}

void XTestInput::click (juce::Component& component, int number)
{
    click (component, component.getLocalBounds().getCentre(), number);
}

void XTestInput::click (juce::Component& component, juce::Point<int> local, int number)
{
    click (screenPoint (component, local), number);
}

void XTestInput::quickClick (juce::Component& component, int number)
{
    moveTo (screenPoint (component, component.getLocalBounds().getCentre()));
    pumpFor (150);
    // No message loop runs between these two calls, so both events wait in the window's queue
    // until the caller pumps.
    button (number, true);
    button (number, false);
}

void XTestInput::drag (juce::Point<int> from, juce::Point<int> to, int number)
{
    moveTo (from);
    pumpFor (30);
    button (number, true);
    pumpFor (30);
    constexpr int steps = 12;
    for (int i = 1; i <= steps; ++i)
    {
        // Multiplying before dividing makes the last step land exactly on the target: from 0 to
        // 100 the steps give 8, 16, 25 and so on up to 100, whereas dividing first would stop at
        // 96.
        moveTo (from + (to - from) * i / steps);
        pumpFor (15);
    }
    button (number, false);
}

void XTestInput::sync()
{
    if (x->available)
        x->sync (x->display, 0);
}

juce::Point<int> XTestInput::screenPoint (juce::Component& component, juce::Point<int> local)
{
    // JUCE works in logical points and XTEST in physical pixels, so the display's scale is applied
    // here. The point stays in floating point until the end and is rounded only once.
    const auto global = component.localPointToGlobal (local.toFloat());
    return juce::Desktop::getInstance().getDisplays().logicalToPhysical (global).roundToInt();
}

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    // The condition is tested before the first wait, so it runs at least once even with a timeout
    // of 0. It may have side effects, such as rendering an audio block, and runs again before each
    // slice of about 10 ms.
    while (! condition())
    {
        // After a timeout the condition gets one last try, and its result is returned. A slow
        // condition can make the whole call outlast the timeout.
        if (juce::Time::getMillisecondCounter() > end)
            return condition();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

void pumpFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

void ignoreXErrors()
{
    using Handler = int (*) (void*, void*);
    // The handle is not closed, so libX11 stays loaded with the handler set in it. The handler
    // holds for every display connection of the process; without the library or the symbol nothing
    // changes.
    if (auto* lib = dlopen ("libX11.so.6", RTLD_LAZY))
        if (auto* set = reinterpret_cast<Handler (*) (Handler)> (dlsym (lib, "XSetErrorHandler")))
            set ([] (void*, void*) { return 0; });
}
}
