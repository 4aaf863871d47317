#pragma once

#include "ui/controls/Knob.h"
#include "ui/widgets/HelpProvider.h"

#include <array>
#include <memory>

namespace rmx::ui
{
/** One channel of the mixer: the name of a pad of the shown bank in its colour, its
    volume fader with the pad's meter, pan, the two sends, mute, solo and output. A
    click selects the pad, a right-click opens the pad menu. It repaints only when the
    pad it shows or its signature (name, colour, selection, sounding) changed.
    Message thread. */
class MixerStrip : public juce::Component,
                   public HelpProvider
{
public:
    MixerStrip (UiContext& context, int column);

    /** The pad of this column in the shown bank: (bank x 16 + column + 36) mod 128. */
    int stripPad() const;

    /** Rebinds the knobs when the pad changed, refreshes them and repaints the strip
        when what it shows changed or force is set. */
    void refresh (bool force);

    /** Takes the shown meter level of the pad (0..1) into the fader, repainting it only
        when it moved by more than 0.004. */
    void setMeterLevel (float level);

    /** The hover help: the pad's note name and name, and what a click does. */
    juce::String getHelpLine() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    enum KnobIndex { volume, pan, reverbSend, delaySend, mute, solo, output };

    UiContext& ctx;
    int index;
    std::array<std::unique_ptr<Knob>, 7> knobs;
    int pad = -1;
    juce::String signature;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixerStrip)
};

/** The MIXER tab: sixteen strips side by side, one per pad of the shown bank. */
class MixerPanel : public juce::Component
{
public:
    explicit MixerPanel (UiContext& context);

    /** Refreshes the sixteen strips in order. */
    void refresh (bool force);

    /** Feeds every strip's fader the shown level of its slot. */
    void updateMeters();

    void resized() override;

    UiContext& ctx;
    std::array<std::unique_ptr<MixerStrip>, 16> strips;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixerPanel)
};
}
