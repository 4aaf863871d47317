#pragma once

#include "model/LayerPatch.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace rmx
{

/** The "Layers" element of a kit document: the patch of a pad that uses the
    "Layers" synth, as four "Slot" elements with their "Amp" and "Pitch" curves.

    Writing is exact (floats read back to the same value, types by name);
    reading is lenient and never validates: whatever is absent or unreadable
    keeps the starting slot's value, and out-of-range numbers pass through for
    the kit reader to report and repair. Nothing here fails or throws.
*/
class LayerPatchXml
{
public:
    /** A new "Layers" element with the four slots of data. */
    static std::unique_ptr<juce::XmlElement> toXml (const LayerPatchData& data);

    /** Adds a slot's attributes (after the "index" the caller has set) and its
        "Amp" and "Pitch" children to a "Slot" element. */
    static void slotToXml (juce::XmlElement& slotElement, const LayerSlotData& slot);

    /** Reads one "Slot" element, starting from the default of slot index. */
    static LayerSlotData slotFromXml (const juce::XmlElement& slotElement, int index);

    /** The patch a "Layers" pad gets when its document holds none: the default
        slots with TONE and NOISE switched off, repaired. */
    static LayerPatchData basePatch();
};

} // namespace rmx
