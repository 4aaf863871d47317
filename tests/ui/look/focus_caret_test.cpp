// The text fields' caret: it blinks while its field has the keyboard focus and its timer
// stops when the field loses it, so fields that wait unfocused wake nothing.

#include "common/CountingPeer.h"
#include "ui/look/FocusCaret.h"
#include "ui/look/RmxLookAndFeel.h"

#include <gtest/gtest.h>

namespace rmx::ui
{
namespace
{
FocusCaret* caretOf (juce::Component& c)
{
    if (auto* caret = dynamic_cast<FocusCaret*> (&c))
        return caret;
    for (auto* child : c.getChildren())
        if (auto* caret = caretOf (*child))
            return caret;
    return nullptr;
}

TEST (FocusCaretTest, BlinksOnlyWhileItsFieldHasTheFocus)
{
    juce::ScopedJuceInitialiser_GUI gui;
    RmxLookAndFeel lf;
    test::CountingTop top;
    top.setLookAndFeel (&lf);
    top.setBounds (0, 0, 400, 100);
    juce::TextEditor first, second;
    for (auto* field : { &first, &second })
    {
        top.addAndMakeVisible (field);
        field->setText ("Kit");
    }
    first.setBounds (0, 0, 200, 30);
    second.setBounds (0, 40, 200, 30);
    top.addToDesktop (0);
    top.setVisible (true);

    auto* caret = caretOf (first);
    ASSERT_NE (caret, nullptr);
    EXPECT_FALSE (caret->isBlinking());
    EXPECT_FALSE (caret->isVisible());

    first.grabKeyboardFocus();
    ASSERT_TRUE (first.hasKeyboardFocus (false));
    EXPECT_TRUE (caret->isBlinking());
    EXPECT_TRUE (caret->isVisible());
    first.insertTextAtCaret ("s"); // typing moves it and keeps it blinking
    EXPECT_TRUE (caret->isBlinking());

    second.grabKeyboardFocus();
    ASSERT_TRUE (second.hasKeyboardFocus (false));
    EXPECT_FALSE (caret->isBlinking());
    EXPECT_FALSE (caret->isVisible());
    ASSERT_NE (caretOf (second), nullptr);
    EXPECT_TRUE (caretOf (second)->isBlinking());

    top.removeFromDesktop();
    top.setLookAndFeel (nullptr);
}
}
}
