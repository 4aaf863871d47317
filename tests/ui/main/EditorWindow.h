#pragma once

// The editor in a real window on the display, as the Standalone shows it (a document
// window with a title bar drawn by JUCE, the editor inside a content component of the
// window's own), driven with real X input through XTEST, on an X server of the test's
// own (never the display DISPLAY names). Tests skip when no such server can be started.

#include "processor/PluginProcessor.h"
#include "app/controller/KitController.h"
#include "common/PrivateDisplay.h"
#include "common/SoundingVoices.h"
#include "common/TempEnvironment.h"
#include "common/XTestInput.h"
#include "common/XvfbSupport.h"
#include "ui/main/MainView.h"
#include "ui/main/PluginEditor.h"

#include <gtest/gtest.h>

namespace rmx::ui::test
{
struct EditorWindowTest : ::testing::Test
{
    rmx::test::PrivateDisplay display; // first: every member below opens the display
    rmx::test::TempEnvironment env;
    juce::ScopedJuceInitialiser_GUI gui;
    rmx::test::WindowManagerAtoms atoms;
    rmx::test::XTestInput input;
    std::unique_ptr<RuskarProcessor> processor;
    std::unique_ptr<juce::DocumentWindow> window;
    std::unique_ptr<RuskarEditor> editor;
    /** The window's content: holds the editor and takes its size, as the Standalone's does. */
    struct Content : juce::Component, private juce::ComponentListener
    {
        void hold (juce::Component& editorToHold)
        {
            addAndMakeVisible (editorToHold);
            editorToHold.addComponentListener (this);
            setSize (editorToHold.getWidth(), editorToHold.getHeight());
        }
        void release()
        {
            for (auto* child : getChildren())
                child->removeComponentListener (this);
            removeAllChildren();
        }
        void componentMovedOrResized (juce::Component& c, bool, bool wasResized) override
        {
            if (wasResized)
                setSize (c.getWidth(), c.getHeight());
        }
    } content;

    void SetUp() override
    {
        if (! display.available)
            GTEST_SKIP() << rmx::test::PrivateDisplay::unavailable;
        ASSERT_TRUE (input.isAvailable()) << "the test's own X server offers no XTEST extension";
        rmx::test::ignoreXErrors();

        // The pointer rests outside the window: keys reach the window only when it has
        // taken the keyboard focus, as on a desktop where focus does not follow the mouse.
        input.moveTo ({ 2, 2 });
        processor = std::make_unique<RuskarProcessor>();
        processor->prepareToPlay (48000.0, 512);
    }

    void TearDown() override
    {
        closeWindow();
        processor.reset();
    }

    /** Opens the editor in a window at (40, 40), as the Standalone does (with the
        computer-keyboard pads on), and waits until it shows. */
    void openWindow()
    {
        processor->uiState.setProperty ("keys", true, nullptr); // the Standalone's default
        editor = std::make_unique<RuskarEditor> (*processor);
        window = std::make_unique<juce::DocumentWindow> ("Tamberlo Max", juce::Colours::black,
                                                         juce::DocumentWindow::allButtons);
        window->setUsingNativeTitleBar (false);
        content.hold (*editor);
        window->setContentNonOwned (&content, true);
        window->setTopLeftPosition (40, 40);
        window->setVisible (true);
        ASSERT_TRUE (rmx::test::pumpUntil ([this] { return editor->isShowing() && window->getPeer() != nullptr; }));
        // The editor takes the keyboard focus by itself once it shows.
        ASSERT_TRUE (rmx::test::pumpUntil ([this] { return editor->hasKeyboardFocus (false); }))
            << "the editor did not take the keyboard focus";

        // On a bare Xvfb display the first key a new window gets through XTEST arrives
        // nowhere (the server switches to the XTEST keyboard's map first); one press of
        // Control alone first, as a user's hand would have made.
        input.tap ("Control_L");
        rmx::test::pumpFor (100);

    }

    void closeWindow()
    {
        if (window != nullptr)
            window->clearContentComponent();
        content.release();
        editor.reset();
        window.reset();
    }

    MainView& view() { return *editor->mainView; }

    /** Renders audio blocks until a voice sounds; the most voices seen. */
    int voicesSoundingWithin (int timeoutMs = 3000) { return rmx::test::voicesSoundingWithin (*processor, timeoutMs); }

    /** Renders until every voice has ended. */
    void letVoicesEnd() { rmx::test::letVoicesEnd (*processor); }

    /** Saves a snapshot of the window's content as a PNG (for a look by eye). */
    void snapshot (const juce::File& file)
    {
        auto image = editor->createComponentSnapshot (editor->getLocalBounds());
        juce::FileOutputStream out (file);
        if (out.openedOk())
        {
            out.setPosition (0);
            out.truncate();
            juce::PNGImageFormat().writeImageToStream (image, out);
        }
    }
};
}
