/*
 * Draws the bottom bar from state that callers push in. The setters compare each new value with
 * the stored one and ask for a repaint only on a difference, so they can be called at a steady
 * rate at little cost. The busy flag also drives geometry: rightPart, resized and paint all
 * reserve 340 px at the right while busy and 110 px otherwise, so these numbers must change
 * together. Which text wins at the left is decided by shownText at paint time, from the help text
 * and the age of the last warning.
 */
#include "ui/main/HelpLine.h"

#include "app/controller/KitController.h"

#include <cmath>

namespace rmx::ui
{
HelpLine::HelpLine (UiContext& context) : readout (context), ctx (context)
{
    setComponentID ("helpLine");
    setTitle ("Help line");
    const juce::String help ("Shows what the element under the mouse does, and messages of the kit.");
    setDescription (help);
    setHelpText (help);

    cancelButton.setComponentID ("cancel");
    cancelButton.setTitle ("Cancel");
    const juce::String cancelHelp ("Stops the running background work (folder scan, search, export).");
    cancelButton.setDescription (cancelHelp);
    cancelButton.setHelpText (cancelHelp);
    cancelButton.onClick = [this] {
        if (ctx.controller != nullptr)
            ctx.controller->cancelAllWork();
    };
    // Added hidden, because the bar starts idle; setBusy is what shows it.
    addChildComponent (cancelButton);
    addAndMakeVisible (readout);
}

bool HelpLine::isHoldInForce() const
{
    // A plain status clears statusWarning and so ends a running hold at once, whatever its age.
    return statusWarning && clock() - warningSince < holdMs;
}

void HelpLine::setHelp (const juce::String& text)
{
    // Comparing the hold as well as the text matters: when a hold runs out under an unchanged help
    // text, only holdShown differs, and without it the old warning would stay on screen.
    const bool hold = isHoldInForce();
    if (text == helpText && hold == holdShown)
        return;
    helpText = text;
    holdShown = hold;
    repaint();
}

void HelpLine::setStatus (const juce::String& text, bool warning)
{
    if (text == statusText && warning == statusWarning)
        return;
    if (warning)
        warningSince = clock();
    statusText = text;
    statusWarning = warning;
    // Must follow the three assignments above, since isHoldInForce reads the new kind and start
    // time.
    holdShown = isHoldInForce();
    repaint();
}

bool HelpLine::setBusy (bool nowBusy, float nowProgress, const juce::String& text)
{
    // Progress is compared with the last accepted value, so small steps add up: after 0.460, 0.463
    // is ignored but 0.466 is taken. On the 120 px bar 0.004 is about half a pixel.
    if (nowBusy == busy && std::abs (nowProgress - progress) <= 0.004f && text == busyText)
        return false;

    // Taken before busy is overwritten; resized then reads the new value to move the readout and
    // the text area.
    const bool layoutChanged = nowBusy != busy;
    busy = nowBusy;
    progress = nowProgress;
    busyText = text;
    cancelButton.setVisible (busy);
    if (layoutChanged)
        resized();
    repaint();
    return true;
}

bool HelpLine::setVoiceCount (int count)
{
    if (count == voiceCount)
        return false;
    voiceCount = count;
    // The count changes many times a second while pads play: only its own part is
    // drawn again, not the help text.
    repaint (rightPart());
    return true;
}

juce::String HelpLine::voiceText (int count)
{
    return juce::String (count) + (count == 1 ? " voice" : " voices");
}

juce::String HelpLine::busyLine (const juce::String& text, float p)
{
    if (p < 0.0f)
        return text;
    return text + "  " + juce::String (juce::roundToInt (p * 100.0f)) + " %";
}

juce::String HelpLine::shownText (bool& isStatus) const
{
    // With no help text the status shows without any hold; with one, only a warning younger than
    // holdMs displaces it.
    isStatus = helpText.isEmpty() || isHoldInForce();
    return isStatus ? statusText : helpText;
}

juce::Rectangle<int> HelpLine::rightPart() const
{
    auto area = juce::Rectangle<int> (12, 0, std::max (0, getWidth() - 24), getHeight());
    area.removeFromRight (16);
    return area.removeFromRight (busy ? 340 : 110);
}

void HelpLine::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    auto buttonArea = juce::Rectangle<int> (8, 3, std::max (0, w - 16), std::max (0, h - 6));
    buttonArea.removeFromRight (16);
    cancelButton.setBounds (buttonArea.removeFromRight (std::min (buttonArea.getWidth(), cancelWidth)));

    // Right to left: margin, busy or voice part, gap, readout, gap, text. At a width of 1000 px
    // the idle text area spans x 12 to 606; while busy it ends at 376.
    auto area = juce::Rectangle<int> (12, 0, std::max (0, w - 24), h);
    area.removeFromRight (16);
    area.removeFromRight (busy ? 340 : 110);
    area.removeFromRight (8);
    readout.setBounds (area.removeFromRight (std::min (area.getWidth(), 236)));
    area.removeFromRight (12);
    textArea = area;
}

void HelpLine::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    auto& lf = *ctx.lookAndFeel;

    g.fillAll (juce::Colour (0xff0b0d11));
    g.setColour (col::panelEdge);
    g.fillRect (0, 0, w, 1);

    auto right = rightPart();
    if (busy)
    {
        auto rest = right;
        // Keeps the drawing clear of CANCEL: the bar's cell ends 116 px from the right edge of the
        // component and the button starts at 104 px.
        rest.removeFromRight (88);
        const auto cell = rest.removeFromRight (120);
        const float barX = (float) cell.getX() + (float) (cell.getWidth() - 120) / 2.0f;
        const float barY = (float) (h - 6) / 2.0f;
        g.setColour (col::track);
        g.fillRoundedRectangle (barX, barY, 120.0f, 6.0f, 3.0f);

        g.setColour (col::accent);
        if (progress >= 0.0f)
        {
            g.fillRoundedRectangle (barX, barY, std::max (progress * 120.0f, 0.0f), 6.0f, 3.0f);
        }
        else
        {
            // Without a known end a 36 px block runs over the 120 px track once in 1200 ms: at 600
            // ms it starts 42 px in, and at the end its right edge meets the track's.
            const auto t = (float) (juce::Time::getMillisecondCounter() % 1200);
            g.fillRoundedRectangle (barX + t * 84.0f / 1200.0f, barY, 36.0f, 6.0f, 3.0f);
        }

        rest.removeFromRight (8);
        g.setColour (col::textMid);
        lf.drawFitted (g, busyLine (busyText, progress), rest.toFloat(), juce::Justification::centredRight, 11.5f,
                       "Medium", 0.0f);
    }
    else
    {
        g.setColour (col::textLo);
        lf.drawFitted (g, voiceText (voiceCount), right.toFloat(), juce::Justification::centredRight, 11.5f, "Medium",
                       0.0f);
    }

    // A repaint of the right part alone, as setVoiceCount asks for, stops here and skips fitting
    // the text.
    if (! g.clipRegionIntersects (textArea))
        return;

    bool isStatus = false;
    const auto text = shownText (isStatus);
    if (text.isEmpty())
        return;

    const bool warn = isStatus && statusWarning;
    g.setColour (! isStatus ? col::accent : (warn ? col::warning : col::mint));
    g.fillEllipse ((float) textArea.getX(), (float) textArea.getY() + (float) textArea.getHeight() / 2.0f - 3.0f, 6.0f,
                   6.0f);

    g.setColour (! isStatus ? col::textHi : (warn ? col::warning : col::textMid));
    lf.drawName (g, text, textArea.withTrimmedLeft (14).toFloat(), juce::Justification::centredLeft, 12.5f, "Medium",
                 1);
}
}
