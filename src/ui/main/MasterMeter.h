#pragma once

#include "ui/controls/UiContext.h"
#include "ui/widgets/HelpProvider.h"

#include <array>

namespace rmx::ui
{
/** The peak level of the main output, left and right, as two bars with peak-hold marks
    (in the header bar). It draws what `feed` computed from the engine's peaks on the
    main view's timer. Message thread. */
class MasterMeter : public juce::Component,
                    public HelpProvider
{
public:
    explicit MasterMeter (UiContext& context);

    void paint (juce::Graphics&) override;
    juce::String getHelpLine() override;

    /** One timer tick with the peaks (linear) taken from the engine: the bars rise at once
        and fall by 0.04 per tick; a hold mark keeps the highest level for 45 ticks and
        then falls by 0.03 per tick. Repaints when a mark moved or a bar moved by more
        than 0.003, and says whether it did. */
    bool feed (float peakLeft, float peakRight);

    /** The shown scale: 0 at -54 dBFS and below, 1 at 0 dBFS, linear in dB between. */
    static float levelFor (float peak) noexcept;

    static constexpr int holdTicks = 45;

    UiContext& ctx;
    std::array<float, 2> level {};
    std::array<float, 2> hold {};
    std::array<int, 2> holdCount {};

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasterMeter)
};
}
