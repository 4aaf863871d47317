#pragma once

#include "engine/HostValues.h"
#include "engine/fx/SendDsp.h"

namespace rmx
{

/** The length of delay division 0..17 ("1/32T" .. "1/1D") in quarter-note beats;
    the division is clamped to 0..17. Used by the delay and by the plug-in's tail
    report. Any thread.
*/
double delayDivisionBeats (int division) noexcept;

/** The delay time in milliseconds: with sync, the division's length at the tempo
    (a tempo of 1 or less, or NaN, counts as 120), limited to 1 .. 4000 ms; without
    sync, timeMs as it is. Any thread.
*/
double delayTimeMs (bool sync, int division, double tempo, float timeMs) noexcept;

//==============================================================================
/** The delay on send B: a stereo echo of 1 ms to 4 s, free or synced to the host
    tempo. "Digital" reads the line at the set time and crossfades two taps over
    30 ms when the time changes; "Tape" glides the time (bending the pitch), adds
    wow and flutter and saturates and darkens the repeats. A mode change fades
    between the two reads over 20 ms. The repeats pass a low cut and a high cut and
    can bounce between the channels (ping-pong, faded over 20 ms); the return can
    be ducked by the delay's own input.

    The engine owns one, hands it the host values and tempo at the start of every
    block (setParams), prepares it with the engine and runs `process` once per chunk
    over the summed send B. Control values are recomputed every 16
    samples. The delay sleeps once its input has been exactly silent and its echoes
    below -140 dB for the delay time plus 50 ms, and wakes on the first non-zero
    input sample; while asleep its lines keep receiving silence until they hold
    nothing older, so a wake never replays echoes from before the sleep.
*/
class DelayFx
{
public:
    /** The delay's host values in their parameters' own units (dly_mode ..
        dly_return) and the tempo; the defaults are the host table's. Any value is
        accepted: NaN or infinity counts as the default, and every value is limited
        to a usable range before it is used.
    */
    struct Params
    {
        int mode = 0;               // 0 Digital, 1 Tape
        bool sync = true;
        int division = 7;           // 0 .. 17, "1/8"
        float timeMs = 250.0f;      // 1 .. 2000, when not synced
        float feedback = 0.35f;     // 0 .. 0.95
        bool pingPong = true;
        float lowCutHz = 150.0f;    // 20 .. 1000; 20.5 or less is off
        float highCutHz = 8000.0f;  // 1000 .. 20000; 19990 or more is off
        float ducking = 0.0f;       // 0 .. 1
        float returnDb = 0.0f;      // -60 .. 6; -60 or less is silent
        double tempo = 120.0;       // beats per minute; 1 or less counts as 120
    };

    DelayFx() = default;
    ~DelayFx() = default;

    DelayFx (const DelayFx&) = delete;
    DelayFx& operator= (const DelayFx&) = delete;

    /** Sizes and clears both lines for the rate (0 or less, or NaN, counts as
        48000) and puts the delay to sleep; its first awake control update takes
        every target at once. Control side, no audio running: allocates.
    */
    void prepare (double sampleRate);

    /** Has the pages of every ring brought in on a background thread, without
        changing what they hold: the rings come in where first written otherwise (see
        sends::lazyPages). Control side; the audio thread may be running. */
    void bringLinesIn();

    /** The delay group of a block's host values (dly_mode .. dly_return) and the
        tempo. Any thread.
    */
    static Params paramsFrom (const HostValues& host) noexcept;

    /** Takes the block's host values and tempo into `params`; they apply from the
        next process() call, ramped at the control rate. Audio thread, once per block.
    */
    void setParams (const HostValues& host) noexcept { params = paramsFrom (host); }

    /** Runs n samples of send B (inL, inR) and writes the stereo return into
        outL, outR (which may be the input arrays). Before prepare() the return is
        silent. Audio thread: no lock, no allocation.
    */
    void process (const float* inL, const float* inR, float* outL, float* outR, int n) noexcept;

    /** True while asleep (input silent and echoes decayed). Audio thread. */
    bool isAsleep() const noexcept { return clock.idle; }

    /** True when process() over silent input would change nothing and return
        silence (+0): asleep with its lines cleared. The caller may pass over the
        call. Audio thread. */
    bool restsOnSilence() const noexcept { return ! prepared || (clock.idle && silenceToWrite <= 0); }

    /** The delay the control update aims at, in samples. Audio thread. */
    float getTargetDelay() const noexcept { return targetDelay; }

    double getSampleRate() const noexcept { return rate; }

    Params params;

private:
    Params sanitisedParams() const noexcept;
    void controlUpdate (const Params& p) noexcept;
    void writeSilence (int n) noexcept;

    double rate = 48000.0;
    bool prepared = false;

    // Lines of 4.01 s + 24 samples (both indices advance together)
    sends::ExactRing lineL, lineR;

    // Digital read and its crossfade
    float targetDelay = 0.0f, currentDelay = 0.0f, fadeTarget = 0.0f;
    float fadePosition = 0.0f, fadeStep = 0.0f;
    bool fading = false;

    // Tape read: the glided delay and wow and flutter
    double tapeDelay = 0.0;
    double glideCoef = 0.0;
    double wowPhase = 0.0, flutterPhase = 0.0;
    float modOffset = 0.0f, modStep = 0.0f;

    // Mode fade
    int tape = 0;
    float tapeAmount = 0.0f, tapeStep = 0.0f;
    bool tapeWasOn = false;
    float modeStep = 0.0f;          // 1 / (20 ms)

    // Ping-pong
    float pingPong = 0.0f, pingTarget = 0.0f, pingStep = 0.0f;

    // Filters of the repeats
    sends::SvfCoefs lowCut, highCut;
    sends::SvfState lowCutState[2], highCutState[2];
    float toneG = 0.0f;
    float toneState[2] {};
    bool lowCutOn = false, highCutOn = false;

    // Feedback
    float feedbackInUse = 0.0f, feedbackSmoothed = 0.0f, feedbackStep = 0.0f;
    float feedbackCoef = 0.0f;

    // Ducking
    float duckEnvelope = 0.0f, duckAttack = 0.0f, duckRelease = 0.0f;
    float duckGain = 1.0f, duckStep = 0.0f;

    // Return
    float returnGain = 0.0f, returnCoef = 0.0f;

    // Sleep
    sends::SleepClock clock;
    int silenceToWrite = 0;         // line samples still to clear while asleep
};

} // namespace rmx
