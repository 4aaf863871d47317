#pragma once

// The controller with its library in the temporary home: the default root is
// home/Documents/TamberloMax/Kits and the Trash is the folder RMX_TRASH_DIR names.

#include "app/controller/ControllerFixture.h"
#include "app/library/KitFile.h"
#include "app/library/KitLibrary.h"
#include "app/library/LibraryFixtures.h"
#include "common/BoundedWait.h"

namespace rmx::test
{

class LibraryTest : public ControllerTest
{
protected:
    juce::File root() const { return controller.getLibraryRoot(); }
    juce::File trash() const { return env.root().getChildFile ("trash"); }

    /** Pumps until every worker, the Library Reader too, has delivered. */
    bool settle()
    {
        return pumpUntil ([this]
        {
            return ! controller.isBusyWithOtherWork() && ! controller.libraryReader->isActive();
        });
    }

    /** Runs the location poll, waits (bounded) for its watch to have looked, and runs it
        again at the same clock reading, which takes in what was found. */
    bool pollLocation (bool force = false)
    {
        controller.pollLibraryLocation (force);
        if (! spinUntil ([this] { return controller.libraryWatch->isIdle(); }, 10000))
            return false;
        controller.pollLibraryLocation (false);
        return true;
    }

    /** The log's lines without their time stamps. */
    juce::StringArray logLines() const
    {
        juce::StringArray lines;
        lines.addLines (logText());
        lines.removeEmptyStrings();
        for (auto& l : lines)
            l = l.fromFirstOccurrenceOf ("  ", false, false);
        return lines;
    }

    /** A sample loaded through the pool and set on a layer with an absolute reference. */
    void putSample (int pad, int layer, const juce::File& file)
    {
        juce::String error;
        auto sample = processor->samplePool.loadSync (file, error);
        ASSERT_NE (sample, nullptr) << error;
        FileRef ref;
        ref.path = file.getFullPathName();
        ref.size = file.getSize();
        processor->kitModel.setLayerSample (pad, layer, sample, ref);
    }

    /** Makes the kit model name a library kit file and bank. */
    void adopt (const juce::File& kitFile, const juce::String& bank)
    {
        processor->kitModel.kitFile = kitFile;
        processor->kitModel.libraryBank = bank;
        processor->kitModel.notify (KitModel::Change::kitInfo, -1, -1);
    }

    void moveRunning (bool running)
    {
        const juce::ScopedLock sl (controller.moveShared->lock);
        controller.moveShared->running = running;
    }
};

} // namespace rmx::test
