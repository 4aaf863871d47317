#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

namespace rmx
{
class KitState;
class KitModel;

namespace ui
{
struct UiContext;

/** What the pad components show of one pad, read from the kit at once. A pad outside
    0..127 reads as an empty pad on source Sample with synth model 0 and no layers.
    Message thread. */
struct PadInfo
{
    PadInfo (const UiContext& ctx, int pad);

    int pad = -1;
    int source = 0;          // `source` rounded: 0 or below Sample, 1 Synth, 2 or above Both
    int model = 0;           // `synthModel` truncated
    int usedLayers = 0;
    bool hasSound = false;
    bool missing = false;    // a layer carries the missing flag
    int category = 0;        // effective category (own, else the default layout's)
    juce::String name;       // display name: own name, else the category's display name
    juce::String categoryName;
    juce::Colour colour;     // own colour, else the colour of the category's group

    bool synthInUse() const noexcept { return source >= 1; }
    int clampedSource() const noexcept { return juce::jlimit (0, 2, source); }
};

/** True when any of the 16 pads of `bank` (0..7) plays something. Message thread. */
bool bankHasSound (const KitState& state, const KitModel& model, int bank);

/** The sound panel's mode for the pad: 0 empty, 1 samples, 2 a drum synth, 3 "Layers".
    Message thread. */
int soundPanelMode (const KitState& state, const KitModel& model, int pad);

/** The pad editor's mode for the pad: 0 empty, 1 samples, 2 a synth source. Message thread. */
int padEditorMode (const KitState& state, const KitModel& model, int pad);

/** Keeps the paths that are absolute (first character '/' or '~'), in order, as files. */
juce::Array<juce::File> toFiles (const juce::StringArray& paths);

/** A drop outside the pad cells: one folder alone links the whole kit; otherwise the
    files go to the pad (spread from it, or as its layers with Alt). `filesOnly` leaves
    folders and missing paths out, so that only folders left drop nothing. Nothing
    happens without an absolute path. */
void dropOnKit (UiContext& ctx, const juce::StringArray& paths, int pad, bool alt, bool filesOnly);
}
}
