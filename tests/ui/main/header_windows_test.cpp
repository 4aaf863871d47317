// Each menu and dialog of the header opened for real in a window and cancelled once:
// nothing happens. The windows open on an X server of the test's own (the test skips
// when none can be started).

#include "processor/PluginProcessor.h"
#include "app/controller/KitController.h"
#include "common/PrivateDisplay.h"
#include "common/TempEnvironment.h"
#include "common/XvfbSupport.h"
#include "ui/main/MainView.h"
#include "ui/main/PluginEditor.h"

#include <gtest/gtest.h>

namespace rmx::ui
{
namespace
{
// Opens the header's menus and dialogs one after another in a real editor window, cancels each and
// checks at the end that the kit and its history are unchanged. Windows appear and go
// asynchronously, so the test runs the message loop in 10 ms slices until JUCE's count of modal
// components shows the change, for at most ten seconds. A table pairs each opening call with the
// cancel call that suits it.
bool pumpUntil (const std::function<bool()>& condition)
{
    const auto end = juce::Time::getMillisecondCounter() + 10000;
    while (! condition() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    // Asked once more, so that a change made in the last slice still counts. A condition therefore
    // runs at least twice and must have no side effects.
    return condition();
}

int modalCount() { return juce::ModalComponentManager::getInstance()->getNumModalComponents(); }

TEST (HeaderWindows, EveryMenuAndDialogOpensAndCancelsWithoutEffect)
{
    // The display must exist before JUCE starts its GUI, which connects to X. As a local declared
    // first, it is also destroyed last, after everything that uses it.
    const test::PrivateDisplay display;
    if (! display.available)
        GTEST_SKIP() << test::PrivateDisplay::unavailable << ": the header's windows are not tested";

    test::WindowManagerAtoms atoms;
    test::TempEnvironment env;
    juce::ScopedJuceInitialiser_GUI gui;
    RuskarProcessor processor;
    auto editor = std::make_unique<RuskarEditor> (processor);
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    auto& view = *editor->mainView;
    auto& controller = *processor.controller;

    controller.renameKit ("Modified"); // so that the kit commands ask first
    // Taken after the rename, so that step is already in the count to be compared.
    const auto steps = controller.history.undoSteps.size();
    const auto name = processor.kitModel.name;

    // Pop-up menus are dismissed through PopupMenu and boxes and file choosers through the modal
    // manager; both kinds are modal, so one count serves for all.
    const struct { const char* what; std::function<void()> open; std::function<void()> cancel; } cases[] = {
        { "main menu", [&] { view.showMainMenu(); }, [] { juce::PopupMenu::dismissAllActiveMenus(); } },
        { "quality menu", [&] { view.showQualityMenu(); }, [] { juce::PopupMenu::dismissAllActiveMenus(); } },
        { "pad menu", [&] { view.showPadMenu (36, view.header); }, [] { juce::PopupMenu::dismissAllActiveMenus(); } },
        { "about box", [&] { view.showAbout(); }, [] { juce::ModalComponentManager::getInstance()->cancelAllModalComponents(); } },
        { "unsaved changes", [&] { view.stepKitClicked (1); }, [] { juce::ModalComponentManager::getInstance()->cancelAllModalComponents(); } },
        { "open kit", [&] { view.openKitDialog(); }, [] { juce::ModalComponentManager::getInstance()->cancelAllModalComponents(); } },
        { "save kit as", [&] { view.saveKitAsDialog(); }, [] { juce::ModalComponentManager::getInstance()->cancelAllModalComponents(); } },
        { "link folder", [&] { view.ctx.linkFolder(); }, [] { juce::ModalComponentManager::getInstance()->cancelAllModalComponents(); } },
        { "add layers", [&] { view.ctx.addLayers (36); }, [] { juce::ModalComponentManager::getInstance()->cancelAllModalComponents(); } },
        { "export wav", [&] { view.ctx.exportWav (36); }, [] { juce::ModalComponentManager::getInstance()->cancelAllModalComponents(); } },
    };
    for (const auto& c : cases)
    {
        c.open();
        EXPECT_TRUE (pumpUntil ([] { return modalCount() > 0; })) << c.what << " did not open";
        c.cancel();
        // The count must be back at 0 before the next case, or a window left over would pass for
        // the next one having opened.
        EXPECT_TRUE (pumpUntil ([] { return modalCount() == 0; })) << c.what << " did not close";
    }

    EXPECT_EQ (controller.history.undoSteps.size(), steps);
    EXPECT_EQ (processor.kitModel.name, name);
    EXPECT_EQ (processor.kitModel.kitFile, juce::File());
    // Pad 36 was the target of the cancelled "add layers" dialog and must still be empty.
    EXPECT_EQ (processor.kitModel.getNumUsedLayers (36), 0);
    // The editor has to go before its processor; view refers into it and is not valid from here
    // on.
    editor.reset();
}
}
}
