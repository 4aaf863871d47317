/*
 * Builds band-limited single-cycle waves by adding up harmonics. Each level gets a harmonic count
 * and a power-of-two size, the sine amplitudes fill a spectrum, and an inverse transform turns
 * that into samples. The tables lie in one flat array, level by level and wave by wave, each with
 * three guard values; the caller provides numFloats() values of room before calling design().
 */
#include "engine/layers/LayerWaveTables.h"
#include "dsp/DspMath.h"

#include <algorithm>
#include <cmath>
#include <complex>

// The tables' design, apart from the set that holds them, so that the program that
// writes the built tables (tools/tables) uses this very code.

namespace rmx::layergen
{

namespace
{
    using dsp::pi;

    // In-place radix-2 transform with the positive exponent (an inverse DFT
    // without the 1/N scale). Runs once per table while the tables are built.
    void inverseTransform (std::vector<std::complex<double>>& x)
    {
        const size_t n = x.size();

        // j is i with its bits reversed, counted up by carrying from the top bit down: for n = 8
        // it runs 4, 2, 6 and so on. Swapping only when i < j keeps a pair from being swapped
        // back.
        for (size_t i = 1, j = 0; i < n; ++i)
        {
            size_t bit = n >> 1;
            for (; (j & bit) != 0; bit >>= 1)
                j ^= bit;
            j ^= bit;
            if (i < j)
                std::swap (x[i], x[j]);
        }

        for (size_t len = 2; len <= n; len <<= 1)
        {
            const size_t half = len / 2;
            for (size_t j = 0; j < half; ++j)
            {
                const double angle = 2.0 * pi * (double) j / (double) len;
                const std::complex<double> w (std::cos (angle), std::sin (angle));
                for (size_t start = 0; start < n; start += len)
                {
                    const auto a = x[start + j];
                    const auto b = x[start + j + half] * w;
                    x[start + j] = a + b;
                    x[start + j + half] = a - b;
                }
            }
        }
    }

    double harmonicAmplitude (int wave, int k)
    {
        const double dk = (double) k;
        switch (wave)
        {
            case WaveTables::saw:
                return -2.0 / (dk * pi);
            case WaveTables::triangle:
            {
                if ((k & 1) == 0)
                    return 0.0;
                const double a = 8.0 / (dk * dk * pi * pi);
                return (((k - 1) / 2) & 1) != 0 ? -a : a;
            }
            default:
                return (k & 1) != 0 ? 4.0 / (dk * pi) : 0.0;
        }
    }
}

int WaveTables::harmonicsForLevel (int level) noexcept
{
    // Uses level + 1 because the count must hold up to the top of the level's range: level 3 gives
    // 1000 / 2 = 500 harmonics, which reach 20 kHz at 40 Hz. The 1e-9 saves a harmonic when a
    // quotient rounds to just under a whole number.
    const double h = std::floor (1000.0 / std::pow (2.0, (level + 1) / 4.0) + 1e-9);
    return h > 0.0 ? (int) h : 0;
}

int WaveTables::sizeForLevel (int level) noexcept
{
    const int h = harmonicsForLevel (level);
    int size = 2048;
    while (size < 32 * h)
        size <<= 1;
    return size;
}

std::size_t WaveTables::numFloats() noexcept
{
    size_t total = 0;
    for (int level = 0; level < numLevels; ++level)
        total += (size_t) numWaves * (size_t) (sizeForLevel (level) + 3);
    return total;
}

void WaveTables::design (float* out)
{
    std::fill (out, out + numFloats(), 0.0f);

    std::vector<std::complex<double>> spectrum;
    size_t offset = 0;
    for (int level = 0; level < numLevels; ++level)
    {
        const int size = sizeForLevel (level);
        const int harmonics = std::min (harmonicsForLevel (level), size / 2 - 1);

        // The offset advances in the loop header, so a level without harmonics still takes up its
        // place and keeps the zeros filled in above.
        for (int wave = 0; wave < numWaves; ++wave, offset += (size_t) size + 3)
        {
            if (harmonics <= 0)
                continue;

            spectrum.assign ((size_t) size, {});
            for (int k = 1; k <= harmonics; ++k)
            {
                const double a = harmonicAmplitude (wave, k);
                // The two mirrored bins are conjugates, so their sum is the real value a * sin and
                // the imaginary parts cancel.
                spectrum[(size_t) k] = { 0.0, -a / 2.0 };
                spectrum[(size_t) (size - k)] = { 0.0, a / 2.0 };
            }
            inverseTransform (spectrum);

            float* t = out + offset;
            for (int i = 0; i < size; ++i)
                t[i + 1] = (float) spectrum[(size_t) i].real();
            // The cycle occupies t[1] to t[size], so these copies give a 4-point read at either
            // end its wrapped neighbours.
            t[0] = t[size];
            t[size + 1] = t[1];
            t[size + 2] = t[2];
        }
    }
}

} // namespace rmx::layergen
