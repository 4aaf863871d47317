#pragma once

#include "ui/look/RmxLookAndFeel.h"
#include "ui/window/EditorFocus.h"
#include "ui/main/MainView.h"
#include "ui/widgets/KeyboardHome.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace rmx
{
class RuskarProcessor;

/** The editor window: owns the look and feel and the main view, shows the 1280 x 800
    canvas scaled between 0.7 and 2.0 (aspect 1.6), remembers the scale in the project
    ("scale" in "UiState") and for new instances ("uiScale"), and handles the keys that
    work anywhere in the window, among them the 16 pad keys.

    Message thread only. The host deletes it before the processor. */
class RuskarEditor : public juce::AudioProcessorEditor, public ui::KeyboardHome
{
public:
    static constexpr int baseWidth = 1280;
    static constexpr int baseHeight = 800;
    static constexpr float minScale = 0.7f;
    static constexpr float maxScale = 2.0f;
    static constexpr int padVelocity = 108;

    explicit RuskarEditor (RuskarProcessor& processor);
    ~RuskarEditor() override;

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void resized() override;
    void parentHierarchyChanged() override;

    /** Reduces the zoom to the largest at which the window fits the screen's user area
        (never below 0.7); a remembered size from a larger screen would otherwise put
        the window's title bar and close button out of reach. */
    void limitToScreen();

    /** The character a key stands for in the editor's table: its text character, or its
        key code when it has none or when Control is held (X11 gives Ctrl+Z the text
        character 0x1A), in lower case. */
    static juce::juce_wchar keyCharacter (const juce::KeyPress&);

    /** Ends the note of every held pad key whose character (or its upper-case form)
        isDown no longer reports down; true when any was released. */
    bool releasePadKeys (const std::function<bool (int keyCode)>& isDown);

    /** A stored scale as the editor takes it: 1.0 when not finite, else 0.7..2.0. */
    static float sanitiseScale (double value);

    RuskarProcessor& processor;
    ui::RmxLookAndFeel lookAndFeel;
    std::unique_ptr<ui::MainView> mainView;
    float scale = 1.0f;

    /** Takes the keyboard focus when the editor shows, and back from the window around it. */
    ui::EditorFocus focus { *this };

private:
    // The resize limits set during construction resize the window before it takes its
    // remembered scale; that transient size must not count as the user's choice.
    bool constructed = false;

    void setScaledSize (float s);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RuskarEditor)
};
}
