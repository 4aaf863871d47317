#pragma once

#include <cstddef>
#include <vector>

namespace rmx::layergen
{

// Band-limited single-cycle tables of saw, triangle and square at 41 levels,
// four per octave, so the Wave and Metal generators can play any pitch
// without aliasing above 20 kHz. One process-wide set, built on first use and
// read-only afterwards, so any thread may read it.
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

    // One stored table: points at the leading guard value; the cycle follows,
    // then two more guard values, so 4-point reads never wrap.
    struct Mip
    {
        const float* data = nullptr;
        int size = 0;
        int mask = 0;
    };

    // The table level for a frequency: level and blend fraction towards the
    // next level.
    struct Level
    {
        int level = 0;
        float fraction = 0.0f;
    };

    // Any thread. Builds the tables on the first call (thread-safe).
    static const WaveTables& instance();

    // Any thread. The level for a frequency in Hz; `octaveOffset` is added to
    // log2 of the frequency (detune, Metal ratios and band-limit shifts).
    static Level levelFor (double frequencyHz, double octaveOffset = 0.0) noexcept;

    // Any thread. The approximate log2 used for level choice.
    static double approxLog2 (double x) noexcept;

    // Any thread. Reads one wave at `phase` (cycles, 0..1), blending towards
    // the next level by `fraction`.
    float lookup (int wave, int level, float fraction, double phase) const noexcept;
    float lookup (int wave, Level l, double phase) const noexcept { return lookup (wave, l.level, l.fraction, phase); }

    const Mip& mip (int wave, int level) const noexcept { return mips[wave][level]; }

    // Number of harmonics and table size of a level.
    static int harmonicsForLevel (int level) noexcept;
    static int sizeForLevel (int level) noexcept;

    // Total number of floats stored (all guard values included).
    std::size_t storeSize() const noexcept { return store.size(); }

    static float readTable (const Mip& m, double phase) noexcept;

private:
    WaveTables();

    std::vector<float> store;
    Mip mips[numWaves][numLevels];
};

} // namespace rmx::layergen
