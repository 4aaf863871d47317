#pragma once

#include "model/KitModel.h"
#include "model/KitState.h"

#include <juce_core/juce_core.h>

namespace rmx
{

/** Whether a kit that a host project restored holds work that is saved nowhere else, so
    that the "Unsaved changes" question guards it as it did before the project closed.

    A kit with a kit file is compared with what that file holds now (KitComparison);
    a kit without one is unsaved unless it is the initial kit as it starts. Where there
    is nothing to compare with (the file is missing, unreadable, not a kit, or one that
    Save would not write to), the kit counts as modified: the user's work is guarded
    rather than dropped without a question.

    Reads the kit file: any thread but the audio thread, with a state and model that
    thread may read. */
class RestoredKitCheck
{
public:
    /** hostValues: the 34 mixer and effect values (host rows 0..33) as the host
        parameters hold them. */
    static bool isModified (const KitState& state, const KitModel& model, const float* hostValues,
                            const juce::File& kitFile);

    /** Whether state, model and hostValues are the initial kit with default mixer and
        effect values. */
    static bool isUnchangedInitKit (const KitState& state, const KitModel& model, const float* hostValues);
};

} // namespace rmx
