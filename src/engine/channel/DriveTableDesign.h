#pragma once

#include "dsp/Oversampling.h"

#include <cmath>
#include <cstddef>

// The drive's fixed tables, designed apart from the channel that plays them, so that
// the program that writes the built tables (tools/tables) uses this very code.

namespace rmx::drivetables
{

constexpr int numTapeEntries = 33;      // drive = k / 32
constexpr int numLevelEntries = 65;     // drive = i / 64
constexpr int numShapedTypes = 3;       // Soft, Hard, Tape: the shaped characters

/** The characters, numbered as the channel numbers them. */
enum Type : int { soft = 0, hard = 1, tape = 2, crush = 3 };

/** Any thread; pure. The shaping curve f(u) of a character (Tape subtracts tanh (bias)). */
inline double shapeCurve (double u, int type, double bias) noexcept
{
    switch (type)
    {
        case soft:
            return std::tanh (u);

        case hard:
        {
            const double a = std::abs (u);
            const double y = a <= 0.75 ? a
                           : a < 1.25  ? a - (a - 0.75) * (a - 0.75)
                                       : 1.0;
            return u < 0.0 ? -y : y;
        }

        case tape:
            return std::tanh (u) - std::tanh (bias);

        default:
            return u;
    }
}

/** Any thread; pure. The level compensation of one shaped character at drive i / 64:
    the gain that brings a half-scale sine through the curve back to its RMS. */
float levelEntry (int type, int i) noexcept;

/** Control side (it starts threads). Every level entry into out (numShapedTypes *
    numLevelEntries values), character by character, the entries spread over threads. */
void designLevels (float* out);

/** Any thread; pure; expensive (a fit). Entry k of the filter that makes Tape at
    `factor` times `sampleRate` sound like the one-pole low-pass it uses at four times. */
AdaaCompensation tapeEntry (double sampleRate, int factor, int k);

/** Control side (it starts threads). A whole Tape table (numTapeEntries entries into
    out), the fits spread over threads. */
void designTapeTable (double sampleRate, int factor, AdaaCompensation* out);

} // namespace rmx::drivetables
