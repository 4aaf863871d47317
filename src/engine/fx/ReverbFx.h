#pragma once

#include "engine/HostValues.h"
#include "engine/fx/SendDsp.h"

namespace rmx
{

//==============================================================================
/** The reverb on send A: a 16-line feedback delay network with a Householder
    matrix, fed through a pre-delay, a low cut and a bank of four allpass diffusers
    per channel, with per-line damping and slow per-line modulation. Three modes
    ("Room", "Plate", "Hall") set its character; a mode change crossfades two
    diffuser banks over 20 ms while the line lengths glide, so nothing steps.

    The engine owns one, hands it the host values at the start of every block
    (setParams), prepares it with the engine and runs `process` once per chunk over
    the summed send A. Control values are recomputed every 16 samples. The
    reverb sleeps (costing one pass over its input per chunk) once its input has
    been exactly silent and its tail below -140 dB for about a third of a second,
    and wakes on the first non-zero input sample.
*/
class ReverbFx
{
public:
    /** The reverb's host values in their parameters' own units (rev_mode ..
        rev_return); the defaults are the host table's. Any value is accepted:
        NaN or infinity counts as the default, and every value is limited to a
        usable range before it is used.
    */
    struct Params
    {
        int mode = 1;               // 0 Room, 1 Plate, 2 Hall
        float size = 0.5f;          // 0 .. 1
        float decay = 1.6f;         // seconds, 0.2 .. 10
        float damping = 0.4f;       // 0 .. 1
        float preDelayMs = 10.0f;   // 0 .. 200
        float lowCutHz = 120.0f;    // 20 .. 500
        float width = 1.0f;         // 0 .. 1
        float modulation = 0.3f;    // 0 .. 1
        float returnDb = 0.0f;      // -60 .. 6; -60 or less is silent
    };

    static constexpr int numLines = 16;
    static constexpr int numModes = 3;

    ReverbFx() = default;
    ~ReverbFx() = default;

    ReverbFx (const ReverbFx&) = delete;
    ReverbFx& operator= (const ReverbFx&) = delete;

    /** Sizes and clears every ring for the rate (0 or less, or NaN, counts as
        48000) and puts the reverb to sleep; its first awake control update takes
        every target at once. Control side, no audio running: allocates.
    */
    void prepare (double sampleRate);

    /** Has the pages of every ring brought in on a background thread, without
        changing what they hold: the rings come in where first written otherwise (see
        sends::lazyPages). Control side; the audio thread may be running. */
    void bringLinesIn();

    /** The reverb group of a block's host values (rev_mode .. rev_return). Any thread. */
    static Params paramsFrom (const HostValues& host) noexcept;

    /** Takes the block's host values into `params`; they apply from the next
        process() call, ramped at the control rate. Audio thread, once per block.
    */
    void setParams (const HostValues& host) noexcept { params = paramsFrom (host); }

    /** Runs n samples of send A (inL, inR) and writes the stereo return into
        outL, outR (which may be the input arrays). Before prepare() the return is
        silent. Audio thread: no lock, no allocation.
    */
    void process (const float* inL, const float* inR, float* outL, float* outR, int n) noexcept;

    /** True while asleep (input silent and tail decayed). Audio thread. */
    bool isAsleep() const noexcept { return clock.idle; }

    /** True when process() over silent input would change nothing and return
        silence (+0): the caller may pass over the call. Audio thread. */
    bool restsOnSilence() const noexcept { return ! prepared || clock.idle; }

    double getSampleRate() const noexcept { return rate; }

    Params params;

private:
    /** One bank of four allpass diffusers per channel, set up for one mode. */
    struct DiffuserBank
    {
        sends::Ring lines[2][4];
        int lengths[2][4] {};
        float gain = 0.0f;
        int mode = -1;
    };

    Params sanitisedParams() const noexcept;
    void controlUpdate (const Params& p) noexcept;
    void setUpBank (DiffuserBank& bank, int row) noexcept;
    void primeBank (DiffuserBank& bank) noexcept;
    static float diffuse (DiffuserBank& bank, int channel, float x) noexcept;

    double rate = 48000.0;
    bool prepared = false;

    // Network: the 16 lines side by side in one block, sharing mask and write index
    dsp::ZeroedArray<float> network;
    int lineSize = 0, lineMask = 0, lineWrite = 0;

    // Diffusers
    DiffuserBank banks[2];
    int currentBank = 0;
    bool bankFading = false;
    float bankPosition = 1.0f;
    float bankStep = 0.0f;

    // Input history (low-cut output) that primes a bank taken into use
    sends::Ring history[2];
    int historyLength = 64;

    // Smoothed control values
    float modDepth = 0.0f;          // samples
    float dampRatio = 1.0f;
    float dampCutoff = 5000.0f;     // Hz

    // Pre-delay
    sends::Ring preDelay[2];
    float preCurrent = 0.0f, preTarget = 0.0f;  // samples
    float prePosition = 0.0f, preStep = 0.0f;
    bool preFading = false;

    // Per line
    double stage1[numLines] {}, stage2[numLines] {};    // the two-pole glide of the length
    float readDelay[numLines] {}, readStep[numLines] {};
    float lineGain[numLines] {}, dampWeight[numLines] {}, dampState[numLines] {};
    float dampG = 0.0f;
    double phase[numLines] {};

    // Low cut
    sends::SvfCoefs lowCut;
    sends::SvfState lowCutState[2];

    // Return
    float returnGain = 0.0f, widthSmoothed = 1.0f;
    float returnCoef = 0.0f;        // per-sample smoothing of return and width
    double glideCoef = 0.0;         // per-update 80 ms smoothing

    // Sleep
    sends::SleepClock clock;
    int sleepThreshold = 0;
};

} // namespace rmx
