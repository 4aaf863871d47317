/*
 * Turns pairs of linear peaks into bar lengths and hold marks, and paints them. Each call of feed
 * converts the peaks with levelFor, moves the level, hold and holdCount of both channels one step
 * on, and asks for a repaint only if something visibly moved. The paint method just reads that
 * state, so the speed of the fall depends on how often feed is called.
 */
#include "ui/main/MasterMeter.h"

#include <cmath>

namespace rmx::ui
{
MasterMeter::MasterMeter (UiContext& context) : ctx (context)
{
    setComponentID ("masterMeter");
    setTitle ("Master level");
    const juce::String help ("Level of the main output, left and right; red means it touches 0 dBFS.");
    setDescription (help);
    setHelpText (help);
}

juce::String MasterMeter::getHelpLine()
{
    return "MASTER LEVEL  -  Peak level of the main output (left / right). Turn on LIMIT in the kit bar to keep it "
           "below 0 dBFS.";
}

float MasterMeter::levelFor (float peak) noexcept
{
    // Written as a negated comparison so that NaN ends here too, along with zero and negative
    // peaks that have no logarithm.
    if (! (peak > 0.0f))
        return 0.0f;
    // A peak of 0.5 is about -6 dB, which gives (-6 + 54) / 54, or about 0.89.
    return juce::jlimit (0.0f, 1.0f, (20.0f * std::log10 (peak) + 54.0f) / 54.0f);
}

bool MasterMeter::feed (float peakLeft, float peakRight)
{
    bool changed = false;
    const float peaks[2] = { peakLeft, peakRight };
    for (size_t c = 0; c < 2; ++c)
    {
        const float target = levelFor (peaks[c]);
        const float shown = target > level[c] ? target : std::max (0.0f, level[c] - 0.04f);
        changed = changed || std::abs (shown - level[c]) > 0.003f;
        level[c] = shown;

        if (target >= hold[c])
        {
            // In silence the target 0 meets the mark 0 on every tick: only a mark that
            // moved needs drawing.
            changed = changed || target != hold[c];
            hold[c] = target;
            holdCount[c] = holdTicks;
        }
        else
        {
            const int before = holdCount[c];
            holdCount[c] = std::max (before - 1, -1);
            // A fresh mark starts at 45, and the 45th tick after it finds 1 here and makes the
            // first drop.
            if (hold[c] > 0.0f && before < 2)
            {
                hold[c] = std::max (0.0f, hold[c] - 0.03f);
                changed = true;
            }
        }
    }

    if (changed)
        repaint();
    return changed;
}

void MasterMeter::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const float rowHeight = h / 2.0f - 1.5f;
    // The gradient spans the whole width, not the lit part, so a colour stands for a fixed level:
    // gold sits at 0.75, which is -13.5 dBFS.
    const juce::ColourGradient gradient = [w] {
        juce::ColourGradient grad (col::mint, 0.0f, 0.0f, col::danger, w, 0.0f, false);
        grad.addColour (0.75, col::gold);
        return grad;
    }();

    for (size_t c = 0; c < 2; ++c)
    {
        const float y = c == 0 ? 0.0f : h / 2.0f + 1.0f;
        g.setColour (col::well);
        g.fillRoundedRectangle (0.0f, y, w, rowHeight, 2.0f);

        if (level[c] > 0.0f)
        {
            g.setGradientFill (gradient);
            g.fillRoundedRectangle (0.0f, y, level[c] * w, rowHeight, 2.0f);
        }
        if (hold[c] > 0.0f)
        {
            // The small tolerance turns the mark red from about -0.05 dBFS.
            g.setColour (hold[c] >= 0.999f ? col::danger : col::textHi);
            g.fillRect (hold[c] * w - 1.5f, y, 1.5f, rowHeight);
        }
    }
}
}
