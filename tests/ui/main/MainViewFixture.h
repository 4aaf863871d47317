#pragma once

// A real processor with a main view built on it, for tests of the main view's commands,
// menus and dialogs; the dialogs are answered through the dialog seam.

#include "ui/main/MainView.h"
#include "ui/controls/UiFixture.h"
#include "ui/main/DialogRecorder.h"

#include <vector>

namespace rmx::ui::test
{
struct MainViewFixture : UiFixture, DialogRecorder
{
    std::unique_ptr<MainView> view = std::make_unique<MainView> (processor, lf);
    KitModel& model = processor.kitModel;
    KitState& state = processor.kitState;
    HeaderBar& header = view->header;


    /** Answers the last request with a button (1 the first) or with files. */
    void answerButton (int button)
    {
        Dialogs::Answer a;
        a.button = button;
        replies.back() (a);
    }

    void answerFiles (juce::Array<juce::File> files)
    {
        Dialogs::Answer a;
        a.files = std::move (files);
        replies.back() (a);
    }

    /** The names of the undo steps, oldest first. */
    juce::StringArray undoNames() const
    {
        juce::StringArray names;
        for (const auto& s : controller.history.undoSteps)
            names.add (s.name);
        return names;
    }
};
}
