// The editor in JUCE's own Standalone window (the window class the Standalone program
// runs, with its "Options" button in the title bar), driven with real X input (XTEST):
// after the Options menu, the audio settings window or the state file chooser closes,
// the pad keys reach the editor again, and Return does not open the menu once more.

#include "processor/PluginProcessor.h"
#include "common/PrivateDisplay.h"
#include "common/SoundingVoices.h"
#include "common/TempEnvironment.h"
#include "common/XTestInput.h"
#include "common/XvfbSupport.h"
#include "ui/main/PluginEditor.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <dlfcn.h>
#include <gtest/gtest.h>

// The Standalone makes its processor through the plug-in's entry point; the test program
// has none of its own.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new rmx::RuskarProcessor();
}

namespace rmx::ui::test
{
namespace
{
using rmx::test::pumpFor;
using rmx::test::pumpUntil;

/** What a window manager sends a window whose close button (x) the user pressed: the
    client message WM_DELETE_WINDOW. Xvfb runs no window manager, so a window with a
    native title bar has no close button to click; the message is what the click makes. */
class CloseRequest
{
public:
    CloseRequest()
    {
        x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (x11 == nullptr)
            return;
        open = (OpenDisplay) dlsym (x11, "XOpenDisplay");
        close = (CloseDisplay) dlsym (x11, "XCloseDisplay");
        intern = (InternAtom) dlsym (x11, "XInternAtom");
        sendEvent = (SendEvent) dlsym (x11, "XSendEvent");
        sync = (Sync) dlsym (x11, "XSync");
        if (open != nullptr && close != nullptr && intern != nullptr && sendEvent != nullptr && sync != nullptr)
            display = open (nullptr);
    }

    ~CloseRequest()
    {
        if (display != nullptr)
            close (display);
        if (x11 != nullptr)
            dlclose (x11);
    }

    /** Asks the top-level window of the component to close, as its close button would. */
    bool send (juce::Component& window)
    {
        auto* peer = window.getPeer();
        if (display == nullptr || peer == nullptr)
            return false;

        // Xlib's XClientMessageEvent, laid out by hand (the X headers' macros clash with JUCE).
        struct ClientMessage
        {
            int type;
            unsigned long serial;
            int sendEvent;
            void* display;
            unsigned long window;
            unsigned long messageType;
            int format;
            long data[5];
        };
        union
        {
            ClientMessage message;
            long pad[24]; // the size of an XEvent
        } event {};
        constexpr int clientMessageType = 33;
        const auto target = (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle();
        event.message.type = clientMessageType;
        event.message.display = display;
        event.message.window = target;
        event.message.messageType = intern (display, "WM_PROTOCOLS", 0);
        event.message.format = 32;
        event.message.data[0] = (long) intern (display, "WM_DELETE_WINDOW", 0);
        event.message.data[1] = 0; // CurrentTime
        const bool sent = sendEvent (display, target, 0, 0, &event) != 0;
        sync (display, 0);
        return sent;
    }

private:
    using OpenDisplay = void* (*) (const char*);
    using CloseDisplay = int (*) (void*);
    using InternAtom = unsigned long (*) (void*, const char*, int);
    using SendEvent = int (*) (void*, unsigned long, int, long, void*);
    using Sync = int (*) (void*, int);

    void* x11 = nullptr;
    void* display = nullptr;
    OpenDisplay open = nullptr;
    CloseDisplay close = nullptr;
    InternAtom intern = nullptr;
    SendEvent sendEvent = nullptr;
    Sync sync = nullptr;
};

struct StandaloneKeysWindowTest : ::testing::Test
{
    rmx::test::PrivateDisplay display; // first: every member below opens the display
    rmx::test::TempEnvironment env;
    juce::ScopedJuceInitialiser_GUI gui;
    rmx::test::WindowManagerAtoms atoms;
    rmx::test::XTestInput input;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
    RuskarProcessor* processor = nullptr;
    RuskarEditor* editor = nullptr;

    void SetUp() override
    {
        if (! display.available)
            GTEST_SKIP() << rmx::test::PrivateDisplay::unavailable;
        ASSERT_TRUE (input.isAvailable()) << "the test's own X server has no XTEST extension";
        rmx::test::ignoreXErrors();
        // Keys reach the window only where the focus is, not where the pointer rests.
        input.moveTo ({ 2, 2 });
    }

    void TearDown() override
    {
        window.reset();
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
    }

    /** Opens the Standalone's window as its program does (the editor is made first, then
        the window shows) and waits until the editor has the keyboard focus. The test
        renders the audio itself, so the audio device plays nothing of the processor. */
    void openStandalone()
    {
        window = std::make_unique<juce::StandaloneFilterWindow> (
            "Tamberlo Max", juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            nullptr, false);
        window->pluginHolder->stopPlaying();
        processor = dynamic_cast<RuskarProcessor*> (window->getAudioProcessor());
        ASSERT_NE (processor, nullptr);
        editor = dynamic_cast<RuskarEditor*> (processor->getActiveEditor());
        ASSERT_NE (editor, nullptr) << "the Standalone window holds no editor";
        processor->prepareToPlay (48000.0, 512);
        EXPECT_TRUE (editor->mainView->ctx.keys) << "the Standalone plays pads from the keyboard by default";

        window->setTopLeftPosition (40, 40);
        window->setVisible (true);
        ASSERT_TRUE (pumpUntil ([this] { return editor->isShowing() && editor->hasKeyboardFocus (false); }))
            << "the editor did not take the keyboard focus in the Standalone's window";

        // On a bare Xvfb display the first key a new window gets through XTEST arrives
        // nowhere (the server switches to the XTEST keyboard's map first).
        input.tap ("Control_L");
        pumpFor (100);
    }

    juce::Button& optionsButton()
    {
        for (auto* child : window->getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == "Options")
                return *b;
        ADD_FAILURE() << "the Standalone window has no Options button";
        return *dynamic_cast<juce::Button*> (window->getChildComponent (0));
    }

    static int modalCount() { return juce::ModalComponentManager::getInstance()->getNumModalComponents(); }

    /** The item of that text of a pop-up menu on the screen, else null. */
    static juce::Component* menuItem (const juce::String& text)
    {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* menu = juce::Desktop::getInstance().getComponent (i); menu != nullptr && menu->isShowing())
                for (auto* item : menu->getChildren())
                    if (auto* handler = item->getAccessibilityHandler(); handler != nullptr && handler->getTitle() == text)
                        return item;
        return nullptr;
    }

    /** A showing top-level window of that type, else null. */
    template <typename WindowType>
    static WindowType* shownWindow()
    {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* w = dynamic_cast<WindowType*> (juce::Desktop::getInstance().getComponent (i)); w != nullptr && w->isShowing())
                return w;
        return nullptr;
    }

    static juce::Button* buttonIn (juce::Component& parent, const juce::String& text)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getButtonText() == text && b->isShowing())
                return b;
            if (auto* inner = buttonIn (*child, text))
                return inner;
        }
        return nullptr;
    }

    /** Clicks Options and waits for its menu. */
    void openOptionsMenu()
    {
        input.click (optionsButton());
        ASSERT_TRUE (pumpUntil ([] { return menuItem ("Audio/MIDI Settings...") != nullptr; }))
            << "the Options menu did not open";
    }

    /** Clicks an item of the open menu, the hand coming from near it as a real one does
        (JUCE's menu ignores a click from a pointer that jumped onto the item). */
    void chooseMenuItem (const juce::String& text)
    {
        auto* item = menuItem (text);
        ASSERT_NE (item, nullptr) << "no menu item " << text;
        input.moveTo (rmx::test::XTestInput::screenPoint (*item, item->getLocalBounds().getCentre() - juce::Point<int> (8, 6)));
        pumpFor (200);
        input.click (*item);
    }

    /** Renders audio blocks until a voice sounds; the most voices seen. */
    int voicesSoundingWithin (int timeoutMs = 3000) { return rmx::test::voicesSoundingWithin (*processor, timeoutMs); }

    /** Renders until every voice has ended. */
    void letVoicesEnd() { rmx::test::letVoicesEnd (*processor); }

    /** A pad key pressed on the real keyboard sounds its pad; it is let go afterwards. */
    bool padKeySounds (const char* keysym)
    {
        letVoicesEnd();
        input.press (keysym);
        const bool sounded = voicesSoundingWithin() > 0;
        input.release (keysym);
        auto& held = editor->mainView->heldKeys;
        pumpUntil ([&] { return std::none_of (held.begin(), held.end(), [] (bool h) { return h; }); }, 3000);
        return sounded;
    }

    /** Return is no key of the editor: pressed now it must not open the Options menu. */
    bool returnOpensTheMenu()
    {
        input.tap ("Return");
        // A menu that opens does so within a few ticks; waiting longer proves nothing more.
        const bool opened = pumpUntil ([] { return menuItem ("Audio/MIDI Settings...") != nullptr; }, 800);
        juce::PopupMenu::dismissAllActiveMenus();
        pumpUntil ([] { return modalCount() == 0; }, 3000);
        return opened;
    }
};

TEST_F (StandaloneKeysWindowTest, AfterTheOptionsMenuClosesWithEscapeThePadKeysSound)
{
    openStandalone();
    ASSERT_FALSE (HasFatalFailure());
    ASSERT_TRUE (padKeySounds ("z")) << "before the Options button was touched";

    for (int round = 0; round < 2; ++round)
    {
        openOptionsMenu();
        ASSERT_FALSE (HasFatalFailure());
        input.tap ("Escape");
        ASSERT_TRUE (pumpUntil ([] { return modalCount() == 0 && menuItem ("Audio/MIDI Settings...") == nullptr; }))
            << "Escape did not close the Options menu";

        EXPECT_TRUE (padKeySounds ("x")) << "round " << round << ": the pad key is silent after the menu closed";
        EXPECT_FALSE (optionsButton().hasKeyboardFocus (false)) << "round " << round << ": the Options button kept the focus";
        EXPECT_FALSE (returnOpensTheMenu()) << "round " << round << ": Return opened the Options menu again";
    }
}

TEST_F (StandaloneKeysWindowTest, AfterTheAudioSettingsWindowIsClosedThePadKeysSound)
{
    openStandalone();
    ASSERT_FALSE (HasFatalFailure());
    CloseRequest closeButton;

    for (int round = 0; round < 3; ++round)
    {
        openOptionsMenu();
        ASSERT_FALSE (HasFatalFailure());
        chooseMenuItem ("Audio/MIDI Settings...");
        ASSERT_FALSE (HasFatalFailure());
        juce::DialogWindow* settings = nullptr;
        ASSERT_TRUE (pumpUntil ([&] { return (settings = shownWindow<juce::DialogWindow>()) != nullptr; }))
            << "round " << round << ": the audio settings window did not open";
        EXPECT_EQ (settings->getName(), "Audio/MIDI Settings");
        ASSERT_TRUE (pumpUntil ([&] { return settings->getPeer() != nullptr && settings->hasKeyboardFocus (true); }))
            << "round " << round << ": the audio settings window did not take the focus";

        ASSERT_TRUE (closeButton.send (*settings));
        ASSERT_TRUE (pumpUntil ([] { return shownWindow<juce::DialogWindow>() == nullptr && modalCount() == 0; }))
            << "round " << round << ": the audio settings window did not close";

        EXPECT_TRUE (padKeySounds ("c")) << "round " << round << ": the pad key is silent after the settings window closed";
        EXPECT_FALSE (returnOpensTheMenu()) << "round " << round << ": Return opened the Options menu";
    }
}

TEST_F (StandaloneKeysWindowTest, AfterSavingTheStateIsCancelledThePadKeysSound)
{
    openStandalone();
    ASSERT_FALSE (HasFatalFailure());

    for (int round = 0; round < 2; ++round)
    {
        openOptionsMenu();
        ASSERT_FALSE (HasFatalFailure());
        chooseMenuItem ("Save current state...");
        ASSERT_FALSE (HasFatalFailure());
        // Without zenity or kdialog JUCE shows its own file chooser window.
        juce::FileChooserDialogBox* chooser = nullptr;
        ASSERT_TRUE (pumpUntil ([&] { return (chooser = shownWindow<juce::FileChooserDialogBox>()) != nullptr; }))
            << "round " << round << ": the file chooser did not open";
        auto* cancel = buttonIn (*chooser, "Cancel");
        ASSERT_NE (cancel, nullptr) << "the file chooser has no Cancel button";
        ASSERT_TRUE (pumpUntil ([&] { return chooser->hasKeyboardFocus (true); }))
            << "round " << round << ": the file chooser did not take the focus";
        input.click (*cancel);
        ASSERT_TRUE (pumpUntil ([] { return shownWindow<juce::FileChooserDialogBox>() == nullptr && modalCount() == 0; }))
            << "round " << round << ": Cancel did not close the file chooser";

        EXPECT_TRUE (padKeySounds ("v")) << "round " << round << ": the pad key is silent after the file chooser closed";
        EXPECT_FALSE (returnOpensTheMenu()) << "round " << round << ": Return opened the Options menu";
    }
}
}
}
