#pragma once

#include "dsp/ZeroedArray.h"
#include "model/PadValues.h"

#include <atomic>

namespace rmx
{

/** Every number of a kit: 52 values for each of the 128 pads (pad index = MIDI note)
    and 13 values for each of the 8 sample layers of every pad, in table order, plus
    the kit's levelling switch "normalize".

    There are no listeners and no lock. Each pad has an atomic revision and the kit has
    one more: a writer stores values and then bumps the pad's revision and then the kit
    revision; readers notice changes by comparing revisions. The audio thread reads the
    values while the message thread writes them, so each value is an atomic float read
    and written with relaxed order; the revision increments (sequentially consistent)
    publish them. A reader loads the pad revision first and copies the pad afterwards;
    a copy that races with a later write is repeated because the revision moves again.

    Invariant kept by all writers: every stored value is finite, within its row's range
    and whole for the integer, choice and toggle kinds (use setPadValue/setLayerValue,
    which sanitise through the row).
*/
class KitState : public dsp::PagesInOnNew
{
public:
    /** Revisions 0, "normalize" on, and every pad holding its default values (without
        bumping any revision). Owners still reset the pads as usual. */
    KitState() noexcept;

    KitState (const KitState&) = delete;
    KitState& operator= (const KitState&) = delete;

    //==============================================================================
    /** One value; an index outside 0..127 / 0..51 reads 0. */
    float getPadValue (int pad, int index) const noexcept;

    /** One layer value; an index outside 0..127 / 0..7 / 0..12 reads 0. */
    float getLayerValue (int pad, int layer, int index) const noexcept;

    /** Stores value sanitised by its pad-table row, then bumps the pad's revision and
        the kit revision. Indices out of range do nothing. */
    void setPadValue (int pad, int index, float value) noexcept;

    /** Stores value sanitised by its layer-table row, then bumps the pad's revision and
        the kit revision. Indices out of range do nothing. */
    void setLayerValue (int pad, int layer, int index, float value) noexcept;

    /** Copies the pad's 52 values and its 8 x 13 layer values into out (pad outside
        0..127 leaves out unchanged). Lock-free and allocation-free. */
    void copyPad (int pad, PadValues& out) const noexcept;

    //==============================================================================
    /** Writes the default values of a reset pad (synth model "Off" with its knob
        defaults, every layer at the layer table's defaults), then bumps the pad's
        revision and the kit revision once each. A pad outside 0..127 does nothing. */
    void resetPad (int pad) noexcept;

    /** True when all 13 values of the layer equal the layer table's defaults exactly
        (a NaN never does); false for a pad or layer out of range. */
    bool isLayerDefault (int pad, int layer) const noexcept;

    /** Sets the pad's synth model (clamped to 0..9) and its eight knobs to that model's
        knob defaults (normalised), then bumps the pad's and the kit revision once. */
    void setSynthModel (int pad, int model) noexcept;

    /** Copies the values of other that differ from this state's (a NaN on either side
        counts as different); each pad with a change gets its revision and then the kit
        revision bumped once, pads without a change keep theirs. Last, a different
        "normalize" switch is copied and bumps the kit revision. Nothing when other is
        this object. */
    void assignFrom (const KitState& other) noexcept;

    //==============================================================================
    /** Bumps the pad's revision and then the kit revision, once each (after a writer
        stored values of that pad directly). Pad outside 0..127 bumps nothing. */
    void bumpPadRevision (int pad) noexcept;

    /** Bumps the kit revision once. */
    void bumpKitRevision() noexcept { kitRevision.fetch_add (1); }

    int getPadRevision (int pad) const noexcept;
    int getKitRevision() const noexcept { return kitRevision.load(); }

    bool getNormalize() const noexcept { return normalize.load (std::memory_order_relaxed); }

    /** Stores the levelling switch and bumps the kit revision. */
    void setNormalize (bool on) noexcept;

    //==============================================================================
    // The fields, in table order. Values are read and written relaxed; the revisions
    // are incremented with sequential consistency after the values they cover.
    std::atomic<float> padValues[numPads][numPadParams];
    std::atomic<float> layerValues[numPads][numLayers][numLayerParams];
    std::atomic<int> padRevision[numPads];
    std::atomic<int> kitRevision { 0 };
    std::atomic<bool> normalize { true };

private:
    void writeDefaults (int pad) noexcept;
};

} // namespace rmx
