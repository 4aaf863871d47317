#include "ui/main/PluginEditor.h"

#include "processor/PluginProcessor.h"
#include "app/controller/KitController.h"
#include "ui/window/ScreenFit.h"
#include "ui/widgets/PadKeys.h"

#include <cmath>

namespace rmx
{
juce::AudioProcessorEditor* RuskarProcessor::createEditor()
{
    return new RuskarEditor (*this);
}

float RuskarEditor::sanitiseScale (double value)
{
    return std::isfinite (value) ? juce::jlimit (minScale, maxScale, (float) value) : 1.0f;
}

RuskarEditor::RuskarEditor (RuskarProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    setName ("Tamberlo Max");
    setLookAndFeel (&lookAndFeel);
    setWantsKeyboardFocus (true);
    setOpaque (true);

    const auto stored = processor.uiState.hasProperty ("scale") ? processor.uiState.getProperty ("scale")
                                                                : processor.controller->getUiSetting ("uiScale", 1.0);
    const float remembered = sanitiseScale ((double) stored);
    scale = remembered;
    lookAndFeel.scale = juce::jlimit (0.5f, 3.0f, scale);

    mainView = std::make_unique<ui::MainView> (processor, lookAndFeel);
    mainView->onScaleChosen = [this] (float value) { setScaledSize (sanitiseScale ((double) value)); };
    mainView->largestFittingScale = [this] { return ui::largestFittingScale (ui::screenRoomFor (*this), baseWidth, baseHeight); };
    addAndMakeVisible (*mainView);
    // The tooltips hear of the pointer anywhere in the editor, gaps between panels
    // included: a click or wheel move hides a showing tip.
    addMouseListener (&mainView->tickedTimers->editorMouseListener(), true);

    setResizable (true, true);
    setResizeLimits (896, 560, 2560, 1600);
    if (auto* c = getConstrainer())
        c->setFixedAspectRatio (1.6);
    constructed = true;
    setScaledSize (remembered);
    resized(); // also when the limits already gave the window this size
    limitToScreen();
}

void RuskarEditor::limitToScreen()
{
    const float largest = mainView->largestFittingScale();
    if ((float) getWidth() > largest * (float) baseWidth + 0.5f && scale > minScale)
        setScaledSize (sanitiseScale ((double) largest));
}

void RuskarEditor::parentHierarchyChanged()
{
    // Now inside its window, whose frame and bars count too.
    if (mainView != nullptr && getPeer() != nullptr)
        limitToScreen();
}

RuskarEditor::~RuskarEditor()
{
    processor.controller->setUiSetting ("uiScale", std::round ((double) scale * 100.0) / 100.0);
    removeMouseListener (&mainView->tickedTimers->editorMouseListener());
    mainView.reset();
    setLookAndFeel (nullptr);
}

void RuskarEditor::setScaledSize (float s)
{
    setSize (juce::roundToInt ((float) baseWidth * s), juce::roundToInt ((float) baseHeight * s));
}

void RuskarEditor::paint (juce::Graphics& g)
{
    g.fillAll (ui::col::bg);
}

void RuskarEditor::resized()
{
    if (mainView == nullptr || ! constructed)
        return;
    scale = sanitiseScale ((double) getWidth() / (double) baseWidth);
    lookAndFeel.scale = juce::jlimit (0.5f, 3.0f, scale);
    mainView->setTransform (juce::AffineTransform::scale (scale));
    mainView->setBounds (0, 0, baseWidth, baseHeight);
    processor.uiState.setProperty ("scale", (double) scale, nullptr);
}

//==============================================================================
bool RuskarEditor::keyPressed (const juce::KeyPress& key)
{
    if (mainView == nullptr)
        return false;

    // Keys meant for an open text field that reach the editor because the window's
    // activation gave the editor the focus behind the field's back (in the same batch of
    // window events as the keys) go to the field.
    if (auto* field = mainView->shownField(); field != nullptr && mainView->focusIsWithTheWindow())
    {
        mainView->keepFieldFocus();
        return field->hasKeyboardFocus (false) && field->keyPressed (key);
    }

    // Keys that a text field leaves unused (Ctrl+S, the pad letters of a field that
    // ignores them) are not commands while the user types.
    if (mainView->inlineEditor != nullptr)
        return false;

    auto& ctx = mainView->ctx;
    const auto mods = key.getModifiers();
    const auto lower = keyCharacter (key);
    const bool plain = ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown();

    if (mods.isCommandDown())
    {
        auto& controller = *processor.controller;

        // Saves a library kit in place; a kit that has no place in the library yet
        // gets the panel that gives it one.
        if (lower == 's' && ! mods.isShiftDown())
        {
            if (! controller.saveCurrentKit())
                mainView->showSaveToBank ({});
            return true;
        }

        if (lower != 'z')
            return false;
        if (mods.isShiftDown() ? controller.redo() : controller.undo())
            if (ctx.status)
                ctx.status (mods.isShiftDown() ? "Redone" : "Undone", false);
        mainView->refreshAll (false);
        return true;
    }

    if (key.getKeyCode() == juce::KeyPress::spaceKey && plain)
        return false;

    // While a library overlay shows, Escape is its and the arrows step through the browser's kits.
    if (plain && ! mods.isCommandDown() && mainView->isLibraryShowing())
    {
        if (key.getKeyCode() == juce::KeyPress::escapeKey)
            return mainView->escapeLibrary();
        if (mainView->libraryBrowser.isVisible()
            && (key.getKeyCode() == juce::KeyPress::upKey || key.getKeyCode() == juce::KeyPress::downKey))
            return mainView->libraryBrowser.handleKey (key, false);
    }

    if (key.getKeyCode() == juce::KeyPress::escapeKey && plain && ctx.view == ui::proView && ctx.layerEditorOpen)
    {
        ctx.layerEditorOpen = false;
        ++ctx.generation;
        if (ctx.uiStateChanged)
            ctx.uiStateChanged();
        return true;
    }

    if (mods.isCtrlDown() || mods.isAltDown() || ! ctx.keys)
        return false;

    const int slot = ui::slotForKey (lower);
    if (slot < 0)
        return false;

    auto& held = mainView->heldKeys[(size_t) slot];
    if (held)
        return true; // the key's auto-repeat

    held = true;
    mainView->heldKeysBank = ctx.bank;
    mainView->heldKeyBanks[(size_t) slot] = ctx.bank;
    processor.engine.postUiNote (ui::padNote (slot, ctx.bank), padVelocity, true);
    return true;
}

juce::juce_wchar RuskarEditor::keyCharacter (const juce::KeyPress& key)
{
    const auto text = key.getTextCharacter();
    const bool useCode = text == 0 || key.getModifiers().isCtrlDown();
    return juce::CharacterFunctions::toLowerCase (useCode ? (juce::juce_wchar) key.getKeyCode() : text);
}

bool RuskarEditor::keyStateChanged (bool)
{
    return releasePadKeys ([] (int code) { return juce::KeyPress::isKeyCurrentlyDown (code); });
}

bool RuskarEditor::releasePadKeys (const std::function<bool (int)>& isDown)
{
    if (mainView == nullptr)
        return false;

    bool released = false;
    for (int slot = 0; slot < 16; ++slot)
    {
        auto& held = mainView->heldKeys[(size_t) slot];
        if (! held)
            continue;
        const auto c = (juce::juce_wchar) ui::padKeyChars[slot];
        if (isDown ((int) c) || isDown ((int) juce::CharacterFunctions::toUpperCase (c)))
            continue;
        held = false;
        processor.engine.postUiNote (ui::padNote (slot, mainView->heldKeyBanks[(size_t) slot]), 0, false);
        released = true;
    }
    return released;
}
}
