#pragma once

// The main view over a real processor, with its kit library in the temporary home, the
// dialogs answered through the seam and the helpers the library panel tests share.

#include "app/library/LibraryFixtures.h"
#include "ui/controls/UiFixture.h"
#include "ui/main/DialogRecorder.h"
#include "ui/main/MainView.h"

#include <vector>

namespace rmx::ui::test
{
struct LibraryUiFixture : UiFixture, DialogRecorder
{
    std::unique_ptr<MainView> view = std::make_unique<MainView> (processor, lf);


    juce::File root() const { return controller.getLibraryRoot(); }

    /** Waits for the factory install and every library read, then for a fresh listing. */
    bool settle()
    {
        return pumpUntil ([this]
        {
            controller.pump();
            return ! controller.isBusyWithOtherWork() && ! controller.libraryWorker->isActive()
                && ! controller.libraryReader->isActive();
        });
    }

    bool reread()
    {
        const auto before = controller.library;
        controller.refreshLibrary();
        return pumpUntil ([this, before]
        {
            controller.pump();
            return controller.library != before && ! controller.libraryReader->isActive();
        });
    }

    /** Answers the last dialog with a button or a folder. */
    void answer (int button)
    {
        ASSERT_FALSE (replies.empty());
        Dialogs::Answer a;
        a.button = button;
        replies.back() (a);
    }

    void answerFolder (const juce::File& folder)
    {
        ASSERT_FALSE (replies.empty());
        Dialogs::Answer a;
        a.files.add (folder);
        replies.back() (a);
    }

    /** Types into the open inline field and presses Return. */
    void typeInline (const juce::String& text)
    {
        ASSERT_NE (view->inlineEditor, nullptr);
        view->inlineEditor->setText (text, false);
        view->closeTextEditor (true);
    }

    juce::String status() const { return controller.getShownText(); }

    static juce::StringArray names (const RowList& list)
    {
        juce::StringArray out;
        for (const auto& r : list.rows)
            out.add ((r.header ? "# " : "") + r.name);
        return out;
    }
};
}
