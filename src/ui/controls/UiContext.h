#pragma once

#include "ui/look/RmxLookAndFeel.h"
#include "ui/controls/WaveCache.h"

#include <array>
#include <functional>

namespace rmx
{
class RuskarProcessor;
class KitController;
class KitState;
class KitModel;
class Engine;

namespace ui
{
/** The two views of the main view. */
enum View : int
{
    easyView = 0,
    proView = 1
};

/** What every user-interface component is built with: the processor's objects, the
    look and feel, the selection and view state, and the main view's callbacks. The
    main view owns it for its whole life and every component keeps a reference; it is
    never copied. Message thread only.

    A widget that changes a view field raises `generation` by one and, for the fields
    that the project keeps, calls `uiStateChanged` when it is set. */
struct UiContext
{
    UiContext (RuskarProcessor& processor, RmxLookAndFeel& lookAndFeel);

    RuskarProcessor& processor;
    KitController* controller = nullptr;
    KitState* kitState = nullptr;
    KitModel* kitModel = nullptr;
    Engine* engine = nullptr;
    RmxLookAndFeel* lookAndFeel = nullptr;

    int selectedPad = 36;               // the current pad, a note 0..127
    juce::Array<int> selection { 36 };  // selected pads in the order of selection
    int bank = 0;                       // 0..7, the bank the pad grid shows
    int layer = 0;                      // 0..7
    int macro = 0;                      // 0..15
    View view = easyView;
    int proTab = 0;                     // 0 MIXER, 1 FX, 2 MACROS
    int group = 2;                      // 0..7, the pad editor's knob group
    bool keys = false;                  // pads are played from the computer keyboard
    bool layerEditorOpen = false;
    int synthSlot = 0;                  // 0..3: BODY, TONE, CLICK, NOISE
    int curve = 0;                      // 0 level, 1 pitch
    bool pitchAsNote = true;
    int generation = 0;
    std::array<float, 16> padLevels {}; // shown meter level 0..1 of each pad slot of the shown bank
    WaveCache waveCache;                // outlines of the 128 pads

    std::function<void()> uiStateChanged;
    std::function<void (juce::Component&, const juce::String&, std::function<void (const juce::String&)>)> editText;
    std::function<void (const juce::String&, bool warning)> status;
    std::function<void (int pad, juce::Component&)> padMenu;
    std::function<void (int pad)> addLayers;
    std::function<void()> linkFolder;
    std::function<void (int pad)> exportWav;

    JUCE_DECLARE_NON_COPYABLE (UiContext)
};
}
}
