#pragma once

#include "ui/controls/UiContext.h"
#include "ui/controls/WaveformView.h"
#include "ui/pads/EmptyHint.h"
#include "ui/pads/PadHeader.h"
#include "ui/controls/Knob.h"

#include <array>
#include <memory>

namespace rmx::ui
{
/** The easy view's right half: the current pad's header, its waveform, eight quick
    knobs and, for a drum synth, its synth knobs; the empty-pad hint for an empty pad.
    Message thread. */
class SoundPanel : public juce::Component
{
public:
    explicit SoundPanel (UiContext& ctx);
    ~SoundPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Mode, header, knob colour, knobs and waveform from the kit (the main view's refresh). */
    void refresh();

    /** 0 empty pad, 1 sample, 2 drum synth, 3 "Layers" synth. */
    static int modeOf (const UiContext& ctx, int pad);

    UiContext& ctx;
    PadHeader header;
    WaveformView waveform;
    EmptyHint emptyHint;
    std::array<std::unique_ptr<Knob>, 8> quickKnobs;
    std::array<std::unique_ptr<Knob>, 8> synthKnobs;
    std::unique_ptr<Knob> levelKnob;
    int mode = 1;
    juce::Rectangle<int> quickRow, quickLabelRow, synthRow, synthLabelRow, modelBox;
    juce::uint32 knobColour = 0;

private:
    void applyMode();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundPanel)
};
}
