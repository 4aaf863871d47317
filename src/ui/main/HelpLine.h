#pragma once

#include "ui/main/LoudnessReadout.h"
#include "ui/controls/UiContext.h"
#include "ui/widgets/RmxButton.h"

#include <functional>

namespace rmx::ui
{
/** The bar along the bottom of the editor. On the left the hover help or the latest
    status message (a warning or error outranks the hover help for 6000 ms); on the
    right the voice count, or while background work runs the busy text, a progress bar
    and CANCEL; between them the loudness readout. It draws what it is told: the main
    view's timer writes the hover help, busy state, progress and voice count; status
    messages arrive through setStatus. Message thread. */
class HelpLine : public juce::Component
{
public:
    explicit HelpLine (UiContext& context);

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Sets the hover help; repaints only when it or the warning hold's state changed, so
        the end of a hold is noticed on the next call. */
    void setHelp (const juce::String& text);

    /** Shows a status message; a warning (or error) starts its 6000 ms hold. The same
        text and kind again change nothing, so a repeated warning does not extend it. */
    void setStatus (const juce::String& text, bool warning);

    /** Takes the busy state (progress 0..1, below 0 for work without a known end):
        shows CANCEL exactly while busy and lays out again when busy changed. Repaints
        and returns true when any of the three differs by the timer's thresholds. */
    bool setBusy (bool busy, float progress, const juce::String& busyText);

    /** Takes the count of sounding voices; repaints and returns true when it changed. */
    bool setVoiceCount (int count);

    /** Whether a warning's hold is in force now. */
    bool isHoldInForce() const;

    /** "1 voice", "0 voices", "5 voices". */
    static juce::String voiceText (int count);

    /** The busy text with its progress: "Working  46 %", or the text alone below 0. */
    static juce::String busyLine (const juce::String& text, float progress);

    /** The text the left part shows now, and whether it is the status (else the help). */
    juce::String shownText (bool& isStatus) const;

    static constexpr double holdMs = 6000.0;
    static constexpr int cancelWidth = 80;

    /** Milliseconds of a monotonic clock; tests may replace it. */
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes(); };

    RmxButton cancelButton { "CANCEL", RmxButton::plain, col::accent };
    LoudnessReadout readout;
    UiContext& ctx;
    juce::Rectangle<int> textArea;
    juce::String helpText, statusText, busyText;
    bool statusWarning = false;
    bool busy = false;
    bool holdShown = false;
    double warningSince = -1e12;
    float progress = -1.0f;
    int voiceCount = 0;

private:
    /** The right-hand part (voices or busy display) within the given width. */
    juce::Rectangle<int> rightPart() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpLine)
};
}
