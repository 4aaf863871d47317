#pragma once

// Shared pieces of the pad export tests: hand-made samples, inputs over a private kit,
// waiting on the export thread, and an independent reader of the written files.

#include "app/sampletools/PadExport.h"
#include "model/KitModel.h"
#include "model/KitState.h"
#include "common/BoundedWait.h"
#include "common/MemorySample.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

namespace rmx::test
{

/** A mono sample at 48 kHz with fn(frame) as its audio. */
inline SampleData::Ptr makeSample (int frames, const std::function<float (int)>& fn, double rate = 48000.0)
{
    return makeMonoSample (frames, fn, {}, rate);
}

/** A steady 220 Hz sine of the given length. */
inline SampleData::Ptr steadySine (double seconds, float gain = 0.25f)
{
    return makeSample ((int) (seconds * 48000.0), [gain] (int i)
    {
        return gain * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / 48000.0);
    });
}

/** A 220 Hz sine that decays within the given length. */
inline SampleData::Ptr decayingSine (double seconds)
{
    const int frames = (int) (seconds * 48000.0);
    return makeSample (frames, [frames] (int i)
    {
        return 0.5f * std::exp (-8.0f * (float) i / (float) frames)
                    * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / 48000.0);
    });
}

/** A private kit (numbers and names) from which inputs are captured. */
struct ExportKit
{
    ExportKit()
    {
        for (int p = 0; p < numPads; ++p)
            state.resetPad (p);
    }

    void setSample (int pad, int layer, SampleData::Ptr sample)
    {
        model.layers[pad][layer].sample = std::move (sample);
    }

    PadExport::Input capture (int pad) const
    {
        return PadExport::capture (state, model, 48000.0, host, pad);
    }

    KitState state;
    KitModel model;
    HostValues host;
};

/** Waits (without a fixed sleep) until the condition holds or 60 s have passed. */
inline bool waitFor (const std::function<bool()>& condition, int timeoutMs = 60000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

/** The hidden ".part" files left in a folder. */
inline juce::StringArray partFiles (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*.part"))
        names.add (f.getFileName());
    return names;
}

/** What Python's wave module reads from a file: "channels width rate frames" and the
    first left and right sample values, or an error text. */
inline juce::String readWithPython (const juce::File& file)
{
    const juce::String script =
        "import sys, wave\n"
        "w = wave.open(sys.argv[1], 'rb')\n"
        "d = w.readframes(1)\n"
        "v = [int.from_bytes(d[i:i+3], 'little', signed=True) for i in (0, 3)] if len(d) == 6 else []\n"
        "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes(), *v)\n";

    const auto python = runChild ({ "python3", "-c", script, file.getFullPathName() }, 30000);
    if (! python.started)
        return "python3 did not start";
    if (! python.finished)
        return "python3 did not end within 30 s";
    return python.output.trim();
}

} // namespace rmx::test
