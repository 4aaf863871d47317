#include "ui/widgets/Dialogs.h"

#include "ui/widgets/KeyboardHome.h"

namespace rmx::ui
{
namespace
{
Dialogs::Responder& responder()
{
    static Dialogs::Responder r;
    return r;
}

/** Keeps an alert box in the look of the component that asked for it. A box is a window
    of its own, which would otherwise take the toolkit's default look; when the asking
    component goes away first (the editor closed), the box gives the look back and closes
    unanswered, so it never paints with a look that no longer exists. Deletes itself. */
class AlertLook : private juce::ComponentListener
{
public:
    AlertLook (juce::Component& ownerIn, juce::AlertWindow& boxIn) : owner (ownerIn), box (boxIn)
    {
        box.setLookAndFeel (&owner.getLookAndFeel());
        owner.addComponentListener (this);
        box.addComponentListener (this);
    }

private:
    // Called for whichever of the two goes first; the other one still exists then.
    void componentBeingDeleted (juce::Component& gone) override
    {
        owner.removeComponentListener (this);
        box.removeComponentListener (this);
        if (&gone == &owner)
        {
            box.setLookAndFeel (nullptr);
            box.exitModalState (0);
        }
        delete this;
    }

    juce::Component& owner;
    juce::Component& box;
};
}

juce::AlertWindow* Dialogs::createAlertBox (juce::Component& owner, const Request& request)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto button = [&] (int i) { return i < request.buttons.size() ? request.buttons[i] : juce::String(); };
    auto* box = owner.getLookAndFeel().createAlertWindow (request.title, request.message, button (0), button (1),
                                                          button (2), request.icon,
                                                          juce::jlimit (1, 3, request.buttons.size()), &owner);
    new AlertLook (owner, *box);
    return box;
}

void Dialogs::setResponder (Responder r)
{
    JUCE_ASSERT_MESSAGE_THREAD
    responder() = std::move (r);
}

void Dialogs::afterMenu (juce::Component& owner, std::function<void()> then)
{
    JUCE_ASSERT_MESSAGE_THREAD
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<juce::Component> (&owner),
                                      then = std::move (then)]
    {
        if (safe == nullptr)
            return;
        focusEditor (*safe);
        if (then)
            then();
    });
}

void Dialogs::focusEditor (juce::Component& inside)
{
    JUCE_ASSERT_MESSAGE_THREAD
    juce::Component* editor = nullptr;
    for (auto* c = &inside; c != nullptr; c = c->getParentComponent())
        if (dynamic_cast<KeyboardHome*> (c) != nullptr)
            editor = c;
    if (editor == nullptr)
        editor = inside.getTopLevelComponent();

    if (! editor->isShowing())
        return;
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent(); focused != nullptr && editor->isParentOf (focused))
        return;
    editor->grabKeyboardFocus();
}

void Dialogs::show (juce::Component& owner, const Request& request, std::function<void (const Answer&)> done,
                    std::unique_ptr<juce::FileChooser>* holder)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Every answer goes through here: nothing runs once the owner is gone. The box or
    // chooser had the focus; the editor's keys work again once it has gone.
    Reply reply = [safe = juce::Component::SafePointer<juce::Component> (&owner),
                   done = std::move (done)] (const Answer& answer)
    {
        if (safe == nullptr)
            return;
        if (done)
            done (answer);
        if (safe != nullptr)
            afterMenu (*safe, {});
    };

    if (auto& r = responder())
    {
        r (request, std::move (reply));
        return;
    }

    if (request.kind == messageBox)
    {
        auto* box = createAlertBox (owner, request);
        box->enterModalState (true, juce::ModalCallbackFunction::create ([reply] (int result)
        {
            Answer a;
            a.button = result;
            reply (a);
        }), true);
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
