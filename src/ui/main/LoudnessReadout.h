#pragma once

#include "ui/main/UiContext.h"
#include "ui/widgets/HelpProvider.h"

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

    /** The texts and over flag for the engine's readings: the true peak linear, the two
        loudness values in LUFS. While `resetPending` every value reads "--". */
    struct Reading
    {
        juce::String truePeak { "--" }, shortTerm { "--" }, integrated { "--" };
        bool over = false;

        bool operator== (const Reading& o) const
        {
            return truePeak == o.truePeak && shortTerm == o.shortTerm && integrated == o.integrated && over == o.over;
        }
        bool operator!= (const Reading& o) const { return ! operator== (o); }
    };
    static Reading readingFor (bool resetPending, float truePeak, double shortTerm, double integrated);

    /** Takes a reading; repaints and returns true when it differs from the one shown. */
    bool show (const Reading& reading);

    UiContext& ctx;
    Reading shown;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessReadout)
};
}
