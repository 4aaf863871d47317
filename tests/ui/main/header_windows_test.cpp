// Each menu and dialog of the header opened for real in a window and cancelled once:
// nothing happens. Windows need a display, so the test runs itself again under
// xvfb-run (and is skipped when xvfb-run is missing).

#include "processor/PluginProcessor.h"
#include "app/controller/KitController.h"
#include "common/TempEnvironment.h"
#include "common/XvfbSupport.h"
#include "ui/main/MainView.h"
#include "ui/main/PluginEditor.h"

#include <gtest/gtest.h>

namespace rmx::ui
{
namespace
{
bool pumpUntil (const std::function<bool()>& condition)
{
    const auto end = juce::Time::getMillisecondCounter() + 10000;
    while (! condition() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return condition();
}

int modalCount() { return juce::ModalComponentManager::getInstance()->getNumModalComponents(); }

constexpr const char* insideXvfb = "TAMBERLO_HEADER_TEST_DISPLAY";

TEST (HeaderWindows, MenusAndDialogsOpenAndCancelUnderXvfb)
{
    if (juce::SystemStats::getEnvironmentVariable (insideXvfb, {}).isNotEmpty())
        GTEST_SKIP() << "already inside Xvfb";
    const auto xvfbRun = test::findOnPath ("xvfb-run");
    if (! xvfbRun.existsAsFile())
        GTEST_SKIP() << "xvfb-run is missing (Debian package xvfb): the header's windows are not tested";

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    test::TempEnvironment env;
    env.set (insideXvfb, "1");
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { xvfbRun.getFullPathName(), "-a", "-s", "-screen 0 1600x1000x24",
                                                  self.getFullPathName(), "--gtest_filter=HeaderWindowsInXvfb.*" }));
    const auto output = child.readAllProcessOutput();
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
}

TEST (HeaderWindowsInXvfb, EveryMenuAndDialogOpensAndCancelsWithoutEffect)
{
    if (juce::SystemStats::getEnvironmentVariable (insideXvfb, {}).isEmpty())
        GTEST_SKIP() << "runs inside Xvfb, started by HeaderWindows.MenusAndDialogsOpenAndCancelUnderXvfb";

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
    const auto steps = controller.history.undoSteps.size();
    const auto name = processor.kitModel.name;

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
        EXPECT_TRUE (pumpUntil ([] { return modalCount() == 0; })) << c.what << " did not close";
    }

    EXPECT_EQ (controller.history.undoSteps.size(), steps);
    EXPECT_EQ (processor.kitModel.name, name);
    EXPECT_EQ (processor.kitModel.kitFile, juce::File());
    EXPECT_EQ (processor.kitModel.getNumUsedLayers (36), 0);
    editor.reset();
}
}
}
