#pragma once

#include "model/KitModel.h"
#include "model/KitState.h"

#include <functional>

namespace rmx
{

/** Whether two kits hold the same content, value by value: the kit's texts and levelling
    switch, every pad's values, meta and "Layers" patch, every layer's values and sample
    reference, the macros and the mixer and effect values (host rows 0..33).

    Numbers count as the same when their positions on their row's travel (0..1, as a
    knob and a host parameter see them) lie within a millionth of each other. The kit
    format writes every float exactly, so its text alone never moves a value, and
    comparing two documents written the same way would keep whatever drift the values
    carry. The drift comes from the host parameter, which keeps its value as a normalised
    float and hands back -15.999999 for a -16 it was given: a float step or two of that
    position, once, and the same value on every later trip. A millionth of the travel is
    several times that, and far below the finest step a knob, a typed value or automation
    worth hearing makes, so it tells a round trip from a change.
    Texts, colours, categories, choices and whole numbers compare exactly; loaded
    samples and missing marks, which no kit file holds, are not compared, nor are the
    library bank and the kit file.

    No state; any thread for kits that thread may read. */
class KitComparison
{
public:
    /** A kit as compared: its numbers, its model and the 34 host values its "Fx" stands
        for (plain values in host-table order). */
    struct Kit
    {
        const KitState& state;
        const KitModel& model;
        const float* hostValues;
    };

    /** Whether two sample references of one layer name the same sample. */
    using SameFile = std::function<bool (const FileRef& a, const FileRef& b)>;

    static constexpr int numComparedHostValues = 34;

    /** True when a and b hold the same kit; sameFile decides each pair of layer
        references that are not equal field by field. */
    static bool sameContent (const Kit& a, const Kit& b, const SameFile& sameFile);

    /** Two values of one row: equal, or both finite with positions at most a millionth
        of the travel apart. A NaN differs from everything. */
    static bool sameValue (const ParamInfo& row, float a, float b) noexcept;
};

} // namespace rmx
