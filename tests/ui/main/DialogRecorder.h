#pragma once

// Answers the editor's dialogs in tests: every request is kept with the function that
// answers it, and no window is shown.

#include "ui/widgets/Dialogs.h"

#include <vector>

namespace rmx::ui::test
{
struct DialogRecorder
{
    std::vector<Dialogs::Request> requests;
    std::vector<Dialogs::Reply> replies;
    Dialogs::ScopedResponder responder { [this] (const Dialogs::Request& r, Dialogs::Reply reply)
                                         {
                                             requests.push_back (r);
                                             replies.push_back (std::move (reply));
                                         } };
};
}
