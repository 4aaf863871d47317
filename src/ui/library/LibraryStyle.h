#pragma once

#include "ui/controls/UiContext.h"

namespace rmx::ui
{
/** Gives a single-line text field of a library panel its look: the editor's font at
    15 "Medium", indents 10 and 7, centred left, the placeholder in the dim text colour,
    and all text selected when it gets the focus. Message thread. */
void styleEditor (juce::TextEditor& editor, UiContext& ctx, const juce::String& placeholder);

/** The face every library panel shares: its drop shadow and the rounded panel. */
void paintLibraryPanel (juce::Graphics& g, juce::Rectangle<int> bounds);

/** A panel title: a small coloured bar and the caption, on an 18 high strip centred in
    the area. */
void paintPanelTitle (juce::Graphics& g, const RmxLookAndFeel& lf, juce::Rectangle<int> area, const juce::String& text,
                      juce::Colour bar);

/** The title, id, description and help of a child of a library panel. */
void describe (juce::Component& c, const char* id, const char* title, const char* help);

/** Adds the buttons of a library panel: they neither want nor take the keyboard focus
    (the panel's text field keeps it); visible or hidden as asked. */
void addButtons (juce::Component& parent, std::initializer_list<juce::Button*> buttons, bool visible);

/** A name between double quote marks, as the library's messages write names. */
inline juce::String quoted (const juce::String& s) { return "\"" + s + "\""; }

/** Layout steps that take at most what is left of the rectangle. */
inline juce::Rectangle<int> takeTop (juce::Rectangle<int>& r, int h) { return r.removeFromTop (juce::jmin (h, r.getHeight())); }
inline juce::Rectangle<int> takeBottom (juce::Rectangle<int>& r, int h) { return r.removeFromBottom (juce::jmin (h, r.getHeight())); }
inline juce::Rectangle<int> takeLeft (juce::Rectangle<int>& r, int w) { return r.removeFromLeft (juce::jmin (w, r.getWidth())); }
inline juce::Rectangle<int> takeRight (juce::Rectangle<int>& r, int w) { return r.removeFromRight (juce::jmin (w, r.getWidth())); }
}
