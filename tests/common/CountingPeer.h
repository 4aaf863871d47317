#pragma once

// A window for tests that shows nothing: components on the desktop through it are showing
// and can take the keyboard focus, and the areas they ask to repaint are counted. No
// display is needed.

#include <juce_gui_basics/juce_gui_basics.h>

namespace rmx::test
{
struct CountingPeer : juce::ComponentPeer
{
    CountingPeer (juce::Component& c, int flags, int& repaints) : ComponentPeer (c, flags), repaintCount (repaints) {}

    void* getNativeHandle() const override { return nullptr; }
    void setVisible (bool) override {}
    void setTitle (const juce::String&) override {}
    void setBounds (const juce::Rectangle<int>& b, bool) override { bounds = b; }
    juce::Rectangle<int> getBounds() const override { return bounds; }
    juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
    juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
    void setMinimised (bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen (bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon (const juce::Image&) override {}
    bool contains (juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains (p); }
    OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop (bool) override { return false; }
    void toFront (bool) override {}
    void toBehind (ComponentPeer*) override {}
    bool isFocused() const override { return focused; }
    void grabFocus() override { focused = true; }
    void repaint (const juce::Rectangle<int>&) override { ++repaintCount; }
    void performAnyPendingRepaintsNow() override {}
    void setAlpha (float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return {}; }
    void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}

    juce::Rectangle<int> bounds;
    bool focused = false;
    int& repaintCount;
};

/** A top-level component on the desktop through a counting window. */
struct CountingTop : juce::Component
{
    juce::ComponentPeer* createNewPeer (int flags, void*) override { return new CountingPeer (*this, flags, repaints); }
    int repaints = 0;
};
}
