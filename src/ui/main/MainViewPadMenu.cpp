// The pad context menu: name, colour, category, clipboard, clear, choke group, output,
// levelling and a folder for the pad.

#include "ui/main/MainView.h"

#include "app/sampletools/Normaliser.h"
#include "model/Category.h"
#include "processor/PluginProcessor.h"
#include "ui/controls/PadLook.h"
#include "ui/widgets/NoteName.h"
#include "ui/widgets/PadKeys.h"

namespace rmx::ui
{
namespace
{
// Builds the context menu of one pad from the kit's state and model, and turns the chosen id back
// into an edit of that pad. Ids carry the choice: padMenu adds a value to the base of its group,
// and padMenuResult subtracts the same base, so both must change together. Simple settings go
// through the controller's setters, while paste, clear and normalization run inside a ScopedStep.
// The colour tables serve both directions, for the entries and for the lookup.
struct ColourItem
{
    int id;
    const char* label;
    juce::uint32 argb;
};

// Entries must stay in id order without gaps, because the result is used as an index: 204 less 201
// gives entry 3, the green one. The same holds for the extra colours, counted from 210.
const ColourItem colourItems[] = {
    { 201, "Red (Kick)", groupColours[0] },    { 202, "Amber (Snare)", groupColours[1] },
    { 203, "Yellow (Hat)", groupColours[2] },  { 204, "Green (Tom)", groupColours[3] },
    { 205, "Blue (Cymbal)", groupColours[4] }, { 206, "Violet (Perc)", groupColours[5] },
    { 207, "Grey (Other)", otherCategoryColour },
};

/** The colours beyond the category groups, items 210 to 213. */
const ColourItem extraColours[] = {
    { 210, "Teal", 0xff2ec4b6 }, { 211, "Pink", 0xffff7ab6 }, { 212, "Silver", 0xffc0c7d1 }, { 213, "Brown", 0xff8d6e63 },
};
}

juce::PopupMenu MainView::padMenu (int pad)
{
    // The pad must be valid here, since it indexes the model directly; showPadMenu checks it
    // first.
    const auto& state = *ctx.kitState;
    const auto& meta = ctx.kitModel->pads[pad];
    const bool hasLayers = ctx.kitModel->getNumUsedLayers (pad) > 0;

    juce::PopupMenu m;
    m.setLookAndFeel (ctx.lookAndFeel);
    m.addSectionHeader (midiNoteName (pad) + "  " + padDisplayName (ctx, pad).toUpperCase());
    m.addItem (1, "Rename...");

    juce::PopupMenu colours;
    // A stored colour of 0 means that no colour was chosen, so the category decides.
    colours.addItem (200, "Automatic (category)", true, meta.colour == 0);
    for (const auto* table : { std::begin (colourItems), std::begin (extraColours) })
    {
        // The tables differ in length and the loop sees just their first entries, so the matching
        // end is looked up here.
        const auto* end = table == std::begin (colourItems) ? std::end (colourItems) : std::end (extraColours);
        for (const auto* item = table; item != end; ++item)
            colours.addColouredItem (item->id, item->label, juce::Colour (item->argb), true, meta.colour == item->argb);
    }
    m.addSubMenu ("Color", colours);

    juce::PopupMenu categories;
    // The result method accepts 300 to 323, which leaves room for 24 categories; an entry beyond
    // that would do nothing.
    for (int i = 0; i < numCategories; ++i)
        categories.addItem (300 + i, categoryInfo (i).displayName, true, (int) meta.category == i);
    m.addSubMenu ("Category", categories);

    m.addSeparator();
    m.addItem (2, "Copy");
    m.addItem (3, "Paste", KitController::hasPadClipboard());
    m.addItem (4, "Clear", padSounds (ctx, pad));
    m.addSeparator();

    juce::PopupMenu choke;
    // Pad parameters are stored as floats; 0 stands for no group and 1 to 16 for the groups.
    const int chokeGroup = (int) state.getPadValue (pad, PadParam::chokeGroup);
    choke.addItem (400, "Off", true, chokeGroup == 0);
    for (int g = 1; g <= 16; ++g)
        choke.addItem (400 + g, "Group " + juce::String (g), true, chokeGroup == g);
    m.addSubMenu ("Choke Group", choke);

    juce::PopupMenu outputs;
    const int output = (int) state.getPadValue (pad, PadParam::output);
    outputs.addItem (500, "Main", true, output == 0);
    // The label runs one ahead of the value because Main is the first output: value 1 reads "Out
    // 2" and value 15 reads "Out 16".
    for (int k = 1; k <= 15; ++k)
        outputs.addItem (500 + k, "Out " + juce::String (k + 1), true, output == k);
    m.addSubMenu ("Output", outputs);

    m.addSeparator();
    m.addItem (5, "Normalize Pad", hasLayers);
    m.addItem (6, "Reset Normalization", hasLayers);
    m.addItem (7, "Link Folder to Pad...");
    return m;
}

void MainView::showPadMenu (int pad, juce::Component& component)
{
    // The pad is captured by value, so the choice applies to the pad the menu was opened for,
    // whatever is selected by then.
    if (KitModel::isValidPad (pad))
        showMenuAt (padMenu (pad), component, [this, pad] (int result) { padMenuResult (pad, result); });
}

void MainView::padMenuResult (int pad, int r)
{
    if (r == 0 || ! KitModel::isValidPad (pad))
        return;

    auto& c = *ctx.controller;
    auto& state = *ctx.kitState;
    auto& model = *ctx.kitModel;
    const auto note = midiNoteName (pad);

    if (r == 1)
    {
        // Over the pad's cell when the grid shows it, else over the whole grid.
        juce::Component* target = &padGrid;
        // The cells' ids carry the slot from 0 to 15, not the note, so the slot has to be found
        // through the shown bank.
        for (int slot = 0; slot < 16; ++slot)
            if (padNote (slot, ctx.bank) == pad)
                if (auto* cell = padGrid.findChildWithID ("pad." + juce::String (slot)))
                    target = cell;
        openTextEditor (*target, padDisplayName (ctx, pad), [this, pad] (const juce::String& text)
        {
            ctx.controller->renamePad (pad, text);
        });
    }
    else if (r == 2)
    {
        // The snapshot is handed over to a clipboard that belongs to the class and not to this
        // controller.
        KitController::setPadClipboard (std::make_unique<PadSnapshot> (PadSnapshot::capture (state, model, pad)));
        c.setStatus (KitController::StatusMessage::Info, "Copied " + note);
    }
    else if (r == 3)
    {
        // Paste works on its own copy, and an empty clipboard leaves the pad alone.
        if (auto copy = KitController::copyPadClipboard())
        {
            {
                // The inner block ends the step before the candidate lists are brought up to date.
                const KitController::ScopedStep step (c, "Paste Pad");
                c.applyPadSnapshot (pad, *copy);
            }
            c.syncCandidateLists();
        }
    }
    else if (r == 4)
    {
        {
            const KitController::ScopedStep step (c, "Clear Pad");
            c.applyPadSnapshot (pad, PadSnapshot::empty());
            // Clearing also removes the macro targets that point at this pad, within the same
            // step. The search just sets a flag, and the removal follows after the loops, so the
            // target lists are not changed while they are being walked.
            for (int p = 0; p < numPadParams; ++p)
            {
                bool targeted = false;
                for (const auto& macro : model.macros)
                    for (const auto& t : macro.targets)
                        targeted = targeted || (t.pad == pad && t.param == p);
                if (targeted)
                    model.removeMacroTargetsFor (pad, p);
            }
        }
        c.syncCandidateLists();
    }
    else if (r == 5)
    {
        // Declared outside the block so that the count outlives the step and can go into the
        // message.
        int n = 0;
        {
            const KitController::ScopedStep step (c, "Normalize Pad");
            n = Normaliser::normalisePad (state, model, pad);
        }
        c.setStatus (KitController::StatusMessage::Info,
                     note + ": " + KitController::plural (n, "sample", "samples") + " normalized");
    }
    else if (r == 6)
    {
        const KitController::ScopedStep step (c, "Reset Normalization");
        Normaliser::resetPad (state, pad);
    }
    else if (r == 7)
    {
        chooseFolder ("Folder for this pad's samples", [this, pad] (const juce::File& folder)
        {
            ctx.controller->linkFolderToPad (pad, folder);
        });
    }
    else if (r == 200)
    {
        // Back to automatic, the same 0 that padMenu tests for its tick.
        c.setPadColour (pad, 0);
    }
    else if (r >= 201 && r <= 207)
    {
        c.setPadColour (pad, colourItems[r - 201].argb);
    }
    else if (r >= 210 && r <= 213)
    {
        c.setPadColour (pad, extraColours[r - 210].argb);
    }
    else if (r >= 300 && r <= 323)
    {
        c.setPadCategory (pad, r - 300);
    }
    else if (r >= 400 && r <= 416)
    {
        // Id 403 sets group 3, and 400 itself sets 0, which is "Off".
        c.setPadParam (pad, PadParam::chokeGroup, (float) (r - 400));
    }
    else if (r >= 500 && r <= 515)
    {
        c.setPadParam (pad, PadParam::output, (float) (r - 500));
    }

    // Reached for each non-zero id, even one that no branch handled. The folder for a pad arrives
    // later, so this refresh does not cover it.
    refreshAll (false);
}
}
