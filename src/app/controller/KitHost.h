#pragma once

#include "app/sampletools/PadExport.h"
#include "engine/Engine.h"
#include "engine/QualityLevel.h"
#include "model/KitModel.h"
#include "model/KitState.h"
#include "samples/SamplePool.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace rmx
{

/** What the kit controller needs of the instance that owns it: the live kit, the
    sample pool, the engine, the host parameters and the few instance-wide switches.
    The processor implements it, so the controller depends on this narrow interface and
    never on the processor itself.

    Threads: the message thread unless a member says otherwise. */
class KitHost
{
public:
    using FileResolver = std::function<juce::File (const FileRef&, const juce::File&)>;

    virtual ~KitHost() = default;

    virtual KitState& getKitState() = 0;
    virtual KitModel& getKitModel() = 0;
    virtual SamplePool& getSamplePool() = 0;
    virtual Engine& getEngine() = 0;

    /** Host parameter index (0..49) as a plain value; its default when the parameter does
        not exist. Any thread. */
    virtual float getHostValue (int index) const = 0;

    /** Sets host parameter index (0..49) to a plain value made valid by its row and tells
        the host. */
    virtual void setHostParameter (int index, float plainValue) = 0;

    /** Applies a restored host state waiting for the message thread, if any. */
    virtual void applyPendingHostState() = 0;

    /** Sets the quality level in force with its latency. */
    virtual void applyQuality (QualityLevel level) = 0;

    /** The latency reported to the host, in samples. */
    virtual int getReportedLatency() const = 0;

    /** The "Render in Studio Quality" switch; returns whether it changed. */
    virtual bool setRenderInStudio (bool on) = 0;

    /** Tells the instance that samples were released, so its cache is trimmed soon. */
    virtual void markSamplesChanged() = 0;

    /** Replaces the kit by the initial kit ("Init Kit") without a kit file, pushed to the
        engine once. */
    virtual void loadInitKit() = 0;

    /** The current kit as a kit document, sample paths relative to kitFile (none when it
        is empty). */
    virtual std::unique_ptr<juce::XmlElement> createKitXml (const juce::File& kitFile) const = 0;

    /** Finds and loads the samples of the kit just placed in the model: pooled samples at
        once, the rest in the background; a file not found marks its layer missing. */
    virtual void resolveAndLoadLayers() = 0;

    /** Makes sample loads of the kit being replaced drop their results on arrival. */
    virtual void dropPendingKitLoads() = 0;

    /** Holds back (true) or lets through (false) the push of each model change to the
        engine, so that a whole kit reaches it in one push. */
    virtual void holdEnginePushes (bool hold) = 0;

    /** Pushes the whole live model to the engine once, unless a restored host state waits. */
    virtual void pushKitToEngine() = 0;

    /** The file a sample reference points at now (its absolute path, else its relative
        path beside the kit file, else the file resolver's answer), or an empty file.
        Any thread. */
    virtual juce::File resolveFile (const FileRef& ref, const juce::File& kitFile) const = 0;

    /** The function that turns a sample reference into a file (empty: none). The owner
        calls it on any thread that resolves samples; it is set and cleared here. */
    virtual void setFileResolver (FileResolver resolver) = 0;

    /** A snapshot of one pad of the live kit for an offline render, at the instance's
        sample rate and with its current host values. */
    virtual PadExport::Input capturePadForExport (int pad) = 0;
};

} // namespace rmx
