#pragma once

#include "ui/look/RmxLookAndFeel.h"

namespace rmx::ui
{
/** Holds the place of a part of the editor that is not built yet: a plain panel with
    its caption, at the rectangle the frame gives it. Message thread. */
class Placeholder : public juce::Component
{
public:
    Placeholder (const juce::String& componentId, const juce::String& caption, RmxLookAndFeel& lookAndFeel);

    void paint (juce::Graphics&) override;

    /** Fills the whole rectangle with a dim veil instead of a panel (the backdrop). */
    bool veil = false;
    /** Corner radius of the panel; 0 for bars that run from edge to edge. */
    float cornerRadius = 10.0f;

private:
    juce::String caption;
    RmxLookAndFeel& look;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Placeholder)
};
}
