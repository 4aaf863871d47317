#pragma once

#include "model/KitModel.h"
#include "model/KitState.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace rmx
{

/** The kit's XML form, "RuskarMaxKit": the one document in which kit files,
    the factory kits and host projects store a kit.

    The writer is sparse (whatever is at its default is left out) and exact
    (every float reads back to the same value). The reader is lenient: any
    document with the right root is read, absent or unreadable values take
    their defaults, numbers are clamped into range, elements with an unusable
    index are skipped, and only "Layers" synth patches are reported on before
    they are repaired. Unknown elements and attributes are ignored, so a kit
    from a newer format version still reads.

    No state; both operations are static and never throw. Paths in a document
    are only stored in the model: nothing here opens, writes or runs them.
*/
class KitSerializer
{
public:
    struct ReadResult
    {
        bool ok = false;            // false only when the root is not a kit
        juce::String error;         // empty, or "Not a Tamberlo Max kit"
        int formatVersion = 0;      // as read; 0 when absent or not a whole number
        juce::NamedValueSet fx;     // "Fx" values by host id (doubles, sanitised)
        juce::StringArray messages; // for the user, in reading order
    };

    /** Writes the kit. fx holds plain host values by host id (rows 0..33 are
        written, the macros never); "relative" paths are computed against the
        folder of targetFile unless its path is empty. */
    static std::unique_ptr<juce::XmlElement> toXml (const KitState& state,
                                                    const KitModel& model,
                                                    const juce::NamedValueSet& fx,
                                                    const juce::File& targetFile);

    /** Resets state and model and reads the document into them, announcing the
        model's changes on the calling thread. */
    static ReadResult fromXml (const juce::XmlElement& root, KitState& state, KitModel& model);

    static constexpr int numFxParams = 34;        // host rows written in "Fx"
    static constexpr int maxDescriptionLength = 1000;
    static constexpr int maxPadRemarksLength = 300;
};

} // namespace rmx
