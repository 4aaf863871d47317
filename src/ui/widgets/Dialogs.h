#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace rmx::ui
{
/** The editor's one road to the user's dialogs: every message box, question box, file
    or folder chooser and save dialog of the editor goes through `Dialogs::show`.

    Nothing here blocks. `show` returns at once; the answer arrives later on the message
    thread and `done` runs only while `owner` (the component that asked, usually the main
    view) still exists: every answer holds a `juce::Component::SafePointer` to it, so a
    dialog answered after the editor closed does nothing.

    Real dialogs are `juce::AlertWindow`s built by the owner's look and feel and kept in
    that look (see `createAlertBox`), and `juce::FileChooser`s launched asynchronously. Tests
    install a `Responder` instead (see `ScopedResponder`): it receives each request and
    answers it through the `Reply` it is given, at once or later; no window is shown.

    Message thread only.

    A question box, in the caller:

        Dialogs::Request r;
        r.kind = Dialogs::messageBox;
        r.icon = juce::MessageBoxIconType::QuestionIcon;
        r.title = "Delete kit";
        r.message = "...";
        r.buttons = { "Delete", "Cancel" };
        Dialogs::show (*this, r, [] (const Dialogs::Answer& a) { if (a.button == 1) ...; });

    A chooser keeps its `juce::FileChooser` in the `holder` the caller passes (the main
    view's one `fileChooser`): a new chooser replaces, and so dismisses, the previous one. */
class Dialogs
{
public:
    enum Kind
    {
        messageBox, // a message or question box with `buttons`
        chooser     // a file or folder chooser or save dialog with `flags`
    };

    /** What the editor asks the user. */
    struct Request
    {
        Kind kind = messageBox;

        // Message boxes.
        juce::MessageBoxIconType icon = juce::MessageBoxIconType::InfoIcon;
        juce::String title;
        juce::String message;
        juce::StringArray buttons { "OK" }; // one to three, the confirming one first

        // Choosers (the title above is the chooser's title).
        juce::File startAt;      // folder (or file, for a save dialog) the chooser starts at
        juce::String patterns;   // file patterns such as "*.wav;*.aif"; empty for folders and all files
        int flags = 0;           // juce::FileBrowserComponent flags (openMode, saveMode,
                                 // canSelectFiles, canSelectDirectories, ...)
    };

    /** The user's answer. */
    struct Answer
    {
        /** Message boxes: 1 for the first button; 2 for the second of three; 0 for the
            last button ("Cancel") or a box closed otherwise. */
        int button = 0;

        /** Choosers: the chosen files or folders; empty when the user cancelled. */
        juce::Array<juce::File> files;
    };

    using Reply = std::function<void (const Answer&)>;
    using Responder = std::function<void (const Request&, Reply)>;

    /** Shows the request and returns at once; `done` runs later with the answer, only
        while `owner` exists. For a chooser, `holder` keeps the chooser alive (it must
        outlive the dialog; storing a new one destroys the previous chooser without an
        answer); a null holder is allowed for message boxes only. Message thread. */
    static void show (juce::Component& owner, const Request& request, std::function<void (const Answer&)> done,
                      std::unique_ptr<juce::FileChooser>* holder = nullptr);

    /** Builds the alert box of a message-box request in the owner's look and feel, not
        yet shown; the box keeps that look while the owner exists and closes unanswered
        when the owner goes away first. `show` puts it on screen; tests and the view
        renderer draw it. Message thread. */
    static juce::AlertWindow* createAlertBox (juce::Component& owner, const Request& request);

    /** Runs `then` once the pop-up menu whose result is being handled has closed (posted
        to the message loop), after the keyboard focus went back to the editor, and only
        while `owner` exists. A text field opened from a menu result must wait for this:
        while the menu's window still has the display's focus, a grab is silently lost.
        Message thread. */
    static void afterMenu (juce::Component& owner, std::function<void()> then);

    /** Gives the keyboard focus back to the editor that holds `inside` (the outermost
        `KeyboardHome` above it, else its top-level component), so the editor's keys work
        again after a text field, dialog or menu closed. Nothing happens while the editor
        is not showing or a component inside it (such as a text field) has the focus.
        Never the window around the editor: keys given to it never reach the editor.
        Message thread. */
    static void focusEditor (juce::Component& inside);

    /** Answers every request from now on instead of real dialogs; an empty function
        restores the real dialogs. Message thread (tests). */
    static void setResponder (Responder responder);

    /** Installs a responder for its lifetime and restores the real dialogs after. */
    struct ScopedResponder
    {
        explicit ScopedResponder (Responder r) { setResponder (std::move (r)); }
        ~ScopedResponder() { setResponder ({}); }
        JUCE_DECLARE_NON_COPYABLE (ScopedResponder)
    };
};
}
