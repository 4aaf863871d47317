/*
 * Holds the shared table set and turns a pitch into a table level and blend fraction. The
 * constructor points every mip into one flat array, taken from the program or designed on the spot
 * when the stored size does not match. A pitch passes through a fast log2 and is then split at
 * four levels per octave.
 */
#include "engine/layers/LayerWaveTables.h"
#include "dsp/GeneratedTables.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace rmx::layergen
{

WaveTables::WaveTables()
{
    const auto built = dsp::generated::table (dsp::generated::Table::waves);
    const float* data = built.data;

    if (built.size != numFloats())
    {
        designed.resize (numFloats());
        design (designed.data());
        data = designed.data();
    }

    // Must walk the tables in the order design() writes them, or mips would point at another
    // wave's or level's samples.
    size_t offset = 0;
    for (int level = 0; level < numLevels; ++level)
    {
        const int size = sizeForLevel (level);
        for (int wave = 0; wave < numWaves; ++wave)
        {
            mips[wave][level] = { data + offset, size, size - 1 };
            offset += (size_t) size + 3;
        }
    }
}

const WaveTables& WaveTables::instance()
{
    static const WaveTables tables;
    return tables;
}

double WaveTables::approxLog2 (double x) noexcept
{
    int e = 0;
    double m;
    std::uint64_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    const int biased = (int) ((bits >> 52) & 0x7ff);
    if (biased != 0 && biased != 0x7ff)
    {
        // frexp of a normal number, without the library call: the exponent
        // field gives e, the mantissa with exponent -1 gives m in [0.5, 1).
        e = biased - 1022;
        bits = (bits & 0x800fffffffffffffull) | (0x3feull << 52);
        std::memcpy (&m, &bits, sizeof m);
    }
    else
    {
        m = std::frexp (x, &e);
    }
    // The cubic is 0 at y = 0 and 1 at y = 1, so neighbouring octaves join without a step: x = 8
    // gives e = 4, y = 0 and the result 3.
    const double y = 2.0 * m - 1.0;
    return (double) (e - 1) + y * ((0.2546 * y - 0.6971) * y + 1.4425);
}

WaveTables::Level WaveTables::levelFor (double frequencyHz, double octaveOffset) noexcept
{
    return levelFromLog (approxLog2 (frequencyHz / 20.0) + octaveOffset);
}

WaveTables::Level WaveTables::levelFromLog (double log2OfFreqOver20) noexcept
{
    const double l = 4.0 * log2OfFreqOver20;
    if (! (l > 0.0)) // also catches NaN
        return { 0, 0.0f };
    // The cap keeps level + 1, which the blend reads, inside the tables. Below it, an input of 2.3
    // gives l = 9.2, so level 9 and fraction 0.2.
    if (l >= (double) lastPlayableLevel)
        return { lastPlayableLevel, 1.0f };
    const int level = (int) l;
    return { level, (float) (l - (double) level) };
}

} // namespace rmx::layergen
