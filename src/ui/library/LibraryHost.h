#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace rmx::ui
{
/** What the main view offers to the library panels: its dialogs and the showing and
    closing of the library overlays. The main view is the one implementation; every
    library panel is built with it. Message thread only. */
class LibraryHost
{
public:
    virtual ~LibraryHost() = default;

    /** The one inline text field over `area` of the component, its text selected. Return
        calls the handler with the text (also empty or unchanged); Escape or losing the
        focus closes it without calling the handler. */
    virtual void editTextAt (juce::Component& component, juce::Rectangle<int> area, const juce::String& text,
                             std::function<void (const juce::String&)> handler) = 0;

    /** An asynchronous question with the button and "Cancel"; the handler runs after the button. */
    virtual void confirm (const juce::String& title, const juce::String& message, const juce::String& button,
                          std::function<void()> handler) = 0;

    /** Runs `then` at once when the kit has no unsaved changes, else only after the user
        agreed to drop them ("Discard them and " + what + "?"). */
    virtual void confirmDiscardThen (const juce::String& what, std::function<void()> then) = 0;

    /** A folder chooser with the title; `then` runs with the chosen folder. */
    virtual void chooseFolderThen (const juce::String& title, std::function<void (const juce::File&)> then) = 0;

    /** Closes the inline text field and every library overlay; the focus goes back to the editor. */
    virtual void closeLibraryFields() = 0;

    /** Shows the save-to-bank panel for the bank, or for a default one when it is empty. */
    virtual void showSaveToBank (const juce::String& bank) = 0;

    /** Asks for a folder of kit folders, then shows the import panel reading it. */
    virtual void startImportFlow() = 0;

    /** Shows the library browser, on the bank when it is not empty. */
    virtual void showLibraryAt (const juce::String& bank) = 0;

    /** Asks for a folder, then shows the location panel planning the move there. */
    virtual void chooseLibraryLocation() = 0;
};
}
