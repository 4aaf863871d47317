#pragma once

// Kits with real sample files for the tests of opening, saving and exporting.

#include "app/controller/ControllerFixture.h"
#include "common/SampleFixtures.h"
#include "model/ParamInfo.h"

namespace rmx::test
{

class KitFileTest : public ControllerTest
{
protected:
    /** Loads a WAV file through the pool and puts it on a layer, as a finished load would. */
    void putSample (RuskarProcessor& p, int pad, int layer, const juce::File& wav)
    {
        juce::String error;
        auto sample = p.samplePool.loadSync (wav, error);
        ASSERT_NE (sample, nullptr) << error;

        FileRef ref;
        ref.path = wav.getFullPathName();
        p.kitModel.setLayerSample (pad, layer, sample, ref);
    }

    void putSample (int pad, int layer, const juce::File& wav) { putSample (*processor, pad, layer, wav); }

    /** A layer that names a file without a loaded sample. */
    void putReference (int pad, int layer, const juce::String& path, bool missing)
    {
        FileRef ref;
        ref.path = path;
        processor->kitModel.setLayerFile (pad, layer, ref, missing);
    }

    /** A file that looks like a WAV file by its first bytes and name but does not decode. */
    static juce::File writeBrokenWav (const juce::File& file) { return rmx::test::writeBrokenWav (file); }

    static juce::String bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block.toBase64Encoding();
    }

    /** The kit's layers that play a sample, as "pad/layer" texts. */
    static juce::StringArray loadedLayers (const RuskarProcessor& p)
    {
        juce::StringArray list;
        for (int pad = 0; pad < numPads; ++pad)
            for (int l = 0; l < numLayers; ++l)
                if (p.kitModel.layers[pad][l].sample != nullptr)
                    list.add (juce::String (pad) + "/" + juce::String (l));
        return list;
    }
};

} // namespace rmx::test
