/*
 * Draws the drop area of an empty pad, lays out its two buttons and passes dropped files on to the
 * kit. The height picks one of two layouts; resized and paint test the same limit of 300 px
 * separately, so the two must be changed together. The pad is read from ctx.selectedPad at the
 * moment of a click, drop or paint, while shownPad merely tells refresh whether the note in the
 * text is out of date. The drag callbacks set and clear dragOver, which switches the colours in
 * paint.
 */
#include "ui/pads/EmptyHint.h"

#include "app/controller/KitController.h"
#include "ui/pads/PadInfo.h"
#include "ui/widgets/NoteName.h"

namespace rmx::ui
{
namespace
{
void describe (juce::Component& c, const juce::String& id, const juce::String& title, const juce::String& help)
{
    c.setComponentID (id);
    c.setTitle (title);
    c.setDescription (help);
    c.setHelpText (help);
}
}

EmptyHint::EmptyHint (UiContext& c) : ctx (c)
{
    linkButton.icon = RmxLookAndFeel::folder;
    describe (linkButton, "empty.link", "Link Folder",
              "Choose a folder of samples; they are placed on the pads by the standard layout (Kick C1, Snare D1 ...).");
    linkButton.onClick = [this]
    {
        // The callback is optional: with none set, a click does nothing.
        if (ctx.linkFolder)
            ctx.linkFolder();
    };

    synthButton.icon = RmxLookAndFeel::decayWave;
    describe (synthButton, "empty.synth", "Use a drum synth", "Switches this pad to the built-in drum synth that fits its place.");
    // The pad is looked up at the click, so the button follows the selection without being told of
    // it.
    synthButton.onClick = [this] { ctx.controller->setPadSource (ctx.selectedPad, 1); };

    describe (*this, "emptyHint", "Empty pad",
              "Drop a sample or several on this area; a folder is linked to the whole kit and spread automatically.");
    addAndMakeVisible (linkButton);
    addAndMakeVisible (synthButton);
}

EmptyHint::~EmptyHint() = default;

juce::String EmptyHint::getHelpLine()
{
    return "EMPTY PAD  -  Drop samples on this area or on a pad; drop a folder to fill the whole kit automatically.";
}

void EmptyHint::resized()
{
    const int W = getWidth(), H = getHeight();
    const int iw = juce::jmax (W - 40, 0), ih = juce::jmax (H - 40, 0);

    if (H >= 300)
    {
        // Tall layout: both buttons side by side in a band at the bottom, a third of the inner
        // height but at most 120 px. With 600 x 340 the inner area is 560 x 300, so b = 460, x0 =
        // 70, q = 100 and y = 250; the buttons are 224 px wide with 12 px between them.
        const int b = juce::jmin (iw, 460);
        const int x0 = (iw - b) / 2 + 20;
        const int q = juce::jmin (ih / 3, 120);
        const int y = ih - q + (q - 40) / 2 + 20;
        const int w1 = juce::jmin (b, b / 2 - 6);
        linkButton.setBounds (x0, y, w1, 40);
        const int g = juce::jmin (b - w1, 12);
        synthButton.setBounds (x0 + w1 + g, y, b - w1 - g, 40);
        return;
    }

    // Short layout: the buttons are stacked at the right edge. When the inner width is below 230
    // they keep their size and are centred instead, so they reach into the margins: iw = 200 gives
    // x = 5.
    const int x = iw >= 230 ? 20 + iw - 230 : 20 - (230 - iw) / 2;
    // 92 is two buttons of 40 px and the 12 px between them. At H = 200, y1 is 34 and the buttons
    // start at 54 and 106, leaving 54 px above and below.
    const int y1 = (ih - 92) / 2;
    linkButton.setBounds (x, y1 + 20, 230, 40);
    synthButton.setBounds (x, y1 + 72, 230, 40);
}

void EmptyHint::refresh()
{
    if (ctx.selectedPad == shownPad)
        return;
    shownPad = ctx.selectedPad;
    repaint();
}

void EmptyHint::paint (juce::Graphics& g)
{
    const auto& lf = *ctx.lookAndFeel;
    const float W = (float) getWidth(), H = (float) getHeight();

    g.setColour (dragOver ? col::accent.withAlpha ((juce::uint8) 0x1a) : col::well.withAlpha ((juce::uint8) 0x99));
    g.fillRoundedRectangle ({ 1.0f, 1.0f, W - 2.0f, H - 2.0f }, 12.0f);

    juce::Path outline, dashed;
    outline.addRoundedRectangle (juce::Rectangle<float> (2.0f, 2.0f, W - 4.0f, H - 4.0f), 12.0f);
    const float dashes[] = { 7.0f, 6.0f };
    juce::PathStrokeType (dragOver ? 2.0f : 1.5f).createDashedStroke (dashed, outline, dashes, 2);
    const auto edge = col::faceEdge;
    // Each channel moves a fifth of the way to white: 55 becomes 255 - 0.8 * 200 = 95.
    const auto brighter = juce::Colour ((juce::uint8) (255 - 0.8f * (255 - edge.getRed())),
                                        (juce::uint8) (255 - 0.8f * (255 - edge.getGreen())),
                                        (juce::uint8) (255 - 0.8f * (255 - edge.getBlue())), edge.getAlpha());
    g.setColour (dragOver ? col::accent : brighter);
    g.fillPath (dashed);

    const float cw = juce::jmax (W - 48.0f, 0.0f), ch = juce::jmax (H - 48.0f, 0.0f);
    const auto iconColour = dragOver ? col::accent : col::textMid;
    const auto n = midiNoteName (ctx.selectedPad);

    if (H < 300.0f)
    {
        // Keeps 250 px at the right free for the stacked buttons of resized; icon, gap and text
        // share what is left, in that order. At W = 500 the text ends at x = 226 and the buttons
        // start at 250.
        float rest = cw - juce::jmin (cw, 250.0f);
        const float box = juce::jmin (rest, 70.0f);
        rest -= box;
        RmxLookAndFeel::drawIcon (g, RmxLookAndFeel::folder,
                                  juce::Rectangle<float> (64.0f, 64.0f).withCentre ({ 24.0f + box / 2.0f, 24.0f + ch / 2.0f }), iconColour);
        const float gap = juce::jmin (rest, 10.0f);
        juce::Rectangle<float> text (24.0f + box + gap, (ch - 84.0f) / 2.0f + 24.0f, rest - gap, 84.0f);
        g.setColour (col::textHi);
        lf.drawFitted (g, "Drop a folder or samples here", text.removeFromTop (30.0f), juce::Justification::centredLeft, 20.0f, "Demi Bold", 0.0f);
        g.setColour (col::textMid);
        lf.drawFitted (g, "A folder fills the pads automatically.", text.removeFromTop (24.0f), juce::Justification::centredLeft, 14.0f, "Medium", 0.0f);
        g.setColour (col::textLo);
        lf.drawFitted (g, "Several files are spread from " + n + " upwards.", text.removeFromTop (30.0f), juce::Justification::centredLeft, 13.0f, "Medium", 0.0f);
        return;
    }

    // q is kept free for the button band, e holds icon and text. The icon takes the top 45% of e,
    // the text the rest. At H = 300, the least height that gets here, e is 168 and the text has 92
    // px for rows that need 76.
    const float q = juce::jmin (ch, juce::jmin (ch / 3.0f, 120.0f));
    const float e = ch - q;
    const float z = 1.4f * juce::jmin (0.35f * e, 64.0f);
    RmxLookAndFeel::drawIcon (g, RmxLookAndFeel::folder,
                              { 24.0f + (cw - z) / 2.0f, 24.0f + (0.45f * e - z) / 2.0f + 0.18f * 0.45f * e, z, z }, iconColour);

    juce::Rectangle<float> text (24.0f, 24.0f + 0.45f * e, cw, juce::jmax (0.0f, e - 0.45f * e));
    g.setColour (col::textHi);
    lf.drawFitted (g, "Drop a folder or samples here", text.removeFromTop (juce::jmin (text.getHeight(), 34.0f)),
                   juce::Justification::centred, 24.0f, "Demi Bold", 0.0f);
    g.setColour (col::textMid);
    lf.drawFitted (g, "A folder fills the pads automatically: Kick, Snare, Hats, Toms, Cymbals in their usual places.",
                   text.removeFromTop (juce::jmin (text.getHeight(), 22.0f)), juce::Justification::centred, 14.0f, "Medium", 0.0f);
    g.setColour (col::textLo);
    lf.drawFitted (g, "Single files go on the pad " + n + "; several files are spread from there.",
                   text.removeFromTop (juce::jmin (text.getHeight(), 20.0f)), juce::Justification::centred, 13.0f, "Medium", 0.0f);
}

// Takes a drag of whatever file type; the paths are first looked at after the drop, in dropOnKit.
bool EmptyHint::isInterestedInFileDrag (const juce::StringArray& paths) { return ! paths.isEmpty(); }

void EmptyHint::fileDragEnter (const juce::StringArray&, int, int)
{
    dragOver = true;
    repaint();
}

void EmptyHint::fileDragExit (const juce::StringArray&)
{
    dragOver = false;
    repaint();
}

void EmptyHint::filesDropped (const juce::StringArray& paths, int, int)
{
    // A drop ends the drag without a fileDragExit, so the highlight has to be cleared here as
    // well.
    dragOver = false;
    repaint();
    // Without a replacement for altHeld the keyboard is asked directly, as the drop callback
    // brings no modifiers.
    dropOnKit (ctx, paths, ctx.selectedPad, altHeld ? altHeld() : juce::ModifierKeys::getCurrentModifiersRealtime().isAltDown(), false);
}
}
