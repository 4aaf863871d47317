#pragma once

#include <juce_core/juce_core.h>

namespace rmx::test
{
/** Xvfb runs no window manager, so atoms that one would create (WM_PROTOCOLS, WM_STATE,
    ...) do not exist, and JUCE's windowing passes the missing atom 0 to the server,
    which fails. This creates them first, as a window manager would, and holds its
    connection open: Xvfb forgets its atoms when its last client leaves. */
struct WindowManagerAtoms
{
    using OpenDisplay = void* (*) (const char*);
    using InternAtom = unsigned long (*) (void*, const char*, int);
    using CloseDisplay = int (*) (void*);

    WindowManagerAtoms()
    {
        auto open = (OpenDisplay) x11.getFunction ("XOpenDisplay");
        auto intern = (InternAtom) x11.getFunction ("XInternAtom");
        if (open == nullptr || intern == nullptr || (display = open (nullptr)) == nullptr)
            return;
        for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                                  "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE",
                                  "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_FRAME_EXTENTS" })
            intern (display, name, 0);
    }

    ~WindowManagerAtoms()
    {
        if (auto close = (CloseDisplay) x11.getFunction ("XCloseDisplay"); close != nullptr && display != nullptr)
            close (display);
    }

    juce::DynamicLibrary x11 { "libX11.so.6" };
    void* display = nullptr;
};
}
