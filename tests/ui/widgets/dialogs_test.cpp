// The dialog seam: a responder answers instead of real dialogs, at once or later, and
// no answer reaches an owner that is gone.

#include "ui/widgets/Dialogs.h"

#include <gtest/gtest.h>

namespace rmx::ui
{
namespace
{
struct DialogsTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
};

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
    ASSERT_EQ (answers, std::vector<int> { 1 });
    EXPECT_EQ (seen.back().buttons, juce::StringArray ({ "Yes", "No", "Cancel" }));

    r.title = "later";
    Dialogs::show (*owner, r, done);
    Dialogs::show (*owner, r, done);
    ASSERT_EQ (pending.size(), 2u);
    EXPECT_EQ (answers.size(), 1u);

    Dialogs::Answer two;
    two.button = 2;
    pending[0] (two);
    EXPECT_EQ (answers, (std::vector<int> { 1, 2 }));

    owner.reset(); // the editor closed while the second box was open
    pending[1] (two);
    EXPECT_EQ (answers.size(), 2u);
}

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
}
}
