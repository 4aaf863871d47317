#include "ui/widgets/Dialogs.h"

namespace rmx::ui
{
namespace
{
Dialogs::Responder& responder()
{
    static Dialogs::Responder r;
    return r;
}
}

void Dialogs::setResponder (Responder r)
{
    JUCE_ASSERT_MESSAGE_THREAD
    responder() = std::move (r);
}

void Dialogs::show (juce::Component& owner, const Request& request, std::function<void (const Answer&)> done,
                    std::unique_ptr<juce::FileChooser>* holder)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Every answer goes through here: nothing runs once the owner is gone.
    Reply reply = [safe = juce::Component::SafePointer<juce::Component> (&owner),
                   done = std::move (done)] (const Answer& answer)
    {
        if (safe != nullptr && done)
            done (answer);
    };

    if (auto& r = responder())
    {
        r (request, std::move (reply));
        return;
    }

    if (request.kind == messageBox)
    {
        auto options = juce::MessageBoxOptions()
                           .withIconType (request.icon)
                           .withTitle (request.title)
                           .withMessage (request.message)
                           .withAssociatedComponent (&owner);
        for (const auto& b : request.buttons)
            options = options.withButton (b);

        juce::AlertWindow::showAsync (options, [reply] (int result)
        {
            Answer a;
            a.button = result;
            reply (a);
        });
        return;
    }

    jassert (holder != nullptr);
    if (holder == nullptr)
        return;

    *holder = std::make_unique<juce::FileChooser> (request.title, request.startAt, request.patterns);
    (*holder)->launchAsync (request.flags, [reply] (const juce::FileChooser& fc)
    {
        Answer a;
        a.files = fc.getResults();
        reply (a);
    });
}
}
