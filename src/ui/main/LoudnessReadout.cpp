/*
 * Turns the engine's loudness values into three short texts and draws them side by side. The main
 * view's timer sends the raw values through readingFor, which rounds them to whole tenths, and
 * hands the result to show; a reading equal to the one shown ends there, without formatting or a
 * repaint. paint works from the stored texts and asks the engine for nothing. A click requests a
 * reset from the engine and blanks the readout in the same call.
 */
#include "ui/main/LoudnessReadout.h"

#include "engine/Engine.h"

#include <cmath>
#include <limits>

namespace rmx::ui
{
LoudnessReadout::LoudnessReadout (UiContext& context) : ctx (context)
{
    setComponentID ("loudness");
    setTitle ("Loudness");
    const juce::String help ("True peak and loudness of the main output; click to reset.");
    setDescription (help);
    setHelpText (help);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

juce::String LoudnessReadout::getHelpLine()
{
    return "LOUDNESS  -  Main out after the volume: TP true peak (dBTP), S short term (3 s), I integrated, LUFS "
           "(BS.1770). Click: reset TP and I.";
}

LoudnessReadout::Reading LoudnessReadout::readingFor (bool resetPending, float truePeak, double shortTerm,
                                                      double integrated) noexcept
{
    Reading r;
    if (resetPending)
        return r;

    // Tenths rounded half away from zero: +0.05 dBTP reads +0.1 and is over.
    if (truePeak > 0.0f)
    {
        // A linear peak of 2.0 gives 20 * log10 (2) = 6.02 dB, which is stored as 60 tenths and
        // reads "6.0".
        const double db = 20.0 * std::log10 ((double) truePeak);
        // An infinite peak passes the test above and is stopped here; a peak of -100 dB or lower
        // also stays none.
        if (std::isfinite (db) && db > -100.0)
            r.truePeak = (int) std::round (db * 10.0);
    }
    // NaN fails the comparison and +infinity fails isfinite, so both leave "--", as does a value
    // of exactly -70.
    if (shortTerm > -70.0 && std::isfinite (shortTerm))
        r.shortTerm = (int) std::round (shortTerm * 10.0);
    if (integrated > -70.0 && std::isfinite (integrated))
        r.integrated = (int) std::round (integrated * 10.0);
    return r;
}

juce::String LoudnessReadout::text (int tenths)
{
    // none has to be tested first: it is the smallest int and would otherwise be printed as a huge
    // negative number.
    return tenths == Reading::none ? juce::String ("--") : juce::String (tenths / 10.0, 1);
}

bool LoudnessReadout::show (const Reading& reading)
{
    if (reading == shown)
        return false;
    // Only the values that moved are formatted again.
    if (reading.truePeak != shown.truePeak)
        truePeakText = text (reading.truePeak);
    if (reading.shortTerm != shown.shortTerm)
        shortTermText = text (reading.shortTerm);
    if (reading.integrated != shown.integrated)
        integratedText = text (reading.integrated);
    shown = reading;
    repaint();
    return true;
}

void LoudnessReadout::mouseUp (const juce::MouseEvent& e)
{
    if (e.mouseWasDraggedSinceMouseDown() || ! getLocalBounds().contains (e.getPosition()))
        return;
    if (ctx.engine != nullptr)
        ctx.engine->requestLoudnessReset();
    // Blanks all three texts at once instead of at the next tick. While the engine reports the
    // reset as pending, readingFor keeps them blank.
    show (Reading());
}

void LoudnessReadout::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    auto& lf = *ctx.lookAndFeel;

    if (isMouseOver (true))
    {
        g.setColour (col::well);
        g.fillRoundedRectangle (0.0f, 3.0f, (float) w, (float) h - 6.0f, 3.0f);
    }

    // The last column takes what rounding leaves, so the three always fill r: a width of 262 gives
    // r = 250 and columns of 77, 72 and 101.
    const int r = std::max (0, w - 12);
    const int tpWidth = (int) (r * 0.31f);
    const int sWidth = std::min ((int) (r * 0.29f), r - tpWidth);
    const juce::Rectangle<int> columns[3] = { { 6, 0, tpWidth, h },
                                              { 6 + tpWidth, 0, sWidth, h },
                                              { 6 + tpWidth + sWidth, 0, r - tpWidth - sWidth, h } };
    const char* labels[3] = { "TP", "S", "I" };
    const int labelWidths[3] = { 20, 11, 11 };

    for (int i = 0; i < 3; ++i)
    {
        auto column = columns[i];
        g.setColour (col::textLo);
        const auto label = column.removeFromLeft (std::min (labelWidths[i], column.getWidth()));
        labelTexts[(size_t) i].draw (g, lf, labels[i], label.toFloat(), juce::Justification::centredLeft, 10.5f,
                                     "Demi Bold", 0.06f);
        column.removeFromLeft (3);

        if (i == 0)
        {
            // The colour follows the rounded tenths, so it agrees with the digits: a linear peak
            // of 1.004 is 0.03 dB, reads "0.0" and is not over.
            g.setColour (shown.over() ? col::warning : col::textMid);
            column.removeFromRight (8);
            valueTexts[0].draw (g, lf, truePeakText, column.toFloat(), juce::Justification::centredLeft, 11.5f, "Medium",
                                0.0f);
        }
        else if (i == 1)
        {
            g.setColour (col::textMid);
            column.removeFromRight (8);
            valueTexts[1].draw (g, lf, shortTermText, column.toFloat(), juce::Justification::centredLeft, 11.5f, "Medium",
                                0.0f);
        }
        else
        {
            g.setColour (col::textLo);
            const auto unit = column.removeFromRight (std::min (30, column.getWidth()));
            unitText.draw (g, lf, "LUFS", unit.toFloat(), juce::Justification::centredLeft, 10.5f, "Medium", 0.0f);
            g.setColour (col::textMid);
            valueTexts[2].draw (g, lf, integratedText, column.toFloat(), juce::Justification::centredLeft, 11.5f, "Medium",
                                0.0f);
        }
    }
}
}
