/*
 * Builds one processor inside a uniquely named temporary folder: the constructor redirects the
 * environment before creating the processor, and the destructor destroys the processor before
 * deleting the folder.
 */
#pragma once

#include "PluginProcessor.h"

#include <cstdlib>
#include <memory>

namespace rmx::bench
{

/** A processor whose settings and log go to a private folder, never to the user's home. */
struct BenchProcessor
{
    BenchProcessor()
    {
        folder.getChildFile ("home").createDirectory();
        ::setenv ("HOME", folder.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
        ::setenv ("RMX_DATA_DIR", folder.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
        ::setenv ("RMX_LOG_DIR", folder.getChildFile ("logs").getFullPathName().toRawUTF8(), 1);
        processor = std::make_unique<RuskarProcessor>();
    }

    ~BenchProcessor()
    {
        processor.reset();
        folder.deleteRecursively();
    }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("tamberlo-bench-" + juce::Uuid().toString());
    // Declared before processor, so JUCE is running when the constructor body creates it and still
    // running when it is destroyed.
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<RuskarProcessor> processor;
};

} // namespace rmx::bench
