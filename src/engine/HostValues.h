#pragma once

#include "model/ParamInfo.h"

namespace rmx
{

/** The host parameter values of one block, filled by the processor before each call
    of Engine::process without locks. Choice parameters arrive as whole numbers,
    toggles as booleans (parameter value 0.5 or more), everything else as floats in
    the parameter's own unit. */
struct HostValues
{
    float velocityCurve = 0.0f;             // velocity_curve, -1..1
    float macros[numMacros] {};             // macro_1 .. macro_16, normalised 0..1
    float masterVolume = 0.0f;              // master_volume, dB
    bool compOn = false;
    float compThreshold = 0.0f, compRatio = 1.0f, compAttack = 10.0f, compRelease = 100.0f;
    bool compAuto = false;
    float compMakeup = 0.0f, compMix = 1.0f, compScHp = 20.0f;
    float satDrive = 0.0f;
    bool limiterOn = false;
    int limiterMode = 0;
    float limiterCeiling = 0.0f;
    int revMode = 0;
    float revSize = 0.0f, revDecay = 0.0f, revDamp = 0.0f, revPredelay = 0.0f,
          revLowCut = 0.0f, revWidth = 0.0f, revMod = 0.0f, revReturn = 0.0f;
    int dlyMode = 0;
    bool dlySync = false;
    int dlyDivision = 0;
    float dlyTime = 0.0f, dlyFeedback = 0.0f;
    bool dlyPingPong = false;
    float dlyLowCut = 0.0f, dlyHighCut = 0.0f, dlyDuck = 0.0f, dlyReturn = 0.0f;
    double tempo = 120.0;                   // beats per minute
};

/** The host's output channels of one block: bus 0 is "Main", buses 1..15 are
    "Out 2" .. "Out 16". A pair is null when the host has not enabled the bus (or it
    has fewer than two channels). The engine adds its output to what the channels
    hold and leaves every sample finite and limited. */
struct OutputBuses
{
    static constexpr int numBuses = 16;

    float* left[numBuses] {};
    float* right[numBuses] {};
    int numSamples = 0;

    /** Set by a caller that has cleared every channel to +0: the engine then leaves
        alone, unread, the buses it does not write. */
    bool cleared = false;

    bool isPresent (int bus) const noexcept
    {
        return left[bus] != nullptr && right[bus] != nullptr;
    }
};

} // namespace rmx
