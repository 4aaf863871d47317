#pragma once

#include "ui/main/KnobSection.h"

namespace rmx::ui
{
/** The FX tab: the send effects in the top row and the master bus in the bottom row,
    each section a row of host-parameter knobs, with gain-reduction meters in the bus
    compressor and limiter sections. The main view refreshes it and feeds the meters.
    Message thread. */
class FxPanel : public juce::Component
{
public:
    explicit FxPanel (UiContext& context);

    /** Appends an empty section to a row (0 top, 1 bottom). */
    KnobSection& addSection (const juce::String& title, juce::Colour colour, int row);

    /** Appends a knob for host parameter index to the section. */
    Knob& add (KnobSection& section, int hostIndex, const juce::String& label, Knob::Style style, float units = 1.0f);

    /** The limiter's title by quality and mode, the dimming of the knobs that a switch
        makes ineffective, and every knob's refresh; repaints only what changed. */
    void refresh();

    /** Takes the gain reductions (dB) and repaints the meters when either moved by more
        than 0.05 dB. */
    void setReductions (float compDb, float limiterDb);

    void paint (juce::Graphics&) override;
    void resized() override;

    UiContext& ctx;
    std::vector<std::unique_ptr<KnobSection>> sections;
    std::vector<int> rows;
    float compReduction = 0.0f, limitReduction = 0.0f;
    KnobSection* limiterSection = nullptr;

private:
    Knob* knobFor (int hostIndex) const;
    void paintMeter (juce::Graphics&, const KnobSection&) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FxPanel)
};
}
