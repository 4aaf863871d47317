/*
 * Turns a drop or a click into a request to link a sample folder, and shows the linked folder or
 * the progress of running work. A drop is resolved by folderToLink and goes to the controller; a
 * click calls the context's linkFolder callback. Paint reads the folder name from the model each
 * time, so shownFolder serves only to let refresh notice a change. The fields busy, busyText and
 * progress are only read here.
 */
#include "ui/main/LinkFolderZone.h"

#include "app/controller/KitController.h"
#include "model/KitModel.h"

namespace rmx::ui
{
namespace
{
// Guards the juce::File constructor, which expects a full path; a leading tilde stands for the
// home folder.
bool isAbsolute (const juce::String& path) { return path.startsWithChar ('/') || path.startsWithChar ('~'); }

/** The last path component of the kit's linked folder, empty when it has none. */
juce::String linkedFolderName (const KitModel& model)
{
    // Trailing slashes go first, or "/Samples/Kicks/" would yield an empty name instead of
    // "Kicks". The root "/" does come out empty and is shown like no folder.
    const auto path = model.sourceFolder.trimCharactersAtEnd ("/");
    return model.sourceFolder.isEmpty() ? juce::String() : path.fromLastOccurrenceOf ("/", false, false);
}
}

LinkFolderZone::LinkFolderZone (UiContext& context) : ctx (context) {}

juce::File LinkFolderZone::folderToLink (const juce::StringArray& paths)
{
    // The first existing folder wins, even when files come before it in the list.
    for (const auto& path : paths)
        if (isAbsolute (path) && juce::File (path).isDirectory())
            return juce::File (path);

    if (! paths.isEmpty() && isAbsolute (paths[0]))
    {
        // With no folder in the drop, the first path's parent is used: "/Drums/kick.wav" gives
        // "/Drums". A file directly under the root leaves an empty string, hence the "/" below.
        const auto parent = paths[0].upToLastOccurrenceOf ("/", false, false);
        return juce::File (parent.isEmpty() ? juce::String ("/") : parent);
    }
    return {};
}

void LinkFolderZone::refresh()
{
    // Compares only the last path component, which is all that paint shows of the path.
    const auto name = linkedFolderName (*ctx.kitModel);
    if (name == shownFolder)
        return;
    shownFolder = name;
    repaint();
}

// Accepts anything that is not empty; whether a folder can be found is settled on the drop.
bool LinkFolderZone::isInterestedInFileDrag (const juce::StringArray& files) { return ! files.isEmpty(); }

void LinkFolderZone::fileDragEnter (const juce::StringArray&, int, int)
{
    dragOver = true;
    repaint();
}

void LinkFolderZone::fileDragExit (const juce::StringArray&)
{
    dragOver = false;
    repaint();
}

void LinkFolderZone::filesDropped (const juce::StringArray& files, int, int)
{
    // Cleared here as well because a drop need not be followed by fileDragExit; otherwise the zone
    // could stay lit.
    dragOver = false;
    repaint();

    const auto folder = folderToLink (files);
    if (folder != juce::File() && ctx.controller != nullptr)
        ctx.controller->linkFolder (folder);
}

void LinkFolderZone::mouseUp (const juce::MouseEvent& e)
{
    // Lets the user back out by releasing outside the zone; popup and ctrl clicks do nothing.
    if (e.mods.isPopupMenu() || e.mods.isCtrlDown() || ! getLocalBounds().contains (e.getPosition()))
        return;
    if (ctx.linkFolder)
        ctx.linkFolder();
}

juce::String LinkFolderZone::getHelpLine()
{
    juce::String s ("LINK FOLDER  -  Drop a folder here or click to choose one; the samples are placed by the "
                    "standard layout (Kick C1, Snare D1, Hats F#1 / A#1 ...).");
    if (ctx.kitModel->sourceFolder.isNotEmpty())
        s << "  Linked: " << linkedFolderName (*ctx.kitModel);
    return s;
}

void LinkFolderZone::paint (juce::Graphics& g)
{
    auto& lf = *ctx.lookAndFeel;
    const float w = (float) getWidth(), h = (float) getHeight();
    const bool over = isMouseOver (true);
    const bool highlight = over || dragOver;

    const auto fill = juce::Rectangle<float> (1.0f, 1.0f, w - 2.0f, h - 2.0f);
    // A drag outranks the hover in the fill, the outline's width and its colour, since both can be
    // true at once.
    g.setColour (dragOver ? col::accent.withAlpha ((juce::uint8) 0x29) : (over ? col::face.brighter (0.05f) : col::well));
    g.fillRoundedRectangle (fill, 7.0f);

    {
        juce::Path outline, dashed;
        outline.addRoundedRectangle (1.5f, 1.5f, w - 3.0f, h - 3.0f, 7.0f);
        const float dashes[] = { 5.0f, 4.0f };
        juce::PathStrokeType stroke (dragOver ? 1.8f : 1.2f);
        // Dashes of 5 px with gaps of 4 px. The result is already the outline of the stroked
        // dashes, so it is filled, not stroked again.
        stroke.createDashedStroke (dashed, outline, dashes, 2);
        g.setColour (dragOver ? col::accent : (over ? col::faceHover.brighter (0.2f) : col::faceEdge.brighter (0.2f)));
        g.fillPath (dashed);
    }

    auto inner = fill.reduced (10.0f, 4.0f);
    const auto iconArea = inner.removeFromLeft (juce::jmin (26.0f, inner.getWidth()));
    RmxLookAndFeel::drawIcon (g, RmxLookAndFeel::folder, iconArea, busy ? col::accent : col::textMid);
    inner.removeFromLeft (juce::jmin (6.0f, inner.getWidth()));

    // withHeight returns a copy, so inner stays whole and still gives the progress bar its
    // position and width.
    auto upper = inner.withHeight (inner.getHeight() * 0.55f);
    const auto lower = inner.withTrimmedTop (upper.getHeight());

    if (! busy)
    {
        g.setColour (highlight ? col::textHi : col::textMid);
        lf.drawFitted (g, "LINK FOLDER", upper, juce::Justification::bottomLeft, 13.0f, "Demi Bold", 0.12f);
        const auto name = linkedFolderName (*ctx.kitModel);
        g.setColour (col::textLo);
        lf.drawName (g, name.isNotEmpty() ? name : juce::String ("Drop or click"), lower,
                     juce::Justification::topLeft, 11.0f, "Medium", 1);
        return;
    }

    g.setColour (col::textHi);
    lf.drawFitted (g, busyText.isNotEmpty() ? busyText : juce::String ("Working..."), upper,
                   juce::Justification::bottomLeft, 12.0f, "Demi Bold", 0.02f);

    const auto bar = juce::Rectangle<float> (inner.getX(), upper.getBottom() + 4.0f, inner.getWidth(), 5.0f);
    g.setColour (col::track);
    g.fillRoundedRectangle (bar, 2.5f);
    g.setColour (col::accent);
    if (progress >= 0.0f)
    {
        // The filled part is a share of the bar: 0.25 of a 200 px bar is 50 px.
        g.fillRoundedRectangle (bar.withWidth (juce::jmax (bar.getWidth() * progress, 0.0f)), 2.5f);
    }
    else
    {
        // A negative progress means no known end: a block of 30 % of the bar crosses the other 70
        // % every 1200 ms. Halfway, at t = 0.5, it covers 35 % to 65 %. The position comes from
        // the clock, so it moves only as often as the zone is repainted.
        const float t = (float) (juce::Time::getMillisecondCounter() % 1200u) / 1200.0f;
        g.fillRoundedRectangle (bar.getX() + 0.7f * bar.getWidth() * t, bar.getY(), bar.getWidth() * 0.3f,
                                bar.getHeight(), 2.5f);
    }
}
}
