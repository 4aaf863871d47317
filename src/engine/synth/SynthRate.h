#pragma once

namespace rmx
{

/** The synths run at most at about 88 kHz: at higher output rates they run at the
    output rate divided by 2, 4 or 8 and each voice upsamples them. Every voice,
    pad channel and the engine derive the same divisor from the output rate.
    Any thread. */
constexpr int synthDivisorFor (double outputRate) noexcept
{
    return outputRate >= 351036.0 ? 8
         : outputRate >= 175518.0 ? 4
         : outputRate >= 87759.0  ? 2
                                  : 1;
}

/** The rate the drum synth models and the "Layers" synth run at for an output
    rate; 48000 when that rate is not positive (or not a number).
    Any thread. */
constexpr double synthRateFor (double outputRate) noexcept
{
    const double r = outputRate / synthDivisorFor (outputRate);
    return r > 0.0 ? r : 48000.0;
}

} // namespace rmx
