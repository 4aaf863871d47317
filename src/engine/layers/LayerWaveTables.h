#pragma once

#include <cstddef>
#include <vector>

namespace rmx::layergen
{

/** Band-limited single-cycle tables of saw, triangle and square at 41 levels,
    four per octave, so the Wave and Metal generators can play any pitch
    without aliasing above 20 kHz. One process-wide, read-only set, so any thread
    may read it; its values were made when the program was built (designed on
    first use only if the program holds none). */
class WaveTables
{
public:
    static constexpr int numWaves = 3;   // 0 saw, 1 triangle, 2 square
    static constexpr int numLevels = 41;
    static constexpr int lastPlayableLevel = 39; // 39 and 40 are silent

    enum Wave
    {
        saw = 0,
        triangle = 1,
        square = 2
    };

    /** One stored table: points at the leading guard value; the cycle follows,
        then two more guard values, so 4-point reads never wrap. */
    struct Mip
    {
        const float* data = nullptr;
        int size = 0;
        int mask = 0;
    };

    /** The table level for a frequency: level and blend fraction towards the
        next level. */
    struct Level
    {
        int level = 0;
        float fraction = 0.0f;
    };

    /** Any thread. Makes the set on the first call (thread-safe). */
    static const WaveTables& instance();

    /** Any thread; pure. Designs every table into out (numFloats() values): level
        by level, each level's saw, triangle and square, each with its guard values. */
    static void design (float* out);

    /** Any thread. Total number of floats of all tables (all guard values included). */
    static std::size_t numFloats() noexcept;

    /** Any thread. The level for a frequency in Hz; `octaveOffset` is added to
        log2 of the frequency (detune, Metal ratios and band-limit shifts). */
    static Level levelFor (double frequencyHz, double octaveOffset = 0.0) noexcept;

    /** Any thread. The approximate log2 used for level choice. */
    static double approxLog2 (double x) noexcept;

    /** Any thread. The level for a pitch given as approxLog2 (f / 20) plus any
        octave offset: lets a caller reuse one logarithm for several offsets. */
    static Level levelFromLog (double log2OfFreqOver20) noexcept;

    /** Any thread. Reads one wave at `phase` (cycles, 0..1), blending towards
        the next level by `fraction`. */
    float lookup (int wave, int level, float fraction, double phase) const noexcept
    {
        const Mip& ma = mips[wave][level];
        const Reader ra (ma, phase);
        const float a = ra.read (ma);
        if (fraction <= 0.0f)
            return a;
        const Mip& mb = mips[wave][level + 1];
        // Neighbouring levels mostly share a size, and then the weights too.
        const float b = mb.size == ma.size ? ra.read (mb) : Reader (mb, phase).read (mb);
        return a + fraction * (b - a);
    }

    float lookup (int wave, Level l, double phase) const noexcept { return lookup (wave, l.level, l.fraction, phase); }

    /** Any thread. */
    const Mip& mip (int wave, int level) const noexcept { return mips[wave][level]; }

    /** Any thread. Number of harmonics and table size of a level. */
    static int harmonicsForLevel (int level) noexcept;
    static int sizeForLevel (int level) noexcept;

    /** Any thread. Total number of floats stored (all guard values included). */
    std::size_t storeSize() const noexcept { return numFloats(); }

    /** 4-point Lagrange interpolation at one position of a table: the index
        and the four weights, reusable for any table of the same size. */
    struct Reader
    {
        int index;
        float w0, w1, w2, w3;

        Reader (const Mip& m, double phase) noexcept
        {
            const double p = (double) m.size * phase;
            long long whole = (long long) p; // floor, without a library call
            if ((double) whole > p)
                --whole;
            const float u = (float) (p - (double) whole);
            index = (int) whole & m.mask;

            const float um1 = u - 1.0f;
            const float um2 = u - 2.0f;
            const float up1 = u + 1.0f;
            w0 = -u * um1 * um2 * (1.0f / 6.0f);
            w1 = up1 * um1 * um2 * 0.5f;
            w2 = up1 * u * um2 * 0.5f;
            w3 = up1 * u * um1 * (1.0f / 6.0f);
        }

        float read (const Mip& m) const noexcept
        {
            const float* y = m.data + index; // y[0] is value index - 1, thanks to the leading guard
            return w0 * y[0] + w1 * y[1] - w2 * y[2] + w3 * y[3];
        }
    };

private:
    WaveTables();

    std::vector<float> designed; // the tables, when the program holds none
    Mip mips[numWaves][numLevels];
};

} // namespace rmx::layergen
