#pragma once

#include "ui/controls/UiContext.h"
#include "ui/look/FittedText.h"
#include "ui/widgets/HelpProvider.h"

#include <array>
#include <limits>

namespace rmx::ui
{
/** True peak, short-term and integrated loudness of the main output after the master
    volume (inside the help line). A click resets true peak and integrated loudness
    through the engine's atomic request. It draws what the main view's timer gives it.
    Message thread. */
class LoudnessReadout : public juce::Component,
                        public HelpProvider
{
public:
    explicit LoudnessReadout (UiContext& context);

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;
    juce::String getHelpLine() override;

    /** What the readout shows, in tenths of a dB or LUFS so that a tick that changes
        nothing formats no text. `none` reads "--". */
    struct Reading
    {
        static constexpr int none = std::numeric_limits<int>::min();
        int truePeak = none, shortTerm = none, integrated = none;

        /** The true peak reads +0.1 dBTP or more. */
        bool over() const noexcept { return truePeak != none && truePeak > 0; }

        bool operator== (const Reading& o) const noexcept
        {
            return truePeak == o.truePeak && shortTerm == o.shortTerm && integrated == o.integrated;
        }
        bool operator!= (const Reading& o) const noexcept { return ! operator== (o); }
    };

    /** The reading of the engine's values: the true peak linear, the loudness in LUFS.
        While `resetPending` every value reads "--". */
    static Reading readingFor (bool resetPending, float truePeak, double shortTerm, double integrated) noexcept;

    /** "-14.2", or "--" for none. */
    static juce::String text (int tenths);

    /** Takes a reading; repaints and returns true when it differs from the one shown. */
    bool show (const Reading& reading);

    UiContext& ctx;
    Reading shown;
    juce::String truePeakText { "--" }, shortTermText { "--" }, integratedText { "--" };

private:
    // Each text kept laid out: a tick that changes one value lays out only that one.
    std::array<FittedText, 3> labelTexts, valueTexts;
    FittedText unitText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessReadout)
};
}
