#pragma once

#include "ui/main/KnobSection.h"

namespace rmx::ui
{
/** The easy view's bottom bar: the KIT section (GLUE, WARMTH, SPACE, LIMIT) and the
    MACROS section with the knobs of macros 1 to 8. Message thread. */
class KitBar : public juce::Component
{
public:
    explicit KitBar (UiContext& context);

    /** Refreshes the twelve knobs, KIT first. */
    void refreshKnobs();

    void paint (juce::Graphics&) override;
    void resized() override;

    UiContext& ctx;
    KnobSection kit { "KIT", col::mint };
    KnobSection macros { "MACROS", col::gold };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KitBar)
};
}
