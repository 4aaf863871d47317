#pragma once

#include "dsp/DspMath.h"
#include "dsp/StateVariableFilter.h"
#include "dsp/ZeroedArray.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Building blocks shared by the two send effects (reverb and delay): power-of-two
// rings and rings of an exact length, the 4-point Catmull-Rom read, the
// state-variable filter, the sanitising of host values and the control clock with
// its sleep state. Plain values that allocate only in the rings' allocate()
// (control side).

namespace rmx::sends
{

using dsp::pi;

/** Control values are recomputed every this many samples and ramped in between. */
constexpr int controlInterval = 16;

/** The pages of the send effects' rings come in where first written: a send that no
    pad feeds never writes its rings, and they then take no memory. The engine has them
    brought in (bringLinesIn) once a pad feeds the send, so that the audio thread takes
    at most the first few page faults itself. */
constexpr auto lazyPages = dsp::zeroed::Pages::whenWritten;

/** Below this magnitude a send effect counts its output as silent. */
constexpr float silenceLevel = 1.0e-7f;

/** The smallest power of two not below x, at least 16. */
inline int pow2Size (int x) noexcept
{
    int size = 16;
    while (size < x)
        size <<= 1;
    return size;
}

/** A float ring of power-of-two size with its write index; every index is masked.
    Its zeros are never written up front (see dsp::ZeroedArray). */
struct Ring
{
    dsp::ZeroedArray<float> data;
    int mask = 0;
    int write = 0;

    /** Sizes the ring to pow2Size(minSize) zeros. Control side: allocates. */
    void allocate (int minSize, dsp::zeroed::Pages pages = dsp::zeroed::Pages::background)
    {
        data.allocate ((size_t) pow2Size (minSize), pages);
        mask = (int) data.size() - 1;
        write = 0;
    }

    void clear() noexcept
    {
        data.fillZero();
        write = 0;
    }

    int size() const noexcept { return mask + 1; }

    /** The entry written `delay` samples before the write index. */
    float at (int delay) const noexcept { return data[(size_t) ((write - delay) & mask)]; }

    void push (float x) noexcept
    {
        data[(size_t) write] = x;
        write = (write + 1) & mask;
    }
};

/** The 4-point Catmull-Rom curve through y0 .. y3 at fraction t of the way from y1
    towards y2 (t = 0 gives y1). */
inline float catmullRom (float y0, float y1, float y2, float y3, float t) noexcept
{
    return y1 + t * (0.5f * (y2 - y0)
                     + t * ((y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3)
                            + t * (1.5f * (y1 - y2) + 0.5f * (y3 - y0))));
}

/** 4-point Catmull-Rom read `delay` samples (whole part d, fraction t) behind index w
    of a ring: y1 is the entry at w - d, y0 the one after it, y2 and y3 the two before.
    A delay of at least 1 keeps every tap on entries already written.
*/
inline float readCatmullRom (const float* ring, int mask, int w, int d, float t) noexcept
{
    return catmullRom (ring[(w - d + 1) & mask], ring[(w - d) & mask],
                       ring[(w - d - 1) & mask], ring[(w - d - 2) & mask], t);
}

inline float readCatmullRom (const Ring& ring, int w, double delay) noexcept
{
    const int d = (int) delay;
    return readCatmullRom (ring.data.data(), ring.mask, w, d, (float) (delay - (double) d));
}

/** A float ring of exactly the length it was given, with its write index. Indices
    wrap by one compare each instead of a mask, so that a long line takes no more
    memory than it holds. Its zeros are never written up front (see dsp::ZeroedArray).
*/
struct ExactRing
{
    dsp::ZeroedArray<float> data;
    int length = 0;
    int write = 0;

    /** Sizes the ring to exactly `size` zeros (at least 4). Control side: allocates. */
    void allocate (int size, dsp::zeroed::Pages pages = dsp::zeroed::Pages::background)
    {
        length = std::max (4, size);
        data.allocate ((size_t) length, pages);
        write = 0;
    }

    int size() const noexcept { return length; }

    /** The index `back` entries before index i (0 <= i < length, 0 <= back <= length). */
    int before (int i, int back) const noexcept
    {
        i -= back;
        return i < 0 ? i + length : i;
    }

    /** The index after i (0 <= i < length). */
    int after (int i) const noexcept { return i + 1 == length ? 0 : i + 1; }

    /** Writes n zeros from the write index on and moves it past them. */
    void writeZeros (int n) noexcept
    {
        while (n > 0)
        {
            const int run = std::min (n, length - write);
            std::fill_n (data.data() + write, run, 0.0f);
            n -= run;
            write += run;
            if (write == length)
                write = 0;
        }
    }

    /** The Catmull-Rom read d samples (whole part) plus t behind index w, as
        readCatmullRom() on a power-of-two ring; 1 <= d and d + 2 <= length. */
    float readCatmullRom (int w, int d, float t) const noexcept
    {
        const float* ring = data.data();
        const int i1 = before (w, d);
        if (i1 >= 2 && i1 < length - 1)     // all four taps side by side: nearly always
            return catmullRom (ring[i1 + 1], ring[i1], ring[i1 - 1], ring[i1 - 2], t);
        const int i2 = before (i1, 1);
        return catmullRom (ring[after (i1)], ring[i1], ring[i2], ring[before (i2, 1)], t);
    }
};

/** Coefficients of the trapezoidal state-variable filter (Butterworth damping). */
struct SvfCoefs
{
    float g = 0.0f, k = 1.4142271f, a1 = 1.0f, a2 = 0.0f, a3 = 0.0f;

    /** Tuned to f Hz at rate r; f is limited to 0.49 r and to at least minHz. */
    static SvfCoefs make (double f, double r, double minHz) noexcept
    {
        SvfCoefs c;
        const double fc = std::fmin (std::fmax (f, minHz), 0.49 * r);
        const double g = std::tan (pi * fc / r);
        const double a1 = 1.0 / (1.0 + g * (g + (double) c.k));
        c.g = (float) g;
        c.a1 = (float) a1;
        c.a2 = (float) (g * a1);
        c.a3 = (float) (g * g * a1);
        return c;
    }
};

/** The two integrator states of one state-variable filter. */
struct SvfState
{
    float s1 = 0.0f, s2 = 0.0f;

    /** One sample; gives the band-pass and low-pass outputs (high-pass is
        x - k band - low). */
    void tick (const SvfCoefs& c, float x, float& band, float& low) noexcept
    {
        const auto out = dsp::svfStep (x, s1, s2, c.a1, c.a2, c.a3);
        band = out.band;
        low = out.low;
    }

    float highPass (const SvfCoefs& c, float x) noexcept
    {
        float band, low;
        tick (c, x, band, low);
        return x - c.k * band - low;
    }

    float lowPass (const SvfCoefs& c, float x) noexcept
    {
        float band, low;
        tick (c, x, band, low);
        return low;
    }
};

/** v, or fallback when v is NaN or infinite. */
inline float finiteOr (float v, float fallback) noexcept
{
    return std::isfinite (v) ? v : fallback;
}

/** v limited to lo..hi; a NaN gives lo. */
inline double clampD (double v, double lo, double hi) noexcept
{
    return v >= lo ? (v <= hi ? v : hi) : lo;
}

/** v limited to lo..hi; a NaN gives fallback (an infinity is limited like any value). */
inline float limitedOr (float v, float fallback, double lo, double hi) noexcept
{
    return std::isnan (v) ? fallback : (float) clampD (v, lo, hi);
}

/** The rate a send effect runs at: sampleRate, or 48000 when it is 0 or less or NaN. */
inline double usableRate (double sampleRate) noexcept
{
    return sampleRate > 0.0 ? sampleRate : 48000.0;
}

/** The coefficient of a one-pole glide that covers 1 - 1/e of the way in
    `samples` steps when it moves by `stride` steps at a time (no fewer than one
    step is assumed). */
inline double glideCoefficient (double stride, double samples) noexcept
{
    return 1.0 - std::exp (-stride / std::max (1.0, samples));
}

/** The control clock and sleep state of a send effect. A prepared effect sleeps
    until its input sounds; on waking, its first control update takes every
    target at once (`first`) and updates then follow every controlInterval samples.
*/
struct SleepClock
{
    int counter = 0;        // samples left until the next control update
    int silentCount = 0;    // samples in a row of silent input and output
    bool idle = true;
    bool first = true;

    /** Asleep, with the next control update due at once. */
    void reset() noexcept
    {
        counter = 0;
        silentCount = 0;
        idle = true;
        first = true;
    }

    /** Leaves sleep (if asleep) for a chunk whose input sounds. */
    void wake() noexcept
    {
        if (! idle)
            return;
        idle = false;
        silentCount = 0;
        first = true;
        counter = 0;
    }

    /** Called once per sample: true when a control update is due now. */
    bool controlDue() noexcept
    {
        if (counter == 0)
        {
            counter = controlInterval - 1;
            return true;
        }
        --counter;
        return false;
    }

    /** Called after each awake chunk of n samples: counts silence, and falls
        asleep (returning true) once it has lasted more than `threshold` samples. */
    bool settle (bool silent, int n, int threshold) noexcept
    {
        if (! silent)
        {
            silentCount = 0;
            return false;
        }
        silentCount += n;
        if (silentCount <= threshold)
            return false;
        idle = true;
        return true;
    }
};

/** Whether every one of the n samples is exactly 0. Branch-free so that it
    vectorises: a silent send is tested in every chunk. */
inline bool isSilent (const float* x, int n) noexcept
{
    int sounding = 0;
    for (int i = 0; i < n; ++i)
        sounding |= x[i] != 0.0f ? 1 : 0;
    return sounding == 0;
}

using dsp::roundHalfAway;

} // namespace rmx::sends
