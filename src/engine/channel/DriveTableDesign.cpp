/*
 * Computes the drive's tables: a level gain for each shaped character and drive step, found by
 * measuring a sine, and a filter for each Tape drive step, found by a fit. The two design
 * functions spread the entries over threads; each item writes only its own place in out, so their
 * order does not matter.
 */
#include "engine/channel/DriveTableDesign.h"
#include "dsp/DspMath.h"
#include "dsp/SpreadWork.h"

#include <algorithm>
#include <cmath>

namespace rmx::drivetables
{

using dsp::pi;

float levelEntry (int type, int i) noexcept
{
    constexpr int toneLength = 2048;
    const double d = i / 64.0;
    // Drive 1 gives 30 dB, a factor of about 31.6, and the curve is fully mixed in from drive 0.2
    // on.
    const double gain = std::pow (10.0, 30.0 * d / 20.0);
    const double wet = std::min (1.0, 5.0 * d);
    const double bias = type == tape ? 0.35 * d : 0.0;

    double y[toneLength];
    double sumX2 = 0.0, mean = 0.0;

    for (int j = 0; j < toneLength; ++j)
    {
        const double x = 0.5 * std::sin (2.0 * pi * j / toneLength);
        y[j] = x + (shapeCurve (gain * x + bias, type, bias) - x) * wet;
        sumX2 += x * x;
        mean += y[j];
    }

    mean /= toneLength;
    double sumY2 = 0.0;

    // Tape's bias makes the curve lopsided and shifts the mean, so the mean is taken out before
    // the RMS is compared.
    for (int j = 0; j < toneLength; ++j)
        sumY2 += (y[j] - mean) * (y[j] - mean);

    return sumY2 > 0.0 ? (float) std::sqrt (sumX2 / sumY2) : 1.0f;
}

void designLevels (float* out)
{
    // Every entry is measured on its own: the entries are spread over threads.
    dsp::spreadWork (numShapedTypes * numLevelEntries, [out] (int item)
    {
        out[item] = levelEntry (item / numLevelEntries, item % numLevelEntries);
    });
}

AdaaCompensation tapeEntry (double rate, int factor, int k)
{
    // Targets: the one-pole low-pass that Tape runs at four times the rate.
    const double r4 = 4.0 * rate;
    const double band = std::min (0.45 * rate, 20000.0);

    AdaaCompensation::FitPoints frequencies {}, targets {};
    // The cutoff falls with drive: 20000 Hz at k = 0, 14000 Hz at 16 and 8000 Hz at 32.
    const double fc = 20000.0 - 12000.0 * k / 32.0;
    const double m = std::tan (fc < 1.0 ? pi : pi * std::min (fc, 0.49 * r4) / r4);

    for (int i = 0; i < AdaaCompensation::numFitPoints; ++i)
    {
        const double f = i * band / 40.0;
        const double ratio = std::tan (pi * f / r4) / m;
        frequencies[(size_t) i] = f;
        // Power response of the one-pole in dB: 0 at f = 0, and about -3 where f meets the cutoff
        // and ratio is 1.
        targets[(size_t) i] = -10.0 * std::log10 (1.0 + ratio * ratio);
    }

    return AdaaCompensation::fit (frequencies, targets, factor * rate, 0.9995);
}

void designTapeTable (double rate, int factor, AdaaCompensation* out)
{
    // Each entry is a fit of its own: the fits are spread over threads.
    dsp::spreadWork (numTapeEntries, [out, rate, factor] (int k) { out[k] = tapeEntry (rate, factor, k); });
}

} // namespace rmx::drivetables
