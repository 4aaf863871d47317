/*
 * Shows the selected pad's name, status line and sample or synth model, and offers controls to
 * change its source, step through sounds and rename it. Clicks go to the controller, and refresh()
 * reads the result back into button states, the cached candidate info and a signature that decides
 * whether to repaint. resized() works out the name and well areas that paint() draws in, and
 * double-clicks are tested against the name area. Of the click handlers, only the audition
 * button's calls refresh() directly; after the others, the header catches up at the next
 * refresh().
 */
#include "ui/pads/PadHeader.h"

#include "model/BaseSounds.h"
#include "model/KitModel.h"
#include "model/KitState.h"
#include "ui/pads/PadInfo.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/NoteName.h"

namespace rmx::ui
{
namespace
{
// The synth model for which refresh() shows the base sound button. It is also the last model
// step() reaches before wrapping to 1, where the limits are written as plain numbers.
constexpr int layersModel = 9;

void setUp (RmxButton& b, const char* id, const char* title, const char* help)
{
    // An empty id leaves the component ID unset.
    if (*id != 0)
        b.setComponentID (id);
    b.setTitle (title);
    b.setDescription (help);
    b.setHelpText (help);
    // A click must not flip the lit state by itself: refresh() sets it from the pad, so the button
    // shows what the controller holds.
    b.setClickingTogglesState (false);
}
}

// The pro flag is fixed here and picks the layout in resized() and the text sizes in paint().
// Button states and the candidate text are not filled in here but by refresh().
PadHeader::PadHeader (UiContext& c, bool isPro)
    : context (c), pro (isPro),
      modelKnob (c, ParamRef { 0, PadParam::synthModel, 0, -1 }, {}, Knob::choice, col::violet)
{
    setComponentID (pro ? "proHeader" : "easyHeader");
    setTitle ("Pad");
    const char* help = "Name, note and category of the selected pad; double-click the name to rename it.";
    setDescription (help);
    setHelpText (help);

    setUp (sampleButton, "source.sample", "Source Sample", "The pad plays its samples (up to 8 layers).");
    setUp (synthButton, "source.synth", "Source Synth", "The pad plays its built-in drum synth; the samples stay loaded.");
    setUp (bothButton, "source.both", "Source Both",
           "The pad plays its samples and its drum synth together, for example the attack from a sample and the body from the synth.");
    setUp (baseSoundButton, "layers.baseSound", "Base sound",
           "Loads one of the eight Layers base sounds (Kick, Snare, Clap, hats, Tom, Perc, Cymbal) into this pad.");
    setUp (prevButton, "candidate.prev", "Previous", "Previous sample of the same category from the linked folder (or previous synth model).");
    setUp (nextButton, "candidate.next", "Next", "Next sample of the same category from the linked folder (or next synth model).");
    setUp (auditionButton, "", "Audition", "When on, stepping through the samples plays each one.");
    setUp (reverseButton, "reverse", "Reverse", "Plays all sample layers of this pad backwards.");
    prevButton.icon = RmxLookAndFeel::chevronLeft;
    nextButton.icon = RmxLookAndFeel::chevronRight;
    auditionButton.icon = RmxLookAndFeel::speakerWaves;

    modelKnob.showLabel = false;
    modelKnob.setComponentID ("synthModel");
    modelKnob.setTitle ("Synth model");
    modelKnob.setDescription ("Chooses the drum synth model of this pad (its defaults are loaded).");
    modelKnob.setHelpText ("Chooses the drum synth model of this pad (its defaults are loaded).");

    // Shared by the three source buttons: 0 is sample, 1 synth, 2 both. It is copied into each
    // onClick, so it must capture only things that outlive the constructor, such as this.
    auto forSelection = [this] (int source, const char* stepName)
    {
        auto& controller = *context.controller;
        if (stepName == nullptr)
        {
            // Without a step name, the pads are changed one by one with no ScopedStep around them.
            for (int pad : context.selection)
                controller.setPadSource (pad, source);
            return;
        }
        // The step object lives to the end of the lambda, so the changes to all selected pads fall
        // inside one named step.
        const KitController::ScopedStep step (controller, stepName);
        for (int pad : context.selection)
            controller.setPadSource (pad, source);
    };
    sampleButton.onClick = [forSelection] { forSelection (0, nullptr); };
    synthButton.onClick = [forSelection] { forSelection (1, "Source Synth"); };
    bothButton.onClick = [forSelection] { forSelection (2, "Source Both"); };
    baseSoundButton.onClick = [this] { showBaseSoundMenu(); };
    prevButton.onClick = [this] { step (-1); };
    nextButton.onClick = [this] { step (+1); };
    auditionButton.onClick = [this]
    {
        context.controller->setAutoAudition (! context.controller->isAutoAuditionOn());
        refresh();
    };
    reverseButton.onClick = [this] { context.controller->toggleReverse (context.selection, context.selectedPad); };

    for (juce::Component* child : { (juce::Component*) &sampleButton, (juce::Component*) &synthButton,
                                    (juce::Component*) &bothButton, (juce::Component*) &prevButton,
                                    (juce::Component*) &nextButton, (juce::Component*) &auditionButton,
                                    (juce::Component*) &reverseButton })
        addAndMakeVisible (child);
    // Added hidden, since it shares its place with the reverse button; refresh() shows it when the
    // model calls for it.
    addChildComponent (baseSoundButton);
    addAndMakeVisible (modelKnob);
}

PadHeader::~PadHeader() = default;

//==============================================================================
void PadHeader::resized()
{
    // Both layouts hand out the width piece by piece, each piece limited to what is left, so a
    // narrow header shrinks slots to 0 rather than below it. They end by setting x, y, R and h,
    // the strip that the arrows and the well share.
    const int W = getWidth(), H = getHeight();
    int x = 0, y = 0, R = 0, h = 0;

    if (pro)
    {
        // Worked example for W = 700: the name takes 230, a gap 8, the source buttons 195 and a
        // gap 12, so x1 = 445 with 255 left. Reverse takes 100, a gap 8, audition 30 and a gap 4,
        // which leaves R = 113 for the arrows and the well.
        const int nW = juce::jmin (W / 3, 230);
        nameArea = { 0, 0, nW, H };
        int r = W - nW;
        const int g1 = juce::jmin (r, 8);
        r -= g1;
        const int s1 = juce::jmin (r, 195);
        r -= s1;
        y = (H - 30) / 2;
        // The three buttons keep their full 195 pixels (70 + 64 + 61). If the slot is narrower,
        // they are centred over it and stick out equally on both sides.
        const int x0 = nW + g1 - (195 - s1) / 2;
        sampleButton.setBounds (x0, y, 70, 30);
        synthButton.setBounds (x0 + 70, y, 64, 30);
        bothButton.setBounds (x0 + 134, y, 61, 30);
        const int g2 = juce::jmin (r, 12);
        r -= g2;
        const int x1 = nW + g1 + s1 + g2;
        const int q = juce::jmin (r, 100);
        // Also kept at full width and centred on its slot: with q = 60 it starts at W - 80 and
        // runs 20 pixels past each side of the slot.
        reverseButton.setBounds (W - q - (100 - q) / 2, y, 100, 30);
        baseSoundButton.setBounds (reverseButton.getBounds());
        r -= q;
        r -= juce::jmin (r, 8);
        const int a = juce::jmin (r, 30);
        auditionButton.setBounds (x1 + r - a - (30 - a) / 2, y, 30, 30);
        r -= a;
        r -= juce::jmin (r, 4);
        x = x1;
        R = r;
        h = 30;
    }
    else
    {
        // Two rows: the name and source buttons in the upper 50 pixels, then a gap of up to 8,
        // then the arrows, audition and reverse. With H = 100 the second row starts at 58, and its
        // 34 pixel controls are centred at y = 62.
        const int t = juce::jmin (H, 50);
        const int g = juce::jmin (H - t, 8);
        const int q = juce::jmin (W, 240);
        const int sx = W - q - (240 - q) / 2;
        const int sy = (t - 34) / 2;
        sampleButton.setBounds (sx, sy, 84, 34);
        synthButton.setBounds (sx + 84, sy, 78, 34);
        bothButton.setBounds (sx + 162, sy, 78, 34);
        // Keeps 10 pixels free before the source buttons. With W = 400 the name gets 150; at 250
        // or less it gets no width, so double-click renaming has no area to hit.
        nameArea = { 0, 0, W - q < 11 ? 0 : W - q - 10, t };
        y = t + g + (H - t - g - 34) / 2;
        const int q2 = juce::jmin (W, 120);
        reverseButton.setBounds (W - q2, y, q2, 34);
        baseSoundButton.setBounds (reverseButton.getBounds());
        int r = W - q2;
        r -= juce::jmin (r, 10);
        const int a = juce::jmin (r, 34);
        auditionButton.setBounds (r - a, y, a, 34);
        r -= a;
        r -= juce::jmin (r, 6);
        x = 0;
        R = r;
        h = 34;
    }

    // The previous arrow is served first and the next arrow gets the rest: with R = 50 and h = 34
    // they are 34 and 16 wide.
    const int pw = juce::jmin (R, h);
    prevButton.setBounds (x, y, pw, h);
    const int nw = juce::jmin (R - pw, h);
    nextButton.setBounds (x + R - nw, y, nw, h);
    // The well lies between the arrows with 4 pixels on each side and becomes empty when there is
    // no room. The model knob takes the same rectangle, so paint() draws the sample well only for
    // the sample source.
    wellArea = { x + pw + 4, y, juce::jmax (R - pw - nw - 8, 0), h };
    modelKnob.setBounds (wellArea);
}

//==============================================================================
juce::String PadHeader::infoLine() const
{
    // With two or more pads selected the count replaces the pad's details, because knob changes
    // then reach all of them.
    const PadInfo info (context, context.selectedPad);
    if (context.selection.size() >= 2)
        return juce::String (context.selection.size()) + " PADS SELECTED  -  knobs change all of them";

    auto line = midiNoteName (context.selectedPad);
    if (info.hasSound)
        line << "  " << info.categoryName.toUpperCase() << "  "
             << (info.source <= 0 ? "SAMPLE" : (info.source == 1 ? "SYNTH" : "SAMPLE + SYNTH"));
    else
        line << "  PLACE FOR " << info.categoryName.toUpperCase();

    // Layers are counted only for the plain sample source, and only from two upwards; a single
    // layer goes unmentioned.
    if (info.source <= 0 && info.usedLayers >= 2)
        line << "  " << info.usedLayers << " LAYERS";
    return line;
}

void PadHeader::paint (juce::Graphics& g)
{
    const auto& lf = *context.lookAndFeel;
    const int p = context.selectedPad;
    const PadInfo info (context, p);
    const auto area = nameArea.toFloat();
    // The dot is centred on the whole height in the pro layout, but on the name row in the other
    // one, where 17 is a fixed offset from the top.
    const float d = pro ? 12.0f : 16.0f;
    const float cy = pro ? area.getHeight() / 2.0f : 17.0f;

    const auto dotColour = info.hasSound ? info.colour : col::textLo;
    const juce::Rectangle<float> dot (area.getX() + 2.0f, area.getY() + cy - d / 2.0f, d, d);
    g.setColour (dotColour.withAlpha ((juce::uint8) 0x40));
    g.fillEllipse (dot.expanded (0.35f * d));
    g.setColour (dotColour);
    g.fillEllipse (dot);

    // Leaves room for the dot and a gap: 24 pixels in the pro layout, 28 in the other, but never
    // more than the area has.
    const float indent = juce::jmin (area.getWidth(), d + 12.0f);
    auto column = area.withTrimmedLeft (indent);
    const float h = column.getHeight();

    g.setColour (col::textHi);
    const auto name = info.hasSound ? info.name : juce::String ("Empty pad");
    juce::Rectangle<float> nameBox, infoBox;
    if (pro)
    {
        nameBox = column.withHeight (h * 0.58f);
        infoBox = column.withTrimmedTop (h * 0.58f);
        lf.drawName (g, name, nameBox, juce::Justification::bottomLeft, 16.0f, "Demi Bold", 1);
    }
    else
    {
        const float top = juce::jmin (h, 30.0f);
        nameBox = column.withHeight (top);
        infoBox = column.withTrimmedTop (top).withHeight (juce::jmax (0.0f, juce::jmin (h - 30.0f, 18.0f)));
        lf.drawName (g, name, nameBox, juce::Justification::centredLeft, 23.0f, "Demi Bold", 1);
    }

    g.setColour (context.selection.size() >= 2 ? col::accent : col::textLo);
    lf.drawFitted (g, infoLine(), infoBox, pro ? juce::Justification::topLeft : juce::Justification::centredLeft,
                   pro ? 10.5f : 12.0f, "Demi Bold", pro ? 0.08f : 0.1f);

    // When the synth sounds, alone or with samples, the well's place belongs to the model knob, so
    // no well or file name is drawn under it.
    if (info.source > 0 || wellArea.isEmpty())
        return;

    const auto well = wellArea.toFloat();
    g.setColour (col::well);
    g.fillRoundedRectangle (well, 6.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x59));
    // A one pixel shadow along the top edge, shortened by the corner radius of 6 at both ends so
    // that it stays off the rounded corners.
    g.fillRect (well.getX() + 6.0f, well.getY(), juce::jmax (0.0f, well.getWidth() - 12.0f), 1.0f);
    g.setColour (col::wellEdge);
    g.drawRoundedRectangle (well.reduced (0.5f), 6.0f, 1.0f);

    auto text = well.reduced (10.0f, 0.0f);
    const float size = pro ? 13.0f : 15.0f;
    if (candidates.count > 0)
    {
        // The candidate text is measured first and cut from the right end, so the file name below
        // gets only the width that remains after an 8 pixel gap.
        const auto fitted = lf.fit (candidates.text, 80.0f, size, "Demi Bold", 0.0f);
        const auto box = text.removeFromRight (juce::jmin (text.getWidth(), fitted.width + 4.0f));
        text.removeFromRight (juce::jmin (text.getWidth(), 8.0f));
        g.setColour (col::accent);
        g.setFont (fitted.font);
        g.drawText (candidates.text, box, juce::Justification::centredRight, false);
    }

    // The limit keeps the array index valid if no real pad is selected: -1 reads pad 0. Only the
    // first layer's file is named, however many are in use.
    const auto& layer = context.kitModel->layers[juce::jlimit (0, 127, p)][0];
    juce::String file;
    if (! layer.file.path.isEmpty() || ! layer.file.relativePath.isEmpty())
    {
        // The absolute path wins and the relative one is the fallback. The unchecked creation
        // matters because a plain juce::File expects an absolute path, and only the name is needed
        // here.
        file = juce::File::createFileWithoutCheckingPath (layer.file.path.isNotEmpty() ? layer.file.path : layer.file.relativePath)
                   .getFileNameWithoutExtension();
        if (layer.missing || layer.unreadable)
            file << (layer.missing ? "  (missing)" : "  (unreadable)");
        g.setColour (layer.missing || layer.unreadable ? col::danger : col::textHi);
    }
    else
    {
        file = "No sample - drop a file on the pad";
        g.setColour (col::textLo);
    }
    lf.drawName (g, file, text, juce::Justification::centredLeft, size, "Medium", 1);
}

//==============================================================================
void PadHeader::refresh()
{
    // Brings the child controls in line with the selected pad, then repaints the header itself
    // only if the signature has moved. Toggle states are set without notification so that this
    // doesn't set off button callbacks.
    const int p = context.selectedPad;
    const PadInfo info (context, p);
    auto& controller = *context.controller;

    sampleButton.setToggleState (info.source <= 0, juce::dontSendNotification);
    synthButton.setToggleState (info.source == 1, juce::dontSendNotification);
    bothButton.setToggleState (info.source >= 2, juce::dontSendNotification);

    modelKnob.setVisible (info.synthInUse());
    baseSoundButton.setVisible (KitModel::isValidPad (p) && info.synthInUse() && info.model == layersModel);
    modelKnob.refresh();

    auditionButton.setVisible (true);
    auditionButton.icon = controller.isAutoAuditionOn() ? RmxLookAndFeel::speakerWaves : RmxLookAndFeel::speakerCross;
    // The icon is a plain field, so changing it doesn't redraw the button.
    auditionButton.repaint();

    reverseButton.setVisible (info.source <= 0);
    reverseButton.setEnabled (info.usedLayers > 0);
    reverseButton.setToggleState (controller.isReversed (p), juce::dontSendNotification);

    // Cached for paint(), which draws this copy and doesn't ask the controller. An invalid pad
    // gets a default object instead of a query.
    candidates = KitModel::isValidPad (p) ? controller.getCandidateInfo (p) : KitController::CandidateInfo();
    // With the synth in use the arrows step through models and always have somewhere to go;
    // otherwise they need at least one candidate sample.
    const bool arrows = info.synthInUse() || candidates.count > 0;
    prevButton.setEnabled (arrows);
    nextButton.setEnabled (arrows);

    const auto& meta = context.kitModel->pads[juce::jlimit (0, 127, p)];
    const auto& layer0 = context.kitModel->layers[juce::jlimit (0, 127, p)][0];
    // A changed value brings about a repaint from here only through a field in this list, so
    // something newly drawn in paint() needs its own entry. Selection size is included because it
    // changes the info line.
    juce::StringArray fields { info.name, juce::String (p), candidates.text, juce::String (context.selection.size()),
                               juce::String (info.clampedSource()),
                               juce::File::createFileWithoutCheckingPath (layer0.file.path).getFileName(),
                               juce::String ((juce::int64) info.colour.getARGB()), juce::String ((int) meta.category),
                               info.missing ? "1" : "0", layer0.unreadable ? "1" : "0" };
    const auto next = fields.joinIntoString ("|");
    if (next != signature)
    {
        signature = next;
        repaint();
    }
}

juce::String PadHeader::getHelpLine()
{
    const PadInfo info (context, context.selectedPad);
    return midiNoteName (context.selectedPad) + "  " + info.name
           + "  -  Double-click the name to rename the pad; right-click a pad for colour, category, choke and output.";
}

void PadHeader::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! nameArea.contains (e.getPosition()) || ! context.editText)
        return;

    // The pad is captured now, so the new name goes to the pad that was double-clicked even if the
    // selection moves during editing. The callback holds the controller rather than this header,
    // so the controller must outlive the edit.
    const int pad = context.selectedPad;
    auto* controller = context.controller;
    context.editText (*this, PadInfo (context, pad).name,
                      [controller, pad] (const juce::String& text) { controller->renamePad (pad, text); });
}

//==============================================================================
void PadHeader::step (int direction)
{
    // Steps the selected pad alone, not the whole selection: through synth models when the synth
    // is in use, else through candidate samples.
    const int p = context.selectedPad;
    auto& controller = *context.controller;
    const PadInfo info (context, p);

    if (KitModel::isValidPad (p) && info.synthInUse())
    {
        // Models run from 1 to 9 and wrap: 9 + 1 gives 10 and becomes 1, while 1 - 1 gives 0 and
        // becomes 9.
        int model = info.model + direction;
        if (model <= 0)
            model = 9;
        else if (model >= 10)
            model = 1;
        controller.selectSynthModel (p, model);
        if (controller.isAutoAuditionOn())
            controller.playPad (p, 1.0f, 400);
        return;
    }

    controller.stepCandidate (p, direction);
}

void PadHeader::showBaseSoundMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (context.lookAndFeel);
    // Item ids start at 1 because JUCE reports 0 when a menu is dismissed without a choice;
    // loadBaseSound() takes the 1 off again.
    for (int i = 0; i < numBaseSounds; ++i)
        menu.addItem (i + 1, soundTable()[(size_t) i].label);

    // The menu answers later, when the header may already be deleted. The safe pointer then reads
    // null, and it is tested again in the inner callback because that too may run after the header
    // has gone.
    juce::Component::SafePointer<PadHeader> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&baseSoundButton),
                        [self] (int id)
                        {
                            if (self != nullptr)
                                Dialogs::afterMenu (*self, [self, id]
                                {
                                    if (self != nullptr && id > 0)
                                        self->loadBaseSound (id);
                                });
                        });
}

void PadHeader::loadBaseSound (int id)
{
    if (id <= 0)
        return;
    // Turns the menu id into a table index, so id 3 loads entry 2, and an id past the end is held
    // to the last sound. The whole selection is passed along with the selected pad.
    context.controller->loadBaseSound (context.selection, juce::jmin (id - 1, numBaseSounds - 1), context.selectedPad);
}
}
