// The dialog seam: a responder answers instead of real dialogs, at once or later, and
// no answer reaches an owner that is gone; real alert boxes wear the owner's look.

#include "ui/widgets/Dialogs.h"
#include "ui/widgets/KeyboardHome.h"
#include "ui/look/RmxLookAndFeel.h"
#include "common/PrivateDisplay.h"
#include "common/XTestInput.h"
#include "common/XvfbSupport.h"

#include <gtest/gtest.h>

namespace rmx::ui
{
namespace
{
// Members are built in this order, so the private display is in place before JUCE starts and
// outlasts it on the way down. Tests that open no window run even when the display is unavailable.
struct DialogsTest : ::testing::Test
{
    // Alert windows open on a display: the test's own bare Xvfb.
    rmx::test::PrivateDisplay display;
    juce::ScopedJuceInitialiser_GUI gui;
    rmx::test::WindowManagerAtoms atoms;

    DialogsTest()
    {
        if (display.available)
            rmx::test::ignoreXErrors();
    }
};

// The responder takes each reply by value, so it can call it inside show or move it into pending
// and call it long after show has returned. One request titled "now" is answered at once, two
// titled "later" are held back.
TEST_F (DialogsTest, ResponderAnswersAtOnceOrLaterAndOnlyWhileTheOwnerExists)
{
    std::vector<Dialogs::Request> seen;
    std::vector<Dialogs::Reply> pending;
    Dialogs::ScopedResponder responder ([&] (const Dialogs::Request& r, Dialogs::Reply reply)
    {
        seen.push_back (r);
        if (r.title == "now")
        {
            Dialogs::Answer a;
            a.button = 1;
            reply (a);
        }
        else
            pending.push_back (std::move (reply));
    });

    auto owner = std::make_unique<juce::Component>();
    std::vector<int> answers;
    auto done = [&] (const Dialogs::Answer& a) { answers.push_back (a.button); };

    Dialogs::Request r;
    r.title = "now";
    r.buttons = { "Yes", "No", "Cancel" };
    Dialogs::show (*owner, r, done);
    // The answer is already here when show returns, with no message loop run. ASSERT, because the
    // counts below build on this first entry.
    ASSERT_EQ (answers, std::vector<int> { 1 });
    EXPECT_EQ (seen.back().buttons, juce::StringArray ({ "Yes", "No", "Cancel" }));

    r.title = "later";
    Dialogs::show (*owner, r, done);
    Dialogs::show (*owner, r, done);
    ASSERT_EQ (pending.size(), 2u);
    EXPECT_EQ (answers.size(), 1u);

    Dialogs::Answer two;
    two.button = 2;
    // The owner still exists, so the held reply arrives and answers grows from { 1 } to { 1, 2 }.
    pending[0] (two);
    EXPECT_EQ (answers, (std::vector<int> { 1, 2 }));

    owner.reset(); // the editor closed while the second box was open
    // The reply itself stays callable after its owner is destroyed; it just no longer reaches
    // done, so the count stays at 2.
    pending[1] (two);
    EXPECT_EQ (answers.size(), 2u);
}

// The responder answers before show returns, so got can be read straight away. The request is
// compared field by field, as the responder received it, and the file has to come back through the
// same Answer type that carries button numbers.
TEST_F (DialogsTest, ChooserRequestCarriesItsFolderPatternsAndFlags)
{
    Dialogs::Request seen;
    Dialogs::ScopedResponder responder ([&] (const Dialogs::Request& r, Dialogs::Reply reply)
    {
        seen = r;
        Dialogs::Answer a;
        a.files.add (juce::File ("/tmp/x.wav"));
        reply (a);
    });

    juce::Component owner;
    std::unique_ptr<juce::FileChooser> holder;
    Dialogs::Request r;
    r.kind = Dialogs::chooser;
    r.title = "Export WAV";
    r.startAt = juce::File ("/tmp");
    r.patterns = "*.wav";
    r.flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting;
    juce::File got;
    Dialogs::show (owner, r, [&] (const Dialogs::Answer& a) { got = a.files.getFirst(); }, &holder);

    EXPECT_EQ (seen.kind, Dialogs::chooser);
    EXPECT_EQ (seen.startAt, juce::File ("/tmp"));
    EXPECT_EQ (seen.patterns, "*.wav");
    EXPECT_EQ (seen.flags, r.flags);
    EXPECT_EQ (got, juce::File ("/tmp/x.wav"));
}
// Shared by the alert box tests; its three buttons are what getNumButtons is checked against.
Dialogs::Request unsavedChanges()
{
    Dialogs::Request r;
    r.icon = juce::MessageBoxIconType::QuestionIcon;
    r.title = "Unsaved changes";
    r.message = "The kit has changes that are not saved.";
    r.buttons = { "Save", "Discard", "Cancel" };
    return r;
}

// The caller owns the box that createAlertBox returns, which lets the test destroy owner and box
// in either order. The look is declared before both, so it outlives them whichever goes first.
TEST_F (DialogsTest, AlertBoxesWearTheOwnersLookUntilTheOwnerGoes)
{
    if (! display.available)
        GTEST_SKIP() << rmx::test::PrivateDisplay::unavailable << ": an alert window measures the screen it opens on";

    RmxLookAndFeel lf;
    auto owner = std::make_unique<juce::Component>();
    owner->setLookAndFeel (&lf);

    // A box is a window of its own: without help it would take the default look.
    std::unique_ptr<juce::AlertWindow> box (Dialogs::createAlertBox (*owner, unsavedChanges()));
    // Compares addresses: the box must use this very look object, not another one with equal
    // colours.
    EXPECT_EQ (&box->getLookAndFeel(), &lf);
    EXPECT_EQ (box->findColour (juce::AlertWindow::backgroundColourId), col::panel);
    EXPECT_EQ (box->findColour (juce::AlertWindow::textColourId), col::textHi);
    EXPECT_EQ (box->getNumButtons(), 3);

    // The editor closes first: the box lets go of a look that is about to be destroyed.
    owner->setLookAndFeel (nullptr);
    owner.reset();
    // The box is still alive with its owner gone. It must have dropped the pointer by now, since
    // in an editor the look would be destroyed next.
    EXPECT_NE (&box->getLookAndFeel(), &lf);
    box.reset();

    // And a box closed first leaves nothing behind on its owner.
    juce::Component other;
    other.setLookAndFeel (&lf);
    // The reverse order: the box dies while its owner lives on. Anything it had left registered
    // with the owner would be called on a deleted object when the owner changes or is destroyed.
    delete Dialogs::createAlertBox (other, unsavedChanges());
    other.setLookAndFeel (nullptr);
}

// No responder is installed here, so show opens a real box. The test never gets a pointer to it
// from show and finds it through JUCE's current modal component instead.
TEST_F (DialogsTest, AShownBoxIsModalInTheLookAndClosesUnansweredWithItsOwner)
{
    if (! display.available)
        GTEST_SKIP() << rmx::test::PrivateDisplay::unavailable << ": an alert window measures the screen it opens on";

    RmxLookAndFeel lf;
    auto owner = std::make_unique<juce::Component>();
    owner->setLookAndFeel (&lf);
    int answers = 0;
    Dialogs::show (*owner, unsavedChanges(), [&] (const Dialogs::Answer&) { ++answers; });

    auto* box = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    // The cast gives null both when nothing is modal and when the modal component is no alert
    // window, so the test stops here before box is used.
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (&box->getLookAndFeel(), &lf);
    EXPECT_TRUE (box->isOnDesktop());

    owner->setLookAndFeel (nullptr);
    owner.reset();
    const auto end = juce::Time::getMillisecondCounter() + 5000;
    // The box may need the message loop to finish closing, so messages are run in slices of 5 ms
    // until nothing is modal, for at most 5 seconds.
    while (juce::Component::getCurrentlyModalComponent() != nullptr && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    // Closing along with the owner counts as no answer at all, not as Cancel: the callback is
    // never called.
    EXPECT_EQ (answers, 0);
}
// The components nest as window, wrapper, home, field. Focus already inside the home must stay
// where it is; focus on the window outside must move to the home, neither to the field that was
// passed in nor to the wrapper.
TEST_F (DialogsTest, FocusGoesBackToTheKeyboardHomeNotTheWindowAroundIt)
{
    if (! display.available)
        GTEST_SKIP() << rmx::test::PrivateDisplay::unavailable << ": the focus needs a window on screen";

    struct Home : juce::Component, KeyboardHome {};
    juce::Component window, wrapper, field; // a host's window and its own wrapper around the editor
    Home home;
    // All four accept the focus, so wrapper and window would be possible targets too; only its
    // KeyboardHome base sets home apart.
    for (auto* c : { (juce::Component*) &window, &wrapper, (juce::Component*) &home, &field })
        c->setWantsKeyboardFocus (true);
    window.setBounds (0, 0, 400, 300);
    wrapper.setBounds (0, 0, 400, 300);
    home.setBounds (0, 0, 400, 300);
    field.setBounds (10, 10, 100, 20);
    home.addAndMakeVisible (field);
    wrapper.addAndMakeVisible (home);
    window.addAndMakeVisible (wrapper);
    window.addToDesktop (0);
    window.setVisible (true);
    // A component can take the focus only while it is showing, so nothing below would mean
    // anything before the window is up.
    ASSERT_TRUE (rmx::test::pumpUntil ([&] { return window.isShowing(); }, 5000));

    // A component inside that has the focus keeps it.
    field.grabKeyboardFocus();
    // The result is not checked here: if the field never got the focus, the expectation after
    // focusEditor fails.
    rmx::test::pumpUntil ([&] { return field.hasKeyboardFocus (false); }, 2000);
    Dialogs::focusEditor (field);
    EXPECT_TRUE (field.hasKeyboardFocus (false));

    window.grabKeyboardFocus();
    ASSERT_TRUE (rmx::test::pumpUntil ([&] { return window.hasKeyboardFocus (false); }, 2000));
    // The argument is the same as before, but the focus now lies outside the home. The false in
    // hasKeyboardFocus leaves children out, so the home itself must hold it.
    Dialogs::focusEditor (field);
    EXPECT_TRUE (rmx::test::pumpUntil ([&] { return home.hasKeyboardFocus (false); }, 2000))
        << "the focus went to the window around the editor, where its keys never arrive";
    window.removeFromDesktop();
}
}
}
